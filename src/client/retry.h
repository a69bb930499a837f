#ifndef QUORVEL_CLIENT_RETRY_H_
#define QUORVEL_CLIENT_RETRY_H_

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "client/http_transport.h"
#include "client/result.h"
#include "client/retry_policy.h"

namespace quorvel {

class APIClient;
struct Operation;

/// Sends `request` through `client.callAPI` and, as the client's retry
/// policy allows, again after a transient failure. Traces every attempt.
Result<HttpResponse> SendWithRetries(APIClient& client, const Operation& op, HttpRequest& request);

/// Why `outcome` is worth another try ("429 Too Many Requests", "no
/// connection: ..."), or nothing. An operation that is not `repeatable` is
/// tried again only when it never reached the service.
std::optional<std::string> TransientReason(const Result<HttpResponse>& outcome, bool repeatable);

/// Whether an answer with HTTP status `code` (408, 429, 500, 502, 503, 504)
/// says that the service could not deal with the request for now.
bool TransientStatus(int code);

/// A Retry-After value: delay seconds, or an HTTP date measured from `now`
/// (a date in the past is no wait). Nothing for a value that is neither.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::time_t now);

/// The wait before retry `retry` (1 for the first) without a Retry-After.
std::chrono::seconds Backoff(int retry);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_RETRY_H_
