/*
 * Reads a strict year-month-day text from left to right, with `rest` as the tail not yet consumed;
 * each step that matches shortens it. The first check to fail returns at once, so the order of the
 * checks decides which message a text with several faults gets. Failures of form quote the whole
 * input, and most also the tail where reading stopped.
 */
#include "cli/package/issue_date.h"

#include <fmt/format.h>

#include "client/timestamp.h"

namespace quorvel::cli {
namespace {

constexpr std::string_view kDateLayout = "2006-01-02";

// Quotes a date text the way the date parser's messages do: bytes outside
// printable ASCII as \xhh.
std::string QuoteDate(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // A plain char may be signed, and a negative value would index outside kHex. As unsigned, 0xC5
    // splits into 12 and 5, giving \xc5.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
      }
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

Failure CannotParse(std::string_view value, std::string_view rest, std::string_view element) {
  return Fail(fmt::format("parsing time {} as {}: cannot parse {} as {}", QuoteDate(value),
                          QuoteDate(kDateLayout), QuoteDate(rest), QuoteDate(element)));
}

Failure OutOfRange(std::string_view value, std::string_view what) {
  return Fail(fmt::format("parsing time {}: {} out of range", QuoteDate(value), what));
}

bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Two digits, as the zero-padded month and day of the layout require.
bool TwoDigits(std::string_view* rest, int* value) {
  // On failure neither `rest` nor `value` is changed, so "5" is still there to be quoted.
  if (!IsDigitAt(*rest, 0) || !IsDigitAt(*rest, 1)) {
    return false;
  }
  *value = ((*rest)[0] - '0') * 10 + ((*rest)[1] - '0');
  rest->remove_prefix(2);
  return true;
}

}  // namespace

Result<IssueDate> parseIssueDate(std::string_view text) {
  IssueDate date;
  std::string_view rest = text;
  if (rest.size() < 4 || !IsDigitAt(rest, 0) || !IsDigitAt(rest, 1) || !IsDigitAt(rest, 2) ||
      !IsDigitAt(rest, 3)) {
    return CannotParse(text, rest, "2006");
  }
  date.year =
      (rest[0] - '0') * 1000 + (rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0');
  rest.remove_prefix(4);
  if (rest.empty() || rest[0] != '-') {
    return CannotParse(text, rest, "-");
  }
  rest.remove_prefix(1);
  std::string_view hold = rest;
  if (!TwoDigits(&rest, &date.month)) {
    return CannotParse(text, hold, "01");
  }
  // Checked before the day is read: "2026-13-5" is told as a month out of range, and DaysInMonth
  // only gets months 1 to 12.
  if (date.month < 1 || date.month > 12) {
    return OutOfRange(text, "month");
  }
  if (rest.empty() || rest[0] != '-') {
    return CannotParse(text, rest, "-");
  }
  rest.remove_prefix(1);
  hold = rest;
  if (!TwoDigits(&rest, &date.day)) {
    return CannotParse(text, hold, "02");
  }
  // Comes before the day's range, so "2026-02-30T" fails for its extra text.
  if (!rest.empty()) {
    return Fail(fmt::format("parsing time {}: extra text: {}", QuoteDate(text), QuoteDate(rest)));
  }
  if (date.day < 1 || date.day > DaysInMonth(date.year, date.month)) {
    return OutOfRange(text, "day");
  }
  return date;
}

}  // namespace quorvel::cli
