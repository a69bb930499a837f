#ifndef QUORVEL_CLIENT_TEMP_FILE_H_
#define QUORVEL_CLIENT_TEMP_FILE_H_

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel {

/// The system's temporary directory: TMPDIR when set and not empty, else /tmp.
std::string TempDir();

/// A file of our own in the temporary directory, readable and writable by the
/// owner only, and without a name: it is gone once the holder closes it or the
/// process ends, however it ends (kill -9 included). Read it back through the
/// same holder. An empty holder (`IsOpen` false) stands for "no file".
/// Failures are local (`Failure::local`) and name the directory and the
/// system's reason: "create temporary file in /tmp: no space left on device".
class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  /// A new empty file in `TempDir()`. Where the file system cannot make a file
  /// without a name, it is made as `prefix` and a random suffix and its name is
  /// removed at once.
  static Result<TempFile> Create(std::string_view prefix);

  bool IsOpen() const { return fd_ >= 0; }
  /// The open descriptor, for reading the file in place.
  int Fd() const { return fd_; }

  Status Write(std::string_view bytes);
  Status Rewind();
  /// Everything from the current position to the end.
  Result<std::string> ReadToEnd();
  /// Closes the file, which frees its space.
  void Remove();

 private:
  TempFile(int fd, std::string dir) : fd_(fd), dir_(std::move(dir)) {}

  int fd_ = -1;
  std::string dir_;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_TEMP_FILE_H_
