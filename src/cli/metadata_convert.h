#ifndef QUORVEL_CLI_METADATA_CONVERT_H_
#define QUORVEL_CLI_METADATA_CONVERT_H_

#include <vector>

#include "cli/metadata.h"
#include "client/model_ksef_invoice_metadata.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {

/// The export record of one listed invoice. Its texts are moved out of
/// `entry`; timestamps become "yyyy-mm-ddThh:mm:ss.ffffff+hh:mm" in the offset
/// the service sent.
Invoice toInvoice(KsefInvoiceMetadata&& entry);

/// Converts the page's invoices onto the end of `out`, in page order; the
/// page is left empty.
void appendInvoices(KsefInvoiceMetadataResponse&& page, std::vector<Invoice>* out);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_METADATA_CONVERT_H_
