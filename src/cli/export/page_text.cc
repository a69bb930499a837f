#include "cli/export/page_text.h"

#include <optional>
#include <string_view>
#include <utility>

#include "client/json_reader.h"

namespace quorvel::cli {
namespace {

// The members of a page's object from its start, read as far as they are
// plain: keys of ASCII letters without escapes, values that are literals,
// numbers or strings, and the invoices' list up to its first byte.
class FlagReader {
 public:
  explicit FlagReader(std::string_view json) : json_(json) {}

  std::optional<PageFlags> Read() {
    if (!Take('{')) {
      return std::nullopt;
    }
    if (Take('}')) {
      return std::nullopt;  // no flags at all: the full read refuses it
    }
    for (;;) {
      std::string_view key;
      if (!Key(&key) || !Take(':') || !Value(key)) {
        return std::nullopt;
      }
      if (stop_) {
        return Known();
      }
      if (Take('}')) {
        empty_ = empty_ || (seen_ & kInvoices) == 0;  // a list that never came holds nothing
        return Known();
      }
      if (!Take(',')) {
        return std::nullopt;
      }
    }
  }

 private:
  enum Member : unsigned { kHasMore = 1, kIsTruncated = 2, kInvoices = 4 };

  std::optional<PageFlags> Known() const {
    if (!hasMore_ || !isTruncated_) {
      return std::nullopt;
    }
    return PageFlags{*hasMore_, *isTruncated_, empty_};
  }

  void Space() {
    while (at_ < json_.size() &&
           (json_[at_] == ' ' || json_[at_] == '\t' || json_[at_] == '\n' || json_[at_] == '\r')) {
      ++at_;
    }
  }

  bool Take(char c) {
    Space();
    if (at_ < json_.size() && json_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool Literal(std::string_view word) {
    if (json_.substr(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // A key the record's reader matches only as it stands.
  bool Key(std::string_view* key) {
    if (!Take('"')) {
      return false;
    }
    const size_t begin = at_;
    while (at_ < json_.size() && json_[at_] != '"') {
      const auto c = static_cast<unsigned char>(json_[at_]);
      if (c == '\\' || c < 0x20 || c >= 0x80) {
        return false;
      }
      ++at_;
    }
    if (at_ == json_.size()) {
      return false;
    }
    *key = json_.substr(begin, at_ - begin);
    ++at_;
    return true;
  }

  static bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
      return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
      if ((a[i] | 0x20) != (b[i] | 0x20)) {
        return false;
      }
    }
    return true;
  }

  // Whether the member `key` may be one the page's reader takes, and which.
  bool Which(std::string_view key, unsigned* which) const {
    *which = 0;
    for (const auto& [name, bit] : {std::pair<std::string_view, unsigned>{"hasMore", kHasMore},
                                    {"isTruncated", kIsTruncated},
                                    {"invoices", kInvoices}}) {
      if (SameLetters(key, name)) {
        if (key != name || (seen_ & bit) != 0) {
          return false;  // folded or repeated: the reader's choice is not this one's
        }
        *which = bit;
      }
    }
    return true;
  }

  bool Value(std::string_view key) {
    unsigned which = 0;
    if (!Which(key, &which)) {
      return false;
    }
    seen_ |= which;
    Space();
    if (at_ == json_.size()) {
      return false;
    }
    if (which == kHasMore || which == kIsTruncated) {
      std::optional<bool>& flag = which == kHasMore ? hasMore_ : isTruncated_;
      if (Literal("true")) {
        flag = true;
      } else if (Literal("false")) {
        flag = false;
      } else {
        return false;
      }
      return true;
    }
    if (which == kInvoices) {
      if (Literal("null")) {
        empty_ = true;
        return true;
      }
      if (!Take('[')) {
        return false;
      }
      empty_ = Take(']');
      stop_ = !empty_;  // the entries: nothing beyond them is read
      return true;
    }
    return Scalar();
  }

  // A literal, number or string, skipped.
  bool Scalar() {
    const char first = json_[at_];
    if (first == '"') {
      for (++at_; at_ < json_.size(); ++at_) {
        if (json_[at_] == '\\') {
          ++at_;
        } else if (json_[at_] == '"') {
          ++at_;
          return true;
        }
      }
      return false;
    }
    if (first == '{' || first == '[') {
      return false;
    }
    const size_t begin = at_;
    while (at_ < json_.size() && json_[at_] != ',' && json_[at_] != '}' && json_[at_] != ' ' &&
           json_[at_] != '\t' && json_[at_] != '\n' && json_[at_] != '\r') {
      ++at_;
    }
    return at_ > begin;
  }

  std::string_view json_;
  size_t at_ = 0;
  unsigned seen_ = 0;
  std::optional<bool> hasMore_;
  std::optional<bool> isTruncated_;
  bool empty_ = false;
  bool stop_ = false;
};

}  // namespace

std::optional<PageFlags> PeekPageFlags(std::string_view json) { return FlagReader(json).Read(); }

Status PageText::UnmarshalJSON(std::string_view text) {
  json.reserve(text.size() + JsonDocument::kPadding);  // for reading it in place
  json.assign(text);
  flags = PeekPageFlags(json);
  return Ok();
}

Status PageText::TakeJSON(std::string& text) {
  text.reserve(text.size() + JsonDocument::kPadding);  // a copy only if the room is not there
  json.swap(text);
  text.clear();
  flags = PeekPageFlags(json);
  return Ok();
}

}  // namespace quorvel::cli
