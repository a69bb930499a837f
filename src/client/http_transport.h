#ifndef QUORVEL_CLIENT_HTTP_TRANSPORT_H_
#define QUORVEL_CLIENT_HTTP_TRANSPORT_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/result.h"

namespace quorvel {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) {
      return false;
    }
  }
  return true;
}

/// The value of the first header named `name` (letter case ignored), or null.
inline const std::string* FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) {
      return &value;
    }
  }
  return nullptr;
}

/// Takes the body of a success answer as it arrives, so that a document never
/// has to sit in memory whole. `Write` failing stops the transfer.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual Status Write(std::string_view chunk) = 0;
};

/// Credentials for HTTP Basic authentication. The transport sends them only
/// to the host the request was made for, never on to a host it is redirected to.
struct BasicCredentials {
  std::string user;
  std::string password;
};

struct HttpRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // in the order they go out
  std::string body;
  std::optional<BasicCredentials> basic_auth;
  /// When set, a success body (status below 300) goes here instead of into
  /// `HttpResponse::body`.
  BodySink* success_sink = nullptr;
};

struct HttpResponse {
  int status_code = 0;
  std::string status;  // "404 Not Found"
  HeaderList headers;
  std::string body;  // empty when the body went to the success sink
  bool body_in_sink = false;
  /// Why the success sink refused the body; the transfer stopped there.
  std::optional<Failure> sink_failure;

  std::string_view ContentType() const {
    const std::string* value = FindHeader(headers, "Content-Type");
    return value ? std::string_view(*value) : std::string_view();
  }
};

/// One HTTP client: sends a request, follows redirects by its own rules and
/// gives the final answer, or a failure when no answer came.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual Result<HttpResponse> RoundTrip(const HttpRequest& request) = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_HTTP_TRANSPORT_H_
