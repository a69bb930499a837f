/*
 * Takes up an upload by the id in the options. The options are checked and the local files
 * prepared first, so an unreadable invoice or a UPO file that won't open ends the run before the
 * client is handed on. Then the id goes to the output and the report, and finishUpload does the
 * rest.
 */
#include "cli/upload/upload_status.h"

#include <optional>
#include <string>
#include <utility>

#include "cli/commands/commands.h"
#include "cli/files/atomic_file.h"
#include "cli/files/input_file.h"
#include "cli/upload/upo_file.h"

namespace quorvel::cli {

Status uploadStatus(const Options& options, Output& out, QuorvelClient& client) {
  if (options.uploadId.empty()) {
    return Fail("upload id not specified");
  }
  // The UPO proves what was sent only against the invoice itself.
  std::optional<std::string> sent;
  // For a batch no invoice is read, and finishUpload gets a null pointer even with --verify-upo.
  if (options.verifyUpo && !options.batch) {
    if (options.inFile.empty()) {
      return Fail("--verify-upo needs the invoice sent (--in-file)");
    }
    Result<std::string> invoice = readInputFile(options.inFile);
    if (!invoice) {
      return invoice.error();
    }
    sent = std::move(*invoice);
  }
  AtomicFile upoFile;
  if (Status opened = openUpoFile(options, &upoFile); !opened.has_value()) {
    return opened;
  }
  out.Msg("Upload id:    {}", EscapeControl(options.uploadId));
  out.Report().Set("upload_id", options.uploadId);
  out.Report().Set("batch", options.batch);
  armResumeNotice(options, out, options.uploadId, options.batch, false);
  // `sent` and `upoFile` are locals lent by pointer, so they must outlive this call.
  return finishUpload(options, out, client, options.uploadId, options.batch, &upoFile,
                      defaultWaitHooks(out), sent ? &*sent : nullptr);
}

}  // namespace quorvel::cli
