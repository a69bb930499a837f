#ifndef QUORVEL_CLI_COMMANDS_VISUALIZATION_H_
#define QUORVEL_CLI_COMMANDS_VISUALIZATION_H_

#include <string>

#include "cli/command_line/options.h"
#include "cli/files/atomic_file.h"
#include "cli/output/output.h"
#include "client/result.h"

namespace quorvel::cli {

/// The option checks and the "Output" lines shared by both visualization
/// commands; on success the input file's content, read whole, with `file`
/// opened for the rendered document before anything is sent.
Result<std::string> prepareVisualization(const Options& options, Output& out, AtomicFile* file);

/// Writes the rendered document whole through `file` and prints the closing
/// lines, `savedLabel` naming what was saved.
Status saveVisualization(const Options& options, Output& out, AtomicFile* file,
                         const std::string& document, const char* savedLabel);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMANDS_VISUALIZATION_H_
