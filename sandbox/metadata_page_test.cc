#include "metadata_page.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel::sandbox {
namespace {

TEST(SlicePageTest, PagesTruncationAndOutOfRangeOffsets) {
  constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
  const struct {
    size_t total;
    int64_t offset;
    int64_t size;
    size_t truncate_after;
    PageSlice want;
  } kCases[] = {
      {0, 0, 200, 10000, {0, 0, false, false}},
      {417, 0, 200, 10000, {0, 200, true, false}},
      {417, 1, 200, 10000, {200, 400, true, false}},
      {417, 2, 200, 10000, {400, 417, false, false}},
      {400, 1, 200, 10000, {200, 400, false, false}},  // exactly full: no empty last page
      {417, 3, 200, 10000, {417, 417, false, false}},
      // More than the limit: every page up to the cut says more follow, so a
      // client can tell it never saw the rest; past the cut nothing comes.
      {30, 0, 200, 5, {0, 5, true, true}},
      {30, 0, 2, 5, {0, 2, true, true}},
      {30, 2, 2, 5, {4, 5, true, true}},
      {30, 3, 2, 5, {5, 5, false, true}},
      {5, 0, 200, 5, {0, 5, false, false}},
      {30, kHuge, kHuge, 10000, {30, 30, false, false}},  // no overflow
      {30, -1, 10, 10000, {0, 0, false, false}},
      {30, 0, 0, 10000, {0, 0, false, false}},
  };
  for (const auto& c : kCases) {
    const PageSlice got = SlicePage(c.total, c.offset, c.size, c.truncate_after);
    EXPECT_EQ(got.begin, c.want.begin) << c.total << " " << c.offset << " " << c.size;
    EXPECT_EQ(got.end, c.want.end) << c.total << " " << c.offset << " " << c.size;
    EXPECT_EQ(got.has_more, c.want.has_more) << c.total << " " << c.offset << " " << c.size;
    EXPECT_EQ(got.is_truncated, c.want.is_truncated) << c.total << " " << c.offset;
  }
}

}  // namespace
}  // namespace quorvel::sandbox
