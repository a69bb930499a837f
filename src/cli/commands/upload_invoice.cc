/*
 * Sends one invoice file: its bytes are read, an upload id is obtained, and the Base64 form goes
 * out under that id, with acceptUpload handling the response.
 */
#include <utility>

#include "cli/commands/commands.h"
#include "cli/files/atomic_file.h"
#include "cli/files/input_file.h"
#include "cli/upload/upload_status.h"
#include "client/base64.h"
#include "client/model_box_upload_invoice_request.h"

namespace quorvel::cli {

Status uploadInvoice(const Options& options, Output& out, QuorvelClient& client) {
  if (options.inFile.empty()) {
    return Fail("input file not specified");
  }
  // Read before startUpload, so an unreadable file ends the command with no upload started.
  Result<std::string> invoice = readInputFile(options.inFile);
  if (!invoice.has_value()) {
    return invoice.error();
  }
  AtomicFile upoFile;
  Result<std::string> uploadId = startUpload(options, out, false, &upoFile);
  if (!uploadId.has_value()) {
    return uploadId.error();
  }

  BoxUploadInvoiceRequest request =
      NewBoxUploadInvoiceRequest(*uploadId, false, false, Base64Encode(*invoice));
  if (!options.verifyUpo) {
    // Swapping with a temporary releases the buffer, which clear() need not do.
    std::string().swap(*invoice);  // only the encoded copy is needed from here
  }
  request.SetUpo(true);
  // The raw invoice is passed under the same condition that kept it above; otherwise it is already
  // emptied and null goes instead.
  return acceptUpload(options, out, client, *uploadId, false,
                      client.BoxUploadInvoice(std::move(request)), &upoFile,
                      options.verifyUpo ? &*invoice : nullptr);
}

}  // namespace quorvel::cli
