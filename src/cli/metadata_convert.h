#ifndef QUORVEL_CLI_METADATA_CONVERT_H_
#define QUORVEL_CLI_METADATA_CONVERT_H_

#include <string_view>
#include <vector>

#include "cli/metadata.h"
#include "client/model_ksef_invoice_metadata.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {

/// Whether an export shows the two timestamps (the CSV forms do not).
enum class Timestamps { kFormat, kSkip };

/// The export record of one listed invoice. Its texts are moved out of
/// `entry`; timestamps become "yyyy-mm-ddThh:mm:ss.ffffff+hh:mm" in the offset
/// the service sent, or stay empty with Timestamps::kSkip.
Invoice toInvoice(KsefInvoiceMetadata&& entry, Timestamps times = Timestamps::kFormat);

/// The page's entries, moved out; none for a list that never came.
std::vector<KsefInvoiceMetadata> takeEntries(KsefInvoiceMetadataResponse&& page);

/// Converts the page's invoices onto the end of `out`, in page order; the
/// page is left empty.
void appendInvoices(KsefInvoiceMetadataResponse&& page, std::vector<Invoice>* out,
                    Timestamps times = Timestamps::kFormat);

/// A metadata page read for an export: every field checked as the library's
/// reader checks it, with the same failures, but the keys the records do not
/// declare skipped instead of kept (the export never shows them).
struct ExportPage {
  KsefInvoiceMetadataResponse page;

  Status UnmarshalJSON(std::string_view text);
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_METADATA_CONVERT_H_
