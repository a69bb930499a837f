#ifndef QUORVEL_CLI_UPLOAD_STATUS_H_
#define QUORVEL_CLI_UPLOAD_STATUS_H_

#include <string>
#include <string_view>

#include "cli/atomic_file.h"
#include "cli/options.h"
#include "cli/wait_for_result.h"
#include "client/quorvel_client.h"

namespace quorvel::cli {

/// The exit code of a run that finished but whose invoice KSeF did not
/// accept, with --fail-on-reject.
constexpr int kRejectedExitCode = 3;

/// The command that fetches the outcome of upload `uploadId` later: the
/// environment, key identifier, upload id and the UPO's path of `options`,
/// never the key. Words that a shell would change are single-quoted.
std::string resumeCommand(const Options& options, std::string_view uploadId, bool batch);

/// Shows the resume command as the last lines on standard output if the
/// run is interrupted from now on.
void armResumeNotice(const Options& options, std::string_view uploadId, bool batch, bool midLine);

/// Reports the failed upload request: when the connection broke or stalled
/// after it may have reached the service, the resume command goes first.
/// Gives the exit code 2.
int failUpload(const Options& options, QuorvelClient& service, std::string_view uploadId,
               bool batch, const Failure& failure);

/// What both uploads and --upload-status do once the upload id is known:
/// wait for the status, print it, save the UPO through `upoFile` (opened by
/// openUpoFile), say "Done". Gives the exit
/// code: 0, 2 after the "ERR: " line, or 3 for a rejected invoice when
/// `options.failOnReject` is set. When the wait runs out or a request fails
/// on the way, the resume command is printed before the "ERR: " line.
int finishUpload(const Options& options, QuorvelClient& service, const std::string& uploadId,
                 bool batch, AtomicFile* upoFile, const WaitHooks& hooks = defaultWaitHooks());

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_UPLOAD_STATUS_H_
