#ifndef QUORVEL_CLI_OUTPUT_INTERRUPT_CLEANUP_H_
#define QUORVEL_CLI_OUTPUT_INTERRUPT_CLEANUP_H_

namespace quorvel::cli {

/// Makes SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ remove the temporary
/// files of live AtomicFiles and of the client's document answers before the
/// process dies of the signal. Signals that were ignored at start stay ignored. Safe to
/// call more than once.
void InstallInterruptCleanup();

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTPUT_INTERRUPT_CLEANUP_H_
