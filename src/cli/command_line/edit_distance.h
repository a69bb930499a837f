#ifndef QUORVEL_CLI_COMMAND_LINE_EDIT_DISTANCE_H_
#define QUORVEL_CLI_COMMAND_LINE_EDIT_DISTANCE_H_

#include <cstddef>
#include <string_view>

namespace quorvel::cli {

/// The Damerau–Levenshtein distance between `a` and `b`, counted in
/// characters (UTF-8; an invalid byte is a character of its own): the fewest
/// insertions, deletions, substitutions and swaps of two neighbouring
/// characters that turn one into the other, with no bound on how often a
/// stretch is edited. Any distance above `limit` is given as `limit + 1`, so
/// that a long word costs no more than the comparison of its length.
size_t EditDistance(std::string_view a, std::string_view b, size_t limit);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMAND_LINE_EDIT_DISTANCE_H_
