#include "cli/files/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/output/errno_text.h"
#include "client/temp_registry.h"

namespace quorvel::cli {
namespace {

// Six characters for a temporary name; unpredictable, though O_EXCL is what
// keeps the name safe.
std::string RandomSuffix() {
  static uint64_t state = [] {
    uint64_t seed = 0;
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
  for (char& c : out) {
    c = kAlphabet[z % 62];
    z /= 62;
  }
  return out;
}

mode_t ReadUmask() {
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

// -1 until the first file asks; then whether O_TMPFILE files can be linked
// into place, which takes /proc.
int g_anonymous = -1;

bool AnonymousTemporaries() {
  if (g_anonymous < 0) {
    g_anonymous = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  }
  return g_anonymous == 1;
}

// ".<name>.tmp-", the name kept within the 255-byte limit of a name.
std::string TemporaryPrefix(std::string_view name) {
  std::string prefix = ".";
  prefix.append(name.substr(0, 240));
  prefix.append(".tmp-");
  return prefix;
}

// The descriptor that `path` names as such ("/dev/stdout", "/dev/fd/3",
// "/proc/self/fd/3"), or -1.
int DescriptorNamed(std::string_view path) {
  if (path == "/dev/stdout") {
    return STDOUT_FILENO;
  }
  if (path == "/dev/stderr") {
    return STDERR_FILENO;
  }
  for (std::string_view directory : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.substr(0, directory.size()) != directory) {
      continue;
    }
    const std::string_view digits = path.substr(directory.size());
    int fd = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (!digits.empty() && digits[0] >= '0' && digits[0] <= '9' && error == std::errc() &&
        end == digits.data() + digits.size()) {
      return fd;
    }
  }
  return -1;
}

// The directory part of `path` as the kernel walks it ("." for a bare name).
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Where the symbolic links at `path` lead, followed one after the other the
// way the kernel follows them when fs.protected_symlinks is on: a link in a
// sticky, world-writable directory (/tmp) only when it belongs to this user
// or to the directory's owner; any other is refused, as the kernel refuses
// it, so that a link someone else put there cannot send the output
// elsewhere. The path itself when it is no link; empty for a chain that ends
// nowhere (the last link is then replaced, as a file of its own).
Result<std::string> FollowOwnLinks(const std::string& path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat link {};
    if (lstat(at.c_str(), &link) != 0) {
      return links == 0 ? at : std::string();
    }
    if (!S_ISLNK(link.st_mode)) {
      return at;
    }
    if (links == kMaxLinks) {
      return PathFailure("open", path, ELOOP);
    }
    const std::string dir = DirectoryOf(at);
    struct stat parent {};
    if (stat(dir.c_str(), &parent) != 0) {
      return PathFailure("open", path, errno);
    }
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    if ((parent.st_mode & kShared) == kShared && link.st_uid != geteuid() &&
        link.st_uid != parent.st_uid) {
      return PathFailure("open", path, EACCES);
    }
    std::string text(static_cast<size_t>(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(at.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<size_t>(length) >= text.size()) {
      return PathFailure("open", path, length < 0 ? errno : ENAMETOOLONG);
    }
    text.resize(static_cast<size_t>(length));
    if (text.empty() || text[0] == '/' || dir == ".") {
      at = std::move(text);
    } else {
      at = dir;
      at.append("/").append(text);
    }
  }
}

}  // namespace

mode_t ProcessUmask() {
  static const mode_t mask = ReadUmask();
  return mask;
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::UseAnonymousTemporaries(bool use) { g_anonymous = use ? 1 : 0; }

Status AtomicFile::Open(const std::string& path, mode_t mode) {
  Discard();
  path_ = path;
  mode_ = mode;
  if (const int named = DescriptorNamed(path); named >= 0) {
    // Writes through the descriptor itself, at its offset, whatever it is.
    const int fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      return PathFailure("open", path, errno);
    }
    return OpenInPlace(fd);
  }
  Result<std::string> followed = FollowOwnLinks(path);
  if (!followed) {
    return followed.error();
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a FIFO is written, not replaced; a FIFO's open waits for
    // its reader.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return PathFailure("open", path, errno);
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      return OpenInPlace(fd);
    }
    close(fd);  // replaced by a regular file meanwhile: replace it in turn
  }
  const std::string target = followed->empty() ? path : *followed;
  const size_t slash = target.rfind('/');
  const std::string dir = DirectoryOf(target);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return PathFailure("open", path, path.empty() ? ENOENT : EISDIR);
  }
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    return PathFailure("open", path, errno);
  }
  Status opened = OpenAt(dir_fd, name, path, mode);
  owns_dir_fd_ = true;  // closed by Discard() or Commit(), also after a failure here
  if (!opened) {
    Discard();
  }
  return opened;
}

Status AtomicFile::OpenInPlace(int fd) {
  fd_ = fd;
  kind_ = Kind::kInPlace;
  return Ok();
}

