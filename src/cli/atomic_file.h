#ifndef QUORVEL_CLI_ATOMIC_FILE_H_
#define QUORVEL_CLI_ATOMIC_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// The system's reason for `err` in lower case ("no such file or directory").
std::string ErrnoText(int err);

/// "<op> <path>: <reason>", the way file errors read everywhere in the program.
Failure PathFailure(std::string_view op, std::string_view path, int err);

/// The process's file-creation mask, read once.
mode_t ProcessUmask();

/// An output file that appears whole or not at all. Bytes go to a temporary
/// file ".<name>.tmp-XXXXXX" beside the target, created exclusively; Commit()
/// gives it the final permission bits and renames it over the target. Until
/// then the target is untouched, and the destructor removes the temporary
/// file. Temporary files are registered so that an interrupt removes them too
/// (see InstallInterruptCleanup). No fsync: a crash may lose the new content
/// but never leaves a half-written target behind the rename.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Starts the file that will replace `path`. When `path` is a symbolic link
  /// the file it points to is replaced. Errors read "open <path>: ...".
  Status Open(const std::string& path, mode_t mode);

  /// Starts the file that will replace `name` in the directory open as
  /// `dir_fd`, which must stay open until Commit() or destruction. `name` must
  /// be one path component; a symbolic link of that name is replaced, never
  /// followed. `path` names the target in errors.
  Status OpenAt(int dir_fd, std::string_view name, std::string path, mode_t mode);

  /// Appends bytes; large writes go straight to the file.
  Status Write(std::string_view bytes);

  /// The output buffer, for callers that format in place; call Spill() after
  /// appending to write it out once it has grown.
  std::string& buffer() { return buffer_; }
  Status Spill() { return buffer_.size() >= kBufferSize ? FlushBuffer() : Ok(); }

  /// Writes the rest, sets the permission bits to the mode narrowed by the
  /// umask and renames the file over the target.
  Status Commit();

 private:
  static constexpr size_t kBufferSize = size_t{64} * 1024;

  Status CreateTemporary(std::string_view name);
  Status FlushBuffer();
  Status WriteAll(std::string_view bytes);
  void Discard();

  int dir_fd_ = -1;
  bool owns_dir_fd_ = false;
  int fd_ = -1;
  std::string name_;       // target, relative to dir_fd_
  std::string temp_name_;  // relative to dir_fd_
  std::string path_;       // target as the user knows it
  mode_t mode_ = 0;
  int slot_ = -1;  // in the interrupt registry, or -1
  std::string buffer_;
};

/// Replaces the file at `path` with `bytes` through an AtomicFile.
Status WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

/// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of live
/// AtomicFiles and of the client's document answers before the process dies
/// of the signal. Signals that were ignored at start stay ignored. Safe to
/// call more than once.
void InstallInterruptCleanup();

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_ATOMIC_FILE_H_
