/*
 * Converts between instants, calendar readings and text. An instant is kept as UTC seconds; its
 * offset is added to get the wall clock and subtracted on the way back, with day counts as the
 * bridge to year, month and day. The parser checks shape, digits, ranges, fraction and zone in
 * that order, then builds the result with `FromCivil`. The formatters start from `Civil()` and
 * append through shared helpers, so they differ only in separator, fraction and zone. Only
 * `TimeZoneName` depends on the process's time zone.
 */
#include "client/timestamp.h"

#include <time.h>

#include "client/quote_text.h"

namespace quorvel {

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day comes last.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too: year -1 gives era -1, where plain division would give 0.
  // This keeps `yoe` within 0..399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // Days since 1 March, from 0. March is month 0, so April gives (153 * 1 + 2) / 5 = 31, the
  // length of March.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the era is 4 and `doe` 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999, which gives year 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March: day 305 gives 9, December, and day 306 gives 10, January.
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// `month` must be 1..12, as it indexes the table.
int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) {
    return 29;
  }
  return kDays[month - 1];
}

CivilTime Timestamp::Civil() const {
  const int64_t local = unix_seconds + offset_seconds;
  int64_t days = local / 86400;
  int64_t secs = local % 86400;
  // Division truncates toward zero, so times before 1970 need a step back. One second before the
  // epoch gives day 0 and -1 seconds, which becomes day -1 and 86399: 1969-12-31 23:59:59.
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  CivilTime civil;
  CivilFromDays(days, &civil.year, &civil.month, &civil.day);
  civil.hour = static_cast<int>(secs / 3600);
  civil.minute = static_cast<int>(secs % 3600 / 60);
  civil.second = static_cast<int>(secs % 60);
  civil.nanos = nanos;
  return civil;
}

// Does not check the fields; the parser does so before calling. The offset is subtracted because
// clocks to the east run ahead: 10:00 at +02:00 is 08:00 UTC.
Timestamp Timestamp::FromCivil(const CivilTime& civil, int32_t offset_seconds, bool zulu) {
  Timestamp t;
  t.unix_seconds = DaysFromCivil(civil.year, civil.month, civil.day) * 86400 +
                   int64_t{civil.hour} * 3600 + int64_t{civil.minute} * 60 + civil.second -
                   offset_seconds;
  t.nanos = civil.nanos;
  t.offset_seconds = offset_seconds;
  // A nonzero offset drops the mark, so no result from here claims "Z" with another zone.
  t.zulu = zulu && offset_seconds == 0;
  return t;
}

// ---- Text forms ----

namespace {

// `width` is a minimum that leaves out the sign: at width 4, -5 becomes "-0005" and 10000 keeps
// its five digits.
void AppendDigits(std::string* out, int64_t value, int width) {
  if (value < 0) {
    out->push_back('-');
    value = -value;
  }
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int pad = n; pad < width; ++pad) {
    out->push_back('0');
  }
  while (n > 0) {
    out->push_back(buf[--n]);
  }
}

// "2006-01-02" + `separator` + "15:04:05".
void AppendDateTime(std::string* out, const CivilTime& c, char separator) {
  AppendDigits(out, c.year, 4);
  out->push_back('-');
  AppendDigits(out, c.month, 2);
  out->push_back('-');
  AppendDigits(out, c.day, 2);
  out->push_back(separator);
  AppendDigits(out, c.hour, 2);
  out->push_back(':');
  AppendDigits(out, c.minute, 2);
  out->push_back(':');
  AppendDigits(out, c.second, 2);
}

// ".5" for 500ms; nothing for a whole second.
void AppendTrimmedFraction(std::string* out, int32_t nanos) {
  // The early return also guarantees a nonzero digit, which is what stops the trimming loop below.
  if (nanos == 0) {
    return;
  }
  char digits[9];
  // Fills all nine places so that leading zeros survive: 120 becomes "000000120", then
  // ".00000012".
  for (int i = 8; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + nanos % 10);
    nanos /= 10;
  }
  int n = 9;
  while (digits[n - 1] == '0') {
    --n;
  }
  out->push_back('.');
  out->append(digits, static_cast<size_t>(n));
}

