/*
 * Renders an invoice through the service, between prepareVisualization and saveVisualization,
 * which share one AtomicFile. A failed call returns before anything is written to that file.
 */
#include <utility>

#include "cli/commands/commands.h"
#include "cli/commands/visualization.h"
#include "cli/files/atomic_file.h"
#include "client/base64.h"
#include "client/model_ksef_invoice_visualize_request.h"

namespace quorvel::cli {

Status visualizeInvoice(const Options& options, Output& out, QuorvelClient& client) {
  AtomicFile file;
  Result<std::string> invoice = prepareVisualization(options, out, &file);
  if (!invoice.has_value()) {
    return invoice.error();
  }
  // Without a KSeF number the service renders the invoice as an offline one.
  KsefInvoiceVisualizeRequest request = NewKsefInvoiceVisualizeRequest(
      options.ksefNumber.empty(), Base64Encode(*invoice), options.format, options.lang);
  // The swap gives up the buffer, which clear() would normally keep; the request already carries
  // the invoice as Base64.
  std::string().swap(*invoice);
  // Same test as the flag passed above, so the request has either the offline flag or a number.
  if (!options.ksefNumber.empty()) {
    request.SetInvoiceKsefNumber(options.ksefNumber);
    out.Report().Set("ksef_number", options.ksefNumber);
  }
  Result<std::string> document = client.KsefInvoiceVisualize(std::move(request));
  if (!document.has_value()) {
    return document.error();
  }
  return saveVisualization(options, out, &file, *document, "Invoice");
}

}  // namespace quorvel::cli
