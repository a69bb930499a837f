#ifndef QUORVEL_CLI_OUTPUT_GO_QUOTE_H_
#define QUORVEL_CLI_OUTPUT_GO_QUOTE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "client/quote_text.h"

namespace quorvel::cli {

using quorvel::AppendUtf8;
using quorvel::DecodeUtf8;
using quorvel::kReplacementChar;

/// The white-space characters of messages and names: \t \n \v \f \r, space,
/// U+0085, U+00A0 and the Unicode White_Space characters above U+00FF.
bool IsUnicodeSpace(char32_t ch);

/// True for letters, marks, numbers, punctuation, symbols and U+0020.
bool IsPrintable(char32_t ch);

/// `text` in double quotes with backslash escapes, as names appear in
/// messages (QuoteText with the printable characters of `IsPrintable`).
std::string GoQuote(std::string_view text);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTPUT_GO_QUOTE_H_
