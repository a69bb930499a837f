#ifndef QUORVEL_CLIENT_MODEL_BOX_DOWNLOAD_INVOICES_RESPONSE_H_
#define QUORVEL_CLIENT_MODEL_BOX_DOWNLOAD_INVOICES_RESPONSE_H_

#include "client/record.h"

namespace quorvel {

/// The answer to a package request: whether the service took it on.
#define QUORVEL_BOX_DOWNLOAD_INVOICES_RESPONSE_FIELDS(REQ, OPT) REQ(Result, "result", bool)

class BoxDownloadInvoicesResponse {
  QUORVEL_RECORD(BoxDownloadInvoicesResponse, QUORVEL_BOX_DOWNLOAD_INVOICES_RESPONSE_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_BOX_DOWNLOAD_INVOICES_RESPONSE_H_
