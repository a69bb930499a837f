#ifndef QUORVEL_CLIENT_URL_H_
#define QUORVEL_CLIENT_URL_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"

namespace quorvel {

/// An address split by the generic syntax of RFC 3986. `Path` is decoded;
/// `RawPath` keeps the text as written so escaped slashes survive `String`.
struct ParsedURL {
  std::string Scheme;  // lower case
  std::string Opaque;  // the rest after "scheme:" when no "/" follows
  bool HasUser = false;
  std::string Username;
  bool HasPassword = false;
  std::string Password;
  std::string Host;       // with the port, if any
  bool OmitHost = false;  // "scheme:/path": no authority at all
  std::string Path;
  std::string RawPath;
  std::string RawQuery;
  bool ForceQuery = false;  // a "?" with nothing after it
  std::string Fragment;

  /// The address put back together, the password included.
  std::string String() const;
};

/// Parses `raw` the way a strict reader of RFC 3986 does: "host:8080" is a
/// scheme with an opaque part and no host, "127.0.0.1:8080" is refused
/// because a relative path may not start with a colon. Failures read
/// `parse "<raw>": <reason>` with the password masked.
Result<ParsedURL> ParseURL(std::string_view raw);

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

/// `text` in double quotes with backslash escapes for quotes, backslashes,
/// control characters and bytes that are not UTF-8.
std::string QuoteText(std::string_view text);

/// `raw` with the password of its user information replaced by "xxxxx", for
/// messages that show an address.
std::string RedactPassword(std::string_view raw);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_URL_H_
