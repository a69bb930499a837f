#include "cli/command_line/edit_distance.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cli {
namespace {

TEST(EditDistanceTest, CountsEditsOfCharacters) {
  struct Case {
    std::string a, b;
    size_t distance;  // with a limit of 5
  };
  const Case cases[] = {
      {"", "", 0},
      {"--format", "--format", 0},
      {"--fromat", "--format", 1},  // two neighbours swapped
      {"--range-form", "--range-from", 1},
      {"--fail-on-rejct", "--fail-on-reject", 1},
      {"--formt", "--format", 1},    // one left out
      {"--formats", "--format", 1},  // one too many
      {"--farmat", "--format", 1},   // one replaced
      {"--ofrmta", "--format", 2},   // two swaps
      {"ca", "abc", 2},              // a swap, then an insertion between the two
      {"kitten", "sitting", 3},
      {"\u2013format", "--format", 2},  // an en dash is one character
      {"\u2014fromat", "--format", 3},
      {"\xff", "\xfe", 1},          // invalid bytes differ from each other
      {"\xff", "\xef\xbf\xbd", 1},  // and from U+FFFD itself
      {"\xff", "\xff", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(EditDistance(c.a, c.b, 5), c.distance);
    EXPECT_EQ(EditDistance(c.b, c.a, 5), c.distance);
  }
}

TEST(EditDistanceTest, DistancesPastTheLimitAreTheLimitPlusOne) {
  EXPECT_EQ(EditDistance("kitten", "sitting", 2), 3u);
  EXPECT_EQ(EditDistance("kitten", "sitting", 3), 3u);
  // A long word is turned away by its length alone.
  EXPECT_EQ(EditDistance(std::string(1 << 20, '-'), "--format", 2), 3u);
}

}  // namespace
}  // namespace quorvel::cli
