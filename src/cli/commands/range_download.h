#ifndef QUORVEL_CLI_COMMANDS_RANGE_DOWNLOAD_H_
#define QUORVEL_CLI_COMMANDS_RANGE_DOWNLOAD_H_

#include "cli/options.h"
#include "cli/output.h"
#include "client/result.h"

namespace quorvel::cli {

/// The checks both range downloads (--download-metadata, --download-invoices)
/// start with, before anything is sent: the time range, the subject type, the
/// command's --format, and its output (--out-file or --out-dir) given. Gives
/// the options with the range's end capped to the present.
Result<Options> checkRangeDownload(const Options& options);

/// The "Time range" and "Subject type" lines both range downloads print.
void printRange(const Options& options, Output& out);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMANDS_RANGE_DOWNLOAD_H_
