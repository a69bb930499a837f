/*
 * Walks the text one UTF-8 sequence at a time, copying printable characters unchanged and escaping
 * the rest. A byte that cannot be decoded is escaped alone, and reading resumes at the next byte.
 */
#include "client/quote_text.h"

#include <fmt/format.h>

#include <cstdint>

namespace quorvel {
namespace {

// Decodes one UTF-8 sequence at `s[i]`; gives -1 for a byte that starts none.
int32_t DecodeRune(std::string_view s, size_t i, size_t* length) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  *length = 1;
  if (c < 0x80) {
    return c;
  }
  // Bytes 0x80 to 0xc1 give 0. Bytes above 0xf4 fall into the 3-byte branch, so the next line has
  // to refuse them separately.
  size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  if (n == 0 || c > 0xf4 || i + n > s.size()) {
    return -1;
  }
  // For e2 80 a8, n is 3 and the mask 0x0f leaves 2; two steps of six bits then give 0x2028.
  int32_t rune = c & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      return -1;
    }
    rune = rune << 6 | (byte(i + k) & 0x3f);
  }
  static constexpr int32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, such as e0 80 80 for 0, and surrogates.
  if (rune < kMinimum[n] || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) {
    return -1;
  }
  *length = n;
  return rune;
}

bool IsPrintableRune(int32_t r) {
  if (r < 0x20 || r == 0x7f || (r >= 0x80 && r < 0xa0) || r == 0xad) {
    return false;
  }
  return !(r == 0x2028 || r == 0x2029 || (r >= 0x200b && r <= 0x200f) ||
           (r >= 0x202a && r <= 0x202e) || (r >= 0x2060 && r <= 0x2064) || r == 0xfeff ||
           (r >= 0xfff9 && r <= 0xfffb));
}

}  // namespace

std::string QuoteText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    int32_t rune = DecodeRune(text, i, &length);
    if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (rune >= 0 && IsPrintableRune(rune)) {
      out.append(text.substr(i, length));
    } else if (rune == '\a' || rune == '\b' || rune == '\f' || rune == '\n' || rune == '\r' ||
               rune == '\t' || rune == '\v') {
      static constexpr std::string_view kLetters = "abtnvfr";
      out += '\\';
      // Codes 7 to 13 are consecutive: '\n' is 10, and index 3 holds 'n'.
      out += kLetters[rune - '\a'];
    } else if (rune < 0x80) {  // a control byte, or a byte that starts no UTF-8 sequence
      // Taken from the text because `rune` is -1 for an undecodable byte.
      unsigned char byte = text[i];
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += rune < 0x10000 ? fmt::format("\\u{:04x}", rune) : fmt::format("\\U{:08x}", rune);
    }
    i += length;
  }
  out += '"';
  return out;
}

}  // namespace quorvel
