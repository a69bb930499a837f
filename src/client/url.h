#ifndef QUORVEL_CLIENT_URL_H_
#define QUORVEL_CLIENT_URL_H_

#include <string>
#include <string_view>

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

/// `raw` with the password of its user information replaced by "xxxxx", for
/// messages that show an address.
std::string RedactPassword(std::string_view raw);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_URL_H_
