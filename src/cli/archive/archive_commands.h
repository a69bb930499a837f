#ifndef QUORVEL_CLI_ARCHIVE_ARCHIVE_COMMANDS_H_
#define QUORVEL_CLI_ARCHIVE_ARCHIVE_COMMANDS_H_

#include "cli/command_line/options.h"
#include "cli/output/output.h"
#include "client/quorvel_client.h"
#include "client/result.h"

namespace quorvel::cli {

// The commands over an archive directory (--archive DIR), one file each
// beside this header; a `CommandWork` like those of cli/commands/, and for
// --summary, which never asks the service, a `LocalWork`.

/// --sync: brings the archive up to date for one subject type.
Status syncArchive(const Options& options, Output& out, QuorvelClient& client);
/// --verify-archive: checks the files against the index, and the index
/// against the service for a range.
Status verifyArchive(const Options& options, Output& out, QuorvelClient& client);
/// --summary: the count and sums of the invoices per month, subject type and
/// currency.
Status summarizeArchive(const Options& options, Output& out);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_ARCHIVE_ARCHIVE_COMMANDS_H_
