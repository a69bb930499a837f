/*
 * Expands the shared record codec macro for the KsefInvoiceMetadataRequest type.
 */
#include "client/model_ksef_invoice_metadata_request.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(KsefInvoiceMetadataRequest)

}  // namespace quorvel
