// Files on disk: atomic output files, the directory lock, input files, names and digests.
#ifndef QUORVEL_CLI_FILES_ATOMIC_FILE_H_
#define QUORVEL_CLI_FILES_ATOMIC_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// The process's file-creation mask, read once.
mode_t ProcessUmask();

/// An output file that appears whole or not at all. Bytes go to a temporary
/// file in the target's directory; Commit() gives it the final permission
/// bits and puts it in place of the target. Until then the target is
/// untouched, and the destructor throws the temporary file away.
///
/// The temporary file is anonymous (O_TMPFILE) where the file system allows
/// it, so that not even kill -9 leaves a trace; Commit() links it under the
/// target's name, through a hidden name and a rename when the target exists.
/// Elsewhere it is a file ".<name>.tmp-XXXXXX", created exclusively and
/// registered so that an interrupt removes it (see InstallInterruptCleanup).
/// No fsync: a crash may lose the new content but never leaves a half-written
/// target behind the rename. A large file that replaces another has its data
/// sent on to the disk while it is written, so that the rename does not wait
/// for all of it at the end.
///
/// Open() writes an existing target that is not a regular file (a device, a
/// FIFO, a socket, or a link to one; "/dev/stdout" and other names of an
/// open descriptor) in place: it is opened, never replaced.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Starts the file that will replace `path`. When `path` is a symbolic link
  /// to a regular file, the file it points to is replaced and the link stays;
  /// a link that leads nowhere is replaced itself. A link is followed only
  /// where the kernel follows it with fs.protected_symlinks on: in a sticky,
  /// world-writable directory, only a link of this user or of the directory's
  /// owner ("open <path>: permission denied" otherwise). Errors read
  /// "open <path>: ...". Opening a FIFO waits for its reader.
  Status Open(const std::string& path, mode_t mode);

  /// Starts the file that will replace `name` in the directory open as
  /// `dir_fd`, which must stay open until Commit() or destruction. `name` must
  /// be one path component; whatever has that name (a symbolic link, a FIFO)
  /// is replaced, never followed or opened. `path` names the target in errors.
  Status OpenAt(int dir_fd, std::string_view name, std::string path, mode_t mode);

  /// Appends bytes; large writes go straight to the file.
  Status Write(std::string_view bytes);

  /// The output buffer, for callers that format in place; call Spill() after
  /// appending to write it out once it has grown.
  std::string& buffer() { return buffer_; }
  Status Spill() { return buffer_.size() >= kBufferSize ? FlushBuffer() : Ok(); }

  /// Writes the rest, sets the permission bits and puts the file in place of
  /// the target. A new file gets the mode narrowed by the umask; a file that
  /// replaces a regular file gets that file's permission bits (rwx, no set-id
  /// or sticky bit), as if it had been emptied and written again; a target
  /// written in place keeps its permission bits.
  Status Commit();

  /// Lets tests and benchmarks turn the anonymous temporary files off, as on
  /// a file system without them.
  static void UseAnonymousTemporaries(bool use);

 private:
  enum class Kind { kNone, kNamed, kAnonymous, kInPlace };
  static constexpr size_t kBufferSize = size_t{64} * 1024;
  // Bytes of a file that replaces another after which their writeback starts.
  static constexpr off_t kWritebackStep = off_t{4} << 20;

  Status OpenInPlace(int fd);
  Status CreateTemporary(std::string_view name);
  Status LinkIntoPlace();
  Status FlushBuffer();
  Status WriteAll(std::string_view bytes);
  void StartWriteback();
  void Discard();

  Kind kind_ = Kind::kNone;
  int dir_fd_ = -1;
  bool owns_dir_fd_ = false;
  int fd_ = -1;
  std::string name_;       // target, relative to dir_fd_
  std::string temp_name_;  // relative to dir_fd_, for a named temporary
  std::string path_;       // target as the user knows it
  mode_t mode_ = 0;
  bool replacing_ = false;  // a temporary that Commit() renames over a regular file
  bool keepMode_ = false;   // mode_ holds the replaced file's bits, umask or not
  off_t written_ = 0;
  off_t writebackFrom_ = 0;  // where the data not yet sent to be written starts
  int slot_ = -1;            // in the interrupt registry, or -1
  std::string buffer_;
};

/// Replaces the file at `path` with `bytes` through an AtomicFile.
Status WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILES_ATOMIC_FILE_H_
