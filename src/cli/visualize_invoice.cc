/*
 * Renders an invoice file through the service and saves the result, and holds the two steps that
 * the UPO command shares. prepareVisualization checks the options, reads the input and opens the
 * output; saveVisualization writes and commits that same AtomicFile, so it must come after a
 * successful prepare. The request to the service sits between them, which means an unusable output
 * path is found before anything is sent.
 */
#include "cli/visualize_invoice.h"

#include <utility>

#include "cli/atomic_file.h"
#include "cli/b64.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/new_client.h"
#include "cli/output.h"
#include "client/model_ksef_invoice_visualize_request.h"

namespace quorvel::cli {
namespace {

// Changes ASCII letters alone, whatever the locale: "pdf" becomes "PDF", and bytes outside a to z
// stay as they are.
std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

}  // namespace

Result<std::string> prepareVisualization(const Options& options, AtomicFile* out) {
  if (options.inFile.empty()) {
    return Fail("input file not specified");
  }
  if (!TakesFormat(options.command, options.format)) {
    return Fail("unsupported output format: " + options.format);
  }
  if (options.outFile.empty()) {
    return Fail("output file not specified");
  }
  msg("Output format:   {}", upperCase(options.format));
  msg("Output language: {}", upperCase(options.lang));
  // The input is read before the output is opened, so an unreadable input ends the command with
  // the output untouched.
  Result<std::string> input = readInputFile(options.inFile);
  if (!input.has_value()) {
    return input;
  }
  // Has to come before Open, so that a path naming the input is refused before it is used as the
  // output.
  if (Status distinct = checkOutputIsNotInput(options.inFile, options.outFile); !distinct) {
    return distinct.error();
  }
  if (Status opened = out->Open(options.outFile, 0644); !opened) {
    return opened.error();
  }
  return input;
}

Status saveVisualization(const Options& options, AtomicFile* out, const std::string& document,
                         const char* savedLabel) {
  if (Status written = out->Write(document); !written.has_value()) {
    return written.error();
  }
  if (Status committed = out->Commit(); !committed.has_value()) {
    return committed.error();
  }
  msg("{} visualization saved to: {}", savedLabel, options.outFile);
  msg("Done");
  return Ok();
}

int visualizeInvoice(Options& options) {
  InstallInterruptCleanup();
  Result<std::unique_ptr<QuorvelClient>> client = newClient(options);
  if (!client.has_value()) {
    return fail(client.error());
  }
  AtomicFile out;
  Result<std::string> invoice = prepareVisualization(options, &out);
  if (!invoice.has_value()) {
    return fail(invoice.error());
  }
  // Without a KSeF number the service renders the invoice as an offline one.
  KsefInvoiceVisualizeRequest request = NewKsefInvoiceVisualizeRequest(
      options.ksefNumber.empty(), b64e(*invoice), options.format, options.lang);
  // The request now carries the encoded copy. Swapping with an empty temporary frees the raw bytes
  // at once, which clear() need not do, so both copies are not held during the request.
  std::string().swap(*invoice);
  // The same test that set the request's first argument, so the flag and the number always agree.
  if (!options.ksefNumber.empty()) {
    request.SetInvoiceKsefNumber(options.ksefNumber);
  }
  Result<std::string> document = (*client)->KsefInvoiceVisualize(std::move(request));
  if (!document.has_value()) {
    return fail(document.error());
  }
  Status saved = saveVisualization(options, &out, *document, "Invoice");
  return saved.has_value() ? 0 : fail(saved.error());
}

}  // namespace quorvel::cli
