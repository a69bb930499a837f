#ifndef QUORVEL_CLI_COMMAND_LINE_NEW_CLIENT_H_
#define QUORVEL_CLI_COMMAND_LINE_NEW_CLIENT_H_

#include <memory>

#include "cli/command_line/options.h"
#include "cli/output/output.h"
#include "client/quorvel_client.h"
#include "client/result.h"

namespace quorvel::cli {

/// The service client of one command: the environment and credentials from
/// `options`, routed through `options.proxy` when one is given. Nothing is
/// sent here. Its retry notices go to `out`, from whichever thread makes the
/// request; `out` must outlive the client. Without the credentials it fails,
/// unless `requireCredentials` is false (a command that may not need the
/// service): the client is made all the same, and `checkCredentials` fails
/// before it is used.
Result<std::unique_ptr<QuorvelClient>> newClient(const Options& options, bool requireCredentials,
                                                 Output& out);

/// The same with the credentials required and its retry notices on standard
/// output.
Result<std::unique_ptr<QuorvelClient>> newClient(const Options& options);

/// Fails with the message newClient gives when a credential is missing.
Status checkCredentials(const Options& options);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMAND_LINE_NEW_CLIENT_H_
