/*
 * Recognises JSON and XML content types and builds the values of a request's Content-Type and
 * Accept headers. Both recognisers share one left-to-right scan that remembers where a subtype
 * began, and the comparisons here ignore letter case.
 */
#include "client/media_type.h"

#include "client/http_transport.h"

namespace quorvel {
namespace {

bool StartsWithIgnoringCase(std::string_view text, size_t at, std::string_view prefix) {
  return at + prefix.size() <= text.size() &&
         EqualsIgnoringCase(text.substr(at, prefix.size()), prefix);
}

// Whether "(application|text)/([^;]+\+)?<subtype>" occurs anywhere in
// `contentType`, letter case ignored. One pass, whatever the header holds.
bool MatchesMediaType(std::string_view contentType, std::string_view subtype) {
  constexpr size_t kNone = std::string_view::npos;
  size_t open = kNone;  // where a subtype began with no ";" since
  for (size_t k = 0; k < contentType.size(); ++k) {
    char c = contentType[k];
    if (c == ';') {
      open = kNone;
      continue;
    }
    // True when `k` stands just past the slash. The length tests keep `k - 12` and `k - 5` from
    // wrapping below zero.
    bool after_type = (k >= 12 && StartsWithIgnoringCase(contentType, k - 12, "application/")) ||
                      (k >= 5 && StartsWithIgnoringCase(contentType, k - 5, "text/"));
    if (after_type) {
      if (StartsWithIgnoringCase(contentType, k, subtype)) {
        return true;
      }
      if (open == kNone) {
        open = k;
      }
    }
    // In "application/problem+json", `open` is 12 and the plus is at 19, so json is tried at 20.
    // `k > open` demands at least one character before the plus, so "application/+json" doesn't
    // match.
    if (c == '+' && open != kNone && k > open &&
        StartsWithIgnoringCase(contentType, k + 1, subtype)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsJsonContentType(std::string_view contentType) {
  return MatchesMediaType(contentType, "json");
}

bool IsXmlContentType(std::string_view contentType) { return MatchesMediaType(contentType, "xml"); }

bool contains(std::span<const std::string_view> haystack, std::string_view needle) {
  for (std::string_view entry : haystack) {
    if (EqualsIgnoringCase(entry, needle)) {
      return true;
    }
  }
  return false;
}

std::string selectHeaderContentType(std::span<const std::string_view> contentTypes) {
  if (contentTypes.empty()) {
    return "";
  }
  if (contains(contentTypes, "application/json")) {
    // Gives the lower-case spelling even if the list spells it otherwise.
    return "application/json";
  }
  return std::string(contentTypes.front());
}

std::string selectHeaderAccept(std::span<const std::string_view> accepts) {
  std::string joined;
  for (std::string_view accept : accepts) {
    if (!joined.empty()) {
      joined += ',';
    }
    joined += accept;
  }
  return joined;
}

}  // namespace quorvel
