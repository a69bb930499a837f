/*
 * Each test writes into a string it owns and compares that string exactly, which the fixed
 * boundary "B" makes possible. Delimiters, header order and the closing line are therefore checked
 * byte for byte, and only the last test lets the writer choose its boundary.
 */
#include "client/multipart.h"

#include <gtest/gtest.h>

#include <regex>

namespace quorvel {
namespace {

TEST(MultipartWriter, WritesPartsWithSortedHeaders) {
  std::string body;
  MultipartWriter writer(&body, "B");
  writer.CreatePart({{"Content-Type", "application/json"},
                     {"Content-Disposition", "form-data; name=\"request\""}});
  writer.Write("{}");
  // Starting a part also ends the one before it: the line break ahead of this delimiter follows
  // "{}" directly, while the first delimiter has none.
  writer.CreatePart({{"Content-Disposition", "form-data; name=\"file\"; filename=\"a.zip\""}});
  writer.Write("PK");
  writer.Close();
  EXPECT_EQ(body,
            "--B\r\nContent-Disposition: form-data; name=\"request\"\r\n"
            "Content-Type: application/json\r\n\r\n{}"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.zip\"\r\n\r\nPK"
            "\r\n--B--\r\n");
  EXPECT_EQ(writer.FormDataContentType(), "multipart/form-data; boundary=B");
}

TEST(MultipartWriter, DiscardedPartLeavesNoTrace) {
  // Both positions are tried because the opening delimiter is "--B" and later ones are "\r\n--B".
  // Discarding must restore that choice as well as the bytes.
  for (bool first : {true, false}) {
    std::string body;
    MultipartWriter writer(&body, "B");
    if (!first) {
      writer.CreatePart({{"X", "1"}});
      writer.Write("a");
    }
    std::string before = body;
    writer.DiscardPart(writer.CreatePart({{"X", "2"}}));
    EXPECT_EQ(body, before);
    writer.CreatePart({{"X", "3"}});
    writer.Close();
    EXPECT_EQ(body, before + (first ? "--B" : "\r\n--B") + "\r\nX: 3\r\n\r\n\r\n--B--\r\n");
  }
}

TEST(MultipartWriter, RandomBoundariesDiffer) {
  std::string a, b;
  MultipartWriter first(&a), second(&b);
  EXPECT_TRUE(std::regex_match(first.Boundary(), std::regex("[0-9a-f]{60}")));
  EXPECT_NE(first.Boundary(), second.Boundary());
}

}  // namespace
}  // namespace quorvel
