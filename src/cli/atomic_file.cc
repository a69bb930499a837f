/*
 * Output is gathered in a buffer, written to a temporary file and then renamed over the target,
 * all relative to one directory descriptor. Open() splits a path into directory and name and hands
 * over to OpenAt(), which creates and registers the temporary file. Write() fills the buffer, and
 * Commit() flushes, sets the mode, closes and renames, each step only if the one before succeeded.
 * Both Commit() and the destructor end in Discard(), which deletes whatever temp_name_ still
 * names; clearing temp_name_ is therefore what marks a file as delivered.
 */
#include "cli/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "client/temp_registry.h"

namespace quorvel::cli {
namespace {

// Six characters for a temporary name; unpredictable, though O_EXCL is what
// keeps the name safe.
std::string RandomSuffix() {
  static uint64_t state = [] {
    uint64_t seed = 0;
    // GRND_NONBLOCK makes the call fail rather than wait when the kernel's random pool is not
    // ready; the process id and a stack address then have to do as the seed.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
      seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^
             reinterpret_cast<uintptr_t>(&seed);
    }
    return seed;
  }();
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  state += 0x9E3779B97F4A7C15ULL;  // splitmix64
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  std::string out(6, 'x');
  // Each round takes one base-62 digit off z. Six digits use up about 5.7e10 of the 2^64 values,
  // so z does not run out early.
  for (char& c : out) {
    c = kAlphabet[z % 62];
    z /= 62;
  }
  return out;
}

mode_t ReadUmask() {
  // Reading the mask from /proc leaves it unchanged, whereas umask() can only report the old mask
  // by setting a new one; that way is kept for when the file or its Umask line is not there.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    }
    std::fclose(status);
    if (found) {
      return static_cast<mode_t>(value & 0777);
    }
  }
  const mode_t mask = umask(022);  // no other thread creates files at this point
  umask(mask);
  return mask;
}

}  // namespace

std::string ErrnoText(int err) {
  const char* text = strerrordesc_np(err);
  if (text == nullptr) {
    return "errno " + std::to_string(err);
  }
  std::string out(text);
  // Only the first letter is lowered, and not when a second capital follows: "No such file"
  // becomes "no such file", but a text starting with an acronym such as "RFS" stays as it is.
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z' &&
      !(out.size() > 1 && out[1] >= 'A' && out[1] <= 'Z')) {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}

Failure PathFailure(std::string_view op, std::string_view path, int err) {
  std::string message;
  message.reserve(op.size() + path.size() + 40);
  message.append(op).append(" ").append(path).append(": ").append(ErrnoText(err));
  return Fail(std::move(message));
}

mode_t ProcessUmask() {
  // The first call fixes the value for the life of the process; a later umask() call is not
  // noticed.
  static const mode_t mask = ReadUmask();
  return mask;
}

AtomicFile::~AtomicFile() { Discard(); }

Status AtomicFile::Open(const std::string& path, mode_t mode) {
  Discard();
  std::string target = path;
  struct stat st;
  // A link is resolved first so that the temporary file is made beside the real file and the
  // rename leaves the link in place. If realpath fails, target remains the path as given.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  // "out.csv" gives "." and "out.csv", "/out.csv" gives "/" and "out.csv", "a/b/out.csv" gives
  // "a/b" and "out.csv". A path ending in a slash gives an empty name and is refused below as a
  // directory.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return PathFailure("open", path, path.empty() ? ENOENT : EISDIR);
  }
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    return PathFailure("open", path, errno);
  }
  Status opened = OpenAt(dir_fd, name, path, mode);
  // This has to follow OpenAt(), whose own Discard() resets the flag to false; set earlier, it
  // would be lost and the descriptor would leak.
  owns_dir_fd_ = true;  // closed by Discard() or Commit(), also after a failure here
  if (!opened) {
    Discard();
  }
  return opened;
}

Status AtomicFile::OpenAt(int dir_fd, std::string_view name, std::string path, mode_t mode) {
  Discard();
  dir_fd_ = dir_fd;
  name_ = name;
  path_ = std::move(path);
  mode_ = mode;
  struct stat st;
  // Renaming a file over a directory would fail anyway, but only in Commit(), after all the output
  // had been produced.
  if (fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return PathFailure("open", path_, EISDIR);
  }
  return CreateTemporary(name);
}

