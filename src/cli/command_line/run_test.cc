#include "cli/command_line/run.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped_env.h"

namespace quorvel::cli {
namespace {

// In a child, so that this test process stays dumpable for a debugger.
TEST(KeepOutOfCoreDumpsTest, NoCoreFileAndNotDumpable) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit some{4096, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &some);
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    KeepOutOfCoreDumps();
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    _exit((core.rlim_cur == 0 ? 0 : 1) | (core.rlim_max == 0 ? 0 : 2) | (dumpable == 0 ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: core limit, 2: its hard limit, 4: still dumpable";
}

TEST(HideSecretTest, OverwritesOnlyTheSecret) {
  using Secret = OptionSpec::Secret;
  struct Case {
    std::string word;
    Secret secret;
    std::string shown;
  };
  const Case cases[] = {
      {"s3cr3t", Secret::kWhole, "xxxxxx"},
      {"", Secret::kWhole, ""},
      {"http://user:pass@proxy:3128", Secret::kUrlPassword, "http://user:xxxx@proxy:3128"},
      {"https://u:p@ss@proxy/path@x", Secret::kUrlPassword, "https://u:xxxx@proxy/path@x"},
      {"user:pass@proxy:3128", Secret::kUrlPassword, "user:xxxx@proxy:3128"},
      {"http://user@proxy:3128", Secret::kUrlPassword, "http://user@proxy:3128"},
      {"http://proxy:3128", Secret::kUrlPassword, "http://proxy:3128"},
      {"http://proxy:3128/a:b@c", Secret::kUrlPassword, "http://proxy:3128/a:b@c"},
      {"http://user:@proxy", Secret::kUrlPassword, "http://user:@proxy"},
      {"kept", Secret::kNone, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::string word = c.word;
    HideSecret(word.data(), c.secret);
    EXPECT_EQ(word, c.shown);
  }
}

// A writable argv, as the program receives it.
class Argv {
 public:
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) {
      pointers_.push_back(word.data());
    }
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }
  std::string word(size_t i) const { return pointers_[i]; }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

TEST(ReadCommandLineTest, SecretsLeaveTheArgumentsButStayInTheOptions) {
  const test::ScopedEnv env({{"QUORVEL_KEY", "from-env"}});
  Argv args({"quorvel-cli", "--key", "s3cr3t", "--proxy", "http://me:pw@proxy:8080", "--key", "k2",
             "--lang", "xx", "--key", "never-read"});
  const ParsedCommandLine parsed = ReadCommandLine(args.argc(), args.argv());
  EXPECT_EQ(parsed.outcome, ParseOutcome::kUsageError);
  EXPECT_EQ(parsed.options.key, "k2");
  EXPECT_EQ(parsed.options.proxy, "http://me:pw@proxy:8080");
  EXPECT_EQ(args.word(2), "xxxxxx");
  EXPECT_EQ(args.word(4), "http://me:xx@proxy:8080");
  EXPECT_EQ(args.word(6), "xx");
  EXPECT_EQ(args.word(0), "quorvel-cli");
}

TEST(ReadCommandLineTest, KeyFromTheEnvironmentOnlyWhenNotGiven) {
  struct Case {
    const char* env;
    std::vector<std::string> words;
    std::string key;
  };
  const Case cases[] = {
      {"from-env", {"quorvel-cli", "--upload-invoice"}, "from-env"},
      {"from-env", {"quorvel-cli", "--key", "typed"}, "typed"},
      {"from-env", {"quorvel-cli", "--key", ""}, "from-env"},
      {nullptr, {"quorvel-cli", "--upload-invoice"}, ""},
      {"", {"quorvel-cli", "--upload-invoice"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const test::ScopedEnv env({{"QUORVEL_KEY", c.env}});
    Argv args(c.words);
    EXPECT_EQ(ReadCommandLine(args.argc(), args.argv()).options.key, c.key);
  }
}

TEST(OptionTableTest, EveryCommandHasOneOptionThatRunsIt) {
  std::set<Command> seen;
  size_t commandRows = 0;
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind == OptionSpec::Kind::kCommand) {
      ++commandRows;
      EXPECT_EQ((option.handler != nullptr) + (option.work != nullptr) + (option.local != nullptr),
                1)
          << option.name;
      EXPECT_TRUE(seen.insert(option.command).second) << option.name;
    } else {
      EXPECT_NE(option.store, nullptr) << option.name;
    }
  }
  EXPECT_EQ(seen.size(), commandRows);
}

}  // namespace
}  // namespace quorvel::cli
