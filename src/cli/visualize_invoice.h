#ifndef QUORVEL_CLI_VISUALIZE_INVOICE_H_
#define QUORVEL_CLI_VISUALIZE_INVOICE_H_

#include <string>

#include "cli/options.h"
#include "client/result.h"

namespace quorvel::cli {

/// The option checks and the "Output" lines shared by both visualization
/// commands; on success the input file's content, read whole.
Result<std::string> prepareVisualization(const Options& options);

/// Writes the rendered document whole to `options.outFile` and prints the
/// closing lines, `savedLabel` naming what was saved.
Status saveVisualization(const Options& options, const std::string& document,
                         const char* savedLabel);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_VISUALIZE_INVOICE_H_
