#ifndef QUORVEL_CLI_UPLOAD_INVOICE_H_
#define QUORVEL_CLI_UPLOAD_INVOICE_H_

#include <string>

#include "cli/options.h"
#include "client/result.h"

namespace quorvel::cli {

/// The end shared by both upload commands: when the answer carried a UPO
/// (`upo` not null) and an output file was asked for, decodes the UPO, writes
/// it whole to `options.outFile` and says so.
Status saveUpo(const Options& options, const std::string* upo);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_UPLOAD_INVOICE_H_
