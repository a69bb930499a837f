/*
 * Expands the shared record codec macro for the KsefInvoiceMetadataResponse type.
 */
#include "client/model_ksef_invoice_metadata_response.h"

#include "client/record_codec.h"

namespace quorvel {

QUORVEL_RECORD_CODEC(KsefInvoiceMetadataResponse)

}  // namespace quorvel
