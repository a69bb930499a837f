/*
 * Uploads a single invoice and looks after the UPO's output file. openUpoFile prepares that file
 * before the upload, and the same AtomicFile is handed on until saveUpo writes and commits it.
 */
#include "cli/upload_invoice.h"

#include <utility>

#include "cli/atomic_file.h"
#include "cli/b64.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/new_client.h"
#include "cli/output.h"
#include "cli/print_invoice_info.h"
#include "cli/upload_status.h"
#include "cli/uuid.h"
#include "cli/wait_for_result.h"
#include "client/model_box_upload_invoice_request.h"

namespace quorvel::cli {

// Without an output file this succeeds and leaves `file` unopened; saveUpo makes the same test
// before it writes.
Status openUpoFile(const Options& options, AtomicFile* file) {
  if (options.outFile.empty()) {
    return Ok();
  }
  // Comes before Open, so naming the input as the output is refused before the output path is
  // touched.
  if (Status distinct = checkOutputIsNotInput(options.inFile, options.outFile); !distinct) {
    return distinct;
  }
  return file->Open(options.outFile, 0644);
}

Status saveUpo(const Options& options, const std::string* upo, AtomicFile* file) {
  if (upo == nullptr || options.outFile.empty()) {
    return Ok();
  }
  // Decoded before the first write, so malformed base64 ends here with nothing written.
  Result<std::string> document = b64d(*upo);
  if (!document.has_value()) {
    return document.error();
  }
  // Whole or not at all: a failed write never leaves a cut UPO behind.
  if (Status written = file->Write(*document); !written.has_value()) {
    return written.error();
  }
  if (Status committed = file->Commit(); !committed.has_value()) {
    return committed.error();
  }
  msg("UPO saved to: {}", options.outFile);
  return Ok();
}

int uploadInvoice(Options& options) {
  InstallInterruptCleanup();
  Result<std::unique_ptr<QuorvelClient>> client = newClient(options);
  if (!client.has_value()) {
    return fail(client.error());
  }
  QuorvelClient& service = **client;
  if (options.inFile.empty()) {
    return fail(Fail("input file not specified"));
  }
  Result<std::string> invoice = readInputFile(options.inFile);
  if (!invoice.has_value()) {
    return fail(invoice.error());
  }
  // The upload cannot be taken back: where its UPO goes is checked first.
  AtomicFile upoFile;
  if (Status opened = openUpoFile(options, &upoFile); !opened.has_value()) {
    return fail(opened.error());
  }
  Result<std::string> uploadId = newUUID();
  if (!uploadId.has_value()) {
    return fail(uploadId.error());
  }
  msg("Upload id:    {}", *uploadId);
  // From here on an interrupt can tell the user how to ask for the result, even if it strikes
  // while the request is under way.
  armResumeNotice(options, *uploadId, false, false);

  BoxUploadInvoiceRequest request =
      NewBoxUploadInvoiceRequest(*uploadId, false, false, b64e(*invoice));
  // The swap hands the buffer to a temporary that frees it at the end of the statement; clear()
  // may keep the capacity.
  std::string().swap(*invoice);  // only the encoded copy is needed from here
  request.SetUpo(true);
  Result<bool> accepted = service.BoxUploadInvoice(std::move(request));
  if (!accepted.has_value()) {
    return failUpload(options, service, *uploadId, false, accepted.error());
  }
  if (!*accepted) {
    return fail(Fail("upload not accepted by the service"));
  }

  return finishUpload(options, service, *uploadId, false, &upoFile);
}

}  // namespace quorvel::cli
