/*
 * Opens and reads input files under a size limit and compares paths before output is written.
 * readInputFile takes the size from fstat only as a first guess and lets the reads decide where
 * the file ends, so sources without a known size work too. Descriptors are closed by their holders
 * on every way out.
 */
#include "cli/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "cli/output/errno_text.h"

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

Failure FileTooLarge(std::string_view what, size_t limit) {
  std::string text = "read ";
  text.append(what).append(": file too large (more than ");
  // 3145728 gives "3 MiB", 4096 gives "4096 bytes".
  text += (limit % (size_t{1} << 20)) == 0 ? std::to_string(limit >> 20) + " MiB)"
                                           : std::to_string(limit) + " bytes)";
  return Fail(std::move(text));
}

Result<std::string> readInputFile(const std::string& path, size_t limit) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    return PathFailure("open", path, errno);
  }
  // Read straight into the result; one byte of room past the known size
  // shows the end without a second buffer.
  size_t capacity = 1 << 16;
  struct stat info {};
  // Pipes, devices and files that report size 0 keep the 64 KiB start and grow as they are read.
  if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<uintmax_t>(info.st_size) > limit) {
      return FileTooLarge(path, limit);
    }
    capacity = static_cast<size_t>(info.st_size) + 1;
  }
  // The one byte over the limit tells a file of exactly `limit` bytes, whose next read returns 0,
  // from a longer one, which fills the buffer.
  std::string content(std::min(capacity, limit + 1), '\0');
  size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used > limit) {
        return FileTooLarge(path, limit);
      }
      content.resize(std::min(content.size() * 2, limit + 1));
    }
    const ssize_t got = ::read(file.fd, content.data() + used, content.size() - used);
    if (got < 0) {
      // A signal interrupted the read before any byte came; nothing is lost by trying again.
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

OpenInput::~OpenInput() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

Result<OpenInput> openInputFile(const std::string& path) {
  OpenInput file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd() < 0) {
    return PathFailure("open", path, errno);
  }
  struct stat info {};
  // Opening a directory read-only succeeds, so the failure that a read would give is made here.
  if (::fstat(file.fd(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return PathFailure("read", path, EISDIR);
  }
  return file;
}

Status checkOutputIsNotInput(const std::string& inPath, const std::string& outPath) {
  struct stat in {};
  struct stat out {};
  if (inPath.empty() || outPath.empty() || ::stat(inPath.c_str(), &in) != 0 ||
      ::stat(outPath.c_str(), &out) != 0) {
    return Ok();  // a missing file is reported by whoever opens it
  }
  // Device and inode together identify a file, and stat has already followed symbolic links.
  // Devices such as /dev/null may be both input and output.
  if (S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    return Fail("output file is the input file: " + outPath);
  }
  return Ok();
}

}  // namespace quorvel::cli
