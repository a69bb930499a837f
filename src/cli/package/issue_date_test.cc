/*
 * Checks parseIssueDate from outside, comparing whole messages for malformed and out-of-range
 * texts, then one leap day that must be accepted.
 */
#include "cli/package/issue_date.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cli {
namespace {

// Each row breaks one rule, and its expected text pins both the message and the tail quoted in it.
// The last row holds a raw byte 0xC5, which must come out as the four characters \xc5.
TEST(IssueDateTest, DateParserMessages) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"(parsing time "" as "2006-01-02": cannot parse "" as "2006")"},
      {"26-03-05", R"(parsing time "26-03-05" as "2006-01-02": cannot parse "26-03-05" as "2006")"},
      {"2026/03/05", R"(parsing time "2026/03/05" as "2006-01-02": cannot parse "/03/05" as "-")"},
      {"2026-03-5", R"(parsing time "2026-03-5" as "2006-01-02": cannot parse "5" as "02")"},
      {"2026-13-05", R"(parsing time "2026-13-05": month out of range)"},
      {"2026-02-29", R"(parsing time "2026-02-29": day out of range)"},
      {"2026-03-00", R"(parsing time "2026-03-00": day out of range)"},
      {"2026-03-05T", R"(parsing time "2026-03-05T": extra text: "T")"},
      {"2026-03-0\xC5",
       R"(parsing time "2026-03-0\xc5" as "2006-01-02": cannot parse "0\xc5" as "02")"},
  };
  for (const auto& c : cases) {
    Result<IssueDate> date = parseIssueDate(c.in);
    // Ends the test on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(date) << c.in;
    EXPECT_EQ(date.error().message, c.want);
  }
  Result<IssueDate> leap = parseIssueDate("2024-02-29");
  ASSERT_TRUE(leap);
  // Packs the three fields into one number: 20240000 + 200 + 29.
  EXPECT_EQ(leap->year * 10000 + leap->month * 100 + leap->day, 20240229);
}

}  // namespace
}  // namespace quorvel::cli
