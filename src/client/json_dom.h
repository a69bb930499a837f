#ifndef QUORVEL_CLIENT_JSON_DOM_H_
#define QUORVEL_CLIENT_JSON_DOM_H_

// A read-only view of a JSON text parsed by a fast vectorised parser, for the
// decoding of answers straight into records. The parser accepts a strict
// subset of what `ParseJson` accepts and gives the same values for it, so a
// text it refuses is simply left to `ParseJson`, whose messages are the ones
// users see.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {

class JsonDomValue {
 public:
  enum class Kind { kNull, kBool, kInt64, kUint64, kDouble, kString, kArray, kObject };
  using Member = std::pair<std::string_view, JsonDomValue>;

  Kind kind() const;
  bool boolean() const;
  int64_t int64() const;
  uint64_t uint64() const;
  /// Any number as a float64.
  double number() const;
  /// Valid while the document lives.
  std::string_view string() const;
  /// The elements of an array, in order.
  void Items(std::vector<JsonDomValue>* out) const;
  /// The members of an object in text order, repeated keys included.
  void Members(std::vector<Member>* out) const;
  /// Calls `fn(key, value)` on each member of an object in text order, without
  /// collecting them first.
  template <class Fn>
  void ForEachMember(Fn&& fn) const {
    VisitMembers(
        [](void* context, std::string_view key, const JsonDomValue& value) {
          (*static_cast<std::remove_reference_t<Fn>*>(context))(key, value);
        },
        &fn);
  }
  /// A copy as a tree: numbers become float64, a repeated key keeps its last value.
  nlohmann::json ToTree() const;

 private:
  friend class JsonDocument;
  void VisitMembers(void (*visit)(void*, std::string_view, const JsonDomValue&),
                    void* context) const;
  // Holds the parser's own element handle (a document pointer and an index).
  alignas(8) unsigned char handle_[16] = {};
};

class JsonDocument {
 public:
  JsonDocument();
  ~JsonDocument();
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  /// False when the fast parser refuses the text (malformed, too deep, an
  /// integer beyond 64 bits, a byte order mark...): fall back to `ParseJson`.
  bool Parse(std::string_view text);
  /// The same for text the parser may read in place: `text` gets room for
  /// the kPadding bytes the parser reads past its end (no copy when it has
  /// them). The document keeps copies of the strings: `text` may go right after.
  /// The parser is the document's own, its memory gone with it, unless
  /// `shared`: then the thread's, as for Parse, for the many pages a thread
  /// reads one after the other.
  bool ParseInPlace(std::string& text, bool shared = false);
  static constexpr size_t kPadding = 64;
  JsonDomValue root() const;

 private:
  // The thread's shared parser when it is free and `size` is not huge, else
  // one of the document's own.
  void ChooseParser(size_t size, bool shared = true);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_DOM_H_
