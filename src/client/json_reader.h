#ifndef QUORVEL_CLIENT_JSON_READER_H_
#define QUORVEL_CLIENT_JSON_READER_H_

// The one reader of JSON text: every answer, every page and a package's
// metadata are parsed into a JsonDocument by a fast vectorised parser and
// read from its values (record_read.h, cli/export/metadata_reader.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/result.h"

namespace quorvel {

/// Deepest nesting of arrays and objects that a document takes.
inline constexpr size_t kMaxJsonDepth = 10000;

/// A value of a parsed document, valid while the document lives.
class JsonValue {
 public:
  enum class Kind { kNull, kBool, kInt64, kUint64, kDouble, kString, kArray, kObject };
  using Member = std::pair<std::string_view, JsonValue>;

  Kind kind() const;
  bool boolean() const;
  int64_t int64() const;
  uint64_t uint64() const;
  /// Any number as a float64.
  double number() const;
  /// Valid while the document lives.
  std::string_view string() const;
  /// The elements of an array, in order.
  void Items(std::vector<JsonValue>* out) const;
  /// The members of an object in text order, repeated keys included.
  void Members(std::vector<Member>* out) const;
  /// Calls `fn(key, value)` on each member of an object in text order, without
  /// collecting them first.
  template <class Fn>
  void ForEachMember(Fn&& fn) const {
    VisitMembers(
        [](void* context, std::string_view key, const JsonValue& value) {
          (*static_cast<std::remove_reference_t<Fn>*>(context))(key, value);
        },
        &fn);
  }

 private:
  friend class JsonDocument;
  void VisitMembers(void (*visit)(void*, std::string_view, const JsonValue&), void* context) const;
  // Holds the parser's own element handle (a document pointer and an index).
  alignas(8) unsigned char handle_[16] = {};
};

/// One parsed JSON text. What the parser takes as it stands is read as it
/// stands; a text it refuses only for its strings or its numbers is read
/// after a repair of just those: inside strings, an escaped lone UTF-16
/// surrogate and every byte that does not belong to well-formed UTF-8 become
/// U+FFFD (one per byte), and an integer beyond 64 bits becomes a float64.
/// A leading byte order mark is skipped. Everything else malformed fails
/// with a message that starts "parse error"; nesting deeper than
/// kMaxJsonDepth fails as "JSON nesting deeper than 10000 levels".
///
/// The parser reads the integer -0 as the integer 0; a reader to whom the
/// sign matters (a float64 read from it) asks for ReparseSignedZeros.
class JsonDocument {
 public:
  JsonDocument();
  ~JsonDocument();
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  Status Parse(std::string_view text);
  /// The same for text the parser may read in place: `text` gets room for
  /// the kPadding bytes the parser reads past its end (no copy when it has
  /// them). The document keeps copies of the strings: `text` may go right after.
  /// The parser is the document's own, kept for the next text it reads and
  /// its memory gone with it, unless
  /// `shared`: then the thread's, as for Parse, for the many pages a thread
  /// reads one after the other.
  Status ParseInPlace(std::string& text, bool shared = false);
  /// When `text`, parsed last, holds the integer -0: parses it again with
  /// each one read as the float64 -0 and returns true; else changes nothing.
  /// The values of the document move to the new parse, in the same places.
  bool ReparseSignedZeros(std::string_view text);

  static constexpr size_t kPadding = 64;
  JsonValue root() const;

 private:
  // The thread's shared parser when it is free and `size` is not huge, else
  // one of the document's own.
  void ChooseParser(size_t size, bool shared = true);
  // Parses `padded` (room past its end included), repairing it if need be.
  Status ParseRoom(std::string_view text, const char* padded, bool signedZeros);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// "null", "boolean", "number", "string", "array" or "object".
const char* JsonKindName(JsonValue::Kind kind);

/// A number as a message shows it: an integer as its digits, a float64 in
/// its shortest form with a fraction or an exponent (5.0, 1.5, 1e+21).
std::string JsonNumberText(const JsonValue& value);

/// Whether a key read from the outside names `field_key` when letter case is
/// ignored. `field_key` is ASCII; like the usual JSON decoders, the Kelvin sign
/// and the long s in `key` also count as k and s.
bool KeyEqualsIgnoringCase(std::string_view key, std::string_view field_key);

namespace json_repair {

/// What the parser refused a text for may be mended: its strings, an integer
/// beyond 64 bits and, on request, the integer -0. The document's own step,
/// declared here for its tests.
struct Repair {
  std::string text;  // with the parser's room past its end
  bool changed = false;
  std::string numberProblem;  // the first number beyond the float64 range
};
Repair RepairText(std::string_view text, bool signedZeros);

}  // namespace json_repair

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_READER_H_
