#include "client/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "client/json_writer.h"

namespace quorvel {
namespace {

// `depth` levels: arrays, or objects under the key "a" around an innermost {}.
std::string Nested(size_t depth, bool objects = false) {
  std::string text;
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
  for (const auto& text : {Nested(kMaxJsonDepth + 1), Nested(kMaxJsonDepth + 1, true),
                           Nested(100000), Nested(100000, true), std::string(1000000, '[')}) {
    auto tree = ParseJson(text);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().message, "JSON nesting deeper than 10000 levels");
  }
}

TEST(ParseJsonTest, MalformedTextFailsWithTheParsersMessage) {
  const char* const bad[] = {"",        "  ",  "{",     "{\"a\":1,}", "[1 2]",    "{\"a\":1} x",
                             "nul",     "'a'", "{a:1}", "[\"\x01\"]", "\"\xff\"", "1e400",
                             "[-1e400]"};
  for (const char* text : bad) {
    auto tree = ParseJson(text);
    ASSERT_FALSE(tree) << text;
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
  EXPECT_LE(long_token.error().message.size(), 210u);
}

TEST(ParseJsonTest, BigStringsNulsAndTinyNumbersSurvive) {
  const std::string big(50 << 20, 'x');
  auto tree = ParseJson("{\"s\":\"" + big + "\",\"z\":\"a\\u0000b\",\"t\":1e-400}");
  ASSERT_TRUE(tree) << tree.error().message;
  EXPECT_EQ((*tree)["s"].get_ref<const std::string&>().size(), big.size());
  EXPECT_EQ((*tree)["z"].get<std::string>(), std::string("a\0b", 3));
  EXPECT_EQ((*tree)["t"].get<double>(), 0.0);
}

TEST(ParseJsonTest, RepeatedKeyKeepsTheLastValue) {
  auto tree = ParseJson(R"({"a":1,"a":{"b":2}})");
  ASSERT_TRUE(tree);
  EXPECT_EQ(*tree, nlohmann::json::parse(R"({"a":{"b":2}})"));
}

TEST(CopyJsonTest, CopiesAnyTreeWithoutADeepStack) {
  const auto mixed = nlohmann::json::parse(R"({"a":[1,{"b":[null,"s",2.5]},[]],"c":{},"d":true})");
  EXPECT_EQ(CopyJson(mixed), mixed);
  EXPECT_EQ(CopyJson(nlohmann::json("x")), "x");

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
  EXPECT_EQ(a, Nested(kMaxJsonDepth, true));
}

TEST(NumbersToDoubleTest, EveryIntegerBecomesFloat64) {
  auto tree = nlohmann::json::parse(R"({"a":[1,-2,{"b":18446744073709551615}],"c":"3"})");
  NumbersToDouble(&tree);
  EXPECT_TRUE(tree["a"][0].is_number_float());
  EXPECT_TRUE(tree["a"][1].is_number_float());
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
  for (const auto& c : cases) {
    EXPECT_EQ(KeyEqualsIgnoringCase(c.key, c.field), c.equal) << c.key << " / " << c.field;
  }
}

}  // namespace
}  // namespace quorvel
