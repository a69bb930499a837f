#include "cli/text/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "cli/output/go_quote.h"

namespace quorvel::cli {
namespace {

// Both ends are inclusive; the search needs the ranges sorted and disjoint.
struct CodeRange {
  char32_t lo;
  char32_t hi;
};

// Every `stride`-th code point from `lo` to `hi` maps by adding `delta`. With lo 0x100, stride 2
// and delta 1, 0x100 becomes 0x101 and 0x101 stays.
struct LowerRun {
  char32_t lo;
  char32_t hi;
  int32_t delta;
  uint32_t stride;
};

// Written by text/gen_unicode_tables.py.
#include "cli/text/letters_lower.inc"

}  // namespace

bool IsLetterOrDigit(char32_t ch) {
  if (ch < 0x80) {
    return (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z');
  }
  const auto* end = std::end(kLettersAndDigits);
  const auto* it = std::upper_bound(std::begin(kLettersAndDigits), end, ch,
                                    [](char32_t c, const CodeRange& r) { return c < r.lo; });
  // The search gives the first range that starts after `ch`, so just the one before it can hold
  // `ch`.
  return it != std::begin(kLettersAndDigits) && ch <= (it - 1)->hi;
}

char32_t ToLower(char32_t ch) {
  if (ch < 0x80) {
    return ch >= 'A' && ch <= 'Z' ? ch + 0x20 : ch;
  }
  const auto* it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), ch,
                                    [](char32_t c, const LowerRun& r) { return c < r.lo; });
  if (it == std::begin(kLowerRuns)) {
    return ch;
  }
  const LowerRun& run = *(it - 1);
  if (ch > run.hi || (ch - run.lo) % run.stride != 0) {
    return ch;
  }
  return static_cast<char32_t>(static_cast<int32_t>(ch) + run.delta);
}

std::string toLowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(text, pos, &ch);
    // Width 1 marks an invalid byte; a real U+FFFD takes three bytes.
    if (ch == kReplacementChar && width == 1) {
      AppendUtf8(&out, kReplacementChar);
    } else {
      const char32_t lower = ToLower(ch);
      if (lower == ch) {
        out.append(text.substr(pos, width));
      } else {
        AppendUtf8(&out, lower);
      }
    }
    pos += width;
  }
  return out;
}

std::string cleanSeparators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(text, pos, &ch);
    if (IsLetterOrDigit(ch)) {
      // The space waits for the next kept character, so a trailing gap leaves nothing.
      if (gap && !out.empty()) {
        out.push_back(' ');
      }
      gap = false;
      out.append(text.substr(pos, width));
    } else {
      gap = true;
    }
    pos += width;
  }
  return out;
}

std::string toUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

}  // namespace quorvel::cli
