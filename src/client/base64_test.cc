#include "client/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(Base64Test, RoundTripsTheRfcVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    const Result<std::string> decoded = Base64Decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64Test, RoundTripsEveryByteAtEveryLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    bytes.push_back(static_cast<char>(i * 7 + 3));
    const Result<std::string> decoded = Base64Decode(Base64Encode(bytes));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(*decoded, bytes);
  }
}

TEST(Base64Test, SkipsLineBreaks) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"Zm9v\r\nYmFy\r\n", "foobar"}, {"\nZ\nm\r9\rv", "foo"}, {"Zg=\n=", "f"},
      {"Zg==\r\n\r\n", "f"},          {"Zm8=\n", "fo"},
  };
  for (const Case& c : cases) {
    const Result<std::string> decoded = Base64Decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64Test, RejectsWithTheOffendingOffset) {
  struct Case {
    std::string text;
    size_t offset;
  };
  const Case cases[] = {
      {"Zm9v!mFy", 4},                    // not in the alphabet
      {"Zm9vYmFy Zm9v", 8},               // blanks are not skipped
      {"Zm9-", 3},                        // the URL alphabet is not accepted
      {"Zm9vY", 4},                       // stops inside a group
      {"Zm9vYm", 4},                      // padding is required
      {"Z===", 1},                        // padding too early
      {"====", 0},          {"Zg=", 3},   // not enough padding
      {"Zg=a", 2},                        // "=" then something else
      {"Zg==Zg==", 4},                    // data after the padding
      {"Zm8=\nZ", 5},       {"Zh==", 2},  // bits left over after one byte (strict)
      {"Zm9=", 3},                        // bits left over after two bytes
      {"Zm9=\n", 4},        {"Zm9vYmFyZm9vYmFy\x80", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> decoded = Base64Decode(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message,
              "illegal base64 data at input byte " + std::to_string(c.offset));
  }
}

}  // namespace
}  // namespace quorvel
