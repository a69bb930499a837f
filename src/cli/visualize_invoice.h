#ifndef QUORVEL_CLI_VISUALIZE_INVOICE_H_
#define QUORVEL_CLI_VISUALIZE_INVOICE_H_

#include <string>

#include "cli/atomic_file.h"
#include "cli/options.h"
#include "client/result.h"

namespace quorvel::cli {

/// The option checks and the "Output" lines shared by both visualization
/// commands; on success the input file's content, read whole, with `out`
/// opened for the rendered document before anything is sent.
Result<std::string> prepareVisualization(const Options& options, AtomicFile* out);

/// Writes the rendered document whole through `out` and prints the closing
/// lines, `savedLabel` naming what was saved.
Status saveVisualization(const Options& options, AtomicFile* out, const std::string& document,
                         const char* savedLabel);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_VISUALIZE_INVOICE_H_
