/*
 * Checks that ToTree and CopyJson build equal trees without deep recursion, comparing small trees
 * by value and deep ones by the text JsonWriter writes.
 */
#include "client/json_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "client/json_writer.h"

namespace quorvel {
namespace {

// `depth` levels of objects under the key "a" around an innermost {}.
std::string Nested(size_t depth) {
  // Needs a depth of at least 1, since depth - 1 wraps at 0; a depth of 3 gives {"a":{"a":{}}}.
  std::string text;
  for (size_t i = 1; i < depth; ++i) {
    text += "{\"a\":";
  }
  text += "{}";
  text.append(depth - 1, '}');
  return text;
}

std::string Written(const nlohmann::json& tree) {
  std::string text;
  JsonWriter writer(&text);
  EXPECT_TRUE(writer.Value(tree));
  return text;
}

TEST(ToTreeTest, NumbersBecomeFloat64AndARepeatedKeyKeepsItsLastValue) {
  JsonDocument document;
  // The first "a" holds nested containers, so queued work for a replaced value must be dropped
  // before its slot is reused.
  ASSERT_TRUE(document.Parse(
      R"({"n":[1,-2,18446744073709551615,2.5],"a":{"x":[1,{"y":2}]},"a":{"b":[true,null,"s"]},)"
      R"("c":[{"d":1},{"d":2,"d":{"e":[]}}],"s":"t"})"));
  const nlohmann::json tree = ToTree(document.root());
  EXPECT_EQ(tree, nlohmann::json::parse(R"({"n":[1.0,-2.0,18446744073709551615.0,2.5],)"
                                        R"("a":{"b":[true,null,"s"]},)"
                                        R"("c":[{"d":1.0},{"d":{"e":[]}}],"s":"t"})"));
  // nlohmann compares integers and floats by value, so the equality above would accept integers;
  // the kind needs its own check.
  for (const nlohmann::json& number : tree["n"]) {
    EXPECT_TRUE(number.is_number_float()) << number;
  }
}

TEST(ToTreeTest, DeepValuesAreCopiedWithoutADeepStack) {
  const std::string deep = Nested(kMaxJsonDepth);
  JsonDocument document;
  ASSERT_TRUE(document.Parse(deep));
  const nlohmann::json tree = ToTree(document.root());
  // Texts are compared because nlohmann's == recurses once per level.
  EXPECT_EQ(Written(tree), deep);
  const nlohmann::json copy = CopyJson(tree);
  EXPECT_EQ(Written(copy), deep);
}

TEST(CopyJsonTest, CopiesAnyTree) {
  const auto mixed = nlohmann::json::parse(R"({"a":[1,{"b":[null,"s",2.5]},[]],"c":{},"d":true})");
  EXPECT_EQ(CopyJson(mixed), mixed);
  // A scalar root is returned without entering the copy loop.
  EXPECT_EQ(CopyJson(nlohmann::json("x")), "x");
}

}  // namespace
}  // namespace quorvel
