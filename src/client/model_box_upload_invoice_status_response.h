/*
 * Holds what comes back when the progress of a single upload is asked for: one InvoiceInfo object,
 * the two ids and an optional UPO.
 */
#ifndef QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_STATUS_RESPONSE_H_
#define QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_STATUS_RESPONSE_H_

#include <string>

#include "client/model_invoice_info.h"
#include "client/record.h"

namespace quorvel {

/// Status of a single-invoice upload; `Upo` is the UPO in standard base64.
#define QUORVEL_BOX_UPLOAD_INVOICE_STATUS_RESPONSE_FIELDS(REQ, OPT) \
  REQ(UploadId, "uploadId", std::string)                            \
  REQ(InvoiceInfo, "invoiceInfo", ::quorvel::InvoiceInfo)           \
  REQ(SessionId, "sessionId", std::string)                          \
  OPT(Upo, "upo", std::string)

// Check HasUpo() before decoding Upo, since the field is OPT and an answer may come without it.
class BoxUploadInvoiceStatusResponse {
  QUORVEL_RECORD(BoxUploadInvoiceStatusResponse, QUORVEL_BOX_UPLOAD_INVOICE_STATUS_RESPONSE_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_STATUS_RESPONSE_H_
