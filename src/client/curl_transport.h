#ifndef QUORVEL_CLIENT_CURL_TRANSPORT_H_
#define QUORVEL_CLIENT_CURL_TRANSPORT_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "client/http_transport.h"

namespace quorvel {

/// The proxy of a request to `url` as the process environment names it:
/// HTTPS_PROXY or https_proxy for https, HTTP_PROXY (not in a CGI process,
/// where a client could have set it) or http_proxy for http; NO_PROXY or
/// no_proxy exempt hosts; loopback hosts never use a proxy. Empty: go direct.
struct ProxyChoice {
  std::string proxy;
  std::string variable;  // the variable `proxy` came from
  std::string no_proxy;  // in libcurl's form
};
ProxyChoice ProxyFromEnvironment(std::string_view url);

/// The HTTP client over libcurl. One easy handle serves every request, so
/// requests to one host share one connection. TLS peers and host names are
/// always verified; redirects are followed for http and https only (from an
/// https address to https only), at most ten, and the Basic credentials never
/// go to another host. Proxies are http or https ones. Connecting has a time
/// limit, a whole request has one, and a transfer that moves less than
/// 1 byte/s for the idle window (both ways together) is given up.
///
/// Answers are read by `AnswerReader` (gzip decoded within bounds, one length,
/// the status from the first line of a head) and refused as it says; the
/// status must also be the one libcurl read. No text of a failure holds the
/// user name or password of an address.
class CurlTransport final : public HttpTransport {
 public:
  struct Settings {
    /// Every request through this proxy; none: the proxy of the environment.
    std::optional<std::string> proxy;
    /// The idle window in seconds, 0 for none; none: `IdleTimeoutFromEnvironment`.
    std::optional<long> idle_timeout_seconds;
    /// The bound of a whole request in seconds, 0 for none; none:
    /// `RequestTimeoutFromEnvironment`.
    std::optional<long> request_timeout_seconds;
    /// The most an answer body may hold in memory (bodies sent to a success
    /// sink are not limited).
    size_t max_buffered_body = size_t{32} << 20;
    /// Certificates to trust instead of the system's (PEM file); none: the system's.
    std::optional<std::string> ca_file;
  };

  CurlTransport();
  explicit CurlTransport(Settings settings);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

 private:
  struct Handle;
  Settings settings_;
  std::unique_ptr<Handle> handle_;
};

/// The idle window when nobody chose one.
inline constexpr long kDefaultIdleTimeoutSeconds = 120;
/// The longest idle window taken; a larger value counts as this.
inline constexpr long kMaxIdleTimeoutSeconds = 1'000'000'000;

/// The idle window that QUORVEL_IDLE_TIMEOUT asks for, in whole seconds (0:
/// none). Unset, empty or not a plain decimal number ("30s", "-1", "1.5"):
/// the default, so that a slip of the keyboard never turns the limit off.
long IdleTimeoutFromEnvironment();

/// The bound of a whole request when nobody chose one: ten minutes, so that
/// an answer trickling in never holds up a run, and a wait for KSeF's verdict
/// ends in about the time it promises.
inline constexpr long kDefaultRequestTimeoutSeconds = 600;

/// The bound that QUORVEL_REQUEST_TIMEOUT asks for, read as
/// `IdleTimeoutFromEnvironment` reads its variable.
long RequestTimeoutFromEnvironment();

/// Whether `proxy` names a proxy the transport can use: an http or https
/// address, or one without a scheme (taken as http).
bool UsableProxyScheme(std::string_view proxy);

/// "libcurl/7.88.1": the runtime token of the User-Agent.
std::string CurlVersionToken();

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_CURL_TRANSPORT_H_
