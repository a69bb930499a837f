// Date ranges: the range a download asks for, its checks, and its split into parts.
#ifndef QUORVEL_CLI_TIME_TIME_RANGE_H_
#define QUORVEL_CLI_TIME_TIME_RANGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/command_line/options.h"
#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel::cli {

/// The UTC offset of the process's local zone at a Unix time.
int32_t LocalOffsetAt(int64_t unix_seconds);

/// The current time, in the local zone.
Timestamp LocalNow();

/// Reads "yyyy-mm-dd" and "hh:mm:ss" as a wall-clock time in the local zone.
/// Leading zeros are required; the month and day must exist. A time that the
/// zone skips or repeats at a clock change takes the offset found at the
/// wall-clock reading taken as UTC, corrected once.
Result<Timestamp> parseDateTime(std::string_view date, std::string_view timeOfDay);

/// `t`, but no later than ten seconds before the whole second of `now`.
Timestamp capFutureToNow(const Timestamp& t, const Timestamp& now);

/// A range may be queried when its start is not after its end and neither
/// bound is after `now`.
bool validRange(const Timestamp& from, const Timestamp& to, const Timestamp& now);

/// "yyyy-mm-dd" of `t` at its own offset.
std::string toDateString(const Timestamp& t);

/// The download commands' range checks: both bounds given, the end capped to
/// the present (stored back into `options.rangeTo`), then a valid range.
Status checkTimeRange(Options& options, const Timestamp& now);
Status checkTimeRange(Options& options);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_TIME_TIME_RANGE_H_
