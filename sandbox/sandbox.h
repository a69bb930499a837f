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
  // A new received invoice (Subject2) every this many seconds from the start,
  // a copy of a seeded one under a number and KSeF number of its own; 0: none.
  int64_t arrive_every = 0;
  // An invoice acquired less than this many seconds ago is listed in the
  // metadata but left out of the packages.
  int64_t hold_back = 0;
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
  // The invoices that have arrived by `now` (SandboxConfig::arrive_every).
  void AddArrivals(Environment& env, const Timestamp& now);
  std::string NewSessionId(const Timestamp& now);

  SandboxConfig config_;
  std::atomic<int64_t> invoice_uploads_{0};
  Clock clock_;
  std::mutex random_mu_;
  RandomSource random_;
  Environment production_;
  Environment test_;
  Timestamp started_;
};

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_SANDBOX_H_
