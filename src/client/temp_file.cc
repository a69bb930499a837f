#include "client/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "client/temp_registry.h"

namespace quorvel {
namespace {

// "write temporary file in /tmp: no space left on device"
Failure Errno(std::string_view op, const std::string& dir, int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return LocalFail(std::string(op) + " temporary file in " + dir + ": " + reason);
}

// A file without a name in `dir`, or -1 with errno set.
int OpenAnonymous(const std::string& dir, std::string_view prefix) {
#ifdef O_TMPFILE
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only a file system (or kernel) without O_TMPFILE takes the named way.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    return fd;
  }
#endif
  std::string pattern = dir;
  if (pattern.back() != '/') {
    pattern += '/';
  }
  pattern.append(prefix).append("XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // No interrupt between making the name and removing it.
  InterruptsBlocked blocked;
  // mkostemp opens with O_CREAT|O_EXCL and mode 0600: never someone else's file.
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) {
    ::unlink(name.data());
  }
  return named;
}

}  // namespace

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), dir_(std::move(other.dir_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    fd_ = std::exchange(other.fd_, -1);
    dir_ = std::move(other.dir_);
  }
  return *this;
}

TempFile::~TempFile() { Remove(); }

Result<TempFile> TempFile::Create(std::string_view prefix) {
  std::string dir = TempDir();
  const int fd = OpenAnonymous(dir, prefix);
  if (fd < 0) {
    return Errno("create", dir, errno);
  }
  return TempFile(fd, std::move(dir));
}

Status TempFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Errno("write", dir_, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return Ok();
}

Status TempFile::Rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) {
    return Errno("seek", dir_, errno);
  }
  return Ok();
}

Result<std::string> TempFile::ReadToEnd() {
  struct stat info {};
  off_t position = ::lseek(fd_, 0, SEEK_CUR);
  size_t expected = 0;
  if (::fstat(fd_, &info) == 0 && position >= 0 && info.st_size > position) {
    expected = static_cast<size_t>(info.st_size - position);
  }
  // Read straight into the result; one spare byte shows the end without a second pass.
  std::string bytes(expected + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      bytes.resize(bytes.size() * 2);
    }
    ssize_t got = ::read(fd_, bytes.data() + filled, bytes.size() - filled);
    if (got == 0) {
      bytes.resize(filled);
      return bytes;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Errno("read", dir_, errno);
    }
    filled += static_cast<size_t>(got);
  }
}

void TempFile::Remove() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
}

}  // namespace quorvel
