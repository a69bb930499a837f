/*
 * Holds one page of query results together with the flags that tell whether the result goes on or
 * was cut.
 */
#ifndef QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_RESPONSE_H_
#define QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_RESPONSE_H_

#include "client/model_ksef_invoice_metadata.h"
#include "client/record.h"
#include "client/timestamp.h"

namespace quorvel {

/// One page of invoice metadata.
#define QUORVEL_KSEF_INVOICE_METADATA_RESPONSE_FIELDS(REQ, OPT)           \
  REQ(HasMore, "hasMore", bool)                                           \
  REQ(IsTruncated, "isTruncated", bool)                                   \
  OPT(PermanentStorageDate, "permanentStorageDate", ::quorvel::Timestamp) \
  REQ(Invoices, "invoices", ::quorvel::List<::quorvel::KsefInvoiceMetadata>)

// HasMore and IsTruncated are separate required flags, so read both. PermanentStorageDate is
// optional and belongs to the page; each invoice in the list has its own required one.
class KsefInvoiceMetadataResponse {
  QUORVEL_RECORD(KsefInvoiceMetadataResponse, QUORVEL_KSEF_INVOICE_METADATA_RESPONSE_FIELDS)
};
QUORVEL_RECORD_VIEW(KsefInvoiceMetadataResponse, QUORVEL_KSEF_INVOICE_METADATA_RESPONSE_FIELDS)

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_RESPONSE_H_
