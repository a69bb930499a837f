#include "client/json_reader.h"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

namespace quorvel {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

static_assert(sizeof(element) <= sizeof(JsonValue));
static_assert(std::is_trivially_copyable_v<element>);

// Pages of answers are parsed one after another on the same thread: one
// parser keeps its buffers between them. Larger texts get a parser of their
// own, so that one huge answer does not hold its memory for the whole run.
constexpr size_t kSharedParserLimit = 8u << 20;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A number quoted in a message is cut to this many bytes.
constexpr size_t kMaxQuotedNumber = 40;

element Element(const unsigned char* handle) {
  element value;
  std::memcpy(static_cast<void*>(&value), handle, sizeof value);
  return value;
}

// Copies `item` into `handle` with one 16-byte store where the processor
// has one (SSE2), however the compiler holds the two halves.
void StoreWhole(unsigned char* handle, const element& item) {
#if defined(__SSE2__)
  static_assert(sizeof(element) == sizeof(__m128i));
  int64_t halves[2];
  std::memcpy(halves, static_cast<const void*>(&item), sizeof halves);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(handle), _mm_set_epi64x(halves[1], halves[0]));
#else
  std::memcpy(handle, static_cast<const void*>(&item), sizeof item);
#endif
}

// Running out of memory is no judgement on the text: it goes on as the
// allocation failure it is, so that the run ends with "out of memory"
// whichever allocation failed.
void ThrowIfOutOfMemory(simdjson::error_code error) {
  if (error == simdjson::MEMALLOC) {
    throw std::bad_alloc();
  }
}

// A parser takes nesting as deep as kMaxJsonDepth: its depth is set before
// its first parse, and kept when it grows for a larger text.
void AllowFullDepth(simdjson::dom::parser* parser) {
  if (parser->max_depth() != kMaxJsonDepth) {
    ThrowIfOutOfMemory(parser->allocate(
        std::max<size_t>(parser->capacity(), simdjson::SIMDJSON_PADDING), kMaxJsonDepth));
  }
}

// ---- Repairs ----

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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `token` is a well-formed JSON integer.
bool IsInteger(std::string_view token) {
  const std::string_view digits = token.starts_with('-') ? token.substr(1) : token;
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit) &&
         (digits[0] != '0' || digits.size() == 1);
}

// Whether the well-formed integer `token` is beyond what the parser keeps
// as an integer: below the least int64, above the largest uint64.
bool BeyondIntegers(std::string_view token) {
  const char* end = token.data() + token.size();
  if (token.starts_with('-')) {
    int64_t value = 0;
    return std::from_chars(token.data(), end, value).ec == std::errc::result_out_of_range;
  }
  uint64_t value = 0;
  return std::from_chars(token.data(), end, value).ec == std::errc::result_out_of_range;
}

// Whether `token` is a well-formed JSON number.
bool IsNumber(std::string_view token) {
  size_t at = token.starts_with('-') ? 1 : 0;
  const auto digits = [&] {
    const size_t from = at;
    while (at < token.size() && IsDigit(token[at])) {
      ++at;
    }
    return at - from;
  };
  const size_t whole = at;
  const size_t wholeDigits = digits();
  if (wholeDigits == 0 || (wholeDigits > 1 && token[whole] == '0')) {
    return false;
  }
  if (at < token.size() && token[at] == '.') {
    ++at;
    if (digits() == 0) {
      return false;
    }
  }
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
      ++at;
    }
    if (digits() == 0) {
      return false;
    }
  }
  return at == token.size();
}

// Whether the well-formed number `token` is beyond the float64 range.
bool Overflows(std::string_view token) {
  const std::string copy(token);
  return std::isinf(std::strtod(copy.c_str(), nullptr));
}

}  // namespace

namespace json_repair {

Repair RepairText(std::string_view text, bool signedZeros) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  Repair repair;
  size_t copied = 0;  // the text before this is in the repaired text already
  const auto replace = [&](size_t at, size_t length, std::string_view with) {
    if (!repair.changed) {
      repair.changed = true;
      repair.text.reserve(text.size() + 16 + simdjson::SIMDJSON_PADDING);
    }
    repair.text.append(text.substr(copied, at - copied)).append(with);
    copied = at + length;
  };
  bool in_string = false;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      in_string = !in_string;
      ++i;
    } else if (!in_string) {
      if (c != '-' && !IsDigit(static_cast<char>(c))) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < text.size() && (IsDigit(text[end]) || text[end] == '-' || text[end] == '+' ||
                                   text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
        ++end;
      }
      const std::string_view token = text.substr(i, end - i);
      const bool integer = IsInteger(token);
      if (integer && signedZeros && token == "-0") {
        replace(i, token.size(), "-0.0");
      } else if (integer && BeyondIntegers(token)) {
        replace(i, token.size(), std::string(token) + ".0");
      }
      if (repair.numberProblem.empty() && (integer ? BeyondIntegers(token) : IsNumber(token)) &&
          Overflows(token)) {
        repair.numberProblem = "number overflow parsing '" +
                               std::string(token.substr(0, kMaxQuotedNumber)) +
                               (token.size() > kMaxQuotedNumber ? "...'" : "'");
      }
      i = end;
    } else if (c < 0x80 && c != '\\') {
      ++i;  // plain ASCII inside strings stays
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
  if (repair.changed) {
    repair.text.append(text.substr(copied));
    // Each replacement may be longer than what it replaces: the room the
    // parser reads past the end is made once the text is whole.
    repair.text.reserve(repair.text.size() + simdjson::SIMDJSON_PADDING);
  }
  return repair;
}

}  // namespace json_repair

