/*
 * Checks the tolerant JSON reader and its helpers: which texts ParseJson accepts, what message a
 * refusal carries, and what the tree holds afterwards. Strings are mended before the parser sees
 * them, so the mending cases run through ParseJson as well as MendJsonStrings itself. The
 * remaining tests cover the search for the integer -0, the copy without recursion, the change of
 * integers to float64 and the matching of keys without regard to case. Nested builds the deep
 * inputs shared by the depth and copy tests.
 */
#include "client/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/json_writer.h"

namespace quorvel {
namespace {

// `depth` levels: arrays, or objects under the key "a" around an innermost {}.
std::string Nested(size_t depth, bool objects = false) {
  std::string text;
  // The loop opens depth - 1 levels and the innermost pair is the last one: depth 3 gives
  // "[[[]]]". The depth must be at least 1, since depth - 1 is unsigned and would wrap at 0.
  for (size_t i = 1; i < depth; ++i) {
    text += objects ? "{\"a\":" : "[";
  }
  text += objects ? "{}" : "[]";
  text.append(depth - 1, objects ? '}' : ']');
  return text;
}

TEST(ParseJsonTest, NestingIsCappedWhileParsing) {
  EXPECT_TRUE(ParseJson(Nested(kMaxJsonDepth)));
  EXPECT_TRUE(ParseJson(Nested(kMaxJsonDepth, true)));
  // The last text is a million brackets that are never closed. It still fails with the nesting
  // message, which shows that the parse stops at the cap and not at the end of the text.
  for (const auto& text : {Nested(kMaxJsonDepth + 1), Nested(kMaxJsonDepth + 1, true),
                           Nested(100000), Nested(100000, true), std::string(1000000, '[')}) {
    auto tree = ParseJson(text);
    ASSERT_FALSE(tree);
    // The number is written out, so a change of kMaxJsonDepth has to be made here too.
    EXPECT_EQ(tree.error().message, "JSON nesting deeper than 10000 levels");
  }
}

TEST(ParseJsonTest, MalformedTextFailsWithTheParsersMessage) {
  // Texts with a NUL are given an explicit length, as a plain literal would end at the first NUL:
  // 7 bytes of object, the NUL and 7 of "garbage" make 15. After a complete object only
  // ParseJson's own search for a NUL refuses the text; within the array or the string the parser
  // itself does.
  const std::string bad[] = {"",
                             "  ",
                             "{",
                             "{\"a\":1,}",
                             "[1 2]",
                             "{\"a\":1} x",
                             "nul",
                             "'a'",
                             "{a:1}",
                             "[\"\x01\"]",
                             "[\xff]",
                             "1e400",
                             "[-1e400]",
                             std::string("{\"a\":1}\0garbage", 15),
                             std::string("{\"a\":1}\0", 8),
                             std::string("[1,\n\0]", 6),
                             std::string("\"a\0\"", 4)};
  for (const std::string& text : bad) {
    auto tree = ParseJson(text);
    ASSERT_FALSE(tree) << text;
    // CleanParserMessage cuts the library's tag off the front, so users see only the text after
    // it.
    EXPECT_EQ(tree.error().message.find("[json.exception"), std::string::npos);
    EXPECT_FALSE(tree.error().message.empty());
  }
  auto overflow = ParseJson("{\"n\":1e400}");
  ASSERT_FALSE(overflow);
  EXPECT_NE(overflow.error().message.find("number overflow"), std::string::npos)
      << overflow.error().message;
  // A bad token deep in a long string is not echoed whole.
  auto long_token = ParseJson("\"" + std::string(1 << 20, 'a') + "\x01\"");
  ASSERT_FALSE(long_token);
  // The message is cut to at most 200 bytes and "..." is added, 203 in all; the bound leaves a
  // little room.
  EXPECT_LE(long_token.error().message.size(), 210u);
}

TEST(ParseJsonTest, BigStringsNulsAndTinyNumbersSurvive) {
  const std::string big(50 << 20, 'x');
  auto tree = ParseJson("{\"s\":\"" + big + "\",\"z\":\"a\\u0000b\",\"t\":1e-400}");
  ASSERT_TRUE(tree) << tree.error().message;
  EXPECT_EQ((*tree)["s"].get_ref<const std::string&>().size(), big.size());
  EXPECT_EQ((*tree)["z"].get<std::string>(), std::string("a\0b", 3));
  // A number too small for a float64 becomes 0, while one too large, such as 1e400, is an error.
  EXPECT_EQ((*tree)["t"].get<double>(), 0.0);
}

TEST(ParseJsonTest, NulAfterTheValueIsTrailingData) {
  auto tree = ParseJson(std::string("{\"a\":1}\n \0garbage", 17));
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message,
            "parse error at line 2, column 2: syntax error while parsing value - NUL byte; "
            "expected end of input");
}

TEST(ParseJsonTest, NegativeZeroKeepsItsSign) {
  auto tree = ParseJson(R"([-0,0,-0.0,-0e0,-1])");
  ASSERT_TRUE(tree) << tree.error().message;
  const nlohmann::json& items = *tree;
  // Item 0 reaches the builder as a signed integer 0 and is stored as -0.0; items 2 and 3 are
  // floats already. The type is checked too, because an integer could not keep the sign.
  for (size_t i : {0, 2, 3}) {
    EXPECT_TRUE(items[i].is_number_float() && std::signbit(items[i].get<double>())) << i;
  }
  EXPECT_FALSE(std::signbit(items[1].get<double>()));
  EXPECT_EQ(items[4], -1);
}

TEST(MendJsonStringsTest, LoneSurrogatesAndBadUtf8BecomeReplacementCharacters) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string value;  // of the string after mending
  } cases[] = {
      {R"("\ud800")", kFffd},
      {R"("\udc00x")", kFffd + "x"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},  // a pair stays
      {R"("\ud800\u0041")", kFffd + "A"},
      {R"("\ud800\ud800\udc00")", kFffd + "\xF0\x90\x80\x80"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, then text
      {"\"a\xff"
       "b\"",
       "a" + kFffd + "b"},
      {"\"\xE2\x82\"", kFffd + kFffd},                          // cut short
      {"\"\xC0\xAF\"", kFffd + kFffd},                          // overlong
      {"\"\xED\xA0\x80\"", kFffd + kFffd + kFffd},              // a surrogate in UTF-8
      {"\"\xF4\x90\x80\x80\"", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\"\xC5\xBC\xE2\x82\xAC\"", "\xC5\xBC\xE2\x82\xAC"},     // well formed
  };
  for (const auto& c : cases) {
    // The string serves as key and as value, so both are checked to be mended alike.
    auto tree = ParseJson("{" + c.text + ":" + c.text + "}");
    ASSERT_TRUE(tree) << c.text << ": " << tree.error().message;
    ASSERT_EQ(tree->size(), 1u);
    EXPECT_EQ(tree->begin().key(), c.value) << c.text;
    EXPECT_EQ(tree->begin().value(), c.value) << c.text;
  }
  // With nothing to replace the result is empty, so no copy of the text is made. The escaped quote
  // must not end the string, and the quote after the escaped backslash must.
  EXPECT_FALSE(MendJsonStrings(R"({"a":"\ud83d\ude00 \u0041 \" \\","b":[1,-2]})"));
  // Outside strings nothing changes: the text stays malformed.
  EXPECT_FALSE(MendJsonStrings("[1,\xff]"));
  EXPECT_FALSE(ParseJson("[1,\xff]"));
}

