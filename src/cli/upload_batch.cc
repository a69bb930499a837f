/*
 * Sends one package file to the service and leaves the wait for its result to finishUpload. The
 * client, the input name, the UPO file and the upload id are settled first, so these failures end
 * the command before anything is sent.
 */
#include <utility>

#include "cli/atomic_file.h"
#include "cli/commands.h"
#include "cli/new_client.h"
#include "cli/output.h"
#include "cli/print_invoice_info.h"
#include "cli/upload_invoice.h"
#include "cli/upload_status.h"
#include "cli/uuid.h"
#include "cli/wait_for_result.h"
#include "client/model_box_upload_batch_request.h"

namespace quorvel::cli {

int uploadBatch(Options& options) {
  InstallInterruptCleanup();
  Result<std::unique_ptr<QuorvelClient>> client = newClient(options);
  if (!client.has_value()) {
    return fail(client.error());
  }
  QuorvelClient& service = **client;
  if (options.inFile.empty()) {
    return fail(Fail("input file not specified"));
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
  // Armed before the request goes out, since an interrupt during it may come after the service
  // took the package. The flags say batch, and no row of dots begun.
  armResumeNotice(options, *uploadId, true, false);

  // The package goes as it is: the service judges what it holds.
  BoxUploadBatchRequest request = NewBoxUploadBatchRequest(
      *uploadId, false, false, KsefInvoiceVersion(KsefInvoiceVersion::kV3));
  request.SetUpo(true);
  // Only the path is handed on; the package is not read here.
  Result<bool> accepted = service.BoxUploadBatchFile(std::move(request), options.inFile);
  if (!accepted.has_value()) {
    return failUpload(options, service, *uploadId, true, accepted.error());
  }
  if (!*accepted) {
    return fail(Fail("upload not accepted by the service"));
  }

  return finishUpload(options, service, *uploadId, true, &upoFile);
}

}  // namespace quorvel::cli
