/*
 * Expands the codec macro for BoxDownloadInvoicesResponse, whose one field is "result".
 */
#include "client/model_box_download_invoices_response.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(BoxDownloadInvoicesResponse)

}  // namespace quorvel
