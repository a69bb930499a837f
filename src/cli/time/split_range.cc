/*
 * Fetches a time range and, while answers come back truncated, fetches its halves depth first,
 * left before right. The recursion carries the caller's callbacks and error text unchanged and
 * stops at the first failure.
 */
#include "cli/time/split_range.h"

#include <fmt/format.h>

#include "cli/time/time_range.h"

namespace quorvel::cli {
namespace {

// The whole second halfway between `from` and `to`, in the local zone.
Timestamp middle(const Timestamp& from, const Timestamp& to) {
  Timestamp mid;
  // Halving the difference avoids overflowing a sum of two times. An odd span rounds toward
  // `from`: 0 and 5 give 2.
  mid.unix_seconds = from.unix_seconds + (to.unix_seconds - from.unix_seconds) / 2;
  mid.offset_seconds = LocalOffsetAt(mid.unix_seconds);
  mid.zulu = false;
  return mid;
}

Status fetchPart(const Timestamp& from, const Timestamp& to, const FetchRange& fetch,
                 const AnnounceRange& announce, const std::string& tooBig, bool announced) {
  if (announced) {
    announce(from, to);
  }
  Result<bool> truncated = fetch(from, to);
  if (!truncated) {
    return truncated.error();
  }
  if (!*truncated) {
    return Ok();
  }
  // Both halves must last at least kSmallestSplitSpan: 120 s splits into 60 and 60, while 119 s
  // fails.
  if (to.unix_seconds - from.unix_seconds < 2 * kSmallestSplitSpan) {
    return Fail(tooBig);
  }
  const Timestamp mid = middle(from, to);
  if (Status first = fetchPart(from, mid, fetch, announce, tooBig, true); !first) {
    return first;
  }
  return fetchPart(mid, to, fetch, announce, tooBig, true);
}

}  // namespace

Status fetchSplitting(const Timestamp& from, const Timestamp& to, const FetchRange& fetch,
                      const AnnounceRange& announce, const std::string& tooBig) {
  // False keeps the unsplit range unannounced.
  return fetchPart(from, to, fetch, announce, tooBig, false);
}

std::string rangeBoundText(const Timestamp& t) {
  const CivilTime c = t.Civil();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

}  // namespace quorvel::cli
