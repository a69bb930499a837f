#include "client/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using Json = nlohmann::json;

// Parser messages may quote the input; keep them to a readable length.
constexpr size_t kMaxMessageBytes = 200;

std::string CleanParserMessage(std::string message) {
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (!message.empty() && message[0] == '[') {
    const size_t end = message.find("] ");
    if (end != std::string::npos) {
      message.erase(0, end + 2);
    }
  }
  if (message.size() > kMaxMessageBytes) {
    size_t cut = kMaxMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    message.resize(cut);
    message += "...";
  }
  return message;
}

// Builds the tree from parser events and stops the parse as soon as the
// nesting gets too deep, before anything that deep exists.
class TreeBuilder {
 public:
  explicit TreeBuilder(Json* root) : root_(root) {}

  bool null() { return Put(Json(nullptr)) != nullptr; }
  bool boolean(bool value) { return Put(Json(value)) != nullptr; }
  // Non-negative integers come as unsigned: a signed 0 was written "-0", and
  // keeps its sign as the float64 -0.
  bool number_integer(Json::number_integer_t value) {
    return (value == 0 ? Put(Json(-0.0)) : Put(Json(value))) != nullptr;
  }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(Json(value)) != nullptr; }
  bool number_float(Json::number_float_t value, const std::string& /*text*/) {
    return Put(Json(value)) != nullptr;
  }
  bool string(std::string& value) { return Put(Json(std::move(value))) != nullptr; }
  bool binary(Json::binary_t& value) { return Put(Json::binary(std::move(value))) != nullptr; }

  bool start_object(size_t /*size*/) { return Open(Json::object()); }
  bool key(std::string& key) {
    slot_ = &(*open_.back())[std::move(key)];  // a repeated key: the last value wins
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(size_t /*size*/) { return Open(Json::array()); }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(size_t /*position*/, const std::string& /*last_token*/,
                   const Json::exception& error) {
    error_ = CleanParserMessage(error.what());
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool Open(Json container) {
    if (open_.size() >= kMaxJsonDepth) {
      error_ = "JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    Json* placed = Put(std::move(container));
    open_.push_back(placed);
    return true;
  }

  // Places a value where the parser is; returns where it landed. A pointer to
  // an array element stays valid: the array grows only after it is closed.
  Json* Put(Json value) {
    if (open_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    Json* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
      return &parent->back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  Json* root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

// The value of four hexadecimal digits at `at`, or -1.
int Hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) {
    return -1;
  }
  int value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The length of the well-formed UTF-8 sequence that starts at `at` with a
// byte of 0x80 or more, or 0 (overlong forms, surrogates and code points past
// U+10FFFF are not well formed).
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (size_t i = at + 2; i < at + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// "parse error at line 1, column 9": where the byte at `at` is, as the
// parser's own messages say it.
std::string Position(std::string_view text, size_t at) {
  const std::string_view before = text.substr(0, at);
  const size_t line_start = before.rfind('\n');
  const size_t column = line_start == std::string_view::npos ? at + 1 : at - line_start;
  const size_t line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  const std::optional<std::string> mended = MendJsonStrings(text);
  const std::string_view input = mended ? std::string_view(*mended) : text;
  Json root;
  TreeBuilder builder(&root);
  try {
    if (!Json::sax_parse(input, &builder)) {
      return Fail(builder.error().empty() ? "invalid JSON" : builder.error());
    }
  } catch (const std::bad_alloc&) {
    throw;  // not the text's fault: the run ends with "out of memory"
  } catch (const std::exception& e) {
    return Fail(CleanParserMessage(e.what()));
  }
  // The parser takes a NUL byte for the end of the text; inside a string it
  // refuses one, so a NUL here follows a complete value.
  if (const size_t nul = input.find('\0'); nul != std::string_view::npos) {
    return Fail(Position(input, nul) +
                ": syntax error while parsing value - NUL byte; expected end of input");
  }
  return root;
}

std::optional<std::string> MendJsonStrings(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::optional<std::string> out;
  size_t copied = 0;  // the text before this is in `out` already
  const auto replace = [&](size_t at, size_t length, std::string_view with) {
    if (!out) {
      out.emplace();
      out->reserve(text.size() + 16);
    }
    out->append(text.substr(copied, at - copied)).append(with);
    copied = at + length;
  };
  bool in_string = false;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      in_string = !in_string;
      ++i;
    } else if (!in_string || (c < 0x80 && c != '\\')) {
      ++i;  // outside strings nothing is replaced; plain ASCII inside them stays
    } else if (c == '\\') {
      const int unit = i + 1 < text.size() && text[i + 1] == 'u' ? Hex4(text, i + 2) : -1;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const int next = text.substr(i + 6, 2) == "\\u" ? Hex4(text, i + 8) : -1;
        if (next >= 0xDC00 && next <= 0xDFFF) {
          i += 12;  // a pair
          continue;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        replace(i, 6, "\\ufffd");
        i += 6;
      } else {
        i += 2;  // the escaped character never ends the string
      }
    } else if (const size_t length = Utf8SequenceLength(text, i); length != 0) {
      i += length;
    } else {
      replace(i, 1, kReplacement);
      ++i;
    }
  }
  if (out) {
    out->append(text.substr(copied));
  }
  return out;
}

namespace {

// Whether a "-0" that ends a number starts at `dash`.
bool NegativeZeroAt(std::string_view text, size_t dash) {
  const size_t zero = dash + 1;
  if (zero >= text.size() || text[zero] != '0') {
    return false;
  }
  if (zero + 1 == text.size()) {
    return true;
  }
  const char c = text[zero + 1];
  return !(c >= '0' && c <= '9') && c != '.' && c != 'e' && c != 'E';
}

// The first place at or after `from` where a "-0" that ends a number starts
// (as NegativeZeroAt), looked for sixteen places at a time: dates and KSeF
// numbers hold many dashes, hardly any of them one.
size_t NextNegativeZero(std::string_view text, size_t from) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  constexpr size_t kWidth = sizeof(Bytes);
  size_t at = from;
  for (; at + kWidth + 2 <= text.size(); at += kWidth) {
    Bytes dash;
    Bytes zero;
    Bytes next;
    std::memcpy(&dash, text.data() + at, kWidth);
    std::memcpy(&zero, text.data() + at + 1, kWidth);
    std::memcpy(&next, text.data() + at + 2, kWidth);
    const auto goesOn =
        ((next >= '0') & (next <= '9')) | (next == '.') | (next == 'e') | (next == 'E');
    const auto found = (dash == '-') & (zero == '0') & ~goesOn;
    uint64_t halves[2];
    std::memcpy(halves, &found, sizeof halves);
    if ((halves[0] | halves[1]) != 0) {
      break;  // the place is found below
    }
  }
  for (; at < text.size(); ++at) {
    if (text[at] == '-' && NegativeZeroAt(text, at)) {
      return at;
    }
  }
  return std::string_view::npos;
}

// The exact test: every string skipped, a string left open making the rest a
// string (which the parser refuses anyway).
bool NegativeZeroOutsideStrings(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t quote = std::min(text.find('"', at), text.size());
    const std::string_view outside = text.substr(at, quote - at);
    for (size_t dash = outside.find('-'); dash != std::string_view::npos;
         dash = outside.find('-', dash + 1)) {
      if (NegativeZeroAt(text, at + dash)) {
        return true;
      }
    }
    // The string's end: the next quote after an even run of backslashes.
    const size_t open = quote;
    at = open + 1;
    for (;;) {
      const size_t close = text.find('"', at);
      if (close == std::string_view::npos) {
        return false;
      }
      size_t backslashes = 0;
      while (close - backslashes > open + 1 && text[close - backslashes - 1] == '\\') {
        ++backslashes;
      }
      at = close + 1;
      if (backslashes % 2 == 0) {
        break;
      }
    }
  }
  return false;
}

}  // namespace

bool MayHoldNegativeZero(std::string_view text) {
  // Strings do not count (a KSeF number such as "...-20260221-0B32..." holds
  // "-0" too). Outside strings a value follows ':', ',', '[' or nothing but
  // spaces, so a "-0" after anything else is inside a string of any text the
  // parser takes; only one that may be a value needs the exact test, which
  // follows every string from the start.
  for (size_t dash = NextNegativeZero(text, 0); dash != std::string_view::npos;
       dash = NextNegativeZero(text, dash + 1)) {
    size_t before = dash;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' ||
                          text[before - 1] == '\n' || text[before - 1] == '\r')) {
      --before;
    }
    if (before == 0 || text[before - 1] == ':' || text[before - 1] == ',' ||
        text[before - 1] == '[') {
      return NegativeZeroOutsideStrings(text);
    }
  }
  return false;
}

