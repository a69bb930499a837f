/*
 * Carries the settings of a package upload, with the package's format version as a
 * KsefInvoiceVersion instead of plain text.
 */
#ifndef QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_REQUEST_H_
#define QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_REQUEST_H_

#include <string>
#include <utility>

#include "client/model_ksef_invoice_version.h"
#include "client/record.h"

namespace quorvel {

/// The "request" part of a package upload.
#define QUORVEL_BOX_UPLOAD_BATCH_REQUEST_FIELDS(REQ, OPT) \
  REQ(UploadId, "uploadId", std::string)                  \
  REQ(Offline, "offline", bool)                           \
  REQ(Notify, "notify", bool)                             \
  OPT(Upo, "upo", bool)                                   \
  REQ(InvoiceVersion, "invoiceVersion", ::quorvel::KsefInvoiceVersion)

class BoxUploadBatchRequest {
  QUORVEL_RECORD(BoxUploadBatchRequest, QUORVEL_BOX_UPLOAD_BATCH_REQUEST_FIELDS)
};

// Upo is the one OPT field and has no parameter here. A caller who wants it calls SetUpo on the
// result; otherwise "upo" is missing from the JSON, not sent as false.
inline BoxUploadBatchRequest NewBoxUploadBatchRequest(std::string upload_id, bool offline,
                                                      bool notify,
                                                      KsefInvoiceVersion invoice_version) {
  BoxUploadBatchRequest request;
  request.SetUploadId(std::move(upload_id));
  request.SetOffline(offline);
  request.SetNotify(notify);
  // No IsValid call is made here, so a version built from "v7" goes out as "v7".
  request.SetInvoiceVersion(std::move(invoice_version));
  return request;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_REQUEST_H_
