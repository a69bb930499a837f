#ifndef QUORVEL_CLI_COMMANDS_COMMANDS_H_
#define QUORVEL_CLI_COMMANDS_COMMANDS_H_

#include "cli/command_line/options.h"
#include "cli/output/output.h"
#include "cli/upload/wait_for_result.h"
#include "client/quorvel_client.h"
#include "client/result.h"

namespace quorvel::cli {

// The commands, one file each beside this header. Each is a `CommandWork`
// (cli/options.h): it checks its options, talks to the service through
// `client` and writes what the user reads to `out`. `Run` makes the client,
// sets up the interrupt cleanup and prints a failure as the run's one "ERR: "
// line.

/// The exit code of a run that finished but whose invoice KSeF did not
/// accept (`Output::Rejected`), with --fail-on-reject.
constexpr int kRejectedExitCode = 3;

/// The exit code of a check that found a difference (`Output::Differed`).
constexpr int kDifferencesExitCode = 4;

Status uploadInvoice(const Options& options, Output& out, QuorvelClient& client);
Status uploadBatch(const Options& options, Output& out, QuorvelClient& client);
Status uploadStatus(const Options& options, Output& out, QuorvelClient& client);
Status uploadInvoices(const Options& options, Output& out, QuorvelClient& client);
Status downloadMetadata(const Options& options, Output& out, QuorvelClient& client);
Status downloadInvoices(const Options& options, Output& out, QuorvelClient& client);
Status visualizeInvoice(const Options& options, Output& out, QuorvelClient& client);
Status visualizeUPO(const Options& options, Output& out, QuorvelClient& client);

// Commands that need no service.
Status validateInvoice(const Options& options, Output& out);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMANDS_COMMANDS_H_
