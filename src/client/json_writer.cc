/*
 * Writes JSON text by appending to a string that the writer only points to. AppendJsonString
 * escapes one string, copying unchanged stretches in bulk, and JsonWriter puts commas, line breaks
 * and indentation around values. Values and keys pass through BeforeValue, which reads two pieces
 * of shared state: the stack of open containers and the flag set by Key. So inside an object a key
 * must come before each value, and containers must be closed innermost first. Value drives the
 * same calls from a whole tree.
 */
#include "client/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "client/float_format.h"

namespace quorvel {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s` (which is not
// empty and starts with a byte >= 0x80), or 0 when there is none.
size_t Utf8SequenceLength(std::string_view s) {
  // Plain char may be signed, which would make bytes from 0x80 up compare as negative numbers.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto in = [&](size_t i, unsigned lo, unsigned hi) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned char lead = byte(0);
  // Leads 0xC0 and 0xC1 could only start overlong forms, so C0 AF yields 0, as does a stray
  // continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return in(1, 0x80, 0xBF) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0, a second byte below 0xA0 would spell a code point that fits in two bytes.
    const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0, a second byte below 0x90 would be an overlong form of something under U+10000.
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Bytes below 0x80 that are written as they are.
constexpr bool IsPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// Whether any of the 8 bytes of `word` needs a look of its own: a control or
// non-ASCII byte, or one of `"` `\` `<` `>` `&`. Exact for the word as a whole,
// which is all the caller asks (it then goes byte by byte).
constexpr bool WordNeedsCare(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  // Subtracting 1 from a zero byte borrows and sets its high bit. The borrow can also mark a 0x01
  // byte above it, but only when a real zero lies below, so the yes or no for the word stays
  // exact.
  const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  // For 0x1F the subtraction gives 0xFF, whose high bit is kept; for 0x20 it gives 0. The `~word`
  // term drops bytes that had the high bit already.
  const uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;  // a byte < 0x20
  return ((word & kHighs) | below | hasZero(word ^ (kOnes * '"')) | hasZero(word ^ (kOnes * '\\')) |
          hasZero(word ^ (kOnes * '<')) | hasZero(word ^ (kOnes * '>')) |
          hasZero(word ^ (kOnes * '&'))) != 0;
}

// The length of the run of plain ASCII bytes at the start of `text`, eight
// bytes at a time: request bodies carry whole documents in base64.
size_t PlainRunLength(std::string_view text) {
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= text.size(); i += sizeof(uint64_t)) {
    uint64_t word = 0;
    // memcpy because the text may start at any address, where reading through a uint64_t pointer
    // would be undefined.
    std::memcpy(&word, text.data() + i, sizeof word);
    if (WordNeedsCare(word)) {
      break;
    }
  }
  // Finishes both the tail shorter than a word and the word that stopped the loop above. With 20
  // plain bytes, two words are skipped and the last 4 are taken here.
  while (i < text.size() && IsPlainAscii(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i;
}

}  // namespace

void AppendJsonString(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->reserve(out->size() + text.size() + 2);
  out->push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsPlainAscii(c)) {
      // At least one byte is gained, since `c` itself is plain, so the loop moves on.
      i += PlainRunLength(text.substr(i));
      continue;
    }
    if (c >= 0x80) {
      const size_t n = Utf8SequenceLength(text.substr(i));
      // U+2028 is E2 80 A8 and U+2029 is E2 80 A9; masking the lowest bit matches both. Testing `n
      // == 3` first guarantees that the two later bytes exist.
      const bool separator = n == 3 && c == 0xE2 &&
                             static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                             (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
      // Valid text stays in the pending run and is copied later together with its neighbours.
      if (n != 0 && !separator) {
        i += n;
        continue;
      }
      out->append(text.data() + run, i - run);
      if (n == 0) {
        out->append("\\ufffd");
        // Steps over one byte only, so the next is judged afresh: E2 82 followed by z gives two
        // marks and then z.
        i += 1;
      } else {
        out->append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
        i += 3;
      }
      run = i;
      continue;
    }
    out->append(text.data() + run, i - run);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      default:  // other control bytes and < > &
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 0xF]);
        break;
    }
    ++i;
    run = i;
  }
  out->append(text.data() + run, text.size() - run);
  out->push_back('"');
}

JsonWriter::JsonWriter(std::string* out, int indent) : out_(out), indent_(indent) {}

