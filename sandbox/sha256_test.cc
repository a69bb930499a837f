/*
 * Compares Sha256 with known digests as hex text, for inputs from zero bytes to a million.
 */
#include "sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::sandbox {
namespace {

// Writes the high four bits first, so the byte 0xba becomes "ba".
std::string Hex(const std::array<uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(Sha256Test, MatchesPublishedVectorsAcrossBlockBoundaries) {
  const struct {
    std::string input;
    const char* digest;
  } kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A million bytes is exactly 15,625 blocks of 64, so there the padding fills a block of its own.
  // Failures print the size because that input is too long to show.
  for (const auto& c : kCases) {
    EXPECT_EQ(Hex(Sha256(c.input)), c.digest) << c.input.size() << " bytes";
  }
}

}  // namespace
}  // namespace quorvel::sandbox
