// The shared end of the uploads against the fake service: what a wait that
// runs out or breaks leaves on standard output.
#include "cli/upload/upload_status.h"

#include <gtest/gtest.h>

#include <string>

#include "support/captured_output.h"
#include "support/fake_service.h"

namespace quorvel::cli {
namespace {

using quorvel::test::CapturedOutput;
using quorvel::test::FakeService;

struct Outcome {
  bool failed;
  std::string out;
};

Outcome finish(const std::string& base, Options options) {
  auto client = NewQuorvelClient(base + "/api", "kid", "key");
  CapturedOutput out;
  WaitHooks hooks{[&out](std::string_view text) { out.Progress(text); },
                  [](std::chrono::nanoseconds) {}};
  AtomicFile upoFile;  // none of these runs gets as far as a UPO
  const Status done = finishUpload(options, out, *client, "u-1", false, &upoFile, hooks);
  return {!done.has_value(), out.text};
}

TEST(FinishUploadTest, ResumeCommandWhenTheOutcomeIsStillOpen) {
  Options options;
  options.keyId = "kid";
  options.key = "secret-key";
  options.outFile = "upo.xml";
  options.pollAttempts = 2;
  const std::string resume =
      "To fetch the result later, run (add --key or set QUORVEL_KEY):\n"
      "quorvel-cli --env prod --key-id kid --upload-status --upload-id u-1 --out-file upo.xml\n";

  FakeService waiting;
  waiting.On("GET", "/api/box/upload/invoice/", FakeService::ServiceError(400, 150, "W toku"));
  const Outcome timedOut = finish(waiting.BaseURL(), options);
  EXPECT_TRUE(timedOut.failed);
  EXPECT_EQ(timedOut.out, "Waiting for results....\n" + resume);

  std::string closed;
  {
    FakeService gone;
    closed = gone.BaseURL();
  }
  const Outcome dropped = finish(closed, options);
  EXPECT_TRUE(dropped.failed);
  EXPECT_EQ(dropped.out, "Waiting for results...\n" + resume);

  // A final answer of the service needs no resuming.
  FakeService refusing;
  refusing.On("GET", "/api/box/upload/invoice/", FakeService::ServiceError(404, 404, "Brak"));
  const Outcome refused = finish(refusing.BaseURL(), options);
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(refused.out, "Waiting for results...\n");
}

TEST(ResumeCommandTest, QuotesWordsAndLeavesSecretsOut) {
  Options options;
  options.program = "./bin/quorvel-cli";
  options.env = "test";
  options.keyId = "my id";
  options.key = "never";
  options.proxy = "http://user:pw@proxy:3128";
  options.outFile = "it's.xml";
  options.failOnReject = true;
  options.retries = 3;
  EXPECT_EQ(resumeCommand(options, "u-1", true),
            "./bin/quorvel-cli --env test --key-id 'my id' --upload-status --upload-id u-1 "
            "--batch --out-file 'it'\\''s.xml' --fail-on-reject --retry 3");
  options.proxy = "http://proxy:3128";
  EXPECT_NE(resumeCommand(options, "u-1", false).find(" --proxy http://proxy:3128 "),
            std::string::npos);
}

// The program's path is the first word and is quoted like the others, so that
// an install path with a blank still runs.
TEST(ResumeCommandTest, QuotesTheProgramsPathToo) {
  Options options;
  options.keyId = "kid";
  const struct {
    const char* program;
    const char* word;
  } cases[] = {
      {"quorvel-cli", "quorvel-cli"},
      {"/usr/bin/quorvel-cli", "/usr/bin/quorvel-cli"},
      {"/opt/my apps/quorvel-cli", "'/opt/my apps/quorvel-cli'"},
      {"/opt/it's/q", "'/opt/it'\\''s/q'"},
      {"/opt/$HOME/q", "'/opt/$HOME/q'"},
  };
  for (const auto& c : cases) {
    options.program = c.program;
    EXPECT_EQ(resumeCommand(options, "u-1", false),
              std::string(c.word) + " --env prod --key-id kid --upload-status --upload-id u-1");
  }
}

}  // namespace
}  // namespace quorvel::cli
