/*
 * Checks the exact text produced by AppendJsonString and JsonWriter, both compact and indented.
 * Escaping is tested with a table and then with each byte value at each position of a plain text,
 * which exercises the word-wise skipping. The writer tests cover member order, layout, refused
 * values and whole trees, including one nested too deep for comfortable recursion.
 */
#include "client/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  AppendJsonString(&out, text);
  return out;
}

TEST(AppendJsonStringTest, EscapesForTheWire) {
  struct Case {
    // A std::string with a given length can hold a zero byte, which a bare C string would end at.
    std::string text;
    const char* json;
  } const cases[] = {
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"<tag> & more", R"("\u003ctag\u003e \u0026 more")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"zażółć €𝄞", "\"zażółć €𝄞\""},
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},                              // cut sequence
      {"\xe2\x82z", R"("\ufffd\ufffdz")"},                    // one mark per bad byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                   // a real U+FFFD stays
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    // The whole output is compared, so the surrounding quotes and the unescaped stretches are
    // checked too.
    EXPECT_EQ(Quoted(c.text), c.json) << c.text;
  }
}

// Plain runs are skipped a word at a time: every byte value, at every place
// of a longer plain text, still gets the escape it gets alone.
TEST(AppendJsonStringTest, EveryByteEscapedAtEveryPlaceOfALongRun) {
  // These 26 characters plus the inserted one make 27: three full words and a tail of 3, so the
  // odd byte lands in both the word loop and the byte loop.
  const std::string plain = "ABCDEFGHabcdefgh0123456+/=";
  for (int value = 0; value < 256; ++value) {
    const std::string alone = Quoted(std::string(1, static_cast<char>(value)));
    const std::string escape = alone.substr(1, alone.size() - 2);
    // `<=` includes the place after the last character.
    for (size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain;
      text.insert(at, 1, static_cast<char>(value));
      const std::string expected = "\"" + plain.substr(0, at) + escape + plain.substr(at) + "\"";
      ASSERT_EQ(Quoted(text), expected) << "byte " << value << " at " << at;
    }
  }
}

TEST(JsonWriterTest, CompactKeepsTheCallersOrder) {
  std::string out;
  JsonWriter w(&out);
  w.BeginObject();
  w.Key("z");
  w.Int(-5);
  w.Key("a");
  w.BeginArray();
  w.Bool(true);
  w.Null();
  w.String("x");
  // Double and Time return a Status, so their success is asserted, unlike the calls that return
  // nothing.
  ASSERT_TRUE(w.Double(0.5));
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.EndArray();
  w.Key("t");
  // A default Timestamp is the start of year 1, not of 1970.
  ASSERT_TRUE(w.Time(Timestamp{}));
  w.EndObject();
  EXPECT_EQ(out, R"({"z":-5,"a":[true,null,"x",0.5,{},[]],"t":"0001-01-01T00:00:00Z"})");
}

TEST(JsonWriterTest, IndentedLikeMarshalIndent) {
  std::string out;
  JsonWriter w(&out, 2);
  w.BeginObject();
  w.Key("invoices");
  w.BeginArray();
  w.BeginObject();
  w.Key("b");
  w.Int(1);
  w.Key("a");
  w.BeginArray();
  w.EndArray();
  w.Key("o");
  w.BeginObject();
  w.EndObject();
  w.EndObject();
  w.String("s");
  w.EndArray();
  w.EndObject();
  EXPECT_EQ(out,
            "{\n"
            "  \"invoices\": [\n"
            "    {\n"
            "      \"b\": 1,\n"
            "      \"a\": [],\n"
            "      \"o\": {}\n"
            "    },\n"
            "    \"s\"\n"
            "  ]\n"
            "}");

  // An empty container gets no line break before its closing bracket, even when indenting.
  std::string empty;
  JsonWriter e(&empty, 2);
  e.BeginObject();
  e.Key("invoices");
  e.BeginArray();
  e.EndArray();
  e.EndObject();
  EXPECT_EQ(empty, "{\n  \"invoices\": []\n}");
}

TEST(JsonWriterTest, NonFiniteFloatsAndOutOfRangeTimesFail) {
  std::string out;
  JsonWriter w(&out);
  EXPECT_FALSE(w.Double(std::nan("")));
  EXPECT_FALSE(w.Double(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(w.Double(-std::numeric_limits<double>::infinity()));
  CivilTime civil;
  civil.year = 10000;
  EXPECT_FALSE(w.Time(Timestamp::FromCivil(civil, 0, true)));
  civil.year = -1;
  EXPECT_FALSE(w.Time(Timestamp::FromCivil(civil, 0, true)));
  // Five refusals in a row have left no trace, not even an opening quote from Time.
  EXPECT_EQ(out, "");
}

TEST(JsonWriterTest, WritesAnyTreeWithSortedKeys) {
  // Covers each number path: -2 goes through Int, 1.5 through Double, and 18446744073709551615,
  // the largest uint64_t, fits only Uint. "B" sorts before "a" because 0x42 is less than 0x61.
  const auto tree = nlohmann::json::parse(
      R"({"b":[1,-2,1.5,18446744073709551615,null,"<"],"a":{"y":true,"x":{}},"B":[]})");
  std::string out;
  JsonWriter w(&out);
  ASSERT_TRUE(w.Value(tree));
  EXPECT_EQ(out,
            R"({"B":[],"a":{"x":{},"y":true},"b":[1,-2,1.5,18446744073709551615,null,"\u003c"]})");

  std::string indented;
  JsonWriter iw(&indented, 2);
  ASSERT_TRUE(iw.Value(nlohmann::json::parse(R"({"k":[1,{}]})")));
  EXPECT_EQ(indented, "{\n  \"k\": [\n    1,\n    {}\n  ]\n}");

  std::string bad;
  JsonWriter bw(&bad);
  // The tree's own float type lets a NaN in, and Value passes on the failure from Double.
  EXPECT_FALSE(bw.Value(nlohmann::json(std::nan(""))));
}

TEST(JsonWriterTest, DeepTreeNeedsNoDeepStack) {
  nlohmann::json tree = nlohmann::json::array();
  nlohmann::json* leaf = &tree;
  for (int i = 0; i < 100000; ++i) {
    leaf->push_back(nlohmann::json::array());
    // Moves into the array just added, so each pass goes one level deeper. Every array holds one
    // element at most, so nothing pushed later moves the one `leaf` points to.
    leaf = &(*leaf)[0];
  }
  std::string out;
  JsonWriter w(&out);
  ASSERT_TRUE(w.Value(tree));
  // The outermost array plus 100000 nested ones, two brackets each and no commas: 200002
  // characters.
  EXPECT_EQ(out.size(), 2u * 100001);
}

}  // namespace
}  // namespace quorvel
