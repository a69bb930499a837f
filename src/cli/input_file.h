#ifndef QUORVEL_CLI_INPUT_FILE_H_
#define QUORVEL_CLI_INPUT_FILE_H_

#include <cstddef>
#include <string>

#include "client/result.h"

namespace quorvel::cli {

/// The most an input file may hold: far above any invoice or UPO, and a stop
/// for a source without end such as /dev/zero.
constexpr size_t kMaxInputFileSize = size_t{100} << 20;

/// The whole content of the file at `path`. Failures name the path the way
/// the user typed it: "open invoice.xml: no such file or directory"; a file
/// of more than `limit` bytes is refused as "read <path>: file too large
/// (more than 100 MiB)".
Result<std::string> readInputFile(const std::string& path, size_t limit = kMaxInputFileSize);

/// Refuses an output path that names the regular file at `inPath` (the same
/// file through any spelling or link), so that writing the output never
/// destroys the input: "output file is the input file: <outPath>".
Status checkOutputIsNotInput(const std::string& inPath, const std::string& outPath);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_INPUT_FILE_H_
