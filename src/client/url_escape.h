#ifndef QUORVEL_CLIENT_URL_ESCAPE_H_
#define QUORVEL_CLIENT_URL_ESCAPE_H_

// Percent-escaping of the parts of an address and of query texts.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"

namespace quorvel {

/// The part of an address a text is escaped for; each keeps its own set of
/// bytes as they are.
enum class UrlPart { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

inline bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// `s` with the bytes `part` does not keep as %XX (upper-case hex); in a
/// query component a blank becomes "+".
std::string Escape(std::string_view s, UrlPart part);
/// `s` with its %XX escapes decoded ("+" is a blank in a query component).
/// Fails on a broken escape, and in a host on a byte a host may not hold.
Result<std::string> Unescape(std::string_view s, UrlPart part);

/// Escapes `segment` so that it stays one path segment: letters, digits and
/// - _ . ~ $ & + : = @ stay, every other byte becomes %XX (upper-case hex).
std::string PathEscape(std::string_view segment);

/// Escapes `text` for a query component (a blank becomes "+").
std::string QueryEscape(std::string_view text);

/// A query text as name=value pairs joined by "&", names sorted, both
/// query-escaped.
using QueryValues = std::map<std::string, std::vector<std::string>>;
std::string EncodeQuery(const QueryValues& values);

/// Adds the pairs of `rawQuery` to `values`; pairs that do not decode are
/// skipped.
void ParseQueryInto(std::string_view rawQuery, QueryValues* values);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_URL_ESCAPE_H_
