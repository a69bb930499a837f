/*
 * Checks the option parser alone, without starting a server: first the defaults and a full set of
 * accepted values, then command lines that must be refused.
 */
#include "sandbox_options.h"

#include <gtest/gtest.h>

namespace quorvel::sandbox {
namespace {

TEST(SandboxOptionsTest, DefaultsAndValues) {
  auto defaults = ParseSandboxOptions({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->port, 8089);
  EXPECT_EQ(defaults->config.key_id, "sandbox-key-id");
  EXPECT_EQ(defaults->config.key, "sandbox-key");
  EXPECT_EQ(defaults->config.pending_polls, 1);
  EXPECT_EQ(defaults->config.truncate_after, 10'000u);
  EXPECT_FALSE(defaults->help);

  // Both zeros sit on the lower bound and must pass. "b c" shows that a value with a space arrives
  // as one argument and is kept whole.
  auto set = ParseSandboxOptions({"--port", "0", "--key-id", "a", "--key", "b c", "--pending-polls",
                                  "0", "--truncate-after", "5"});
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->port, 0);
  EXPECT_EQ(set->config.key_id, "a");
  EXPECT_EQ(set->config.key, "b c");
  EXPECT_EQ(set->config.pending_polls, 0);
  EXPECT_EQ(set->config.truncate_after, 5u);
  EXPECT_TRUE(ParseSandboxOptions({"-h"})->help);
}

TEST(SandboxOptionsTest, RefusesWhatItCannotUse) {
  // 65536 and 1001 are one above their limits, "80x" is a number with a tail, and "8089" is a
  // value without its option.
  const std::vector<std::vector<std::string>> kBad = {
      {"--port"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port", "80x"},
      {"--port", ""},
      {"--pending-polls", "1001"},
      {"--key", ""},
      {"--key-id", ""},
      {"--truncate-after", "many"},
      {"--verbose"},
      {"8089"},
  };
  for (const auto& args : kBad) {
    EXPECT_FALSE(ParseSandboxOptions(args)) << args[0];
  }
}

}  // namespace
}  // namespace quorvel::sandbox