// The offset in whole minutes (seconds truncated), as sign, hours, minutes.
void AppendOffset(std::string* out, int32_t offset_seconds, bool colon) {
  int32_t minutes = offset_seconds / 60;
  if (minutes < 0) {
    out->push_back('-');
    minutes = -minutes;
  } else {
    out->push_back('+');
  }
  AppendDigits(out, minutes / 60, 2);
  if (colon) {
    out->push_back(':');
  }
  AppendDigits(out, minutes % 60, 2);
}

void AppendRfc3339Unchecked(std::string* out, const Timestamp& t) {
  AppendDateTime(out, t.Civil(), 'T');
  AppendTrimmedFraction(out, t.nanos);
  if (t.offset_seconds == 0) {
    out->push_back('Z');
  } else {
    AppendOffset(out, t.offset_seconds, true);
  }
}

// The two digits at `at` as a number, or -1 when either is not a digit.
int TwoDigits(std::string_view text, size_t at) {
  // A character below '0' wraps to a huge unsigned value, so one comparison rejects both sides,
  // signs and spaces included. The caller ensures that `at + 1` is inside the text.
  const auto tens = static_cast<unsigned>(text[at] - '0');
  const auto ones = static_cast<unsigned>(text[at + 1] - '0');
  return tens <= 9 && ones <= 9 ? static_cast<int>(tens * 10 + ones) : -1;
}

Failure BadTime(std::string_view text, std::string_view reason) {
  return Fail("parsing time " + QuoteForMessage(text) + ": " + std::string(reason));
}

}  // namespace

Result<Timestamp> ParseRfc3339(std::string_view text) {
  static constexpr std::string_view kLayout = "0000-00-00T00:00:00";
  // The length test comes first, so the fixed positions here and in the `TwoDigits` calls below
  // exist.
  if (text.size() < kLayout.size() || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return BadTime(text, "not in RFC 3339 form");
  }
  const int century = TwoDigits(text, 0);
  const int year = TwoDigits(text, 2);
  CivilTime civil;
  civil.month = TwoDigits(text, 5);
  civil.day = TwoDigits(text, 8);
  civil.hour = TwoDigits(text, 11);
  civil.minute = TwoDigits(text, 14);
  civil.second = TwoDigits(text, 17);
  // -1 has its sign bit set and OR keeps it, so one bad field makes the whole negative.
  if ((century | year | civil.month | civil.day | civil.hour | civil.minute | civil.second) < 0) {
    return BadTime(text, "not in RFC 3339 form");
  }
  civil.year = century * 100 + year;
  if (civil.month < 1 || civil.month > 12) {
    return BadTime(text, "month out of range");
  }
  // Relies on the month check above, since `DaysInMonth` indexes by month.
  if (civil.day < 1 || civil.day > DaysInMonth(civil.year, civil.month)) {
    return BadTime(text, "day out of range");
  }
  if (civil.hour > 23) {
    return BadTime(text, "hour out of range");
  }
  if (civil.minute > 59) {
    return BadTime(text, "minute out of range");
  }
  if (civil.second > 59) {
    return BadTime(text, "second out of range");
  }
  std::string_view rest = text.substr(kLayout.size());
  if (!rest.empty() && rest[0] == '.') {
    int value = 0;
    size_t n = 1;
    for (; n < rest.size() && rest[n] >= '0' && rest[n] <= '9'; ++n) {
      // Digits past the ninth are counted but not added, so `value` cannot overflow and the count
      // still rejects them.
      if (n <= 9) {
        value = value * 10 + (rest[n] - '0');
      }
    }
    const size_t digits = n - 1;
    if (digits < 1 || digits > 9) {
      return BadTime(text, "fraction of a second must have 1 to 9 digits");
    }
    // Scales to nanoseconds: ".5" reads as 5 and grows to 500000000.
    for (size_t i = digits; i < 9; ++i) {
      value *= 10;
    }
    civil.nanos = value;
    rest = rest.substr(n);
  }
  if (rest == "Z") {
    return Timestamp::FromCivil(civil, 0, true);
  }
  // A missing zone also ends here, as its size is 0.
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') {
    return BadTime(text, "zone must be Z or +hh:mm");
  }
  const int zone_hour = TwoDigits(rest, 1);
  const int zone_minute = TwoDigits(rest, 4);
  if (zone_hour < 0 || zone_minute < 0) {
    return BadTime(text, "zone must be Z or +hh:mm");
  }
  if (zone_hour > 23) {
    return BadTime(text, "zone hour out of range");
  }
  if (zone_minute > 59) {
    return BadTime(text, "zone minute out of range");
  }
  // The sign covers hours and minutes together: "-09:30" gives -34200. "+00:00" comes through here
  // too and stays distinct from "Z" by its false `zulu`.
  const int32_t offset = (zone_hour * 60 + zone_minute) * 60 * (rest[0] == '-' ? -1 : 1);
  return Timestamp::FromCivil(civil, offset, false);
}

