// A metadata page read for an export from hostile JSON: never a read past the
// text, and, whenever the library's record reads the page, the same flags and
// entries as that record, in place or not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/export/export_page.h"
#include "client/model_ksef_invoice_metadata_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of its own, so that a read past its end is caught.
  const std::string json(reinterpret_cast<const char*>(data), size);
  quorvel::KsefInvoiceMetadataResponse record;
  const bool read = static_cast<bool>(record.UnmarshalJSON(json));
  quorvel::cli::ExportPage page;
  std::string text = json;
  text.shrink_to_fit();  // no room past its end: the page makes some
  if (static_cast<bool>(page.UnmarshalJSONInPlace(text)) != read) {
    std::abort();
  }
  quorvel::cli::ExportPage copied;
  if (static_cast<bool>(copied.UnmarshalJSON(json)) != read) {
    std::abort();
  }
  if (!read) {
    return 0;
  }
  if (page.HasMore() != record.GetHasMore() || page.IsTruncated() != record.GetIsTruncated() ||
      page.size() != record.GetInvoices().size() || copied.size() != page.size()) {
    std::abort();
  }
  quorvel::cli::Invoice row;
  for (size_t i = 0; i < page.size(); ++i) {
    page.Fill(i, quorvel::cli::Timestamps::kFormat, &row);
    if (!(row == quorvel::cli::toInvoice(record.GetInvoices()[i]))) {
      std::abort();
    }
  }
  return 0;
}
