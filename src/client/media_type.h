#ifndef QUORVEL_CLIENT_MEDIA_TYPE_H_
#define QUORVEL_CLIENT_MEDIA_TYPE_H_

// Media types: what an answer's Content-Type says it holds, and the
// Content-Type and Accept headers a request sends.

#include <span>
#include <string>
#include <string_view>

namespace quorvel {

/// Whether a content type names JSON ("application/json",
/// "application/problem+json; charset=utf-8") or XML ("text/xml").
bool IsJsonContentType(std::string_view contentType);
bool IsXmlContentType(std::string_view contentType);

/// JSON if the operation takes it, else its first type; empty for none.
std::string selectHeaderContentType(std::span<const std::string_view> contentTypes);
/// The types joined by commas.
std::string selectHeaderAccept(std::span<const std::string_view> accepts);
/// Membership, letter case ignored.
bool contains(std::span<const std::string_view> haystack, std::string_view needle);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MEDIA_TYPE_H_
