#ifndef QUORVEL_CLI_GO_QUOTE_H_
#define QUORVEL_CLI_GO_QUOTE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::cli {

/// U+FFFD, what an invalid UTF-8 byte reads as.
inline constexpr char32_t kReplacementChar = 0xFFFD;

/// Decodes the character starting at `text[pos]` into `*ch` and returns its
/// length in bytes. A byte that does not start a valid UTF-8 sequence (overlong
/// forms, surrogates and values past U+10FFFF included) reads as U+FFFD of
/// length 1. `pos` must be below `text.size()`.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* ch);

/// Appends `ch` in UTF-8; surrogates and values past U+10FFFF as U+FFFD.
void AppendUtf8(std::string* out, char32_t ch);

/// The white-space characters of messages and names: \t \n \v \f \r, space,
/// U+0085, U+00A0 and the Unicode White_Space characters above U+00FF.
bool IsUnicodeSpace(char32_t ch);

/// True for letters, marks, numbers, punctuation, symbols and U+0020.
bool IsPrintable(char32_t ch);

/// `text` in double quotes with backslash escapes, as names appear in
/// messages: \a \b \f \n \r \t \v \\ \", other unprintable characters as
/// \xhh, \uhhhh or \Uhhhhhhhh, and each byte of invalid UTF-8 as \xhh.
std::string GoQuote(std::string_view text);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_GO_QUOTE_H_
