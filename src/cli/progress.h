#ifndef QUORVEL_CLI_PROGRESS_H_
#define QUORVEL_CLI_PROGRESS_H_

#include <string_view>

namespace quorvel::cli {

/// Writes progress text (a row of dots and its end) to standard output at
/// once, remembering whether a row is still open. A row end ("\n") when no
/// row is open is dropped.
void progress(std::string_view text);

/// Writes one whole line of progress, ending an open row of dots first.
void progressLine(std::string_view line);

/// Ends an open row of dots with its line end, so that what comes next on a
/// terminal (a line on standard error) starts a line of its own. Writes
/// nothing when no row is open, and allocates nothing.
void endProgressRow();

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PROGRESS_H_
