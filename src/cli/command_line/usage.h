#ifndef QUORVEL_CLI_COMMAND_LINE_USAGE_H_
#define QUORVEL_CLI_COMMAND_LINE_USAGE_H_

#include <string>
#include <string_view>

namespace quorvel::cli {

/// The usage text, without its final line end. The command and option lines
/// come from the option table.
std::string UsageText();

/// Writes the usage text and one line end to standard output; returns 1.
int printUsage();

/// Writes "<program> <version> (library: <version>)"; `program` is the first
/// word of the command line as invoked.
void printVersion(std::string_view program);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMAND_LINE_USAGE_H_
