/*
 * Drives `waitForResult` with scripted answers and checks the printed row of dots, the pauses, the
 * number of requests and the final result. `FakeClient` plays the script one step per request,
 * while `Recorder` captures output and pauses instead of printing and sleeping. A last test runs
 * the same loop with the default hooks against captured standard output.
 */
#include "cli/upload/wait_for_result.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::cli {
namespace {

using std::chrono::milliseconds;

// One scripted status answer: a value, or a failure that carries an error
// record with `code` (or none at all).
struct Step {
  // When true, the answer is the value 42 and `code` is ignored.
  bool ok;
  std::optional<int32_t> code;
};

struct FakeClient {
  explicit FakeClient(std::vector<Step> steps) : script(std::move(steps)) {}

  std::vector<Step> script;
  size_t calls = 0;

  Result<int> Status() {
    // `at` throws once the script is used up, so a request too many fails the test. `calls` is
    // raised here first, which numbers the failure messages from 1.
    const Step step = script.at(calls++);
    if (step.ok) {
      return 42;
    }
    Failure failure = Fail("failure " + std::to_string(calls));
    if (step.code) {
      Error error;
      error.SetCode(*step.code);
      failure.error = std::make_shared<const Error>(std::move(error));
    }
    return failure;
  }
};

struct Recorder {
  std::string out;
  std::vector<std::chrono::nanoseconds> pauses;
  // The hooks point back at this recorder, so it must outlive them.
  WaitHooks hooks() {
    return {[this](std::string_view text) { out.append(text); },
            [this](std::chrono::nanoseconds pause) { pauses.push_back(pause); }};
  }
};

Options pollOptions(int64_t attempts) {
  Options options;
  options.pollAttempts = attempts;
  options.pollInterval = milliseconds(7);
  return options;
}

// The intro ends in two dots and each request adds one: four requests print six. A pause follows
// every unfinished answer, even the last allowed one, so three attempts that all find work
// unfinished pause three times before "timeout".
TEST(WaitForResultTest, FollowsTheScript) {
  struct Case {
    const char* name;
    int64_t attempts;
    std::vector<Step> script;
    std::string output;
    size_t pauses;
    std::optional<std::string> error;  // none: the value 42
  };
  const Case cases[] = {
      {"first answer succeeds", 60, {{true, {}}}, "Waiting for results...\n", 0, {}},
      {"three unfinished then success",
       60,
       {{false, 150}, {false, 150}, {false, 100}, {true, {}}},
       "Waiting for results......\n",
       3,
       {}},
      {"another code ends the wait",
       60,
       {{false, 100}, {false, 404}},
       "Waiting for results....\n",
       1,
       "failure 2"},
      {"a failure without an error record is final",
       60,
       {{false, {}}},
       "Waiting for results...\n",
       0,
       "failure 1"},
      {"every attempt unfinished",
       3,
       {{false, 100}, {false, 150}, {false, 100}},
       "Waiting for results.....\n",
       3,
       "timeout"},
      {"no attempts at all", 0, {}, "Waiting for results..\n", 0, "timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient client(c.script);
    Recorder recorder;
    Result<int> answer = waitForResult(
        pollOptions(c.attempts), [&] { return client.Status(); }, recorder.hooks());
    EXPECT_EQ(recorder.out, c.output);
    // Equal counts show that the loop neither stopped early nor asked again after a final answer.
    EXPECT_EQ(client.calls, c.script.size());
    ASSERT_EQ(recorder.pauses.size(), c.pauses);
    for (auto pause : recorder.pauses) {
      EXPECT_EQ(pause, milliseconds(7));
    }
    if (c.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().message, *c.error);
    } else {
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(*answer, 42);
    }
  }
}

TEST(WaitForResultTest, RealPauseWithDefaultHooks) {
  FakeClient client({{false, 150}, {false, 100}, {true, {}}});
  Options options = pollOptions(5);
  // Keeps the two real sleeps short.
  options.pollInterval = milliseconds(1);
  ::testing::internal::CaptureStdout();
  StandardOutput out;
  Result<int> answer = waitForResult(
      options, [&] { return client.Status(); }, defaultWaitHooks(out));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Waiting for results.....\n");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(client.calls, 3u);
}

}  // namespace
}  // namespace quorvel::cli
