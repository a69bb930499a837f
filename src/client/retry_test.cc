/*
 * Checks the decisions behind retrying without a network or real waiting: how a Retry-After value
 * is read, how the backoff grows, and which outcomes deserve another try. `Answer` and `Broken`
 * build outcomes by hand, and the clock is passed in as a fixed time, so the results do not depend
 * on when the tests run.
 */
#include "client/retry.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using std::chrono::seconds;

// Dates are measured from `now`: 08:50:17 is 40 s after 08:49:37, and a date already past gives 0
// s, not a negative wait. "-5" is not all digits, so it is tried as a date and refused.
TEST(RetryTest, RetryAfterInSecondsOrAsADate) {
  const std::time_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* value;
    std::optional<seconds> wait;
  } cases[] = {
      {"1", seconds(1)},
      {" 44 ", seconds(44)},
      {"0", seconds(0)},
      {"Sun, 06 Nov 1994 08:50:17 GMT", seconds(40)},
      {"Sunday, 06-Nov-94 08:49:47 GMT", seconds(10)},
      {"Sun, 06 Nov 1994 08:00:00 GMT", seconds(0)},  // already past
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"-5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ParseRetryAfter(c.value, now), c.wait);
  }
  // Too many digits to be worth waiting for.
  EXPECT_GT(*ParseRetryAfter("99999999999999999999", now), kMaxRetryAfter);
}

TEST(RetryTest, BackoffDoublesUpToItsCap) {
  EXPECT_EQ(Backoff(1), seconds(1));
  EXPECT_EQ(Backoff(2), seconds(2));
  EXPECT_EQ(Backoff(5), seconds(16));
  // Five doublings give 32 s, exactly the cap; retry 100 shows that it stays there.
  EXPECT_EQ(Backoff(6), kMaxBackoff);
  EXPECT_EQ(Backoff(100), kMaxBackoff);
}

// Fills only what `TransientReason` looks at in an answer: the code decides, and the status text
// becomes the reason.
Result<HttpResponse> Answer(int code, const char* status) {
  HttpResponse response;
  response.status_code = code;
  response.status = status;
  return response;
}

// The message differs from the expected reasons, which shows that the reason follows from `fault`
// and not from the text.
Result<HttpResponse> Broken(NetworkFault fault) {
  Failure failure = Fail("Get \"http://x\": broken");
  failure.network = fault;
  return failure;
}

// The "upload" rows repeat an outcome with `repeatable` false. Of these only the missing
// connection keeps its reason, because nothing was sent.
TEST(RetryTest, WhatIsWorthAnotherTry) {
  struct Case {
    const char* name;
    Result<HttpResponse> outcome;
    bool repeatable;
    std::optional<std::string> reason;
  } cases[] = {
      {"rate limit", Answer(429, "429 Too Many Requests"), true, "429 Too Many Requests"},
      {"gateway", Answer(504, "504 Gateway Timeout"), true, "504 Gateway Timeout"},
      {"timeout status", Answer(408, "408 Request Timeout"), true, "408 Request Timeout"},
      {"not found", Answer(404, "404 Not Found"), true, std::nullopt},
      {"not implemented", Answer(501, "501 Not Implemented"), true, std::nullopt},
      {"success", Answer(200, "200 OK"), true, std::nullopt},
      {"upload answered 503", Answer(503, "503 Service Unavailable"), false, std::nullopt},
      {"no connection", Broken(NetworkFault::kConnect), true, "no connection"},
      {"upload without connection", Broken(NetworkFault::kConnect), false, "no connection"},
      {"dropped", Broken(NetworkFault::kDropped), true, "connection broken before an answer"},
      {"upload dropped", Broken(NetworkFault::kDropped), false, std::nullopt},
      {"stalled", Broken(NetworkFault::kStalled), true, "no answer in time"},
      {"upload stalled", Broken(NetworkFault::kStalled), false, std::nullopt},
      {"TLS failure", Broken(NetworkFault::kNone), true, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since the rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransientReason(c.outcome, c.repeatable), c.reason);
  }
}

}  // namespace
}  // namespace quorvel
