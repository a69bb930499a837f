#ifndef QUORVEL_CLI_FILE_NAMING_H_
#define QUORVEL_CLI_FILE_NAMING_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/metadata.h"
#include "client/result.h"

namespace quorvel::cli {

/// The date of an invoice's issue date "yyyy-mm-dd", strictly.
struct IssueDate {
  int year = 0;
  int month = 0;
  int day = 0;
};
/// Fails with the date parser's message, e.g.
/// parsing time "2026-3-5" as "2006-01-02": cannot parse "3-5" as "01".
Result<IssueDate> parseIssueDate(std::string_view text);

/// The new file name of an invoice: the name that the pattern `fileName`
/// ("ksefnum", "yyyy-mm-ksefnum", "seller-num", "yyyy-mm-seller-num",
/// "buyer-num", "yyyy-mm-buyer-num") and the extension `format` give,
/// sanitized, so a plain file name (no "/", never "." or ".."). Fails when
/// the issue date is not a date, whatever the pattern.
Result<std::string> newFileName(std::string_view fileName, std::string_view format,
                                const Invoice& invoice);

/// Short names of the seller and the buyer, "seller" and "buyer" when
/// nothing is left of them.
std::string shortSeller(const Invoice& invoice);
std::string shortBuyer(const Invoice& invoice);

/// A company name without its legal form, lower case, at most two words of
/// 6 bytes or one word of 12 bytes; `fallback` when nothing is left.
std::string shortCompany(std::string_view fallback, std::string_view name);

/// Letters and decimal digits kept, every run of other characters turned into
/// one space, no space at either end.
std::string cleanSeparators(std::string_view text);

/// The first `maxWords` words, each cut to `maxLength` bytes, joined by "_".
std::string shortFromWords(const std::vector<std::string>& words, size_t maxLength,
                           size_t maxWords);

/// The first `n` bytes of `text` (a cut may split a character).
std::string limitString(std::string_view text, size_t n);

/// A name that is safe on common file systems: invalid UTF-8 as U+FFFD,
/// space, " * / : < > ? \ | and control characters as "_", white space
/// trimmed at both ends and points at the end; "file" when nothing is left.
std::string sanitizeFileName(std::string_view name);

/// `text` with every character lower-cased by Unicode's simple mappings.
std::string toLowerUnicode(std::string_view text);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILE_NAMING_H_
