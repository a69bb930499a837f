#ifndef QUORVEL_CLI_FILES_INPUT_FILE_H_
#define QUORVEL_CLI_FILES_INPUT_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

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

/// An input file held open for reading; closed with its holder.
class OpenInput {
 public:
  explicit OpenInput(int fd) : fd_(fd) {}
  ~OpenInput();
  OpenInput(OpenInput&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenInput& operator=(OpenInput&&) = delete;
  OpenInput(const OpenInput&) = delete;
  OpenInput& operator=(const OpenInput&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

/// Opens the file at `path` for reading, with the failures of readInputFile:
/// "open invoices.zip: no such file or directory", and "read <path>: is a
/// directory" for a directory, which no read would get anything from.
Result<OpenInput> openInputFile(const std::string& path);

/// "read <what>: file too large (more than <limit>)", the limit in MiB when it
/// is a whole number of them, else in bytes.
Failure FileTooLarge(std::string_view what, size_t limit);

/// Refuses an output path that names the regular file at `inPath` (the same
/// file through any spelling or link), so that writing the output never
/// destroys the input: "output file is the input file: <outPath>".
Status checkOutputIsNotInput(const std::string& inPath, const std::string& outPath);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILES_INPUT_FILE_H_