namespace {

using json_repair::Repair;
using json_repair::RepairText;

bool Repairable(simdjson::error_code error) {
  return error == simdjson::UTF8_ERROR || error == simdjson::STRING_ERROR ||
         error == simdjson::NUMBER_ERROR;
}

Failure ParseFailure(simdjson::error_code error, const std::string& numberProblem) {
  ThrowIfOutOfMemory(error);
  const char* what = "malformed JSON";
  switch (error) {
    case simdjson::DEPTH_ERROR:
      return Fail("JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    case simdjson::EMPTY:
      what = "no JSON value";
      break;
    case simdjson::NUMBER_ERROR:
      if (!numberProblem.empty()) {
        return Fail(numberProblem);
      }
      what = "invalid number";
      break;
    case simdjson::STRING_ERROR:
      what = "invalid escape in a string";
      break;
    case simdjson::UNCLOSED_STRING:
      what = "unterminated string";
      break;
    case simdjson::UNESCAPED_CHARS:
      what = "control character in a string";
      break;
    case simdjson::UTF8_ERROR:
      what = "invalid UTF-8";
      break;
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      what = "invalid literal";
      break;
    case simdjson::CAPACITY:
      what = "text too large";
      break;
    default:
      break;
  }
  return Fail(std::string("parse error: ") + what);
}

// ---- The integer -0 ----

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
  return !IsDigit(c) && c != '.' && c != 'e' && c != 'E';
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

// Whether `text`, which the parser took, holds the integer -0 outside strings.
bool HoldsNegativeZero(std::string_view text) {
  // Strings do not count (a KSeF number such as "...-20260221-0B32..." holds
  // "-0" too). Outside strings a value follows ':', ',', '[' or nothing but
  // spaces, so a "-0" after anything else is inside a string; only one that
  // may be a value needs the exact test, which follows every string from the
  // start.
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

std::string_view WithoutByteOrderMark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

}  // namespace

struct JsonDocument::Impl {
  simdjson::dom::parser* parser = nullptr;
  std::optional<simdjson::dom::parser> own;
  std::string own_copy;
  bool holds_shared = false;
  element root;

  ~Impl() { Release(); }
  void Release() {
    if (holds_shared) {
      SharedInUse() = false;
      holds_shared = false;
    }
  }
  static simdjson::dom::parser& Shared() {
    thread_local simdjson::dom::parser shared;
    return shared;
  }
  static std::string& SharedCopy() {
    thread_local std::string copy;
    return copy;
  }
  static bool& SharedInUse() {
    thread_local bool in_use = false;
    return in_use;
  }
};

JsonDocument::JsonDocument() : impl_(std::make_unique<Impl>()) {}
JsonDocument::~JsonDocument() = default;

static_assert(JsonDocument::kPadding == simdjson::SIMDJSON_PADDING);

void JsonDocument::ChooseParser(size_t size, bool shared) {
  impl_->Release();
  if (shared && size <= kSharedParserLimit && !Impl::SharedInUse()) {
    impl_->parser = &Impl::Shared();
    impl_->holds_shared = true;
    Impl::SharedInUse() = true;
  } else {
    if (!impl_->own) {  // kept for the next text this document reads
      impl_->own.emplace();
    }
    impl_->parser = &*impl_->own;
  }
  AllowFullDepth(impl_->parser);
}

Status JsonDocument::ParseRoom(std::string_view text, const char* padded, bool signedZeros) {
  simdjson::error_code error = simdjson::SUCCESS;
  if (padded != nullptr) {
    error = impl_->parser->parse(padded, text.size(), false).get(impl_->root);
    if (error == simdjson::SUCCESS) {
      return Ok();
    }
    if (!Repairable(error)) {
      return ParseFailure(error, "");
    }
  }
  Repair repair = RepairText(text, signedZeros);
  if (!repair.changed) {
    return ParseFailure(error, repair.numberProblem);
  }
  error = impl_->parser->parse(repair.text.data(), repair.text.size(), false).get(impl_->root);
  if (error == simdjson::SUCCESS) {
    return Ok();
  }
  return ParseFailure(error, repair.numberProblem);
}

Status JsonDocument::Parse(std::string_view text) {
  text = WithoutByteOrderMark(text);
  ChooseParser(text.size());
  // The parser reads a little past the end of the text: it works on a
  // padded copy, kept between the pages that the shared parser reads.
  std::string& padded = impl_->holds_shared ? Impl::SharedCopy() : impl_->own_copy;
  padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  padded.assign(text);
  return ParseRoom(text, padded.data(), false);
}

Status JsonDocument::ParseInPlace(std::string& text, bool shared) {
  ChooseParser(text.size(), shared);
  text.reserve(text.size() + kPadding);
  const std::string_view view = WithoutByteOrderMark(text);
  return ParseRoom(view, view.data(), false);
}

bool JsonDocument::ReparseSignedZeros(std::string_view text) {
  text = WithoutByteOrderMark(text);
  if (!HoldsNegativeZero(text)) {
    return false;
  }
  // The text parsed before; with each -0 given a fraction it parses again.
  return static_cast<bool>(ParseRoom(text, nullptr, true));
}

JsonValue JsonDocument::root() const {
  JsonValue value;
  std::memcpy(value.handle_, static_cast<const void*>(&impl_->root), sizeof(element));
  return value;
}

JsonValue::Kind JsonValue::kind() const {
  switch (Element(handle_).type()) {
    case element_type::ARRAY:
      return Kind::kArray;
    case element_type::OBJECT:
      return Kind::kObject;
    case element_type::INT64:
      return Kind::kInt64;
    case element_type::UINT64:
      return Kind::kUint64;
    case element_type::DOUBLE:
      return Kind::kDouble;
    case element_type::STRING:
      return Kind::kString;
    case element_type::BOOL:
      return Kind::kBool;
    case element_type::NULL_VALUE:
      break;
  }
  return Kind::kNull;
}

bool JsonValue::boolean() const { return Element(handle_).get_bool().value_unsafe(); }
int64_t JsonValue::int64() const { return Element(handle_).get_int64().value_unsafe(); }
uint64_t JsonValue::uint64() const { return Element(handle_).get_uint64().value_unsafe(); }

double JsonValue::number() const {
  const element value = Element(handle_);
  switch (value.type()) {
    case element_type::INT64:
      return static_cast<double>(value.get_int64().value_unsafe());
    case element_type::UINT64:
      return static_cast<double>(value.get_uint64().value_unsafe());
    default:
      return value.get_double().value_unsafe();
  }
}

std::string_view JsonValue::string() const { return Element(handle_).get_string().value_unsafe(); }

void JsonValue::Items(std::vector<JsonValue>* out) const {
  out->clear();
  const simdjson::dom::array array = Element(handle_).get_array().value_unsafe();
  for (const element item : array) {
    JsonValue& slot = out->emplace_back();
    std::memcpy(slot.handle_, static_cast<const void*>(&item), sizeof item);
  }
}

void JsonValue::Members(std::vector<Member>* out) const {
  out->clear();
  const simdjson::dom::object object = Element(handle_).get_object().value_unsafe();
  for (const simdjson::dom::key_value_pair member : object) {
    Member& slot = out->emplace_back();
    slot.first = member.key;
    std::memcpy(slot.second.handle_, static_cast<const void*>(&member.value), sizeof(element));
  }
}

void JsonValue::VisitMembers(void (*visit)(void*, std::string_view, const JsonValue&),
                             void* context) const {
  const simdjson::dom::object object = Element(handle_).get_object().value_unsafe();
  JsonValue value;
  // The value is written as one 16-byte store: written in halves and then
  // read whole (a key_value_pair copied, or the visitor copying the value),
  // each member would wait for both halves to reach the cache.
  for (auto member = object.begin(), end = object.end(); member != end; ++member) {
    const element item = member.value();
    StoreWhole(value.handle_, item);
    visit(context, member.key(), value);
  }
}

const char* JsonKindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::kNull:
      return "null";
    case JsonValue::Kind::kBool:
      return "boolean";
    case JsonValue::Kind::kInt64:
    case JsonValue::Kind::kUint64:
    case JsonValue::Kind::kDouble:
      return "number";
    case JsonValue::Kind::kString:
      return "string";
    case JsonValue::Kind::kArray:
      return "array";
    case JsonValue::Kind::kObject:
      break;
  }
  return "object";
}

std::string JsonNumberText(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kInt64:
      return std::to_string(value.int64());
    case JsonValue::Kind::kUint64:
      return std::to_string(value.uint64());
    default:
      return nlohmann::json(value.number()).dump();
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
