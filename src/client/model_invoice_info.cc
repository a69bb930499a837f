/*
 * Expands the shared record codec macro for the InvoiceInfo type.
 */
#include "client/model_invoice_info.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(InvoiceInfo)

}  // namespace quorvel
