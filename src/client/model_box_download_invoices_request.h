/*
 * Builds the JSON body that asks for a package of invoices. One field list gives each member its
 * name, wire key and type, and QUORVEL_RECORD turns that list into the class. The builder function
 * then sets the members through their setters.
 */
#ifndef QUORVEL_CLIENT_MODEL_BOX_DOWNLOAD_INVOICES_REQUEST_H_
#define QUORVEL_CLIENT_MODEL_BOX_DOWNLOAD_INVOICES_REQUEST_H_

#include <string>
#include <utility>

#include "client/model_ksef_invoice_query_start_range.h"
#include "client/record.h"

namespace quorvel {

/// Body of the request for a package of the invoices of a time range.
#define QUORVEL_BOX_DOWNLOAD_INVOICES_REQUEST_FIELDS(REQ, OPT) \
  REQ(DownloadId, "downloadId", std::string)                   \
  REQ(Notify, "notify", bool)                                  \
  REQ(SubjectType, "subjectType", std::string)                 \
  REQ(Range, "range", ::quorvel::KsefInvoiceQueryStartRange)

class BoxDownloadInvoicesRequest {
  QUORVEL_RECORD(BoxDownloadInvoicesRequest, QUORVEL_BOX_DOWNLOAD_INVOICES_REQUEST_FIELDS)
};

// All four listed fields are REQ and all four are parameters, so the result needs no further
// setter. In the JSON the keys come out in byte order, not list order: "downloadId", "notify",
// "range", "subjectType".
inline BoxDownloadInvoicesRequest NewBoxDownloadInvoicesRequest(std::string download_id,
                                                                bool notify,
                                                                std::string subject_type,
                                                                KsefInvoiceQueryStartRange range) {
  BoxDownloadInvoicesRequest request;
  request.SetDownloadId(std::move(download_id));
  request.SetNotify(notify);
  request.SetSubjectType(std::move(subject_type));
  request.SetRange(std::move(range));
  return request;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_BOX_DOWNLOAD_INVOICES_REQUEST_H_
