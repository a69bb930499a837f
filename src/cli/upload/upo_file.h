#ifndef QUORVEL_CLI_UPLOAD_UPO_FILE_H_
#define QUORVEL_CLI_UPLOAD_UPO_FILE_H_

#include <string>

#include "cli/command_line/options.h"
#include "cli/files/atomic_file.h"
#include "cli/output/output.h"
#include "client/result.h"

namespace quorvel::cli {

/// The start shared by both upload commands, before anything is sent: when
/// an output file was asked for, checks that it is not the input file and
/// opens `file` for it, so that a UPO that cannot be saved stops the upload.
Status openUpoFile(const Options& options, AtomicFile* file);

/// The end shared by both upload commands: when the answer carried a UPO
/// (`upo` not null) and an output file was asked for, decodes the UPO, writes
/// it whole through `file` (opened by openUpoFile) and says so.
Status saveUpo(const Options& options, Output& out, const std::string* upo, AtomicFile* file);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_UPLOAD_UPO_FILE_H_
