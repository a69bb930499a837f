/*
 * Checks the verdicts of the fault injector, which numbers requests from one and decides from the
 * count and the time it is handed. Passing time points in lets a whole minute be tested without
 * waiting. Each test builds its own injector because the count carries over from call to call.
 */
#include "fault_injection.h"

#include <gtest/gtest.h>

namespace quorvel::sandbox {
namespace {

using std::chrono::seconds;

TEST(FaultInjectionTest, RateLimitCountsPerMinute) {
  FaultInjector faults(FaultConfig{2, {}, seconds(1), {}});
  const auto t0 = std::chrono::steady_clock::time_point{} + seconds(1000);
  EXPECT_FALSE(faults.Next(t0).retry_after);
  EXPECT_FALSE(faults.Next(t0 + seconds(10)).retry_after);
  // The two allowed requests are used up, and 60 - 15 = 45 seconds remain until a minute after t0.
  EXPECT_EQ(faults.Next(t0 + seconds(15)).retry_after, 45);
  EXPECT_EQ(faults.Next(t0 + seconds(59)).retry_after, 1);
  EXPECT_FALSE(faults.Next(t0 + seconds(60)).retry_after);  // a new minute
}

TEST(FaultInjectionTest, StallsTheNamedRequests) {
  FaultInjector faults(FaultConfig{0, {2, 4}, seconds(1), {}});
  const auto now = std::chrono::steady_clock::now();
  std::vector<bool> stalled;
  for (int i = 0; i < 5; ++i) {
    stalled.push_back(faults.Next(now).stall);
  }
  EXPECT_EQ(stalled, (std::vector<bool>{false, true, false, true, false}));
}

TEST(FaultInjectionTest, DropsTheNamedRequests) {
  FaultInjector faults(FaultConfig{0, {}, seconds(1), {1, 3}});
  const auto now = std::chrono::steady_clock::now();
  std::vector<bool> dropped;
  for (int i = 0; i < 4; ++i) {
    const FaultVerdict verdict = faults.Next(now);
    EXPECT_FALSE(verdict.stall);
    dropped.push_back(verdict.drop);
  }
  EXPECT_EQ(dropped, (std::vector<bool>{true, false, true, false}));
}

TEST(FaultInjectionTest, RateLimitText) {
  EXPECT_EQ(ParseRateLimit("10/MIN").value_or(-1), 10);
  // The unit must match exactly, upper case included, and the count must be a plain number.
  for (const char* bad : {"10", "10/min", "/MIN", "x/MIN", "10/SEC", "-1/MIN"}) {
    EXPECT_FALSE(ParseRateLimit(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace quorvel::sandbox
