#ifndef QUORVEL_CLI_TIME_SPLIT_RANGE_H_
#define QUORVEL_CLI_TIME_SPLIT_RANGE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel::cli {

/// A range this short (in seconds) is not split any further.
constexpr int64_t kSmallestSplitSpan = 60;

/// One pass over the range [from, to]. Gives whether the service cut the
/// range short, so that part of it is missing.
using FetchRange = std::function<Result<bool>(const Timestamp& from, const Timestamp& to)>;

/// Told of each part of a split range before it is fetched.
using AnnounceRange = std::function<void(const Timestamp& from, const Timestamp& to)>;

/// Fetches [from, to]; a range that comes back truncated is fetched again as
/// its two halves, each in turn and split the same way, down to
/// kSmallestSplitSpan. The halves share their middle second, so no entry
/// falls between them: the caller drops the entries it has seen already.
/// A truncated range that is too short to split fails with `tooBig`.
Status fetchSplitting(const Timestamp& from, const Timestamp& to, const FetchRange& fetch,
                      const AnnounceRange& announce, const std::string& tooBig);

/// "yyyy-mm-dd hh:mm:ss" at the time's own offset.
std::string rangeBoundText(const Timestamp& t);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_TIME_SPLIT_RANGE_H_
