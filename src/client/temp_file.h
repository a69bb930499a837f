#ifndef QUORVEL_CLIENT_TEMP_FILE_H_
#define QUORVEL_CLIENT_TEMP_FILE_H_

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel {

/// The system's temporary directory: TMPDIR when set and not empty, else /tmp.
std::string TempDir();

/// A file of our own in the temporary directory, readable and writable by the
/// owner only. It is closed and deleted when the holder goes away, on every
/// way out, and by an interrupt once RemoveTemporariesOnInterrupt is in place.
/// An empty holder (`IsOpen` false) stands for "no file".
class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  /// A new empty file named `prefix` followed by a random suffix.
  static Result<TempFile> Create(std::string_view prefix);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  Status Write(std::string_view bytes);
  Status Rewind();
  /// Everything from the current position to the end.
  Result<std::string> ReadToEnd();
  /// Closes and deletes the file; a failure to delete is ignored.
  void Remove();

 private:
  TempFile(int fd, std::string path, int slot) : fd_(fd), path_(std::move(path)), slot_(slot) {}

  int fd_ = -1;
  std::string path_;
  int slot_ = -1;  // in the interrupt registry, or -1
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_TEMP_FILE_H_
