#include "client/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "client/temp_registry.h"

namespace quorvel {
namespace {

Failure Errno(std::string_view op, const std::string& path) {
  return Fail(std::string(op) + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      slot_(std::exchange(other.slot_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

TempFile::~TempFile() { Remove(); }

Result<TempFile> TempFile::Create(std::string_view prefix) {
  std::string dir = TempDir();
  if (dir.back() != '/') {
    dir += '/';
  }
  std::string pattern = dir + std::string(prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // An interrupt sees the file registered or not yet made, never in between.
  InterruptsBlocked blocked;
  // mkostemp opens with O_CREAT|O_EXCL and mode 0600: never someone else's file.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return Errno("open", pattern);
  }
  std::string path(name.data());
  const int slot = RegisterTemporary(AT_FDCWD, path);
  return TempFile(fd, std::move(path), slot);
}

Status TempFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Errno("write", path_);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return Ok();
}

Status TempFile::Rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) {
    return Errno("seek", path_);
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
      return Errno("read", path_);
    }
    filled += static_cast<size_t>(got);
  }
}

void TempFile::Remove() {
  if (fd_ < 0) {
    return;
  }
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  UnregisterTemporary(std::exchange(slot_, -1));
}

}  // namespace quorvel
