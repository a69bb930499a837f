#ifndef QUORVEL_CLIENT_JSON_WRITER_H_
#define QUORVEL_CLIENT_JSON_WRITER_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel {

/// Appends `text` as a JSON string in the wire form: `"` and `\` escaped,
/// \n \r \t \b \f short, other control bytes as \u00xx, `<` `>` `&` and
/// U+2028/U+2029 as \u escapes (safe to embed in HTML), and every byte that is
/// not part of valid UTF-8 as \ufffd.
void AppendJsonString(std::string* out, std::string_view text);

/// Streams JSON text into a string. Compact when `indent` is 0; otherwise each
/// member and element goes on its own line, indented `indent` spaces per level,
/// with one space after a colon and [] / {} for empty containers. Members come
/// out in the order they are given. After a failed call the text is incomplete
/// and should be dropped.
class JsonWriter {
 public:
  explicit JsonWriter(std::string* out, int indent = 0);

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);

  void String(std::string_view text);
  void Bool(bool value);
  void Int(int64_t value);
  void Uint(uint64_t value);
  /// Shortest round-trip form; fails on NaN and infinities.
  Status Double(double value);
  /// RFC 3339; fails outside years 0..9999.
  Status Time(const Timestamp& value);
  void Null();
  /// Any JSON value; object members in the tree's (byte-sorted) key order.
  Status Value(const nlohmann::json& value);

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine();

  std::string* out_;
  int indent_;
  std::vector<bool> has_items_;  // one per open container
  bool after_key_ = false;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_WRITER_H_
