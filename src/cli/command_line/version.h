#ifndef QUORVEL_CLI_COMMAND_LINE_VERSION_H_
#define QUORVEL_CLI_COMMAND_LINE_VERSION_H_

#include <string_view>

namespace quorvel::cli {

/// The program's name in the lines it writes about its own command line.
inline constexpr std::string_view kProgramName = "quorvel-cli";
inline constexpr std::string_view kProgramVersion = "1.2.3";
inline constexpr std::string_view kLibraryVersion = "2.0.2";

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMAND_LINE_VERSION_H_
