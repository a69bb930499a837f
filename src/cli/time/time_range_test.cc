/*
 * Checks parsing, clock changes, capping and range validation against fixed instants. Each test
 * sets TZ before it builds a time, because Local goes through parseDateTime and so depends on the
 * process's zone. Unix computes the expected seconds by calendar arithmetic alone, which keeps the
 * expected values independent of the zone lookups under test. `now` is passed in as a value, so
 * results do not depend on the real clock.
 */
#include "cli/time/time_range.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace quorvel::cli {
namespace {

// Reads the fields as UTC and does no range checks.
int64_t Unix(int64_t year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 +
         second;
}

// Pads the fields to the widths the parser demands. A parse failure is recorded without stopping
// the test, and a default Timestamp is returned so that the caller can go on.
Timestamp Local(int64_t year, int month, int day, int hour, int minute, int second) {
  Result<Timestamp> t = parseDateTime(fmt::format("{:04}-{:02}-{:02}", year, month, day),
                                      fmt::format("{:02}:{:02}:{:02}", hour, minute, second));
  EXPECT_TRUE(t.has_value());
  return t ? *t : Timestamp{};
}

TEST(ParseDateTimeTest, ReadsOnlyTheStrictForm) {
  // With UTC the offset is zero, so the expected seconds are simply the fields read as UTC.
  const test::ScopedEnv zone({{"TZ", "UTC"}});
  struct Case {
    std::string_view date;
    std::string_view time;
    // Empty when the text must be refused.
    std::optional<int64_t> unix;
  };
  const Case cases[] = {
      {"2026-03-01", "00:00:00", Unix(2026, 3, 1, 0, 0, 0)},
      {"2026-03-31", "23:59:59", Unix(2026, 3, 31, 23, 59, 59)},
      {"2024-02-29", "00:00:00", Unix(2024, 2, 29, 0, 0, 0)},  // leap day
      {"2000-02-29", "00:00:00", Unix(2000, 2, 29, 0, 0, 0)},
      {"2026-02-29", "00:00:00", std::nullopt},  // not a leap year
      {"1900-02-29", "00:00:00", std::nullopt},
      {"2026-02-30", "00:00:00", std::nullopt},
      {"2026-04-31", "00:00:00", std::nullopt},
      {"2026-3-1", "00:00:00", std::nullopt},  // leading zeros required
      {"2026-03-1", "00:00:00", std::nullopt},
      {"226-03-01", "00:00:00", std::nullopt},
      {"+026-03-01", "00:00:00", std::nullopt},
      {"2026-13-01", "00:00:00", std::nullopt},
      {"2026-00-01", "00:00:00", std::nullopt},
      {"2026-01-00", "00:00:00", std::nullopt},
      {"2026/03/01", "00:00:00", std::nullopt},
      {"2026-03-01 ", "00:00:00", std::nullopt},  // nothing before or after
      {" 2026-03-01", "00:00:00", std::nullopt},
      {"2026-03-01T", "00:00:00", std::nullopt},
      {"", "00:00:00", std::nullopt},
      {"2026-03-01", "24:00:00", std::nullopt},
      {"2026-03-01", "23:60:00", std::nullopt},
      {"2026-03-01", "23:59:60", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + std::string(c.time));
    const Result<Timestamp> t = parseDateTime(c.date, c.time);
    // ASSERT ends the test on a mismatch, so `*c.unix` below is read only when it holds a value.
    ASSERT_EQ(t.has_value(), c.unix.has_value());
    if (t) {
      EXPECT_EQ(t->unix_seconds, *c.unix);
      EXPECT_EQ(t->offset_seconds, 0);
      // Even under UTC the result is marked as a local time, not as a "Z" time.
      EXPECT_FALSE(t->zulu);
    }
  }
}

TEST(ParseDateTimeTest, ClockChangesPickTheOffsetOfTheFirstLookup) {
  struct Case {
    const char* zone;
    int64_t year;
    int month, day, hour, minute;
    int64_t unix;
    int32_t offset;
  };
  // Warsaw's autumn change is at 01:00 UTC. 02:30 read as UTC lies after it, so the guess is 3600,
  // giving 01:30 UTC, still after it: the second pass. New York changes at 06:00 UTC. 01:30 read
  // as UTC lies before that, so the guess is -4 h, giving 05:30 UTC, still before it: the first
  // pass.
  const Case cases[] = {
      // Warsaw, spring: 02:00-03:00 does not exist; the time before the change is kept.
      {"Europe/Warsaw", 2026, 3, 29, 0, 0, Unix(2026, 3, 28, 23, 0, 0), 3600},
      {"Europe/Warsaw", 2026, 3, 29, 2, 30, Unix(2026, 3, 29, 1, 30, 0), 7200},
      {"Europe/Warsaw", 2026, 3, 29, 23, 59, Unix(2026, 3, 29, 21, 59, 0), 7200},
      // Warsaw, autumn: 02:00-03:00 happens twice; the second one.
      {"Europe/Warsaw", 2026, 10, 25, 2, 30, Unix(2026, 10, 25, 1, 30, 0), 3600},
      // West of UTC the same rule lands the other way: the first one.
      {"America/New_York", 2026, 11, 1, 1, 30, Unix(2026, 11, 1, 5, 30, 0), -4 * 3600},
      {"America/New_York", 2026, 3, 8, 2, 30, Unix(2026, 3, 8, 6, 30, 0), -5 * 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        fmt::format("{} {}-{}-{} {}:{}", c.zone, c.year, c.month, c.day, c.hour, c.minute));
    // Set anew for each case and before Local is called, since both offset lookups use the zone.
    const test::ScopedEnv zone({{"TZ", c.zone}});
    const Timestamp t = Local(c.year, c.month, c.day, c.hour, c.minute, 0);
    EXPECT_EQ(t.unix_seconds, c.unix);
    // The stored offset belongs to the resulting instant. For Warsaw's skipped 02:30 the
    // subtraction uses 3600, but the instant, 01:30 UTC, is already in summer time, hence 7200.
    EXPECT_EQ(t.offset_seconds, c.offset);
  }
}

TEST(ToDateStringTest, DateInTheTimesOwnOffset) {
  const test::ScopedEnv zone({{"TZ", "Europe/Warsaw"}});
  EXPECT_EQ(toDateString(Local(2026, 3, 1, 0, 0, 0)), "2026-03-01");
  EXPECT_EQ(toDateString(Local(2026, 3, 31, 23, 59, 59)), "2026-03-31");
  // 23:30 UTC is already the next day at +01:00.
  Timestamp late;
  // The offset is set by hand, so the date must come from the timestamp's own field and not from a
  // zone lookup.
  late.unix_seconds = Unix(2026, 1, 31, 23, 30, 0);
  late.offset_seconds = 3600;
  EXPECT_EQ(toDateString(late), "2026-02-01");
  // A year below 1000 is padded to four digits.
  EXPECT_EQ(toDateString(Timestamp::FromCivil({987, 1, 2, 0, 0, 0, 0}, 0)), "0987-01-02");
}

TEST(CapFutureToNowTest, EndIsPulledBackToTenSecondsBeforeTheWholeSecond) {
  const test::ScopedEnv zone({{"TZ", "Europe/Warsaw"}});
  Timestamp noon = Local(2026, 3, 15, 12, 0, 0);
  // A fraction in `now` shows that the limit is counted from 12:00:00 and not from 12:00:00.7.
  noon.nanos = 700'000'000;
  const Timestamp capped = capFutureToNow(Local(2026, 3, 15, 23, 59, 59), noon);
  EXPECT_EQ(capped, Local(2026, 3, 15, 11, 59, 50));
  EXPECT_EQ(capped.offset_seconds, 3600);
  // A future day is capped as well; a past one is left alone.
  EXPECT_EQ(capFutureToNow(Local(2027, 1, 1, 23, 59, 59), noon), Local(2026, 3, 15, 11, 59, 50));
  // The end of the day before lies below the limit and must come back unchanged.
  EXPECT_EQ(capFutureToNow(Local(2026, 3, 14, 23, 59, 59), noon), Local(2026, 3, 14, 23, 59, 59));
  // A time equal to the limit is not after it, so it is kept.
  EXPECT_EQ(capFutureToNow(Local(2026, 3, 15, 11, 59, 50), noon), Local(2026, 3, 15, 11, 59, 50));
}

// Runs the whole check on each range: unset bounds, the cap, then the order of the bounds. The
// table covers ranges that become valid through the cap as well as one that the cap itself makes
// invalid.
TEST(CheckTimeRangeTest, Cases) {
  const test::ScopedEnv zone({{"TZ", "Europe/Warsaw"}});
  struct Case {
    std::string_view name;
    Timestamp from, to, now;
    std::string error;  // empty when valid
    Timestamp capped;   // the end stored back, when valid
  };
  const Timestamp noon = Local(2026, 3, 15, 12, 0, 0);
  // Ten seconds before 00:00:05 is 23:59:55 on the day before. The capped end then precedes a
  // start at midnight, so a range for today is refused.
  const Timestamp just_after_midnight = Local(2026, 3, 15, 0, 0, 5);
  const Case cases[] = {
      {"same past day", Local(2026, 3, 10, 0, 0, 0), Local(2026, 3, 10, 23, 59, 59), noon, "",
       Local(2026, 3, 10, 23, 59, 59)},
      {"today at noon", Local(2026, 3, 15, 0, 0, 0), Local(2026, 3, 15, 23, 59, 59), noon, "",
       Local(2026, 3, 15, 11, 59, 50)},
      {"future end", Local(2026, 3, 1, 0, 0, 0), Local(2026, 12, 31, 23, 59, 59), noon, "",
       Local(2026, 3, 15, 11, 59, 50)},
      {"today just after midnight",
       Local(2026, 3, 15, 0, 0, 0),
       Local(2026, 3, 15, 23, 59, 59),
       just_after_midnight,
       "invalid time range",
       {}},
      {"start after end",
       Local(2026, 3, 12, 0, 0, 0),
       Local(2026, 3, 11, 23, 59, 59),
       noon,
       "invalid time range",
       {}},
      {"start in the future",
       Local(2026, 3, 16, 0, 0, 0),
       Local(2026, 3, 20, 23, 59, 59),
       noon,
       "invalid time range",
       {}},
      {"no start",
       Timestamp{},
       Local(2026, 3, 11, 23, 59, 59),
       noon,
       "time range not specified",
       {}},
      {"no end", Local(2026, 3, 11, 0, 0, 0), Timestamp{}, noon, "time range not specified", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    // Both bounds are copied into fresh options because the check overwrites the end.
    options.rangeFrom = c.from;
    options.rangeTo = c.to;
    const Status status = checkTimeRange(options, c.now);
    if (c.error.empty()) {
      ASSERT_TRUE(status.has_value()) << status.error().message;
      EXPECT_EQ(options.rangeTo, c.capped);
      // The start must never be moved; only the end is capped.
      EXPECT_EQ(options.rangeFrom, c.from);
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message, c.error);
    }
  }
}

TEST(ValidRangeTest, BoundsAtTheCurrentTimeAreNotAfterIt) {
  const test::ScopedEnv zone({{"TZ", "UTC"}});
  const Timestamp now = Local(2026, 3, 15, 12, 0, 0);
  // A range of zero length that ends at the present is valid, since the comparisons are strict.
  EXPECT_TRUE(validRange(now, now, now));
  Timestamp later = now;
  // One nanosecond is enough to be after `now`, so the comparison must not stop at whole seconds.
  later.nanos = 1;
  EXPECT_FALSE(validRange(now, later, now));
  // Here start and end are equal, so the refusal comes from the check against `now` and not from
  // their order.
  EXPECT_FALSE(validRange(later, later, now));
}

}  // namespace
}  // namespace quorvel::cli
