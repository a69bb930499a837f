#include <utility>

#include "cli/commands/commands.h"
#include "cli/files/atomic_file.h"
#include "cli/files/input_file.h"
#include "cli/upload/upload_status.h"
#include "client/model_box_upload_batch_request.h"

namespace quorvel::cli {

Status uploadBatch(const Options& options, Output& out, QuorvelClient& client) {
  if (options.inFile.empty()) {
    return Fail("input file not specified");
  }
  // Opened before the upload id is printed, as the invoice upload reads its
  // file first: a package that cannot be read sends nothing.
  Result<OpenInput> package = openInputFile(options.inFile);
  if (!package.has_value()) {
    return package.error();
  }
  AtomicFile upoFile;
  Result<std::string> uploadId = startUpload(options, out, true, &upoFile);
  if (!uploadId.has_value()) {
    return uploadId.error();
  }

  // The package goes as it is: the service judges what it holds.
  BoxUploadBatchRequest request = NewBoxUploadBatchRequest(
      *uploadId, false, false, KsefInvoiceVersion(KsefInvoiceVersion::kV3));
  request.SetUpo(true);
  return acceptUpload(options, out, client, *uploadId, true,
                      client.BoxUploadBatchFile(std::move(request), package->fd(), options.inFile),
                      &upoFile);
}

}  // namespace quorvel::cli
