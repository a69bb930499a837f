// Golden runs of the built program: exact output streams and exit codes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/fake_service.h"
#include "support/run_binary.h"

namespace quorvel::test {
namespace {

// Binary mode keeps the bytes as stored, so line endings are not translated before the exact
// comparison with the program's output. A file that cannot be opened yields an empty string here,
// not an exception.
std::string ReadTestData(const std::string& name) {
  std::ifstream file(std::string(QUORVEL_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(CommandLineTest, HelpPrintsTheUsageTextWithSuccess) {
  const RunResult run = RunCli({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ReadTestData("usage.txt"));
  EXPECT_EQ(run.err, "");
}

// Every case prints the whole usage text on standard output, so the exit code and standard error
// tell them apart: 0 when help was asked for, 1 when no command was given or a value was rejected.
TEST(CommandLineTest, UsageWithoutACommandOption) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  // The two rejected-value rows that include help put it on either side of the bad option, so the
  // result may not depend on order. The value 101 is the first one above the accepted range of 0
  // to 100.
  const Case cases[] = {
      {{}, 1, ""},                               // nothing after the program's name
      {{"--env", "test"}, 1, ""},                // options but no command option
      {{"--download", "--env", "test"}, 1, ""},  // a command word like no option
      {{"-h"}, 0, ""},
      {{"--upload-invoice", "--help"}, 0, ""},  // the last command wins
      // A rejected value wins over help, and is named on standard error.
      {{"--format", "XML", "--help"},
       1,
       "quorvel-cli: --format takes csv, html, json, pdf or xml, not \"XML\"\n"},
      {{"--download-metadata", "--key"}, 1, "quorvel-cli: --key needs a value\n"},
      {{"--help", "--retry", "101"},
       1,
       "quorvel-cli: --retry takes a number from 0 to 100, not \"101\"\n"},
  };
  const std::string usage = ReadTestData("usage.txt");
  for (const Case& c : cases) {
    // The expectations below do not stop the loop, so the trace is what ties a failure to its
    // argument list.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, usage);
    EXPECT_EQ(run.err, c.err);
  }
}

// A mistyped option stops the run before anything happens: nothing on
// standard output, one line on standard error that names the word.
TEST(CommandLineTest, MistypedOptionIsRefusedBeforeAnythingRuns) {
  // Declared outside the loop so that one request counter covers all the runs.
  FakeService service;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--download-metadata", "--key-id", "id", "--key", "k", "--range-form", "2026-12-01",
        "--range-to", "2026-12-31", "--format", "csv", "--out-file", "m.csv"},
       "quorvel-cli: unknown option \"--range-form\"; did you mean \"--range-from\"?\n"},
      {{"--download-metadata", "--key-id", "id", "--key", "k", "--format=csv"},
       "quorvel-cli: write \"--format csv\", not \"--format=csv\"\n"},
      {{"--upload-invoice", "--key-id", "id", "--key", "k", "--in-file", "invoice.xml",
        "--fail-on-rejct"},
       "quorvel-cli: unknown option \"--fail-on-rejct\"; did you mean \"--fail-on-reject\"?\n"},
      {{"--upload-status", "--key-id", "id", "--key", "k", "\u2014upload-id", "u"},
       "quorvel-cli: unknown option \"\u2014upload-id\"; did you mean \"--upload-id\"?\n"},
      {{"--download-metadta"},
       "quorvel-cli: unknown option \"--download-metadta\"; did you mean "
       "\"--download-metadata\"?\n"},
      {{"--Verbose", "--help"},
       "quorvel-cli: unknown option \"--Verbose\"; did you mean \"--verbose\"?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunCli(c.args, {{"QUORVEL_SERVICE_URL", service.BaseURL()}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Checked once after the loop: a single request from any case would make the count nonzero.
  EXPECT_EQ(service.RequestCount(), 0u);
}

TEST(CommandLineTest, VersionLineNamesTheProgramAsInvoked) {
  // The last argument is the name the program is started under, and the version line must repeat
  // it unchanged, including the directory part in the second run.
  const RunResult run = RunCli({"-v"}, {}, "", "quorvel-cli");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "quorvel-cli 1.2.3 (library: 2.0.2)\n");
  EXPECT_EQ(run.err, "");

  const RunResult by_path = RunCli({"--version"}, {}, "", "./bin/quorvel-cli");
  EXPECT_EQ(by_path.out, "./bin/quorvel-cli 1.2.3 (library: 2.0.2)\n");
}

// A bad date ends with code 2 and an ERR line, where a rejected format or retry value gives code 1
// and the usage text. Help comes first in one run and last in the other. The value 2026-3-1 lacks
// the two-digit month and day, while 2026-02-30 has the right shape but is no calendar day.
TEST(CommandLineTest, UnreadableDateFailsEvenWithHelp) {
  const RunResult from = RunCli({"--help", "--range-from", "2026-3-1"});
  EXPECT_EQ(from.exitCode, 2);
  EXPECT_EQ(from.out, "");
  EXPECT_EQ(from.err, "ERR: invalid range from value: 2026-3-1\n");

  const RunResult to = RunCli({"--range-to", "2026-02-30", "--help"});
  EXPECT_EQ(to.exitCode, 2);
  EXPECT_EQ(to.err, "ERR: invalid range to value: 2026-02-30\n");
}

TEST(CommandLineTest, ErrorLineStaysOneLine) {
  // The value holds a real newline and a real escape byte. Printed raw, it would start a second
  // line that looks like another error and send the terminal a clear-screen sequence, so both must
  // come out as visible backslash text.
  const RunResult run = RunCli({"--range-from", "x\nERR: \x1b[2Jforged"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "ERR: invalid range from value: x\\nERR: \\x1b[2Jforged\n");
}

TEST(CommandLineTest, CommandRunsItsHandler) {
  // No credentials are passed, so the handler's own complaint, with code 2 and no usage text,
  // shows that the command was dispatched.
  const RunResult run = RunCli({"--upo-visualize", "--in-file", "upo.xml"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "ERR: required parameters are missing (env, key-id or key)\n");
}

TEST(CommandLineTest, KeyMayComeFromTheEnvironment) {
  // The credentials pass; the run then stops at the missing input file.
  const RunResult run =
      RunCli({"--upo-visualize", "--key-id", "id", "--in-file", "no-such-upo.xml"},
             {{"QUORVEL_KEY", "k"}, {"QUORVEL_SERVICE_URL", "http://127.0.0.1:1"}});
  EXPECT_EQ(run.exitCode, 2);
  // Only the prefix is pinned, since the rest of the message is not what this test is about. The
  // next check rules out the missing-credentials error, which has the same prefix and exit code.
  EXPECT_TRUE(run.err.starts_with("ERR: ")) << run.err;
  EXPECT_EQ(run.err.find("required parameters"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quorvel::test
