/*
 * Expands the codec macro for BoxUploadInvoiceResponse, whose one field is "result".
 */
#include "client/model_box_upload_invoice_response.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(BoxUploadInvoiceResponse)

}  // namespace quorvel
