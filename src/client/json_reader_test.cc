#include "client/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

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

std::string ParseError(std::string_view text) {
  JsonDocument document;
  Status parsed = document.Parse(text);
  return parsed ? "" : parsed.error().message;
}

// The elements of the array `text`, parsed into `*document`.
std::vector<JsonValue> Items(JsonDocument* document, std::string_view text) {
  std::vector<JsonValue> items;
  Status parsed = document->Parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().message;
  if (parsed && document->root().kind() == JsonValue::Kind::kArray) {
    document->root().Items(&items);
  }
  return items;
}

TEST(JsonDocumentTest, NestingIsCappedWhileParsing) {
  EXPECT_EQ(ParseError(Nested(kMaxJsonDepth)), "");
  EXPECT_EQ(ParseError(Nested(kMaxJsonDepth, true)), "");
  for (const auto& text : {Nested(kMaxJsonDepth + 1), Nested(kMaxJsonDepth + 1, true),
                           Nested(100000), Nested(100000, true)}) {
    EXPECT_EQ(ParseError(text), "JSON nesting deeper than 10000 levels");
  }
  // The shared parser keeps its depth after a text that needed it grown.
  EXPECT_EQ(ParseError(std::string(1 << 20, ' ') + "[1]"), "");
  EXPECT_EQ(ParseError(Nested(kMaxJsonDepth)), "");
}

TEST(JsonDocumentTest, MalformedTextFailsAsAParseError) {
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
                             "[\"a\tb\"]",
                             "[\"\\x\"]",
                             "[\"open",
                             "[-00]",
                             "[1.]",
                             "[\xff]",
                             "[1]\xff",
                             std::string(1000000, '['),
                             std::string("{\"a\":1}\0garbage", 15),
                             std::string("{\"a\":1}\0", 8),
                             std::string("{\"a\":1}\n \0garbage", 17),
                             std::string("[1,\n\0]", 6),
                             std::string("\"a\0\"", 4)};
  for (const std::string& text : bad) {
    EXPECT_TRUE(ParseError(text).starts_with("parse error: ")) << text << ": " << ParseError(text);
  }
  // A number beyond the float64 range is named, and cut short when long.
  EXPECT_EQ(ParseError("{\"n\":1e400}"), "number overflow parsing '1e400'");
  EXPECT_EQ(ParseError("[-1e400]"), "number overflow parsing '-1e400'");
  EXPECT_EQ(ParseError("[1" + std::string(400, '0') + "]"),
            "number overflow parsing '1" + std::string(39, '0') + "...'");
  EXPECT_EQ(ParseError("[1e400e]"), "parse error: invalid number");
}

TEST(JsonDocumentTest, BigStringsNulsAndTinyNumbersSurvive) {
  const std::string big(50 << 20, 'x');
  JsonDocument document;
  ASSERT_TRUE(document.Parse("[\"" + big + "\",\"a\\u0000b\",1e-400]"));
  std::vector<JsonValue> items;
  document.root().Items(&items);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].string().size(), big.size());
  EXPECT_EQ(items[1].string(), std::string_view("a\0b", 3));
  EXPECT_EQ(items[2].number(), 0.0);
}

// Inside strings (keys too), a lone surrogate escape and each byte that does
// not belong to well-formed UTF-8 read as U+FFFD; a pair and well-formed text
// stay as they are.
TEST(JsonDocumentTest, LoneSurrogatesAndBadUtf8InStringsReadAsReplacementCharacters) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string value;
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
    // Repaired or not, a number beyond the float64 range still fails.
    EXPECT_EQ(ParseError("{" + c.text + ":[" + c.text + ",-0,1e400]}"),
              "number overflow parsing '1e400'")
        << c.text;
    JsonDocument document;
    ASSERT_TRUE(document.Parse("{" + c.text + ":" + c.text + "}")) << c.text;
    std::vector<JsonValue::Member> members;
    document.root().Members(&members);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].first, c.value) << c.text;
    EXPECT_EQ(members[0].second.string(), c.value) << c.text;
  }
  // A repaired text grows by two bytes for each bad one; the parser still has
  // its room past the end, whatever the length.
  for (size_t bad = 1; bad <= 600; ++bad) {
    const json_repair::Repair repair =
        json_repair::RepairText("{\"k\":\"" + std::string(bad, '\xff') + "\"}", false);
    ASSERT_TRUE(repair.changed);
    ASSERT_GE(repair.text.capacity() - repair.text.size(), JsonDocument::kPadding) << bad;
    JsonDocument document;
    ASSERT_TRUE(document.Parse("{\"k\":\"" + std::string(bad, '\xff') + "\"}")) << bad;
    std::vector<JsonValue::Member> members;
    document.root().Members(&members);
    ASSERT_EQ(members.size(), 1u);
    ASSERT_EQ(members[0].second.string().size(), 3 * bad);
  }
  // Outside strings nothing is repaired: the text stays malformed.
  EXPECT_TRUE(ParseError("[1,\xff]").starts_with("parse error"));
  EXPECT_TRUE(ParseError("[\"\\ud800\",\xff]").starts_with("parse error"));
}

