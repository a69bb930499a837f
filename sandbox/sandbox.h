#ifndef QUORVEL_SANDBOX_SANDBOX_H_
#define QUORVEL_SANDBOX_SANDBOX_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api_exchange.h"
#include "client/timestamp.h"
#include "environment.h"

namespace quorvel::sandbox {

struct SandboxConfig {
  std::string key_id = "sandbox-key-id";
  std::string key = "sandbox-key";
  int pending_polls = 1;           // status requests answered "not ready" before the answer
  size_t truncate_after = 10'000;  // metadata entries handed out per range
  // Invoice uploads, counted from 1 over both environments, whose status
  // stays "not ready" for `slow_polls` requests (30: about five minutes of a
  // client that waits ten seconds between them), and whose UPO names a
  // digest that is not the invoice's.
  std::vector<int64_t> slow_uploads;
  int slow_polls = 30;
  std::vector<int64_t> wrong_digest_uploads;
};

using Clock = std::function<Timestamp()>;
using RandomSource = std::function<uint64_t()>;

/// The current time in UTC, to the millisecond.
Timestamp SystemNow();

/// The service: routes a request under "/api" (production) or "/api-test"
/// (test) to the handler of its operation, each environment with a state of
/// its own. Safe to call from several threads.
class Sandbox {
 public:
  Sandbox(SandboxConfig config, Clock clock, RandomSource random);

  /// Answers one request; never throws.
  ApiResponse Handle(const ApiRequest& request);

 private:
  ApiResponse Route(const ApiRequest& request);
  ApiResponse UploadInvoice(Environment& env, const ApiRequest& request);
  ApiResponse UploadBatch(Environment& env, const ApiRequest& request);
  ApiResponse UploadStatus(Environment& env, UploadKind kind, const std::string& id);
  ApiResponse Metadata(Environment& env, const ApiRequest& request);
  ApiResponse RequestPackage(Environment& env, const ApiRequest& request);
  ApiResponse PackageResult(Environment& env, const std::string& id);
  ApiResponse VisualizeInvoice(std::string_view host, const ApiRequest& request);
  ApiResponse VisualizeUpo(const ApiRequest& request);

  uint64_t Random();
  std::string NewSessionId(const Timestamp& now);

  SandboxConfig config_;
  std::atomic<int64_t> invoice_uploads_{0};
  Clock clock_;
  std::mutex random_mu_;
  RandomSource random_;
  Environment production_;
  Environment test_;
};

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_SANDBOX_H_
