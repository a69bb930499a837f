#ifndef QUORVEL_CLI_OUTPUT_ERRNO_TEXT_H_
#define QUORVEL_CLI_OUTPUT_ERRNO_TEXT_H_

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// The system's reason for `err` in lower case ("no such file or directory").
std::string ErrnoText(int err);

/// "<op> <path>: <reason>", the way file errors read everywhere in the program.
Failure PathFailure(std::string_view op, std::string_view path, int err);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTPUT_ERRNO_TEXT_H_
