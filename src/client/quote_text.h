#ifndef QUORVEL_CLIENT_QUOTE_TEXT_H_
#define QUORVEL_CLIENT_QUOTE_TEXT_H_

#include <string>
#include <string_view>

namespace quorvel {

/// `text` in double quotes with backslash escapes for quotes, backslashes,
/// control characters and bytes that are not UTF-8.
std::string QuoteText(std::string_view text);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_QUOTE_TEXT_H_
