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

TEST(EscapeControl, MasksRegisteredSecretsBeforeEscaping) {
  ClearMaskedSecrets();
  MaskInPrintedText("Secret-1");
  MaskInPrintedText("Secret-1-longer");  // holds the first: masked whole, not in part
  MaskInPrintedText("short");            // too short to tell from ordinary words
  MaskInPrintedText("");
  MaskInPrintedText(
      "ab\x1b"
      "cdef");  // a control inside a secret is no way around it
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"no secret here, short", "no secret here, short"},
      {"key Secret-1 and Secret-1", "key [masked] and [masked]"},
      {"Secret-1-longer!", "[masked]!"},
      {"Secret-1Secret-1", "[masked][masked]"},
      {"Secret-\n1", "Secret-\\n1"},
      {"x ab\x1b"
       "cdef\x9b",
       "x [masked]\x9b"},
      {"\x1b[31mSecret-1\xc2\x9b", "\\x1b[31m[masked]\\u009b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControl(c.text), c.shown) << c.text;
  }
  ClearMaskedSecrets();
  EXPECT_EQ(EscapeControl("Secret-1"), "Secret-1");
}

}  // namespace
}  // namespace quorvel
