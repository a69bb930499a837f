#include "cli/run.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvel::cli {
namespace {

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

TEST(OptionTableTest, EveryCommandHasOneOptionWithAHandler) {
  std::set<Command> seen;
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind == OptionSpec::Kind::kCommand) {
      EXPECT_NE(option.handler, nullptr) << option.name;
      EXPECT_TRUE(seen.insert(option.command).second) << option.name;
    } else {
      EXPECT_NE(option.store, nullptr) << option.name;
    }
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace quorvel::cli
