#ifndef QUORVEL_CLI_TEXT_CASE_FOLD_H_
#define QUORVEL_CLI_TEXT_CASE_FOLD_H_

#include <string>
#include <string_view>

namespace quorvel::cli {

/// True for letters (general category L*) and decimal digits (Nd).
bool IsLetterOrDigit(char32_t ch);

/// `ch` lower-cased by Unicode's simple mapping, or `ch` itself.
char32_t ToLower(char32_t ch);

/// `text` with every character lower-cased by Unicode's simple mappings;
/// invalid UTF-8 as U+FFFD.
std::string toLowerUnicode(std::string_view text);

/// `text` with the ASCII letters a-z upper-cased, every other byte as it is.
std::string toUpperAscii(std::string text);

/// Letters and decimal digits kept, every run of other characters turned into
/// one space, no space at either end.
std::string cleanSeparators(std::string_view text);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_TEXT_CASE_FOLD_H_
