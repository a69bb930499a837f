/*
 * Tests the number makers against regular expressions and the checkers against accepted and
 * refused samples. Numbers from MakeKsefNumber are also passed to IsKsefNumberShape, so the two
 * must agree on one format.
 */
#include "ksef_number.h"

#include <gtest/gtest.h>

#include <regex>

namespace quorvel::sandbox {
namespace {

TEST(KsefNumberTest, HasTheServicePattern) {
  const std::regex pattern(R"(^\d{10}-\d{8}-[0-9A-F]{12}-[0-9A-F]{2}$)");
  // Zero and one need padding to 12 digits, while the two large values have bits above the 48 that
  // fit and must be cut down.
  for (uint64_t random : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull}) {
    const std::string number = MakeKsefNumber("5265877635", 2026, 3, 7, random);
    EXPECT_TRUE(std::regex_match(number, pattern)) << number;
    EXPECT_TRUE(IsKsefNumberShape(number)) << number;
    EXPECT_EQ(number.substr(0, 20), "5265877635-20260307-");
  }
  EXPECT_EQ(MakeKsefNumber("5265877635", 2026, 3, 7, 0xABC).substr(20, 12), "000000000ABC");
  // The check digits follow the rest: another random part, another check.
  EXPECT_NE(MakeKsefNumber("5265877635", 2026, 3, 7, 1).substr(33),
            MakeKsefNumber("5265877635", 2026, 3, 7, 2).substr(33));
}

TEST(KsefNumberTest, ShapeCheck) {
  EXPECT_TRUE(IsKsefNumberShape("5265877635-20250916-0200A0D6723E-C2"));
  EXPECT_FALSE(IsKsefNumberShape("5265877635-20250916-0200a0d6723e-c2"));
  EXPECT_FALSE(IsKsefNumberShape("526587763-20250916-0200A0D6723E-C2"));
  // The trailing blank makes 36 characters, so a correct beginning is not enough.
  EXPECT_FALSE(IsKsefNumberShape("5265877635-20250916-0200A0D6723E-C2 "));
  EXPECT_FALSE(IsKsefNumberShape(""));
}

TEST(KsefNumberTest, SessionIdShape) {
  const std::regex pattern(R"(^\d{8}-SE-[0-9A-F]{10}-[0-9A-F]{10}-[0-9A-F]{2}$)");
  // All bits set would overflow each hex group if its mask were missing; the zeros in the next
  // line test the padding.
  EXPECT_TRUE(std::regex_match(MakeSessionId(2026, 12, 1, ~0ull, ~0ull), pattern));
  EXPECT_TRUE(std::regex_match(MakeSessionId(2026, 1, 31, 0, 0), pattern));
}

TEST(KsefNumberTest, NipCheckDigit) {
  EXPECT_TRUE(IsValidNip("5265877635"));
  EXPECT_TRUE(IsValidNip("5252873919"));
  // The first nine digits give remainder 5, so a last digit of 6 fails. The samples after it have
  // nine digits, eleven digits and a letter among ten characters.
  EXPECT_FALSE(IsValidNip("5265877636"));
  EXPECT_FALSE(IsValidNip("526587763"));
  EXPECT_FALSE(IsValidNip("52658776350"));
  EXPECT_FALSE(IsValidNip("52658x7635"));
}

}  // namespace
}  // namespace quorvel::sandbox
