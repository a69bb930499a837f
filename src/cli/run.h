#ifndef QUORVEL_CLI_RUN_H_
#define QUORVEL_CLI_RUN_H_

#include "cli/options.h"

namespace quorvel::cli {

/// The whole program: reads the command line, then prints the usage text or
/// the version line, or runs one command. Returns the process exit code.
int Run(int argc, char** argv);

/// Reads the command line into options: the walk, then the secrets blanked
/// in `argv`, then the key taken from QUORVEL_KEY when "--key" gave none.
ParsedCommandLine ReadCommandLine(int argc, char** argv);

/// Overwrites the secret part of a command-line word in place with 'x', so
/// that other users' process listings do not show it.
void HideSecret(char* word, OptionSpec::Secret secret);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_RUN_H_
