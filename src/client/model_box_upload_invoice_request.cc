/*
 * Expands the shared record codec macro for the BoxUploadInvoiceRequest type.
 */
#include "client/model_box_upload_invoice_request.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(BoxUploadInvoiceRequest)

}  // namespace quorvel
