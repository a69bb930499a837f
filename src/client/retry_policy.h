#ifndef QUORVEL_CLIENT_RETRY_POLICY_H_
#define QUORVEL_CLIENT_RETRY_POLICY_H_

#include <chrono>
#include <functional>
#include <string_view>

namespace quorvel {

/// How often and how patiently a request that failed transiently is sent
/// again: no connection, a connection broken before an answer, no answer in
/// time, or status 408, 429, 500, 502, 503 or 504. Only operations that may
/// be sent twice are retried, except after a failed connect, which the
/// service never saw.
struct RetryPolicy {
  /// Tries after the first; 0 retries nothing.
  int retries = 0;
  /// Told before each wait, in one line: why and for how long.
  std::function<void(std::string_view)> announce;
  /// Waits; the default sleeps the calling thread.
  std::function<void(std::chrono::milliseconds)> sleep;
};

/// The wait before retry `retry` (1 for the first) when the service names
/// none: 1 s, doubling, at most kMaxBackoff.
constexpr std::chrono::seconds kMaxBackoff{32};

/// The longest Retry-After that is waited for; a longer one ends the tries.
constexpr std::chrono::seconds kMaxRetryAfter{600};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_RETRY_POLICY_H_
