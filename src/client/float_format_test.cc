/*
 * Runs both formatters over one table of values and compares the exact text.
 */
#include "client/float_format.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A null plain skips that check, used where plain notation would run to hundreds of digits.
struct FloatCase {
  double value;
  const char* plain;
  const char* json;
};

TEST(FloatFormatTest, ShortestRoundTripText) {
  const FloatCase cases[] = {
      {1234.5, "1234.5", "1234.5"},
      {100, "100", "100"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1.5e-7, "0.00000015", "1.5e-7"},
      {1e-6, "0.000001", "0.000001"},
      {1e21, "1000000000000000000000", "1e+21"},
      {1e20, "100000000000000000000", "100000000000000000000"},
      {-0.5, "-0.5", "-0.5"},
      {0, "0", "0"},
      {-1.25e-300, nullptr, "-1.25e-300"},
      {1.7976931348623157e308, nullptr, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    std::string json;
    AppendJsonFloat(&json, c.value);
    EXPECT_EQ(json, c.json) << c.value;
    if (c.plain != nullptr) {
      std::string plain;
      AppendPlainFloat(&plain, c.value);
      EXPECT_EQ(plain, c.plain) << c.value;
    }
  }
}

}  // namespace
}  // namespace quorvel
