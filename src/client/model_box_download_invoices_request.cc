/*
 * Expands the shared record codec macro for the BoxDownloadInvoicesRequest type.
 */
#include "client/model_box_download_invoices_request.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(BoxDownloadInvoicesRequest)

}  // namespace quorvel
