/*
 * Carries one invoice and its upload settings in a single JSON body, filled by the builder
 * function below.
 */
#ifndef QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_REQUEST_H_
#define QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_REQUEST_H_

#include <string>
#include <utility>

#include "client/record.h"

namespace quorvel {

/// Body of the single-invoice upload.
#define QUORVEL_BOX_UPLOAD_INVOICE_REQUEST_FIELDS(REQ, OPT) \
  REQ(UploadId, "uploadId", std::string)                    \
  REQ(Offline, "offline", bool)                             \
  REQ(Notify, "notify", bool)                               \
  OPT(Upo, "upo", bool)                                     \
  REQ(InvoiceData, "invoiceData", std::string)

class BoxUploadInvoiceRequest {
  QUORVEL_RECORD(BoxUploadInvoiceRequest, QUORVEL_BOX_UPLOAD_INVOICE_REQUEST_FIELDS)
};

/// `invoice_data` is the invoice file in standard base64.
inline BoxUploadInvoiceRequest NewBoxUploadInvoiceRequest(std::string upload_id, bool offline,
                                                          bool notify, std::string invoice_data) {
  // Upo is not set here, so HasUpo() is false on the result and "upo" stays out of the JSON until
  // SetUpo is called.
  BoxUploadInvoiceRequest request;
  request.SetUploadId(std::move(upload_id));
  request.SetOffline(offline);
  request.SetNotify(notify);
  // The text is stored as passed and nothing here encodes it, so the caller must do the base64
  // step first. "PEZha3R1cmEvPg==" goes out unchanged.
  request.SetInvoiceData(std::move(invoice_data));
  return request;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_REQUEST_H_
