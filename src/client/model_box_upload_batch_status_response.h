/*
 * Holds what comes back when the progress of a package upload is asked for, with the UPO as an
 * optional text that may be absent.
 */
#ifndef QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_STATUS_RESPONSE_H_
#define QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_STATUS_RESPONSE_H_

#include <string>

#include "client/model_invoice_info.h"
#include "client/record.h"

namespace quorvel {

/// Status of a package upload: one `InvoiceInfo` per invoice of the package.
#define QUORVEL_BOX_UPLOAD_BATCH_STATUS_RESPONSE_FIELDS(REQ, OPT)          \
  REQ(UploadId, "uploadId", std::string)                                   \
  REQ(InvoiceInfo, "invoiceInfo", ::quorvel::List<::quorvel::InvoiceInfo>) \
  REQ(SessionId, "sessionId", std::string)                                 \
  OPT(Upo, "upo", std::string)

// "invoiceInfo" is a list here, while BoxUploadInvoiceStatusResponse has a single object under the
// same key, so the two records describe different JSON shapes.
class BoxUploadBatchStatusResponse {
  QUORVEL_RECORD(BoxUploadBatchStatusResponse, QUORVEL_BOX_UPLOAD_BATCH_STATUS_RESPONSE_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_BOX_UPLOAD_BATCH_STATUS_RESPONSE_H_
