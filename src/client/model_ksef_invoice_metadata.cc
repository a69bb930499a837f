/*
 * Expands the shared record codec macro for the KsefInvoiceMetadata type.
 */
#include "client/model_ksef_invoice_metadata.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(KsefInvoiceMetadata)

}  // namespace quorvel