Status AppendRfc3339(std::string* out, const Timestamp& t) {
  // The year is judged at the time's own offset, as that is the one written. Both checks precede
  // the first append, so a failure leaves `out` unchanged.
  const int64_t year = t.Civil().year;
  if (year < 0 || year > 9999) {
    return Fail("time year outside of range [0,9999]");
  }
  if (t.offset_seconds <= -86400 || t.offset_seconds >= 86400) {
    return Fail("time zone hour outside of range [0,23]");
  }
  AppendRfc3339Unchecked(out, t);
  return Ok();
}

std::string FormatRfc3339(const Timestamp& t) {
  std::string out;
  AppendRfc3339Unchecked(&out, t);
  return out;
}

std::string FormatRfc3339Micros(const Timestamp& t) {
  std::string out;
  out.reserve(32);  // "2006-01-02T15:04:05.000000+01:00": one allocation
  AppendDateTime(&out, t.Civil(), 'T');
  out.push_back('.');
  // Truncation never carries into the seconds: 999999999 gives 999999.
  AppendDigits(&out, t.nanos / 1000, 6);
  AppendOffset(&out, t.offset_seconds, true);
  return out;
}

std::string FormatTimeString(const Timestamp& t, std::string_view zone_name) {
  std::string out;
  AppendDateTime(&out, t.Civil(), ' ');
  AppendTrimmedFraction(&out, t.nanos);
  out.push_back(' ');
  AppendOffset(&out, t.offset_seconds, false);
  out.push_back(' ');
  out.append(zone_name);
  return out;
}

std::string FormatTimeString(const Timestamp& t) { return FormatTimeString(t, TimeZoneName(t)); }

std::string TimeZoneName(const Timestamp& t) {
  if (t.zulu) {
    return "UTC";
  }
  // POSIX does not require `localtime_r` to read TZ, so `tzset` runs first, once per process.
  static const bool zone_loaded = [] {
    tzset();
    return true;
  }();
  (void)zone_loaded;
  const auto when = static_cast<time_t>(t.unix_seconds);
  struct tm local {};
  // Compares the local offset at that very instant, so summer time counts: +01:00 in July is not
  // local where clocks then show +02:00.
  if (localtime_r(&when, &local) != nullptr && local.tm_gmtoff == t.offset_seconds &&
      local.tm_zone != nullptr && local.tm_zone[0] != '\0') {
    return local.tm_zone;
  }
  std::string out;
  AppendOffset(&out, t.offset_seconds, false);
  return out;
}

}  // namespace quorvel
