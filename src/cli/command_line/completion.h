#ifndef QUORVEL_CLI_COMMAND_LINE_COMPLETION_H_
#define QUORVEL_CLI_COMMAND_LINE_COMPLETION_H_

#include <string>
#include <string_view>

namespace quorvel::cli {

enum class Shell { kBash, kZsh };

/// `script` with its "@OPTION_TABLE@" line replaced by the option table as
/// the shell's completion data: the command words, the options that take a
/// value, each option's accepted values (for --format, per command), which
/// options name files or directories, and the options each command reads. The scripts in
/// contrib/completion are the templates; the build fills them in.
std::string FillCompletion(std::string_view script, Shell shell);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMAND_LINE_COMPLETION_H_
