/*
 * Turns an invoice into a file name. newFileName parses the issue date, fills the chosen pattern
 * with the date, the invoice's numbers or a shortened company name, and sends the whole result
 * through sanitizeFileName. shortCompany lower-cases and cleans a name, cuts legal forms off its
 * end and keeps a few bytes of what remains. The text loops advance by the width that DecodeUtf8
 * reports, while the cuts count bytes, so a cut can leave half a character for the sanitizing step
 * to replace.
 */
#include "cli/file_naming.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "cli/go_quote.h"
#include "client/timestamp.h"

namespace quorvel::cli {
namespace {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

// The characters lo, lo + stride, lo + 2 * stride and so on up to hi share one delta to their
// lower-case form. The stride must not be zero, since ToLower divides by it.
struct LowerRun {
  char32_t lo;
  char32_t hi;
  int32_t delta;
  uint32_t stride;
};

#include "cli/file_naming.inc"

bool IsLetterOrDigit(char32_t ch) {
  if (ch < 0x80) {
    // Setting bit 0x20 folds A-Z onto a-z, so one range test covers both cases; '@' and '[' land
    // on 0x60 and 0x7B, just outside it.
    return (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z');
  }
  const auto* end = std::end(kLettersAndDigits);
  // Finds the first range that starts after ch, so the one before it is the only candidate. This
  // needs a table sorted by lo, without overlaps.
  const auto* it = std::upper_bound(std::begin(kLettersAndDigits), end, ch,
                                    [](char32_t c, const CodeRange& r) { return c < r.lo; });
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
  // With lo 0x100 and stride 2, 0x102 is mapped, while 0x101 lies between two steps and comes back
  // unchanged.
  if (ch > run.hi || (ch - run.lo) % run.stride != 0) {
    return ch;
  }
  // The sum is signed because a delta can be negative: U+0130 goes to U+0069, a difference of
  // -199.
  return static_cast<char32_t>(static_cast<int32_t>(ch) + run.delta);
}

// Legal forms cut off the end of a company name, tried in this order.
constexpr std::string_view kLegalForms[] = {
    "prosta spółka akcyjna",
    "spółka akcyjna",
    "spółka cywilna",
    "spółka jawna",
    "spółka komandytowa",
    "spółka komandytowo-akcyjna",
    "s a",
    "s c",
    "s j",
    "s k",
    "sa",
    "sp a",
    "sp c",
    "sp j",
    "sp k",
    "sp jawna",
    "sp z oo",
    "sp z o o",
    "sp zoo",
    "spółka z ograniczoną odpowiedzialnoscią",
    "spółka z ograniczona odpowiedzialnoscią spółka komandytowa",
    "spółka z ograniczona odpowiedzialnoscią spółka komandytowo-akcyjna",
};

// --- issue dates ----------------------------------------------------------

constexpr std::string_view kDateLayout = "2006-01-02";

// Quotes a date text the way the date parser's messages do: bytes outside
// printable ASCII as \xhh.
std::string QuoteDate(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC5 would be negative without the cast and index kHex
    // out of bounds.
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
  if (!IsDigitAt(*rest, 0) || !IsDigitAt(*rest, 1)) {
    return false;
  }
  *value = ((*rest)[0] - '0') * 10 + ((*rest)[1] - '0');
  // A third digit stays in the rest and trips the caller's next check: "2026-031-05" gives month
  // 3, then fails on "1-05" where "-" is due.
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
  // Checked before the text after it, so "2026-13" reports the month and not the missing "-".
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
  // Comes before the day's range check, so "2026-02-30T" is reported as extra text.
  if (!rest.empty()) {
    return Fail(fmt::format("parsing time {}: extra text: {}", QuoteDate(text), QuoteDate(rest)));
  }
  // The month is known to be 1 to 12 here, as the lookup of its length needs.
  if (date.day < 1 || date.day > DaysInMonth(date.year, date.month)) {
    return OutOfRange(text, "day");
  }
  return date;
}

Result<std::string> newFileName(std::string_view fileName, std::string_view format,
                                const Invoice& invoice) {
  Result<IssueDate> date = parseIssueDate(invoice.IssueDate);
  if (!date) {
    return date.error();
  }
  std::string name;
  if (fileName == "ksefnum") {
    name = fmt::format("{}.{}", invoice.KsefNumber, format);
  } else if (fileName == "yyyy-mm-ksefnum") {
    name = fmt::format("{:04d}-{:02d}-{}.{}", date->year, date->month, invoice.KsefNumber, format);
  } else if (fileName == "seller-num") {
    name = fmt::format("{}-{}.{}", shortSeller(invoice), invoice.InvoiceNumber, format);
  } else if (fileName == "yyyy-mm-seller-num") {
    name = fmt::format("{:04d}-{:02d}-{}-{}.{}", date->year, date->month, shortSeller(invoice),
                       invoice.InvoiceNumber, format);
  } else if (fileName == "buyer-num") {
    name = fmt::format("{}-{}.{}", shortBuyer(invoice), invoice.InvoiceNumber, format);
  } else if (fileName == "yyyy-mm-buyer-num") {
    name = fmt::format("{:04d}-{:02d}-{}-{}.{}", date->year, date->month, shortBuyer(invoice),
                       invoice.InvoiceNumber, format);
  } else {
    return Fail(fmt::format("unsupported file name pattern: {}", fileName));
  }
  // Sanitizing the assembled name covers all its parts at once: "abc-FV/1/2026.xml" becomes
  // "abc-FV_1_2026.xml", where the slashes would otherwise act as directory separators.
  return sanitizeFileName(name);
}

std::string shortSeller(const Invoice& invoice) {
  return shortCompany("seller", invoice.Seller.Name);
}

std::string shortBuyer(const Invoice& invoice) { return shortCompany("buyer", invoice.Buyer.Name); }

std::string shortCompany(std::string_view fallback, std::string_view name) {
  // Built once, on the first call. The forms get the same cleaning as the names, so a hyphen in a
  // form is compared as a space. They are not lower-cased, so a new entry in kLegalForms must be
  // in lower case.
  static const std::vector<std::string> kEndings = [] {
    std::vector<std::string> endings;
    for (std::string_view form : kLegalForms) {
      endings.push_back(cleanSeparators(form));
    }
    return endings;
  }();
  std::string text = cleanSeparators(toLowerUnicode(name));
  for (const std::string& ending : kEndings) {
    // Compares trailing bytes without asking for a word boundary, so "mimosa" loses its "sa". The
    // loop goes on after a cut, testing each later ending against what is left.
    if (text.size() >= ending.size() &&
        text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
      text.resize(text.size() - ending.size());
    }
  }
  // A cut leaves the space that stood before the form, as in "abc "; cleaning again removes it.
  const std::string cleaned = cleanSeparators(text);
  std::vector<std::string> words;
  // Cleaned text has single spaces and none at its ends, so no empty word can arise.
  for (size_t pos = 0; pos < cleaned.size();) {
    size_t end = cleaned.find(' ', pos);
    if (end == std::string::npos) {
      end = cleaned.size();
    }
    words.emplace_back(cleaned.substr(pos, end - pos));
    pos = end + 1;
  }
  if (words.empty()) {
    return std::string(fallback);
  }
  if (words.size() == 1) {
    return limitString(words[0], 12);
  }
  return shortFromWords(words, 6, 2);
}

std::string cleanSeparators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Holds a separator back until the next kept character: a run gives one space, and separators at
  // either end give none.
  bool gap = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(text, pos, &ch);
    // An undecodable byte arrives as kReplacementChar, which is no letter or digit, so it
    // separates words as punctuation does.
    if (IsLetterOrDigit(ch)) {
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

std::string shortFromWords(const std::vector<std::string>& words, size_t maxLength,
                           size_t maxWords) {
  std::string out;
  for (size_t i = 0; i < words.size() && i < maxWords; ++i) {
    if (i > 0) {
      out.push_back('_');
    }
    out.append(limitString(words[i], maxLength));
  }
  return out;
}

std::string limitString(std::string_view text, size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

std::string sanitizeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(name, pos, &ch);
    // The range test must come first: cast to char, U+012F would become 0x2F and pass for "/".
    const bool reserved =
        ch < 0x80 &&
        std::string_view(" \"*/:<>?\\|").find(static_cast<char>(ch)) != std::string_view::npos;
    const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
    const bool replaced = reserved || control;
    if (replaced) {
      out.push_back('_');
    } else if (ch == kReplacementChar && width == 1) {
      // Width 1 marks an invalid byte; a U+FFFD already present in the text is three bytes wide
      // and is copied as it stands.
      AppendUtf8(&out, kReplacementChar);
    } else {
      out.append(name.substr(pos, width));
    }
    pos += width;
  }
  // Unicode white space off both ends, then points and spaces off the end.
  size_t begin = 0;
  // Plain spaces, tabs and line breaks are "_" by now, so this trims white space beyond ASCII,
  // such as U+00A0.
  while (begin < out.size()) {
    char32_t ch;
    const size_t width = DecodeUtf8(out, begin, &ch);
    if (!IsUnicodeSpace(ch)) {
      break;
    }
    begin += width;
  }
  size_t end = out.size();
  while (end > begin) {
    size_t start = end - 1;
    // Steps back over continuation bytes (10xxxxxx), since decoding has to begin at a character's
    // first byte.
    while (start > begin && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) {
      --start;
    }
    char32_t ch;
    DecodeUtf8(out, start, &ch);
    if (!IsUnicodeSpace(ch)) {
      break;
    }
    end = start;
  }
  // Runs after the white space is gone, so that "name." followed by U+3000 still loses its point.
  while (end > begin && (out[end - 1] == '.' || out[end - 1] == ' ')) {
    --end;
  }
  if (end == begin) {
    return "file";
  }
  return out.substr(begin, end - begin);
}

std::string toLowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(text, pos, &ch);
    if (ch == kReplacementChar && width == 1) {
      AppendUtf8(&out, kReplacementChar);
    } else {
      const char32_t lower = ToLower(ch);
      // A mapping can change the length, as U+0130 takes two bytes and its lower case one, so
      // offsets into the input do not hold for the output.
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

}  // namespace quorvel::cli
