/*
 * Compares DocumentDigest with fixed base64 digests for inputs from zero to a million bytes.
 */
#include "invoice_intake.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::sandbox {
namespace {

TEST(DocumentDigestTest, IsBase64OfSha256AcrossBlockBoundaries) {
  const struct {
    // A std::string with its own length, not a C string, so the case with a NUL byte in the middle
    // is hashed as three bytes instead of ending after the first.
    std::string input;
    const char* digest;
  } kCases[] = {
      {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      // 56 bytes: the length no longer fits in the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
      {std::string(1'000'000, 'a'), "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA="},
      {std::string("a\0b", 3), "WbJxrhu8sdMdQZKYF/Sxb7Q5608xUgta0dXOmJIKcTg="},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DocumentDigest(c.input), c.digest) << c.input.size() << " bytes";
  }
}

}  // namespace
}  // namespace quorvel::sandbox
