// After an upload: the status file, the UPO file and waiting for the result.
#ifndef QUORVEL_CLI_UPLOAD_UPLOAD_STATUS_H_
#define QUORVEL_CLI_UPLOAD_UPLOAD_STATUS_H_

#include <string>
#include <string_view>

#include "cli/command_line/options.h"
#include "cli/files/atomic_file.h"
#include "cli/output/output.h"
#include "cli/upload/wait_for_result.h"
#include "client/quorvel_client.h"

namespace quorvel::cli {

/// The command that fetches the outcome of upload `uploadId` later: the
/// environment, key identifier, upload id and the UPO's path of `options`,
/// never the key. Words that a shell would change, the program's path
/// included, are single-quoted.
std::string resumeCommand(const Options& options, std::string_view uploadId, bool batch);

/// The command that finishes the pending uploads of the folder of
/// --upload-invoices later: the same run again, without the key.
std::string folderResumeCommand(const Options& options);

/// Prints the lines that tell how to fetch an outcome later with `command`.
void printResumeLines(Output& out, std::string_view command);

/// Shows `command` as the resume lines if the run is interrupted from now on.
void armResumeText(Output& out, std::string_view command, bool midLine);

/// No resume lines on an interrupt from now on.
void disarmResumeNotice(Output& out);

/// Whether a failed upload request may still have reached the service: the
/// connection broke or stalled after it was made, or the answer was a
/// transient status (408, 429, 500, 502, 503, 504) or not the service's.
bool mayHaveReachedService(const Failure& failure);

/// Whether a failed wait left the outcome open: anything short of the
/// service's verdict (it ran out, a request failed on the way or was answered
/// with a transient status or not by the service).
bool outcomeStillOpen(const Failure& failure);

/// Shows the resume command as the last lines on standard output if the
/// run is interrupted from now on (with --json, as "resume_command" of the
/// interrupt's object).
void armResumeNotice(const Options& options, Output& out, std::string_view uploadId, bool batch,
                     bool midLine);

/// What both uploads do before the upload request, which cannot be taken
/// back: open where the UPO goes (openUpoFile), make the upload id, print it
/// and arm the resume notice. Returns the upload id.
Result<std::string> startUpload(const Options& options, Output& out, bool batch,
                                AtomicFile* upoFile);

/// What both uploads do with the answer to the upload request: a failed
/// request comes back as it is, after the resume command when the request may
/// have reached the service (the connection broke or stalled, the answer was
/// a transient status or not the service's); an accepted upload goes on as
/// `finishUpload`.
Status acceptUpload(const Options& options, Output& out, QuorvelClient& service,
                    const std::string& uploadId, bool batch, const Result<bool>& accepted,
                    AtomicFile* upoFile, const std::string* sent = nullptr);

/// What both uploads and --upload-status do once the upload id is known:
/// wait for the status (dots through `hooks`), print it, save the UPO through
/// `upoFile` (opened by openUpoFile), say "Done". An invoice that KSeF did not
/// accept marks `out` rejected. Every failure short of the service's verdict
/// (the wait runs out, a request fails on the way or is answered with a
/// transient status or not by the service, the UPO cannot be written) prints
/// the resume command before the failure comes back; until the UPO is saved
/// an interrupt prints it too. With `sent` (the bytes of the invoice sent, for
/// --verify-upo) the UPO of an invoice is checked against them once saved.
Status finishUpload(const Options& options, Output& out, QuorvelClient& service,
                    const std::string& uploadId, bool batch, AtomicFile* upoFile,
                    const WaitHooks& hooks, const std::string* sent = nullptr);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_UPLOAD_UPLOAD_STATUS_H_