TEST(MayHoldNegativeZeroTest, FindsTheIntegerOnly) {
  // Two ways of saying no are covered for strings. In "x-20260221-0B32" the character before the
  // dash rules a value out at once; in "a,-0" the comma makes it look like a value, and only the
  // exact test that skips strings refuses it.
  const std::pair<const char*, bool> cases[] = {
      {"[-0]", true},
      {"-0", true},
      {"{\"a\":-0 }", true},
      {"[-0.5,-0e1,-05]", false},
      {"[\"-0,\"]", false},
      {"\"2026-03-01\"", false},
      {"[\"a\\\"-0\",-0]", true},
      {"[\"x-20260221-0B32\"]", false},
      {"[\"\\\\\",-0]", true},      // the string ends after an escaped backslash
      {"[\"\\\\\\\"-0\"]", false},  // an escaped quote after one
      {"{\"k\":\"-0\",\"-0\":1}", false},
      {"[\"open -0", false},
      {"[1,-0", true},
      {"[1,-", false},
      {"{\"a\" :\n\t -0}", true},
      {"[\"a,-0\",\"[-0\"]", false},
      {"[\"x\",-0.0,\"b: -0\",-0]", true},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(MayHoldNegativeZero(text), want) << text;
    // Longer texts are looked at in blocks: the same answer wherever the
    // value falls in or across one.
    for (size_t before = 1; before <= 33; ++before) {
      // A block is read only while 18 bytes remain. With nothing after it, a "-0" at the end is
      // found by the byte loop; with 17 newlines after it, the blocks reach it.
      for (const size_t after : {0, 1, 17}) {
        const std::string padded = std::string(before, ' ') + text + std::string(after, '\n');
        EXPECT_EQ(MayHoldNegativeZero(padded), want) << before << " " << after << " " << text;
      }
    }
  }
}

