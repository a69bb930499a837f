#include "client/timestamp.h"

namespace quorvel {

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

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

Timestamp Timestamp::FromCivil(const CivilTime& civil, int32_t offset_seconds, bool zulu) {
  Timestamp t;
  t.unix_seconds = DaysFromCivil(civil.year, civil.month, civil.day) * 86400 +
                   civil.hour * 3600 + civil.minute * 60 + civil.second - offset_seconds;
  t.nanos = civil.nanos;
  t.offset_seconds = offset_seconds;
  t.zulu = zulu && offset_seconds == 0;
  return t;
}

}  // namespace quorvel