Status AtomicFile::CreateTemporary(std::string_view name) {
  // Keep the temporary name within the 255-byte limit of a name.
  std::string prefix = ".";
  // The longest result is 1 + 240 + 5 + 6 = 252 bytes.
  prefix.append(name.substr(0, 240));
  prefix.append(".tmp-");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix;
    temp.append(RandomSuffix());
    // An interrupt sees the file registered or not yet made, never in between.
    InterruptsBlocked blocked;
    // Mode 0600 keeps the unfinished content private to the owner; Commit() sets the final bits.
    const int fd =
        openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      slot_ = RegisterTemporary(dir_fd_, temp);
      temp_name_ = std::move(temp);
      return Ok();
    }
    // Only a name that is already taken is worth another suffix; any other error would come back
    // on each attempt.
    if (errno != EEXIST) {
      return PathFailure("open", path_, errno);
    }
  }
  return PathFailure("open", path_, EEXIST);
}

Status AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    return PathFailure("write", path_, EBADF);
  }
  if (buffer_.size() + bytes.size() <= kBufferSize) {
    buffer_.append(bytes);
    return Ok();
  }
  // The buffered bytes must go out first to keep the order. With 60000 bytes held and 10000
  // arriving, the 60000 are written and the 10000 buffered; 100000 arriving would bypass the
  // buffer.
  if (Status flushed = FlushBuffer(); !flushed) {
    return flushed;
  }
  if (bytes.size() >= kBufferSize) {
    return WriteAll(bytes);
  }
  buffer_.append(bytes);
  return Ok();
}

Status AtomicFile::FlushBuffer() {
  // Spill() and Commit() get here without the check in Write(), so committing a file that is not
  // open fails here with EBADF.
  if (fd_ < 0) {
    return PathFailure("write", path_, EBADF);
  }
  Status written = WriteAll(buffer_);
  buffer_.clear();
  return written;
}

Status AtomicFile::WriteAll(std::string_view bytes) {
  // write() may take only part of the bytes, so the loop drops what was taken and goes on with the
  // rest.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return PathFailure("write", path_, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status AtomicFile::Commit() {
  Status done = FlushBuffer();
  // fchmod() does not apply the umask, so it is taken off here: 0666 under a mask of 022 gives
  // 0644.
  if (done && fchmod(fd_, mode_ & ~ProcessUmask() & 07777) != 0) {
    done = PathFailure("chmod", path_, errno);
  }
  if (done) {
    const int fd = fd_;
    // Cleared before close() so that Discard() cannot close the same number again. After EINTR,
    // Linux has already released the descriptor, which is why that error is let pass.
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) {
      done = PathFailure("close", path_, errno);
    }
  }
  if (done && renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
    done = PathFailure("rename", path_, errno);
  }
  if (done) {
    UnregisterTemporary(std::exchange(slot_, -1));
    temp_name_.clear();
  }
  Discard();
  return done;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  // The file is unlinked before it leaves the registry, so an interrupt between the two steps
  // still finds it registered.
  if (!temp_name_.empty()) {
    unlinkat(dir_fd_, temp_name_.c_str(), 0);
    UnregisterTemporary(std::exchange(slot_, -1));
    temp_name_.clear();
  }
  // A descriptor handed to OpenAt() by a caller stays the caller's to close.
  if (owns_dir_fd_ && dir_fd_ >= 0) {
    close(dir_fd_);
  }
  owns_dir_fd_ = false;
  dir_fd_ = -1;
  buffer_.clear();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  AtomicFile file;
  if (Status opened = file.Open(path, mode); !opened) {
    return opened;
  }
  // On an early return the destructor of `file` removes the temporary file.
  if (Status written = file.Write(bytes); !written) {
    return written;
  }
  return file.Commit();
}

void InstallInterruptCleanup() {
  ProcessUmask();  // read it now, not in the middle of writing
  RemoveTemporariesOnInterrupt();
}

}  // namespace quorvel::cli
