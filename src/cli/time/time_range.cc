/*
 * Turns date and time text into local-zone timestamps and decides whether a range may be queried.
 * parseDateTime checks the text field by field, then finds the zone offset with two lookups. Local
 * times are built through InLocalZone, so the stored offset is the one in force at that instant.
 * checkTimeRange edits the options in place: it refuses unset bounds, caps the end, then validates
 * against the same `now`.
 */
#include "cli/time/time_range.h"

#include <fmt/format.h>

#include <ctime>

namespace quorvel::cli {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kCapMarginSeconds = 10;

// Reads exactly `width` ASCII digits at `*pos`.
bool ReadDigits(std::string_view text, size_t* pos, size_t width, int* value) {
  // Checked before any indexing, so text that ends early fails instead of being read past its end.
  if (*pos + width > text.size()) {
    return false;
  }
  int result = 0;
  for (size_t i = *pos; i < *pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    result = result * 10 + (text[i] - '0');
  }
  *pos += width;
  *value = result;
  return true;
}

bool ReadChar(std::string_view text, size_t* pos, char expected) {
  if (*pos >= text.size() || text[*pos] != expected) {
    return false;
  }
  ++*pos;
  return true;
}

bool ReadCivil(std::string_view text, CivilTime* civil) {
  size_t pos = 0;
  int year = 0;
  // The chain stops at the first mismatch, and the final size test refuses trailing text. After a
  // failure `civil` may be partly filled, so callers must not use it.
  const bool read = ReadDigits(text, &pos, 4, &year) && ReadChar(text, &pos, '-') &&
                    ReadDigits(text, &pos, 2, &civil->month) && ReadChar(text, &pos, '-') &&
                    ReadDigits(text, &pos, 2, &civil->day) && ReadChar(text, &pos, ' ') &&
                    ReadDigits(text, &pos, 2, &civil->hour) && ReadChar(text, &pos, ':') &&
                    ReadDigits(text, &pos, 2, &civil->minute) && ReadChar(text, &pos, ':') &&
                    ReadDigits(text, &pos, 2, &civil->second) && pos == text.size();
  civil->year = year;
  // The month is checked first, so DaysInMonth is called only with 1 to 12.
  return read && civil->month >= 1 && civil->month <= 12 && civil->day >= 1 &&
         civil->day <= DaysInMonth(civil->year, civil->month) && civil->hour < 24 &&
         civil->minute < 60 && civil->second < 60;
}

Timestamp InLocalZone(int64_t unix_seconds, int32_t nanos) {
  Timestamp t;
  t.unix_seconds = unix_seconds;
  t.nanos = nanos;
  t.offset_seconds = LocalOffsetAt(unix_seconds);
  t.zulu = false;  // a local time, named by the local zone even at offset zero
  return t;
}

}  // namespace

int32_t LocalOffsetAt(int64_t unix_seconds) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // A time that cannot be converted counts as offset zero.
  if (localtime_r(&time, &local) == nullptr) {
    return 0;
  }
  return static_cast<int32_t>(local.tm_gmtoff);
}

Timestamp LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return InLocalZone(now.tv_sec, static_cast<int32_t>(now.tv_nsec));
}

Result<Timestamp> parseDateTime(std::string_view date, std::string_view timeOfDay) {
  std::string text;
  text.reserve(date.size() + 1 + timeOfDay.size());
  // Joining the parts lets one strict reader check both; a stray space in either shifts the fixed
  // positions and fails.
  text.append(date).append(" ").append(timeOfDay);
  CivilTime civil;
  if (!ReadCivil(text, &civil)) {
    return Fail(fmt::format("cannot read \"{}\" as yyyy-mm-dd hh:mm:ss", text));
  }
  // The wall clock read as UTC; the offset found there is checked once at the
  // instant it gives. In a skipped hour this keeps the offset from before the
  // change; a repeated hour gets the offset that the first lookup lands in.
  const int64_t wall = DaysFromCivil(civil.year, civil.month, civil.day) * kSecondsPerDay +
                       int64_t{civil.hour} * 3600 + int64_t{civil.minute} * 60 + civil.second;
  const int32_t guess = LocalOffsetAt(wall);
  // Warsaw, 2026-03-29 02:30, a skipped time: the guess is 7200, which gives 00:30 UTC, before the
  // change, so the offset becomes 3600 and the result is 01:30 UTC.
  const int32_t offset = LocalOffsetAt(wall - guess);
  return InLocalZone(wall - offset, 0);
}

Timestamp capFutureToNow(const Timestamp& t, const Timestamp& now) {
  // The nanoseconds of `now` are dropped, so the limit falls on a whole second.
  const Timestamp limit = InLocalZone(now.unix_seconds - kCapMarginSeconds, 0);
  return After(t, limit) ? limit : t;
}

bool validRange(const Timestamp& from, const Timestamp& to, const Timestamp& now) {
  if (After(from, to)) {
    return false;
  }
  return !After(from, now) && !After(to, now);
}

std::string toDateString(const Timestamp& t) {
  const CivilTime civil = t.Civil();
  return fmt::format("{:04}-{:02}-{:02}", civil.year, civil.month, civil.day);
}

Status checkTimeRange(Options& options, const Timestamp& now) {
  if (options.rangeFrom.IsZero() || options.rangeTo.IsZero()) {
    return Fail("time range not specified");
  }
  // Capping must come before the check, or an end later today would be refused as future. The
  // capped end stays in `options` even if the check then fails.
  options.rangeTo = capFutureToNow(options.rangeTo, now);
  if (!validRange(options.rangeFrom, options.rangeTo, now)) {
    return Fail("invalid time range");
  }
  return Ok();
}

Status checkTimeRange(Options& options) { return checkTimeRange(options, LocalNow()); }

}  // namespace quorvel::cli
