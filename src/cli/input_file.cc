/*
 * Reads a whole file into a string through one growing buffer, with failures that name the step
 * and the path. Descriptor closes the file on every return, after errno has been passed on.
 */
#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/atomic_file.h"

namespace quorvel::cli {
namespace {

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

}  // namespace

Result<std::string> readInputFile(const std::string& path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    return PathFailure("open", path, errno);
  }
  // Read straight into the result; one byte of room past the known size
  // shows the end without a second buffer.
  size_t capacity = 1 << 16;
  struct stat info {};
  if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    capacity = static_cast<size_t>(info.st_size) + 1;
  }
  std::string content(capacity, '\0');
  size_t used = 0;
  for (;;) {
    // A full buffer must grow first: a read of length 0 would return 0 and pass for the end of the
    // file. Without a known size it goes from 65536 to 131072 bytes and on.
    if (used == content.size()) {
      content.resize(content.size() * 2);
    }
    const ssize_t got = ::read(file.fd, content.data() + used, content.size() - used);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return PathFailure("read", path, errno);
    }
    if (got == 0) {
      content.resize(used);
      return content;
    }
    used += static_cast<size_t>(got);
  }
}

}  // namespace quorvel::cli
