/*
 * Holds two separate tests of a number's text, one for its exact shape and a looser one for use as
 * a file name; the check of a whole package's metadata applies only the looser one.
 */
#include "cli/package/ksef_number.h"

#include "cli/output/go_quote.h"

namespace quorvel::cli {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

}  // namespace

bool IsKsefNumber(std::string_view text) {
  // Digit runs of 10 and 8, then upper-case hex runs of 12 and 2, dash-separated.
  constexpr std::string_view kShape = "dddddddddd-dddddddd-HHHHHHHHHHHH-HH";
  // Equal lengths (35 characters) let the loop index both texts with one `i`.
  if (text.size() != kShape.size()) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const bool ok = kShape[i] == 'd'   ? IsDigit(text[i])
                    : kShape[i] == 'H' ? IsUpperHex(text[i])
                                       : text[i] == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

bool IsUsableKsefNumber(std::string_view number) {
  // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
  return !number.empty() && number != "." && number != ".." &&
         number.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Status checkKsefNumbers(const std::map<std::string, Invoice>& invoices) {
  // The map is walked in key order, so the first unusable number in that order is the one
  // reported.
  for (const auto& entry : invoices) {
    if (!IsUsableKsefNumber(entry.first)) {
      return Fail("invalid KSeF number in package metadata: " + GoQuote(entry.first));
    }
  }
  return Ok();
}

}  // namespace quorvel::cli