TEST(JsonDocumentTest, IntegersBeyond64BitsReadAsFloat64AndAByteOrderMarkIsSkipped) {
  JsonDocument document;
  const std::vector<JsonValue> items =
      Items(&document,
            "\xEF\xBB\xBF[18446744073709551615,18446744073709551616,-9223372036854775808,"
            "-9223372036854775809,123456789012345678901234567890,\"18446744073709551616\"]");
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].kind(), JsonValue::Kind::kUint64);
  EXPECT_EQ(items[1].kind(), JsonValue::Kind::kDouble);
  EXPECT_EQ(items[1].number(), 18446744073709551616.0);
  EXPECT_EQ(items[2].kind(), JsonValue::Kind::kInt64);
  EXPECT_EQ(items[3].kind(), JsonValue::Kind::kDouble);
  EXPECT_EQ(items[3].number(), -9223372036854775808.0);
  EXPECT_EQ(items[4].number(), 1.2345678901234568e29);
  EXPECT_EQ(items[5].string(), "18446744073709551616");  // a string is no number
}

// The parser reads the integer -0 as 0; asked, the document parses the text
// again with each one as the float64 -0, and only when the text holds one
// outside strings.
TEST(JsonDocumentTest, SignedZerosAreReparsedOnlyWhenTheTextHoldsTheInteger) {
  const std::pair<const char*, bool> cases[] = {
      {"[-0]", true},
      {"-0", true},
      {"{\"a\":-0 }", true},
      {"[-0.5,-0e1]", false},
      {"[\"-0,\"]", false},
      {"\"2026-03-01\"", false},
      {"[\"a\\\"-0\",-0]", true},
      {"[\"x-20260221-0B32\"]", false},
      {"[\"\\\\\",-0]", true},      // the string ends after an escaped backslash
      {"[\"\\\\\\\"-0\"]", false},  // an escaped quote after one
      {"{\"k\":\"-0\",\"-0\":1}", false},
      {"{\"a\" :\n\t -0}", true},
      {"[\"a,-0\",\"[-0\"]", false},
      {"[\"x\",-0.0,\"b: -0\",-0]", true},
  };
  for (const auto& [text, holds] : cases) {
    // Longer texts are looked at in blocks: the same answer wherever the
    // value falls in or across one.
    for (size_t before = 0; before <= 33; ++before) {
      for (const size_t after : {0, 1, 17}) {
        const std::string padded = std::string(before, ' ') + text + std::string(after, '\n');
        JsonDocument document;
        ASSERT_TRUE(document.Parse(padded)) << padded;
        EXPECT_EQ(document.ReparseSignedZeros(padded), holds) << before << " " << after << text;
      }
    }
  }
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"([-0,0,-0.0,-0e0,-1,"-0",{"\ud800":-0}])"));
  ASSERT_TRUE(document.ReparseSignedZeros(R"([-0,0,-0.0,-0e0,-1,"-0",{"\ud800":-0}])"));
  std::vector<JsonValue> items;
  document.root().Items(&items);
  ASSERT_EQ(items.size(), 7u);
  for (size_t i : {0, 2, 3}) {
    EXPECT_EQ(items[i].kind(), JsonValue::Kind::kDouble) << i;
    EXPECT_TRUE(std::signbit(items[i].number())) << i;
  }
  EXPECT_EQ(items[1].kind(), JsonValue::Kind::kInt64);
  EXPECT_EQ(items[4].int64(), -1);
  EXPECT_EQ(items[5].string(), "-0");
  std::vector<JsonValue::Member> members;
  items[6].Members(&members);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].first, "\xEF\xBF\xBD");  // the strings' repair too
  EXPECT_TRUE(std::signbit(members[0].second.number()));
}

TEST(JsonDocumentTest, NumbersInMessages) {
  JsonDocument document;
  const std::vector<JsonValue> numbers =
      Items(&document, "[5.0,1e2,1.5,-0.0,1e21,2147483648,-2147483649,18446744073709551615,0.1]");
  std::vector<std::string> texts;
  texts.reserve(numbers.size());
  for (const JsonValue& number : numbers) {
    texts.push_back(JsonNumberText(number));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"5.0", "100.0", "1.5", "-0.0", "1e+21", "2147483648",
                                             "-2147483649", "18446744073709551615", "0.1"}));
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
