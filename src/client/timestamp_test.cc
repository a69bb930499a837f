/*
 * Tests the time conversions mostly with tables that pair an input with its exact text or error.
 * Parsing is checked together with writing back, then against near misses of the accepted form,
 * and the years at the edge of the range go through both the checked and the unchecked writer. The
 * export and string forms are built from calendar fields with `At`, not parsed, so a parser error
 * cannot hide in them. Zone names depend on the process's TZ, so those tests set it with
 * `WithZone`.
 */
#include "client/timestamp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <utility>

#include "support/scoped_env.h"

namespace quorvel {
namespace {

// The fields are the wall clock at `offset`, not UTC. `zulu` has an effect only with a zero
// offset, because `FromCivil` drops it otherwise.
Timestamp At(int64_t year, int month, int day, int hour, int minute, int second, int32_t nanos,
             int32_t offset, bool zulu = false) {
  return Timestamp::FromCivil(CivilTime{year, month, day, hour, minute, second, nanos}, offset,
                              zulu);
}

TEST(Rfc3339Test, ParsesAndWritesBack) {
  struct Case {
    const char* text;
    // Differs from `text` where the fraction has trailing zeros or a zero offset was spelled out.
    const char* written;
    int32_t offset;
    // Tells how the input was spelled, not how it is written: "+00:00" gives false, yet comes back
    // as "Z".
    bool zulu;
  } const cases[] = {
      {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z", 0, true},
      {"2026-03-01T10:00:00.500+02:00", "2026-03-01T10:00:00.5+02:00", 7200, false},
      {"2026-03-01T00:00:00+01:00", "2026-03-01T00:00:00+01:00", 3600, false},
      {"2026-03-31T23:59:59-09:30", "2026-03-31T23:59:59-09:30", -34200, false},
      {"2026-03-01T10:00:00+00:00", "2026-03-01T10:00:00Z", 0, false},  // zero offset is Z
      {"2024-02-29T12:00:00.123456789Z", "2024-02-29T12:00:00.123456789Z", 0, true},
      {"2024-02-29T12:00:00.000000000Z", "2024-02-29T12:00:00Z", 0, true},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", 0, true},
      {"9999-12-31T23:59:59.9-23:59", "9999-12-31T23:59:59.9-23:59", -86340, false},
  };
  for (const auto& c : cases) {
    auto t = ParseRfc3339(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().message;
    EXPECT_EQ(t->offset_seconds, c.offset) << c.text;
    EXPECT_EQ(t->zulu, c.zulu) << c.text;
    std::string out;
    ASSERT_TRUE(AppendRfc3339(&out, *t));
    EXPECT_EQ(out, c.written);
  }
  auto t = ParseRfc3339("2026-03-01T10:00:00.5+02:00");
  ASSERT_TRUE(t);
  // 20513 days and 28800 seconds after the epoch; the offset has been taken off the 10:00 in the
  // text.
  EXPECT_EQ(t->unix_seconds, 1772352000);  // 08:00 UTC
  EXPECT_EQ(t->nanos, 500000000);
}

TEST(Rfc3339Test, RejectsEverythingElse) {
  // Near misses, each breaking the form in some place: separators, letter case, digit counts,
  // ranges, the zone or what follows it. 2026 is not a leap year, so 29 February fails, and the
  // space after "Z" fails because nothing may follow the zone.
  const char* const bad[] = {
      "",
      "2026-03-01",
      "2026-03-01 10:00:00Z",
      "2026-03-01t10:00:00Z",
      "2026-03-01T10:00:00",
      "2026-03-01T10:00:00z",
      "2026-03-01T10:00:00.Z",
      "2026-03-01T10:00:00.1234567891Z",
      "2026-03-01T10:00:00,5Z",
      "2026-3-01T10:00:00Z",
      "2026-13-01T10:00:00Z",
      "2026-02-29T10:00:00Z",
      "2026-03-00T10:00:00Z",
      "2026-03-01T24:00:00Z",
      "2026-03-01T10:60:00Z",
      "2026-03-01T10:00:60Z",
      "2026-03-01T10:00:00+2:00",
      "2026-03-01T10:00:00+02",
      "2026-03-01T10:00:00+0200",
      "2026-03-01T10:00:00+24:00",
      "2026-03-01T10:00:00+01:60",
      "2026-03-01T10:00:00Z ",
      "+2026-03-01T10:00:00Z",
      "2026-03-01T1a:00:00Z",
  };
  for (const char* text : bad) {
    auto t = ParseRfc3339(text);
    EXPECT_FALSE(t) << text;
    if (!t) {
      // `rfind` with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(t.error().message.rfind("parsing time \"", 0), 0u) << t.error().message;
    }
  }
  // Pins the reason as well. "+026-03-01" keeps every separator in place, so it gets past the
  // shape test and must be caught as a sign among the digits.
  const std::pair<const char*, const char*> reasons[] = {
      {"2026-03-01 10:00:00Z", "not in RFC 3339 form"},
      {"2026-03-01T1a:00:00Z", "not in RFC 3339 form"},
      {"+026-03-01T10:00:00Z", "not in RFC 3339 form"},
      {"2026-13-01T10:00:00Z", "month out of range"},
      {"2026-02-29T10:00:00Z", "day out of range"},
      {"2026-03-01T24:00:00Z", "hour out of range"},
      {"2026-03-01T10:60:00Z", "minute out of range"},
      {"2026-03-01T10:00:60Z", "second out of range"},
      {"2026-03-01T10:00:00.1234567891Z", "fraction of a second must have 1 to 9 digits"},
      {"2026-03-01T10:00:00+0a:00", "zone must be Z or +hh:mm"},
      {"2026-03-01T10:00:00+24:00", "zone hour out of range"},
      {"2026-03-01T10:00:00-01:60", "zone minute out of range"},
  };
  for (const auto& [text, reason] : reasons) {
    auto t = ParseRfc3339(text);
    // Leaves the test on an unexpected success, before `error()` is read from a result that holds
    // a value.
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error().message, "parsing time \"" + std::string(text) + "\": " + reason);
  }
  // A hostile value is quoted with escapes and cut short.
  auto hostile = ParseRfc3339(std::string(1000, 'x') + "\n");
  ASSERT_FALSE(hostile);
  // 1001 characters go in, and the bound covers the whole message, with its lead and reason.
  EXPECT_LT(hostile.error().message.size(), 120u);
}

TEST(Rfc3339Test, YearsTheWireCannotCarry) {
  // Shared by the calls below without being cleared, so the later comparison also shows that the
  // two refused calls appended nothing.
  std::string out;
  EXPECT_FALSE(AppendRfc3339(&out, At(10000, 1, 1, 0, 0, 0, 0, 0, true)));
  EXPECT_FALSE(AppendRfc3339(&out, At(-1, 12, 31, 0, 0, 0, 0, 0, true)));
  // Midnight of year 0 in a zone east of UTC is still year 0 on its own clock.
  EXPECT_TRUE(AppendRfc3339(&out, At(0, 1, 1, 0, 0, 0, 0, 3600)));
  // In UTC this instant falls at 23:00 on the last day of year -1, so a check on the UTC year
  // would refuse it.
  EXPECT_EQ(out, "0000-01-01T00:00:00+01:00");
  EXPECT_EQ(FormatRfc3339(At(10000, 1, 1, 0, 0, 0, 0, 0, true)), "10000-01-01T00:00:00Z");
  // The sign stands outside the four padded digits.
  EXPECT_EQ(FormatRfc3339(At(-5, 1, 1, 0, 0, 0, 0, 0, true)), "-0005-01-01T00:00:00Z");
}

TEST(TimeTextTest, MicrosecondExportForm) {
  struct Case {
    Timestamp t;
    // The fraction is cut, not rounded: 999999999 ns stays at .999999 and does not reach the next
    // second. The first two rows are marked `zulu` and still end in "+00:00".
    const char* text;
  } const cases[] = {
      {Timestamp{}, "0001-01-01T00:00:00.000000+00:00"},
      {At(2026, 3, 1, 10, 0, 0, 0, 0, true), "2026-03-01T10:00:00.000000+00:00"},
      {At(2026, 3, 1, 10, 0, 0, 123456789, 3600), "2026-03-01T10:00:00.123456+01:00"},
      {At(2026, 3, 1, 10, 0, 0, 999999999, -16200), "2026-03-01T10:00:00.999999-04:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRfc3339Micros(c.t), c.text);
  }
}

TEST(TimeTextTest, StringFormWithGivenZoneName) {
  // `TimeZoneName` answers "UTC" for a `zulu` time before it looks at the local zone, so this
  // needs no `WithZone`.
  EXPECT_EQ(FormatTimeString(Timestamp{}), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(FormatTimeString(At(2026, 3, 1, 10, 0, 0, 0, 0, true)),
            "2026-03-01 10:00:00 +0000 UTC");
  EXPECT_EQ(FormatTimeString(At(2026, 3, 1, 10, 0, 0, 500000000, 3600), "CET"),
            "2026-03-01 10:00:00.5 +0100 CET");
  // 120 ns is "000000120" in nine digits; only the last zero is trimmed.
  EXPECT_EQ(FormatTimeString(At(2026, 3, 1, 10, 0, 0, 120, -34200), "X"),
            "2026-03-01 10:00:00.00000012 -0930 X");
}

// Runs `body` with the process zone set to `zone`, then restores it.
template <class Body>
void WithZone(const char* zone, Body body) {
  // Lives until the function returns, so all of `body` runs under `zone`.
  const test::ScopedEnv env({{"TZ", zone}});
  body();
}

TEST(TimeTextTest, ZoneNamePicksLocalAbbreviationUtcOrOffset) {
  // POSIX TZ rules, so no zone database is needed.
  WithZone("CET-1CEST,M3.5.0,M10.5.0/3", [] {
    // The rule puts standard time one hour east of UTC, as POSIX counts offsets westward, with
    // summer time from the last Sunday in March to the last in October. January therefore matches
    // 3600 and July 7200.
    EXPECT_EQ(TimeZoneName(At(2026, 1, 15, 12, 0, 0, 0, 3600)), "CET");
    EXPECT_EQ(TimeZoneName(At(2026, 7, 15, 12, 0, 0, 0, 7200)), "CEST");
    EXPECT_EQ(TimeZoneName(At(2026, 7, 15, 12, 0, 0, 0, 3600)), "+0100");  // not local then
    EXPECT_EQ(TimeZoneName(At(2026, 1, 15, 12, 0, 0, 0, 0, true)), "UTC");
    // The same instant and offset as the line above, but without the mark. Local time is an hour
    // ahead, so only the numeric form is left.
    EXPECT_EQ(TimeZoneName(At(2026, 1, 15, 12, 0, 0, 0, 0)), "+0000");
    EXPECT_EQ(TimeZoneName(At(2026, 1, 15, 12, 0, 0, 0, -19800)), "-0530");
    EXPECT_EQ(FormatTimeString(At(2026, 1, 15, 12, 0, 0, 0, 3600)),
              "2026-01-15 12:00:00 +0100 CET");
  });
  WithZone("GMT0", [] {
    // Now the local offset is zero too, so the unmarked time takes the local abbreviation, while
    // the marked one below stays "UTC".
    EXPECT_EQ(TimeZoneName(At(2026, 1, 15, 12, 0, 0, 0, 0)), "GMT");
    EXPECT_EQ(TimeZoneName(At(2026, 1, 15, 12, 0, 0, 0, 0, true)), "UTC");
  });
}

}  // namespace
}  // namespace quorvel
