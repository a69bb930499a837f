#ifndef QUORVEL_SANDBOX_FAULT_INJECTION_H_
#define QUORVEL_SANDBOX_FAULT_INJECTION_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/result.h"

namespace quorvel::sandbox {

/// Misbehaviour on request, to show what a client does about it.
struct FaultConfig {
  /// Requests per minute answered normally; later ones in the same minute
  /// get 429 with Retry-After. 0: no limit.
  int rate_limit = 0;
  /// Request numbers (from 1, in order of arrival) that get no answer for
  /// `stall_for`.
  std::vector<int64_t> stall_requests;
  std::chrono::seconds stall_for{600};
  /// Request numbers that are carried out but whose connection is closed
  /// without an answer, as when it is lost on the way back.
  std::vector<int64_t> drop_requests;
};

/// Shuts down this process's end of the TCP connection between local port
/// `localPort` and remote port `remotePort`, so that the peer gets no answer
/// and the server closes the connection once it finds it cannot write.
void ShutDownConnection(int localPort, int remotePort);

/// Reads "N/MIN" (requests per minute).
Result<int> ParseRateLimit(const std::string& value);

/// What happens to a request before the service sees it.
struct FaultVerdict {
  std::optional<int> retry_after;  // answer 429, wait this many seconds
  bool stall = false;              // hold the request for `stall_for` first
  bool drop = false;               // carry it out, then close without an answer
};

/// Counts requests; safe to call from several threads.
class FaultInjector {
 public:
  explicit FaultInjector(FaultConfig config) : config_(std::move(config)) {}

  /// The verdict for the next request, arriving at `now`.
  FaultVerdict Next(std::chrono::steady_clock::time_point now);

  const FaultConfig& config() const { return config_; }

 private:
  FaultConfig config_;
  std::mutex mu_;
  int64_t requests_ = 0;
  std::chrono::steady_clock::time_point window_start_{};
  int in_window_ = 0;
};

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_FAULT_INJECTION_H_
