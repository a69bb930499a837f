#ifndef QUORVEL_CLI_INPUT_FILE_H_
#define QUORVEL_CLI_INPUT_FILE_H_

#include <string>

#include "client/result.h"

namespace quorvel::cli {

/// The whole content of the file at `path`. Failures name the path the way
/// the user typed it: "open invoice.xml: no such file or directory".
Result<std::string> readInputFile(const std::string& path);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_INPUT_FILE_H_
