/*
 * Classifies code points as white space or printable and quotes text for messages, leaving the
 * escaping itself to QuoteText.
 */
#include "cli/output/go_quote.h"

#include <algorithm>

#include "client/quote_text.h"

namespace quorvel::cli {
namespace {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

#include "cli/text/printable.inc"

// Needs ranges sorted by lo and not overlapping. The search finds the first range starting after
// `ch`, so only the one before it can hold `ch`.
bool InRanges(const CodeRange* begin, const CodeRange* end, char32_t ch) {
  const CodeRange* it =
      std::upper_bound(begin, end, ch, [](char32_t c, const CodeRange& r) { return c < r.lo; });
  return it != begin && ch <= (it - 1)->hi;
}

}  // namespace

bool IsUnicodeSpace(char32_t ch) {
  if (ch <= 0xFF) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r') || ch == 0x85 || ch == 0xA0;
  }
  return ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 ||
         ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool IsPrintable(char32_t ch) { return InRanges(std::begin(kPrintable), std::end(kPrintable), ch); }

std::string GoQuote(std::string_view text) { return QuoteText(text, IsPrintable); }

}  // namespace quorvel::cli
