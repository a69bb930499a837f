#include "client/base64.h"

#include <array>
#include <cstdint>

namespace quorvel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  for (uint8_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// Two output characters per 12 input bits: halves the lookups of encoding.
constexpr std::array<std::array<char, 2>, 4096> MakePairTable() {
  std::array<std::array<char, 2>, 4096> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  }
  return table;
}

constexpr std::array<std::array<char, 2>, 4096> kPairs = MakePairTable();

Failure Corrupt(size_t offset) {
  return Fail("illegal base64 data at input byte " + std::to_string(offset));
}

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

size_t SkipLineBreaks(std::string_view text, size_t i) {
  while (i < text.size() && IsLineBreak(text[i])) {
    ++i;
  }
  return i;
}

// Decodes one group of up to four characters starting at `*pos`, the slow
// way that handles line breaks, padding and the end of the input. Writes the
// bytes at `*dst` and moves `*pos` and `*dst`; sets `*done` when the input is
// finished.
Status DecodeGroup(std::string_view text, size_t* pos, char** dst, bool* done) {
  size_t i = *pos;
  uint32_t sextets[4] = {0, 0, 0, 0};
  int count = 0;
  while (count < 4) {
    if (i == text.size()) {
      if (count == 0) {
        *pos = i;
        *done = true;
        return Ok();
      }
      return Corrupt(i - count);  // the input stops inside a group
    }
    const char c = text[i++];
    const uint8_t value = kDecode[static_cast<unsigned char>(c)];
    if (value != kInvalid) {
      sextets[count++] = value;
      continue;
    }
    if (IsLineBreak(c)) {
      continue;
    }
    if (c != '=' || count < 2) {
      return Corrupt(i - 1);
    }
    if (count == 2) {  // a second "=" must follow
      i = SkipLineBreaks(text, i);
      if (i == text.size()) {
        return Corrupt(text.size());
      }
      if (text[i] != '=') {
        return Corrupt(i - 1);
      }
      ++i;
    }
    i = SkipLineBreaks(text, i);
    const uint32_t bits = sextets[0] << 18 | sextets[1] << 12 | sextets[2] << 6;
    // Strict: the bits that the padding drops must be zero.
    if (count == 3 && (bits & 0xff) != 0) {
      return Corrupt(i - 1);
    }
    if (count == 2 && (bits & 0xffff) != 0) {
      return Corrupt(i - 2);
    }
    if (i < text.size()) {
      return Corrupt(i);  // data after the padding
    }
    *(*dst)++ = static_cast<char>(bits >> 16);
    if (count == 3) {
      *(*dst)++ = static_cast<char>(bits >> 8 & 0xff);
    }
    *pos = i;
    *done = true;
    return Ok();
  }
  const uint32_t bits = sextets[0] << 18 | sextets[1] << 12 | sextets[2] << 6 | sextets[3];
  *(*dst)++ = static_cast<char>(bits >> 16);
  *(*dst)++ = static_cast<char>(bits >> 8 & 0xff);
  *(*dst)++ = static_cast<char>(bits & 0xff);
  *pos = i;
  return Ok();
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::string out((n + 2) / 3 * 4, '\0');
  char* dst = out.data();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t bits = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    const auto& high = kPairs[bits >> 12];
    const auto& low = kPairs[bits & 0xfff];
    dst[0] = high[0];
    dst[1] = high[1];
    dst[2] = low[0];
    dst[3] = low[1];
    dst += 4;
  }
  if (i < n) {
    const uint32_t bits = uint32_t{in[i]} << 16 | (i + 1 < n ? uint32_t{in[i + 1]} << 8 : 0);
    dst[0] = kAlphabet[bits >> 18];
    dst[1] = kAlphabet[bits >> 12 & 63];
    dst[2] = i + 1 < n ? kAlphabet[bits >> 6 & 63] : '=';
    dst[3] = '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out((text.size() + 3) / 4 * 3, '\0');
  char* const begin = out.data();
  char* dst = begin;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  size_t pos = 0;
  bool done = false;
  while (!done) {
    // Whole groups of four alphabet characters, with nothing to look out for.
    while (pos + 4 <= text.size()) {
      const uint32_t a = kDecode[in[pos]];
      const uint32_t b = kDecode[in[pos + 1]];
      const uint32_t c = kDecode[in[pos + 2]];
      const uint32_t d = kDecode[in[pos + 3]];
      if (((a | b | c | d) & 0xc0) != 0) {
        break;  // not an alphabet character (the invalid mark has these bits)
      }
      const uint32_t bits = a << 18 | b << 12 | c << 6 | d;
      dst[0] = static_cast<char>(bits >> 16);
      dst[1] = static_cast<char>(bits >> 8 & 0xff);
      dst[2] = static_cast<char>(bits & 0xff);
      dst += 3;
      pos += 4;
    }
    if (Status status = DecodeGroup(text, &pos, &dst, &done); !status) {
      return status.error();
    }
  }
  out.resize(static_cast<size_t>(dst - begin));
  return out;
}

}  // namespace quorvel
