/*
 * Checks escapes for quotes, control bytes, broken UTF-8 and a line separator, and that printable
 * non-ASCII letters stay unchanged.
 */
#include "client/quote_text.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(QuoteText, EscapesLikeAProgramLiteral) {
  EXPECT_EQ(QuoteText("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(QuoteText("\t\x01\x7f"), R"("\t\x01\x7f")");
  EXPECT_EQ(QuoteText("zażółć"), "\"zażółć\"");
  EXPECT_EQ(QuoteText("\xff"), R"("\xff")");
  EXPECT_EQ(QuoteText("\xe2\x80\xa8"), R"("\u2028")");
}

}  // namespace
}  // namespace quorvel
