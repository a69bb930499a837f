/*
 * Pairs two timestamps into the range that the metadata query and the package request both embed.
 */
#ifndef QUORVEL_CLIENT_MODEL_KSEF_INVOICE_QUERY_START_RANGE_H_
#define QUORVEL_CLIENT_MODEL_KSEF_INVOICE_QUERY_START_RANGE_H_

#include "client/record.h"
#include "client/timestamp.h"

namespace quorvel {

/// A time range; both ends keep the offset they were made with.
#define QUORVEL_KSEF_INVOICE_QUERY_START_RANGE_FIELDS(REQ, OPT) \
  REQ(From, "from", ::quorvel::Timestamp)                       \
  REQ(To, "to", ::quorvel::Timestamp)

class KsefInvoiceQueryStartRange {
  QUORVEL_RECORD(KsefInvoiceQueryStartRange, QUORVEL_KSEF_INVOICE_QUERY_START_RANGE_FIELDS)
};

// The ends are not compared, so a range with `from` later than `to` is accepted here. A year above
// 9999 is accepted too, and fails only when the range is marshalled.
inline KsefInvoiceQueryStartRange NewKsefInvoiceQueryStartRange(const Timestamp& from,
                                                                const Timestamp& to) {
  KsefInvoiceQueryStartRange range;
  range.SetFrom(from);
  range.SetTo(to);
  return range;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_KSEF_INVOICE_QUERY_START_RANGE_H_
