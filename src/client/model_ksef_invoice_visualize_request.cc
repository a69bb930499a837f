/*
 * Supplies the record codec of KsefInvoiceVisualizeRequest through the shared macro.
 */
#include "client/model_ksef_invoice_visualize_request.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(KsefInvoiceVisualizeRequest)

}  // namespace quorvel
