/*
 * Decodes and encodes UTF-8 one character at a time and quotes text for messages on top of that.
 * GoQuote walks its input with DecodeUtf8 and picks for each character a copy, a short escape or a
 * hex escape. An invalid byte is reported as U+FFFD with width 1, while a real U+FFFD has width 3,
 * so callers need both the character and the width to tell them apart.
 */
#include "cli/go_quote.h"

#include <algorithm>
#include <cstdint>

namespace quorvel::cli {
namespace {

// Both ends belong to the range.
struct CodeRange {
  char32_t lo;
  char32_t hi;
};

#include "cli/text/printable.inc"

// Needs ranges sorted by `lo` that do not overlap. upper_bound finds the first range starting
// after `ch`, so only the one before it can hold `ch`. With 10-20 and 30-40, 25 stops at the
// second, steps back to the first and fails 25 <= 20.
bool InRanges(const CodeRange* begin, const CodeRange* end, char32_t ch) {
  const CodeRange* it =
      std::upper_bound(begin, end, ch, [](char32_t c, const CodeRange& r) { return c < r.lo; });
  return it != begin && ch <= (it - 1)->hi;
}

void AppendHex(std::string* out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Highest digit first: 4 digits use shifts 12, 8, 4 and 0, so 0x85 gives "0085". `shift` must be
  // signed, or the loop would not end.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out->push_back(kHex[(value >> shift) & 0xF]);
  }
}

}  // namespace

size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* ch) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    *ch = b0;
    return 1;
  }
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // counts as invalid and nothing past the end is touched.
  const auto cont = [&](size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start overlong forms. For C5 BC, 5 << 6 is
  // 0x140, and with 0x3C that makes U+017C.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    *ch = (char32_t{b0} & 0x1F) << 6 | (byte(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    const char32_t c =
        (char32_t{b0} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    // The bit pattern alone is not enough: E0 80 AF yields 0x2F, an overlong "/", and must be
    // refused. A refused value falls through to the replacement at the end.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      *ch = c;
      return 3;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (char32_t{b0} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 |
                       (char32_t{byte(2)} & 0x3F) << 6 | (byte(3) & 0x3F);
    // F4 90 80 80 fits the pattern but yields 0x110000, just past the last code point.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      *ch = c;
      return 4;
    }
  }
  *ch = kReplacementChar;
  // Moving on by one byte lets decoding pick up at the very next one; an encoded surrogate such as
  // ED A0 80 is thus reported as three invalid bytes.
  return 1;
}

void AppendUtf8(std::string* out, char32_t ch) {
  // Swapped before the length is chosen, so the replacement is written by the three-byte branch.
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    ch = kReplacementChar;
  }
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

bool IsUnicodeSpace(char32_t ch) {
  if (ch <= 0xFF) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r') || ch == 0x85 || ch == 0xA0;
  }
  return ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 ||
         ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool IsPrintable(char32_t ch) { return InRanges(std::begin(kPrintable), std::end(kPrintable), ch); }

std::string GoQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(text, pos, &ch);
    // Shows the raw byte, since U+FFFD would hide which one it was.
    if (ch == kReplacementChar && width == 1) {
      out += "\\x";
      AppendHex(&out, static_cast<unsigned char>(text[pos]), 2);
    } else if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(ch));
    } else if (IsPrintable(ch)) {
      out.append(text.substr(pos, width));
    } else {
      switch (ch) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (ch < ' ' || ch == 0x7F) {
            out += "\\x";
            AppendHex(&out, ch, 2);
          } else if (ch < 0x10000) {
            out += "\\u";
            AppendHex(&out, ch, 4);
          } else {
            out += "\\U";
            AppendHex(&out, ch, 8);
          }
      }
    }
    pos += width;
  }
  out.push_back('"');
  return out;
}

}  // namespace quorvel::cli