Status AtomicFile::OpenAt(int dir_fd, std::string_view name, std::string path, mode_t mode) {
  Discard();
  dir_fd_ = dir_fd;
  name_ = name;
  path_ = std::move(path);
  mode_ = mode;
  struct stat st;
  if (fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return PathFailure("open", path_, EISDIR);
    }
    replacing_ = S_ISREG(st.st_mode);
    if (replacing_) {
      // The file that takes its place has its permission bits, as if it
      // had been emptied and written again (without set-id bits, which
      // writing clears).
      mode_ = st.st_mode & 0777;
      keepMode_ = true;
    }
  }
  return CreateTemporary(name);
}

Status AtomicFile::CreateTemporary(std::string_view name) {
  if (AnonymousTemporaries()) {
    const int fd = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      kind_ = Kind::kAnonymous;
      return Ok();
    }
    // Kernels and file systems without O_TMPFILE say so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return PathFailure("open", path_, errno);
    }
  }
  const std::string prefix = TemporaryPrefix(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix;
    temp.append(RandomSuffix());
    // An interrupt sees the file registered or not yet made, never in between.
    InterruptsBlocked blocked;
    const int fd =
        openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      kind_ = Kind::kNamed;
      slot_ = RegisterTemporary(dir_fd_, temp);
      temp_name_ = std::move(temp);
      return Ok();
    }
    if (errno != EEXIST) {
      return PathFailure("open", path_, errno);
    }
  }
  return PathFailure("open", path_, EEXIST);
}

Status AtomicFile::LinkIntoPlace() {
  char source[40];
  std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd_);
  // A new name costs one call; an existing target is replaced by a rename
  // from a hidden name, since a link never replaces anything.
  if (linkat(AT_FDCWD, source, dir_fd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return Ok();
  }
  if (errno != EEXIST) {
    return PathFailure("rename", path_, errno);
  }
  const std::string prefix = TemporaryPrefix(name_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix;
    temp.append(RandomSuffix());
    int slot = -1;
    {
      InterruptsBlocked blocked;
      if (linkat(AT_FDCWD, source, dir_fd_, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) {
          continue;
        }
        return PathFailure("rename", path_, errno);
      }
      slot = RegisterTemporary(dir_fd_, temp);
    }
    Status done = Ok();
    if (renameat(dir_fd_, temp.c_str(), dir_fd_, name_.c_str()) != 0) {
      done = PathFailure("rename", path_, errno);
      unlinkat(dir_fd_, temp.c_str(), 0);
    }
    UnregisterTemporary(slot);
    return done;
  }
  return PathFailure("rename", path_, EEXIST);
}

Status AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    return PathFailure("write", path_, EBADF);
  }
  if (buffer_.size() + bytes.size() <= kBufferSize) {
    buffer_.append(bytes);
    return Ok();
  }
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
  if (fd_ < 0) {
    return PathFailure("write", path_, EBADF);
  }
  Status written = WriteAll(buffer_);
  buffer_.clear();
  return written;
}

Status AtomicFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return PathFailure("write", path_, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    written_ += n;
  }
  StartWriteback();
  return Ok();
}

// A rename over an existing file makes the file system write out the new
// file's data first (ext4's and btrfs's safeguard for files replaced without
// fsync): a large file would then be written out all at once, at the end,
// with the renaming call waiting for it. Its data is sent on its way as it
// comes instead. Only a hint: whether the kernel takes it changes nothing
// else, so its failure is no failure.
void AtomicFile::StartWriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
  if (replacing_ && written_ - writebackFrom_ >= kWritebackStep) {
    sync_file_range(fd_, writebackFrom_, written_ - writebackFrom_, SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
  }
#endif
}

Status AtomicFile::Commit() {
  Status done = FlushBuffer();
  const mode_t mode = keepMode_ ? mode_ : mode_ & ~ProcessUmask() & 07777;
  if (done && kind_ != Kind::kInPlace && fchmod(fd_, mode) != 0) {
    done = PathFailure("chmod", path_, errno);
  }
  if (done && kind_ == Kind::kAnonymous) {
    done = LinkIntoPlace();
  }
  if (done) {
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0 && errno != EINTR) {
      done = PathFailure("close", path_, errno);
    }
  }
  if (done && kind_ == Kind::kNamed) {
    if (renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
      done = PathFailure("rename", path_, errno);
    } else {
      UnregisterTemporary(std::exchange(slot_, -1));
      temp_name_.clear();
    }
  }
  Discard();
  return done;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_name_.empty()) {
    unlinkat(dir_fd_, temp_name_.c_str(), 0);
    UnregisterTemporary(std::exchange(slot_, -1));
    temp_name_.clear();
  }
  if (owns_dir_fd_ && dir_fd_ >= 0) {
    close(dir_fd_);
  }
  owns_dir_fd_ = false;
  dir_fd_ = -1;
  kind_ = Kind::kNone;
  replacing_ = false;
  keepMode_ = false;
  written_ = 0;
  writebackFrom_ = 0;
  buffer_.clear();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  AtomicFile file;
  if (Status opened = file.Open(path, mode); !opened) {
    return opened;
  }
  if (Status written = file.Write(bytes); !written) {
    return written;
  }
  return file.Commit();
}

}  // namespace quorvel::cli
