/*
 * Checks sums through Add() and Text() alone: exact results in their shortest form, and a sum left
 * untouched by refused texts.
 */
#include "cli/archive/decimal_sum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

TEST(DecimalSumTest, AddsDigitsExactly) {
  struct Case {
    std::vector<std::string> addends;
    std::string sum;
  };
  // The cases cover no addends, cancelling to a zero without a sign, mixed scales, a carry into a
  // new digit and numbers too long for a double.
  const Case cases[] = {
      {{}, "0"},
      {{"0.1", "0.2"}, "0.3"},
      {{"0.1", "0.2", "-0.3"}, "0"},
      {{"1500", "0.05", "-12.5"}, "1487.55"},
      {{"-7.5"}, "-7.5"},
      {{"-0.25", "0.05"}, "-0.2"},
      {{"99.99", "0.01"}, "100"},
      {{"123456789012345678901234567890.1", "0.9"}, "123456789012345678901234567891"},
      {{"0.000000015", "0.000000005"}, "0.00000002"},
      {{"10", "-10.00"}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.addends));
    DecimalSum sum;
    for (const std::string& addend : c.addends) {
      EXPECT_TRUE(sum.Add(addend));
    }
    EXPECT_EQ(sum.Text(), c.sum);
  }
}

TEST(DecimalSumTest, RefusesWhatIsNoPlainDecimalAndKeepsTheSum) {
  DecimalSum sum;
  ASSERT_TRUE(sum.Add("1.5"));
  // The sum starts at 1.5 rather than zero, so a partly added text would show.
  for (const char* text : {"", "-", ".5", "1.", "1e3", "+1", "1,5", "--1", "1.2.3", " 1"}) {
    EXPECT_FALSE(sum.Add(text)) << text;
  }
  EXPECT_EQ(sum.Text(), "1.5");
}

}  // namespace
}  // namespace quorvel::cli
