/*
 * Checks the two number writers in two ways. A small table pins exact texts for chosen values, and
 * a larger run compares thousands of fixed and random values with what std::to_chars gives in
 * fixed notation. The JSON text joins that second comparison only where it is meant to be plain,
 * so its exponent form is covered by the table alone.
 */
#include "client/float_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

struct FloatCase {
  double value;
  // Null skips the plain check, as for 1.7976931348623157e308, whose plain text would run to 309
  // digits.
  const char* plain;
  const char* json;
};

TEST(FloatFormatTest, ShortestRoundTripText) {
  // Rows sit on both sides of each switch of notation: 1e-6 and 1e20 stay plain in JSON, 1.5e-7
  // and 1e21 take an exponent. 0.1 + 0.2 needs all 17 digits because 0.3 reads back as a different
  // double.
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

// Amounts in whole cents take a shorter way than other values; both must give
// what the shortest fixed-notation conversion gives, near the limits of that
// way too. (Beyond 2^53 that conversion writes a whole number's every digit,
// not zeros after the shortest ones; no cents go that far.)
TEST(FloatFormatTest, CentsReadAsTheShortestText) {
  // Several values lie around 2^46 = 70368744177664. Doubles just below it are 1/128 apart, finer
  // than a cent; from it upwards they are 1/64 apart, coarser than a cent.
  std::vector<double> values = {0.01,
                                0.05,
                                0.1,
                                0.3,
                                0.07,
                                1.1,
                                99.99,
                                100.5,
                                128031.78,
                                1e13 + 0.01,
                                7e13 + 0.01,
                                70368744177663.99,
                                70368744177664.0,
                                70368744177664.5,
                                1e15,
                                0.015,
                                0.001,
                                5e-324,
                                9007199254740991.0};
  // The fixed seed repeats the same values on each run with the same standard library.
  std::mt19937_64 random(18);
  std::uniform_int_distribution<int64_t> cents(-10'000'000'000, 10'000'000'000);
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 20'000; ++i) {
    values.push_back(static_cast<double>(cents(random)) / 100);
    values.push_back(static_cast<double>(cents(random)) * 1e-4);  // finer than cents
    const uint64_t word = bits(random);
    double any;
    std::memcpy(&any, &word, sizeof any);
    // Also false for NaN and infinity, which the writers do not accept.
    if (std::fabs(any) < 9007199254740992.0) {
      values.push_back(any);
    }
  }
  for (const double value : values) {
    for (const double signed_value : {value, -value}) {
      // The longest text here is that of -5e-324: a sign, "0." and 324 decimals, 327 characters.
      char text[400];
      const auto done =
          std::to_chars(text, text + sizeof text, signed_value, std::chars_format::fixed);
      ASSERT_EQ(done.ec, std::errc());
      std::string plain;
      AppendPlainFloat(&plain, signed_value);
      ASSERT_EQ(plain, std::string(text, done.ptr)) << signed_value;
      const double magnitude = std::fabs(signed_value);
      if (magnitude >= 1e-6 && magnitude < 1e21) {
        std::string json;
        AppendJsonFloat(&json, signed_value);
        ASSERT_EQ(json, plain) << signed_value;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
