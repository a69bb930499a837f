/*
 * Expands the shared record codec macro for the KsefInvoiceQueryStartRange type.
 */
#include "client/model_ksef_invoice_query_start_range.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(KsefInvoiceQueryStartRange)

}  // namespace quorvel