void JsonWriter::NewLine() {
  out_->push_back('\n');
  // Depth is the number of open containers, so callers must push or pop before calling this.
  out_->append(has_items_.size() * static_cast<size_t>(indent_), ' ');
}

void JsonWriter::BeforeValue() {
  // Key has already written the comma and line break for this member, so its value follows the
  // colon directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) {
    return;
  }
  if (has_items_.back()) {
    out_->push_back(',');
  }
  has_items_.back() = true;
  if (indent_ > 0) {
    NewLine();
  }
}

void JsonWriter::Open(char bracket) {
  // Must run before the push, because it marks the parent, not the new container, as having an
  // item.
  BeforeValue();
  out_->push_back(bracket);
  has_items_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  // Read before the pop, while the flag still exists. The line break comes after the pop, so the
  // closing bracket lines up with the line that opened it.
  const bool had_items = !has_items_.empty() && has_items_.back();
  if (!has_items_.empty()) {
    has_items_.pop_back();
  }
  if (had_items && indent_ > 0) {
    NewLine();
  }
  out_->push_back(bracket);
}

void JsonWriter::BeginObject() { Open('{'); }
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray() { Open('['); }
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_->append(indent_ > 0 ? ": " : ":");
  // Makes the next BeforeValue do nothing but clear this flag.
  after_key_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendJsonString(out_, text);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_->append(value ? "true" : "false");
}

void JsonWriter::Int(int64_t value) {
  BeforeValue();
  // The longest int64_t text, the minimum, has 20 characters, so to_chars can't run out of room
  // and its error code needs no check.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_->append(buf, res.ptr);
}

void JsonWriter::Uint(uint64_t value) {
  BeforeValue();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_->append(buf, res.ptr);
}

Status JsonWriter::Double(double value) {
  // Checked before BeforeValue, so a refused number adds no comma and leaves the pending key flag
  // set.
  if (!std::isfinite(value)) {
    return Fail(std::isnan(value)
                    ? "unsupported value: NaN"
                    : (value > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf"));
  }
  BeforeValue();
  AppendJsonFloat(out_, value);
  return Ok();
}

Status JsonWriter::Time(const Timestamp& value) {
  // Formatted aside first, so a failure leaves the output as it was.
  std::string text;
  if (Status status = AppendRfc3339(&text, value); !status) {
    return status;
  }
  BeforeValue();
  out_->push_back('"');
  out_->append(text);
  out_->push_back('"');
  return Ok();
}

void JsonWriter::Null() {
  BeforeValue();
  out_->append("null");
}

Status JsonWriter::Value(const nlohmann::json& value) {
  using Json = nlohmann::json;
  // Walked with an explicit stack: trees from outside may nest deeply.
  struct Frame {
    // Iterators point into the caller's tree, which must not change during the walk.
    Json::const_iterator next;
    Json::const_iterator end;
    bool object;
  };
  std::vector<Frame> stack;
  const Json* node = &value;
  while (true) {
    // A null node means there is nothing new to write and the innermost open container goes on.
    if (node != nullptr) {
      switch (node->type()) {
        case Json::value_t::object:
        case Json::value_t::array: {
          const bool object = node->is_object();
          Open(object ? '{' : '[');
          stack.push_back(Frame{node->cbegin(), node->cend(), object});
          break;
        }
        case Json::value_t::null:
          Null();
          break;
        case Json::value_t::boolean:
          Bool(node->get<bool>());
          break;
        case Json::value_t::string:
          String(node->get_ref<const std::string&>());
          break;
        case Json::value_t::number_integer:
          Int(node->get<int64_t>());
          break;
        case Json::value_t::number_unsigned:
          Uint(node->get<uint64_t>());
          break;
        case Json::value_t::number_float:
          if (Status status = Double(node->get<double>()); !status) {
            return status;
          }
          break;
        case Json::value_t::binary:
        case Json::value_t::discarded:
          return Fail("unsupported value: not representable in JSON");
      }
      node = nullptr;
    }
    if (stack.empty()) {
      return Ok();
    }
    Frame& top = stack.back();
    if (top.next == top.end) {
      Close(top.object ? '}' : ']');
      stack.pop_back();
      // `top` dangles after the pop, so the loop starts over and fetches the parent frame.
      continue;
    }
    if (top.object) {
      Key(top.next.key());
    }
    node = &*top.next;
    // Advanced before the child is written: a nested container pushes a frame, which may move the
    // stack's storage, and on return the parent must already stand at its next item.
    ++top.next;
  }
}

}  // namespace quorvel
