/*
 * Decides per request whether to stall, drop or rate-limit it, and supplies the means to cut a
 * connection. The injector only returns a verdict; carrying it out is left to the caller.
 */
#include "fault_injection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace quorvel::sandbox {

Result<int> ParseRateLimit(const std::string& value) {
  const size_t slash = value.find('/');
  const std::string count = value.substr(0, slash);
  // The missing slash is tested first, so the substr after it never runs on npos. Six digits at
  // most keep stoi within int. "0/MIN" passes and means no limit.
  if (slash == std::string::npos || value.substr(slash + 1) != "MIN" || count.empty() ||
      count.size() > 6 ||
      !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Fail("--rate-limit takes N/MIN, such as 10/MIN");
  }
  return std::stoi(count);
}

// Looks through the process's open descriptors for the IPv4 socket with this port pair. The socket
// is shut down but not closed, so its descriptor stays with its owner.
void ShutDownConnection(int localPort, int remotePort) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    // Descriptors that are not connected sockets fail one of these calls and are passed over.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0 ||
        local.ss_family != AF_INET || remote.ss_family != AF_INET) {
      continue;
    }
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) == localPort &&
        ntohs(reinterpret_cast<sockaddr_in*>(&remote)->sin_port) == remotePort) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

FaultVerdict FaultInjector::Next(std::chrono::steady_clock::time_point now) {
  using std::chrono::seconds;
  std::lock_guard lock(mu_);
  FaultVerdict verdict;
  // Counted before the lookups, so the first request is number 1. Rate-limited requests use up
  // numbers too.
  ++requests_;
  verdict.stall = std::find(config_.stall_requests.begin(), config_.stall_requests.end(),
                            requests_) != config_.stall_requests.end();
  verdict.drop = std::find(config_.drop_requests.begin(), config_.drop_requests.end(), requests_) !=
                 config_.drop_requests.end();
  if (config_.rate_limit > 0) {
    // The minute starts with the first request it counts, not on a clock minute.
    if (in_window_ == 0 || now - window_start_ >= seconds(60)) {
      window_start_ = now;
      in_window_ = 0;
    }
    if (in_window_ >= config_.rate_limit) {
      // Rounded up so that the client does not return early: 12.5 seconds into the window, 47.5
      // remain and the answer is 48. Refused requests do not add to the window's count.
      const auto left = std::chrono::ceil<seconds>(window_start_ + seconds(60) - now).count();
      verdict.retry_after = static_cast<int>(std::max<int64_t>(left, 1));
    } else {
      ++in_window_;
    }
  }
  return verdict;
}

}  // namespace quorvel::sandbox
