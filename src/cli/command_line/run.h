// The command line: the option table, the usage text, completion, Run and its report.
#ifndef QUORVEL_CLI_COMMAND_LINE_RUN_H_
#define QUORVEL_CLI_COMMAND_LINE_RUN_H_

#include "cli/command_line/options.h"

namespace quorvel::cli {

/// The whole program: reads the command line, then prints the usage text or
/// the version line, or runs one command. Returns the process exit code.
int Run(int argc, char** argv);

/// Reads the command line into options: the walk, then the secrets blanked
/// in `argv`, then the key taken from QUORVEL_KEY when "--key" gave none.
ParsedCommandLine ReadCommandLine(int argc, char** argv);

/// Keeps the process's memory, which holds the key, out of core dumps and
/// out of reach of other processes of the user: no core file (limit 0) and
/// not dumpable (no ptrace attach by the user, /proc/<pid>/mem and environ
/// readable by root only). Called first thing by `Run`; failures are ignored,
/// as a run without this is no worse than before.
void KeepOutOfCoreDumps() noexcept;

/// Overwrites the secret part of a command-line word in place with 'x', so
/// that other users' process listings do not show it.
void HideSecret(char* word, OptionSpec::Secret secret);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMAND_LINE_RUN_H_
