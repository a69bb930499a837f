#include "cli/text/case_fold.h"

#include <gtest/gtest.h>

namespace quorvel::cli {
namespace {

TEST(CaseFoldTest, LowerCaseAndSeparators) {
  EXPECT_EQ(cleanSeparators("  a--b\t\nc_d 1²3 ٣ "), "a b c d 1 3 ٣");
  EXPECT_EQ(cleanSeparators("\xFF"
                            "x"),
            "x");
  EXPECT_EQ(toLowerUnicode("ŻÓŁĆŚŃĘĄ ΣΑ ДОМ \xFF"), "żółćśńęą σα дом \xEF\xBF\xBD");
}

// Spot checks of the generated tables: a run stepping by two, a code point
// whose full mapping is longer than its simple one, the ends of the tables.
TEST(CaseFoldTest, TableEdges) {
  const struct {
    char32_t in;
    char32_t lower;
  } cases[] = {
      {0x100, 0x101},     {0x101, 0x101},     {0x12E, 0x12F}, {0x130, 0x69},
      {0x1E921, 0x1E943}, {0x1E922, 0x1E922}, {0x2C0, 0x2C0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLower(c.in), c.lower) << std::hex << static_cast<unsigned>(c.in);
  }
  EXPECT_TRUE(IsLetterOrDigit(0x30));
  EXPECT_TRUE(IsLetterOrDigit(0x3134A));
  EXPECT_FALSE(IsLetterOrDigit(0xB2));  // superscript two is No, not Nd
  EXPECT_FALSE(IsLetterOrDigit(0x10FFFF));
}

}  // namespace
}  // namespace quorvel::cli
