/*
 * Converts UTF-8 to one output byte per decoded character or broken byte. ToWinAnsi pulls code
 * points from NextCodePoint, which moves the position forward by at least one byte on every call,
 * so the loop ends for any input. Code points shared with Latin-1 are copied directly, and the
 * rest are looked up in a small table.
 */
#include "win_ansi.h"

#include <cstdint>

namespace quorvel::sandbox {
namespace {

// Decodes one UTF-8 character at `*pos`; returns -1 for a broken sequence and
// skips its first byte.
int32_t NextCodePoint(std::string_view s, size_t* pos) {
  const auto lead = static_cast<unsigned char>(s[*pos]);
  int length = 0;
  int32_t cp = 0;
  if (lead < 0x80) {
    ++*pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 are excluded because they could only encode values below 0x80, which one
    // byte already covers.
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++*pos;
    return -1;
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (*pos + length > s.size()) {
    ++*pos;
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(s[*pos + i]);
    if ((next & 0xC0) != 0x80) {
      // Skips one byte, not the whole sequence, so a valid character right after a stray lead is
      // still decoded.
      ++*pos;
      return -1;
    }
    // For ą, bytes 0xC4 0x85, 4 << 6 | 5 is 0x105, which kMappings turns into a plain a.
    cp = cp << 6 | (next & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  // Lead 0xF4 can reach 0x13FFFF, hence the upper bound; surrogates are not valid in UTF-8.
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*pos;
    return -1;
  }
  *pos += length;
  return cp;
}

struct Mapping {
  int32_t code_point;
  char byte;
};

// The code page's characters outside Latin-1, and the Polish letters it lacks.
constexpr Mapping kMappings[] = {
    {0x20AC, '\x80'}, {0x201A, '\x82'}, {0x0192, '\x83'}, {0x201E, '\x84'}, {0x2026, '\x85'},
    {0x2020, '\x86'}, {0x2021, '\x87'}, {0x02C6, '\x88'}, {0x2030, '\x89'}, {0x0160, '\x8A'},
    {0x2039, '\x8B'}, {0x0152, '\x8C'}, {0x017D, '\x8E'}, {0x2018, '\x91'}, {0x2019, '\x92'},
    {0x201C, '\x93'}, {0x201D, '\x94'}, {0x2022, '\x95'}, {0x2013, '\x96'}, {0x2014, '\x97'},
    {0x02DC, '\x98'}, {0x2122, '\x99'}, {0x0161, '\x9A'}, {0x203A, '\x9B'}, {0x0153, '\x9C'},
    {0x017E, '\x9E'}, {0x0178, '\x9F'}, {0x0105, 'a'},    {0x0104, 'A'},    {0x0107, 'c'},
    {0x0106, 'C'},    {0x0119, 'e'},    {0x0118, 'E'},    {0x0142, 'l'},    {0x0141, 'L'},
    {0x0144, 'n'},    {0x0143, 'N'},    {0x015B, 's'},    {0x015A, 'S'},    {0x017A, 'z'},
    {0x0179, 'Z'},    {0x017C, 'z'},    {0x017B, 'Z'},
};

}  // namespace

std::string ToWinAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const int32_t cp = NextCodePoint(utf8, &pos);
    if (cp < 0) {
      out += '?';
    } else if (cp < 0x20 || cp == 0x7F) {
      out += ' ';
    } else if (cp < 0x7F || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
    } else {
      char mapped = '?';
      for (const Mapping& m : kMappings) {
        if (m.code_point == cp) {
          mapped = m.byte;
          break;
        }
      }
      out += mapped;
    }
  }
  return out;
}

}  // namespace quorvel::sandbox
