/*
 * Drives fetchSplitting with fake fetches that decide truncation from the span's length or the
 * call count, so no service is needed. Recorder logs the fetched and announced spans in call
 * order, and the tests compare those logs or the final status.
 */
#include "cli/time/split_range.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quorvel::cli {
namespace {

Timestamp At(int64_t seconds) {
  Timestamp t;
  t.unix_seconds = seconds;
  return t;
}

// Ranges as fetched, and those announced, as pairs of seconds.
using Spans = std::vector<std::pair<int64_t, int64_t>>;

struct Recorder {
  explicit Recorder(int64_t over) : truncateOver(over) {}
  int64_t truncateOver;  // a range longer than this comes back truncated
  Spans fetched;
  Spans announced;

  Status run(int64_t from, int64_t to) {
    return fetchSplitting(
        At(from), At(to),
        [this](const Timestamp& a, const Timestamp& b) -> Result<bool> {
          fetched.emplace_back(a.unix_seconds, b.unix_seconds);
          // Strictly longer, so a span of exactly `truncateOver` seconds counts as complete.
          return b.unix_seconds - a.unix_seconds > truncateOver;
        },
        [this](const Timestamp& a, const Timestamp& b) {
          announced.emplace_back(a.unix_seconds, b.unix_seconds);
        },
        "too big");
  }
};

TEST(SplitRangeTest, HalvesTruncatedRangesInOrder) {
  Recorder recorder(1000);
  ASSERT_TRUE(recorder.run(0, 4000).has_value());
  // Depth first: 0-2000 is resolved into its two 1000 s halves before 2000-4000 is tried.
  const Spans expected = {{0, 4000},    {0, 2000},    {0, 1000},   {1000, 2000},
                          {2000, 4000}, {2000, 3000}, {3000, 4000}};
  EXPECT_EQ(recorder.fetched, expected);
  // Every part but the whole range is announced.
  EXPECT_EQ(recorder.announced, Spans(expected.begin() + 1, expected.end()));
}

TEST(SplitRangeTest, WholeRangeFetchedOnceWhenComplete) {
  Recorder recorder(10'000);
  ASSERT_TRUE(recorder.run(0, 4000).has_value());
  EXPECT_EQ(recorder.fetched.size(), 1u);
  EXPECT_TRUE(recorder.announced.empty());
}

TEST(SplitRangeTest, GivesUpBelowTheSmallestSpan) {
  // Spans here are never negative, so each one exceeds -1.
  Recorder recorder(-1);  // everything is truncated
  Status status = recorder.run(0, 4 * kSmallestSplitSpan);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "too big");
  // The spans run 240, 120, 60: the last is truncated too, and 60 is below the 120 needed to split
  // again.
  for (const auto& [from, to] : recorder.fetched) {
    EXPECT_GE(to - from, kSmallestSplitSpan);
  }
}

TEST(SplitRangeTest, FetchFailureEndsTheSplit) {
  int calls = 0;
  Status status = fetchSplitting(
      At(0), At(10'000),
      [&](const Timestamp&, const Timestamp&) -> Result<bool> {
        // The first answer forces a split and the second, for the left half, fails. The right half
        // is then never requested, which the count of 2 proves.
        return ++calls == 1 ? Result<bool>(true) : Result<bool>(Fail("page: broken"));
      },
      [](const Timestamp&, const Timestamp&) {}, "too big");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "page: broken");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quorvel::cli
