#ifndef QUORVEL_CLI_DIRECTORY_LOCK_H_
#define QUORVEL_CLI_DIRECTORY_LOCK_H_

#include <string>
#include <string_view>

#include "cli/output.h"
#include "client/result.h"

namespace quorvel::cli {

/// An advisory lock on a directory itself (no file is added to it), held
/// while a run writes there: two runs into one directory take turns instead
/// of taking each other's files. Released when it goes.
class DirectoryLock {
 public:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock();

  /// The open directory.
  int fd() const { return fd_; }

 private:
  int fd_;
};

/// Locks `dir`; when another run holds it, prints `waiting` through `out`
/// and waits. A file system without locks gives the lock at once.
Result<DirectoryLock> lockDirectory(const std::string& dir, Output& out, std::string_view waiting);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_DIRECTORY_LOCK_H_
