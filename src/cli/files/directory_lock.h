#ifndef QUORVEL_CLI_FILES_DIRECTORY_LOCK_H_
#define QUORVEL_CLI_FILES_DIRECTORY_LOCK_H_

#include <string>
#include <string_view>

#include "cli/output/output.h"
#include "client/result.h"

namespace quorvel::cli {

/// The file of a directory that WriterLock locks, while it is held.
inline constexpr char kWriterLockName[] = ".quorvel-cli.lock";

/// A lock that only a writer of a directory can hold, for a directory that
/// others may read: a write lock (of the open file description) on the file
/// kWriterLockName in it, which only a writer of the directory can make,
/// and which is readable and writable by its owner alone. A user who may
/// only read the directory can neither make it nor open it, so cannot hold
/// the lock and keep every run waiting (as any reader can with a lock on the
/// directory itself). The file is removed while still held, when the lock
/// goes or by an interrupt, so that the directory holds only what the run
/// put there; a run that waited for it finds it gone and makes its own.
class WriterLock {
 public:
  WriterLock(int dirFd, int fd, int slot) : dirFd_(dirFd), fd_(fd), slot_(slot) {}
  WriterLock(WriterLock&& other) noexcept;
  WriterLock& operator=(WriterLock&&) = delete;
  ~WriterLock();

 private:
  int dirFd_;
  int fd_;
  int slot_;  // in the interrupt registry, or -1
};

/// Takes the WriterLock of `dir`; when another run holds it, prints
/// `waiting` through `out` and waits. A file system without locks gives it
/// at once. Fails as "lock <dir>/.quorvel-cli.lock: <reason>" when the file
/// cannot be made or opened (a directory that takes no file, a lock file of
/// another user).
Result<WriterLock> lockForWriters(const std::string& dir, Output& out, std::string_view waiting);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILES_DIRECTORY_LOCK_H_
