#include "cli/files/directory_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cli/files/download_files.h"
#include "cli/output/errno_text.h"
#include "client/temp_registry.h"

namespace quorvel::cli {

namespace {

// Whether `fd` is the file named kWriterLockName in the directory `dirFd`.
bool IsTheLockFile(int dirFd, int fd) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(dirFd, kWriterLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

WriterLock::WriterLock(WriterLock&& other) noexcept
    : dirFd_(std::exchange(other.dirFd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)) {}

WriterLock::~WriterLock() {
  if (fd_ >= 0) {
    // Removed only while it is still the file of that name (a file the run
    // wrote could have taken the name).
    if (IsTheLockFile(dirFd_, fd_)) {
      ::unlinkat(dirFd_, kWriterLockName, 0);
    }
    UnregisterTemporary(slot_);
    ::close(fd_);
  }
  if (dirFd_ >= 0) {
    ::close(dirFd_);
  }
}

Result<WriterLock> lockForWriters(const std::string& dir, Output& out, std::string_view waiting) {
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    return PathFailure("open", dir, errno);
  }
  const std::string path = joinPath(dir, kWriterLockName);
  bool told = false;
  for (;;) {
    const int fd =
        ::openat(dirFd, kWriterLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      ::close(dirFd);
      return PathFailure("lock", path, error);
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int locked = ::fcntl(fd, F_OFD_SETLK, &lock);
    if (locked != 0 && (errno == EAGAIN || errno == EACCES)) {
      if (!told) {
        out.Line(waiting);
        told = true;
      }
      while ((locked = ::fcntl(fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
      }
    }
    // A file system without locks (ENOLCK, EINVAL) is written without one.
    if (locked != 0 && errno != ENOLCK && errno != EINVAL) {
      const int error = errno;
      ::close(fd);
      ::close(dirFd);
      return PathFailure("lock", path, error);
    }
    InterruptsBlocked blocked;  // registered as soon as it is ours
    if (IsTheLockFile(dirFd, fd)) {
      ::fchmod(fd, 0600);  // whoever made it, only its owner opens it from now on
      return WriterLock(dirFd, fd, RegisterTemporary(dirFd, kWriterLockName));
    }
    ::close(fd);  // removed by the run that held it: the next one is made anew
  }
}

}  // namespace quorvel::cli
