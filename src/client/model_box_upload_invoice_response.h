#ifndef QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_RESPONSE_H_
#define QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_RESPONSE_H_

#include "client/record.h"

namespace quorvel {

/// The answer to an invoice upload: whether the service took it on.
#define QUORVEL_BOX_UPLOAD_INVOICE_RESPONSE_FIELDS(REQ, OPT) REQ(Result, "result", bool)

class BoxUploadInvoiceResponse {
  QUORVEL_RECORD(BoxUploadInvoiceResponse, QUORVEL_BOX_UPLOAD_INVOICE_RESPONSE_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_BOX_UPLOAD_INVOICE_RESPONSE_H_
