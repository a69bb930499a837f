#ifndef QUORVEL_CLI_COMMANDS_H_
#define QUORVEL_CLI_COMMANDS_H_

#include "cli/options.h"

namespace quorvel::cli {

// The commands. Each returns the process exit code.
int uploadInvoice(Options& options);
int uploadBatch(Options& options);
int downloadMetadata(Options& options);
int downloadInvoices(Options& options);
int visualizeInvoice(Options& options);
int visualizeUPO(Options& options);
int uploadStatus(Options& options);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMANDS_H_
