#include "cli/upload_status.h"

#include "cli/atomic_file.h"
#include "cli/commands/commands.h"
#include "cli/upo_file.h"

namespace quorvel::cli {

Status uploadStatus(const Options& options, Output& out, QuorvelClient& client) {
  if (options.uploadId.empty()) {
    return Fail("upload id not specified");
  }
  AtomicFile upoFile;
  if (Status opened = openUpoFile(options, &upoFile); !opened.has_value()) {
    return opened;
  }
  out.Msg("Upload id:    {}", EscapeControl(options.uploadId));
  out.Report().Set("upload_id", options.uploadId);
  out.Report().Set("batch", options.batch);
  armResumeNotice(options, out, options.uploadId, options.batch, false);
  return finishUpload(options, out, client, options.uploadId, options.batch, &upoFile,
                      WaitHooksFor(out));
}

}  // namespace quorvel::cli
