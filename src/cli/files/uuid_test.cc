/*
 * Checks the text form of new UUIDs, the fixed version and variant bits, and how newUUID deals
 * with a random source that fails or gives too little. The sources are lambdas without captures,
 * since RandomSource is a plain function pointer.
 */
#include "cli/files/uuid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace quorvel::cli {
namespace {

TEST(NewUUIDTest, IsVersion4LowerCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    Result<std::string> id = newUUID();
    ASSERT_TRUE(id.has_value()) << id.error().message;
    EXPECT_THAT(*id, ::testing::MatchesRegex(
                         "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(NewUUIDTest, SetsVersionAndVariantBits) {
  std::array<uint8_t, 16> ones;
  ones.fill(0xff);
  // All ones and all zeros show both that the fixed bits are set and that the others are kept:
  // 0xff turns into 0x4f in byte 6 and 0xbf in byte 8, 0x00 into 0x40 and 0x80.
  EXPECT_EQ(formatUUIDv4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(formatUUIDv4({}), "00000000-0000-4000-8000-000000000000");
}

TEST(NewUUIDTest, ReportsTheSourceError) {
  Result<std::string> id = newUUID([](void*, size_t, unsigned) -> ssize_t {
    errno = ENOSYS;
    return -1;
  });
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message, "getrandom: function not implemented");
}

TEST(NewUUIDTest, CompletesShortReads) {
  // At most three bytes a call, never more than asked for.
  Result<std::string> id = newUUID([](void* buffer, size_t length, unsigned) -> ssize_t {
    // Filling 16 bytes this way takes six calls: five of 3 bytes and one of 1.
    const size_t n = std::min<size_t>(length, 3);
    std::memset(buffer, 0x11, n);
    return static_cast<ssize_t>(n);
  });
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "11111111-1111-4111-9111-111111111111");
}

}  // namespace
}  // namespace quorvel::cli
