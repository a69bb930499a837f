/*
 * Builds the query for one page of invoice metadata, with the time range nested as its own record
 * under "range".
 */
#ifndef QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_REQUEST_H_
#define QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_REQUEST_H_

#include <cstdint>
#include <string>
#include <utility>

#include "client/model_ksef_invoice_query_start_range.h"
#include "client/record.h"

namespace quorvel {

/// Body of the metadata query: one page of a time range.
#define QUORVEL_KSEF_INVOICE_METADATA_REQUEST_FIELDS(REQ, OPT) \
  REQ(SubjectType, "subjectType", std::string)                 \
  REQ(Range, "range", ::quorvel::KsefInvoiceQueryStartRange)   \
  REQ(PageOffset, "pageOffset", int32_t)                       \
  REQ(PageSize, "pageSize", int32_t)                           \
  REQ(SortAsc, "sortAsc", bool)

class KsefInvoiceMetadataRequest {
  QUORVEL_RECORD(KsefInvoiceMetadataRequest, QUORVEL_KSEF_INVOICE_METADATA_REQUEST_FIELDS)
};

// page_offset and page_size are neighbours of the same type, so swapping them still compiles. With
// 3 and 200 the body has "pageOffset":3 and "pageSize":200.
inline KsefInvoiceMetadataRequest NewKsefInvoiceMetadataRequest(std::string subject_type,
                                                                KsefInvoiceQueryStartRange range,
                                                                int32_t page_offset,
                                                                int32_t page_size, bool sort_asc) {
  KsefInvoiceMetadataRequest request;
  request.SetSubjectType(std::move(subject_type));
  request.SetRange(std::move(range));
  // Neither number is checked or adjusted here; zero and negative values are stored as given.
  request.SetPageOffset(page_offset);
  request.SetPageSize(page_size);
  request.SetSortAsc(sort_asc);
  // A time in the range that cannot be written shows up only later, when MarshalJSON on this
  // record fails.
  return request;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_REQUEST_H_
