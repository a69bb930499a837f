/*
 * Makes runs on one directory take turns through flock on the directory's own descriptor: a try
 * that doesn't block, then a message and a blocking wait.
 */
#include "cli/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cli/atomic_file.h"

namespace quorvel::cli {

// Leaves -1 behind, so the descriptor is closed once.
DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

Result<DirectoryLock> lockDirectory(const std::string& dir, Output& out, std::string_view waiting) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return PathFailure("open", dir, errno);
  }
  // Owns the descriptor from here on, so the failure return below closes it too.
  DirectoryLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return lock;  // taken, or a file system without locks
  }
  out.Line(waiting);
  // A signal can interrupt the wait with EINTR, which only means trying again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      return PathFailure("lock", dir, errno);
    }
  }
  return lock;
}

}  // namespace quorvel::cli
