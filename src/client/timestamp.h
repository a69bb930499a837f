#ifndef QUORVEL_CLIENT_TIMESTAMP_H_
#define QUORVEL_CLIENT_TIMESTAMP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel {

/// A calendar date and time of day, as read on a wall clock.
struct CivilTime {
  int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanos = 0;
};

/// An instant to the nanosecond together with the UTC offset it was read or
/// made with. `zulu` marks universal time written as "Z" rather than +00:00.
/// The default value is the zero time, 0001-01-01T00:00:00Z.
struct Timestamp {
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;           // 0..999'999'999
  int32_t offset_seconds = 0;  // east of UTC
  bool zulu = true;

  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }

  /// The wall-clock reading of this instant at its own offset.
  CivilTime Civil() const;

  /// The instant that `civil` names at `offset_seconds` east of UTC.
  static Timestamp FromCivil(const CivilTime& civil, int32_t offset_seconds, bool zulu = false);

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

/// Instant ordering, whatever the offsets.
inline bool After(const Timestamp& a, const Timestamp& b) {
  return a.unix_seconds != b.unix_seconds ? a.unix_seconds > b.unix_seconds : a.nanos > b.nanos;
}

/// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day);
int DaysInMonth(int64_t year, int month);

/// Reads an RFC 3339 time: "2006-01-02T15:04:05", an optional fraction of one
/// to nine digits, then "Z" or a signed "hh:mm" offset. Keeps the offset and
/// whether it was written "Z". Strict: no other forms, no out-of-range fields.
Result<Timestamp> ParseRfc3339(std::string_view text);

/// Appends the wire form of `t`: fraction trimmed of trailing zeros (none when
/// zero), "Z" for any zero offset, else "+hh:mm". Fails for a year outside
/// 0..9999 or an offset of a day or more, which the form cannot express.
Status AppendRfc3339(std::string* out, const Timestamp& t);

/// The same text with no range check (any year, e.g. "10000-01-01T00:00:00Z").
std::string FormatRfc3339(const Timestamp& t);

/// "2006-01-02T15:04:05.000000-07:00": six fraction digits (truncated) and the
/// offset always as +hh:mm, never "Z".
std::string FormatRfc3339Micros(const Timestamp& t);

/// "2006-01-02 15:04:05.999999999 -0700 MST" with `zone_name` in place of MST
/// (trailing fraction zeros trimmed, no fraction when zero).
std::string FormatTimeString(const Timestamp& t, std::string_view zone_name);

/// The same with the zone name `TimeZoneName` picks.
std::string FormatTimeString(const Timestamp& t);

/// "UTC" for a time written "Z"; else the local zone's abbreviation when the
/// local offset at that instant equals the time's; else the offset as "+hhmm".
std::string TimeZoneName(const Timestamp& t);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_TIMESTAMP_H_
