/*
 * Pins down how names are quoted and how UTF-8 is decoded, mostly on awkward input such as control
 * characters, broken sequences and invisible code points.
 */
#include "cli/output/go_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cli {
namespace {

// Some literals are split because a hex escape takes in every hex digit after it: "\xAEb" would be
// read as one escape. The case with a NUL gives its length, or the string would end there.
TEST(GoQuoteTest, EscapesLikeMessagesShowNames) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"a/b.xml", R"("a/b.xml")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"zażółć.xml", R"("zażółć.xml")"},
      {"\xC2\x85\xC2\xA0", R"("\u0085\u00a0")"},  // C1 control, no-break space
      {"a\xE2\x80\xAE"
       "b",
       R"("a\u202eb")"},                        // right-to-left override
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // language tag
      {"\xFF"
       "a\xC3",
       R"("\xffa\xc3")"},                            // invalid bytes
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},         // encoded surrogate
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},          // a real U+FFFD prints
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji prints
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GoQuote(c.in), c.want) << c.in;
  }
}

// An invalid sequence gives U+FFFD with width 1, so a caller moves on by one byte and looks at the
// next afresh.
TEST(GoQuoteTest, DecodesOnlyValidUtf8) {
  const struct {
    std::string in;
    char32_t ch;
    size_t width;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC5\xBC", U'ż', 2},
      {"\xE2\x82\xAC", U'€', 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC0\x80", 0xFFFD, 1},  // overlong
      {"\xE0\x80\xAF", 0xFFFD, 1},
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // past U+10FFFF
      {"\xC5", 0xFFFD, 1},
      {"\x80", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    char32_t ch = 0;
    EXPECT_EQ(DecodeUtf8(c.in, 0, &ch), c.width) << c.in;
    EXPECT_EQ(ch, c.ch) << c.in;
  }
}

}  // namespace
}  // namespace quorvel::cli