const char* JsonKindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::binary:
      return "binary";
    case Json::value_t::discarded:
      break;
  }
  return "invalid value";
}

Json CopyJson(const Json& source) {
  const auto shell = [](const Json& node) {
    return node.is_object() ? Json::object() : node.is_array() ? Json::array() : node;
  };
  Json root = shell(source);
  struct Task {
    const Json* from;
    Json* to;
  };
  std::vector<Task> pending;
  if (source.is_structured()) {
    pending.push_back({&source, &root});
  }
  while (!pending.empty()) {
    const Task task = pending.back();
    pending.pop_back();
    if (task.from->is_object()) {
      for (auto it = task.from->begin(); it != task.from->end(); ++it) {
        Json& slot = (*task.to)[it.key()];  // map nodes stay where they are
        slot = shell(*it);
        if (it->is_structured()) {
          pending.push_back({&*it, &slot});
        }
      }
      continue;
    }
    auto& items = task.to->get_ref<Json::array_t&>();
    items.reserve(task.from->size());
    for (const Json& item : *task.from) {
      items.push_back(shell(item));
    }
    for (size_t i = 0; i < items.size(); ++i) {  // the array is complete: addresses hold
      if (items[i].is_structured()) {
        pending.push_back({&(*task.from)[i], &items[i]});
      }
    }
  }
  return root;
}

void NumbersToDouble(Json* tree) {
  std::vector<Json*> pending{tree};  // no recursion: trees may nest deeply
  while (!pending.empty()) {
    Json* node = pending.back();
    pending.pop_back();
    if (node->is_number_integer()) {  // signed and unsigned
      *node = node->get<double>();
    } else if (node->is_structured()) {
      for (auto& child : *node) {
        pending.push_back(&child);
      }
    }
  }
}

bool KeyEqualsIgnoringCase(std::string_view key, std::string_view field_key) {
  const auto lower = [](unsigned char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  };
  size_t i = 0;
  for (const char f : field_key) {
    const unsigned char want = lower(static_cast<unsigned char>(f));
    if (i >= key.size()) {
      return false;
    }
    if (want == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN
      i += 3;
      continue;
    }
    if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {  // LATIN SMALL LETTER LONG S
      i += 2;
      continue;
    }
    if (lower(static_cast<unsigned char>(key[i])) != want) {
      return false;
    }
    ++i;
  }
  return i == key.size();
}

}  // namespace quorvel