TEST(ParseJsonTest, RepeatedKeyKeepsTheLastValue) {
  auto tree = ParseJson(R"({"a":1,"a":{"b":2}})");
  ASSERT_TRUE(tree);
  // The second value replaces the first whole; nothing is merged.
  EXPECT_EQ(*tree, nlohmann::json::parse(R"({"a":{"b":2}})"));
}

TEST(CopyJsonTest, CopiesAnyTreeWithoutADeepStack) {
  const auto mixed = nlohmann::json::parse(R"({"a":[1,{"b":[null,"s",2.5]},[]],"c":{},"d":true})");
  EXPECT_EQ(CopyJson(mixed), mixed);
  // A scalar is copied by the first step alone, with no pending work.
  EXPECT_EQ(CopyJson(nlohmann::json("x")), "x");

  // The deep trees are compared as written text, since == on nlohmann trees recurses once per
  // level.
  auto deep = ParseJson(Nested(kMaxJsonDepth, true));
  ASSERT_TRUE(deep);
  const nlohmann::json copy = CopyJson(*deep);
  std::string a;
  std::string b;
  JsonWriter wa(&a);
  JsonWriter wb(&b);
  ASSERT_TRUE(wa.Value(*deep));
  ASSERT_TRUE(wb.Value(copy));
  EXPECT_EQ(a, b);
  // Comparing with the source text also rules out that both trees lost the same levels.
  EXPECT_EQ(a, Nested(kMaxJsonDepth, true));
}

TEST(NumbersToDoubleTest, EveryIntegerBecomesFloat64) {
  auto tree = nlohmann::json::parse(R"({"a":[1,-2,{"b":18446744073709551615}],"c":"3"})");
  NumbersToDouble(&tree);
  EXPECT_TRUE(tree["a"][0].is_number_float());
  EXPECT_TRUE(tree["a"][1].is_number_float());
  // The largest uint64 has no exact float64 and rounds to 2^64; the literal on the right rounds
  // the same way, so the two are equal.
  EXPECT_EQ(tree["a"][2]["b"].get<double>(), 18446744073709551615.0);
  EXPECT_TRUE(tree["c"].is_string());
}

TEST(KeyEqualsIgnoringCaseTest, FoldsLikeAJsonDecoder) {
  struct Case {
    const char* key;
    const char* field;
    bool equal;
  } const cases[] = {
      {"code", "code", true},
      {"CODE", "code", true},
      {"Code", "code", true},
      {"ksefnumber", "ksefNumber", true},
      {"\xE2\x84\xAAsefNumber", "ksefNumber", true},  // Kelvin sign
      {"\xC5\xBF"
       "essionId",
       "sessionId", true},  // long s
      {"cod", "code", false},
      {"codes", "code", false},
      {"c0de", "code", false},
      {"", "code", false},
  };
  // The Kelvin sign takes three bytes of the key and the long s two, each against one letter of
  // the field. "cod" runs out before the field does, and "codes" has a byte left over at the end,
  // so both differ from "code".
  for (const auto& c : cases) {
    EXPECT_EQ(KeyEqualsIgnoringCase(c.key, c.field), c.equal) << c.key << " / " << c.field;
  }
}

}  // namespace
}  // namespace quorvel
