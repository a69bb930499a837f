/*
 * Extracts ZIP archives beneath one output directory. unzip copies bytes from memory into an
 * anonymous file so that unzipFile can serve both kinds of input through a descriptor. unzipFile
 * opens or creates the root, then passes each record to extractZipFile, which checks the name,
 * classifies the entry and writes it relative to open directory descriptors. The first failure
 * ends the run, and files already committed stay. The result is the set of top-level names the
 * entries fall under.
 */
#include "cli/unzip.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/download_files.h"
#include "cli/go_quote.h"

namespace quorvel::cli {
namespace {

constexpr size_t kChunk = size_t{64} * 1024;

// Makers in the "version made by" field.
constexpr uint8_t kMadeByDos = 0;
constexpr uint8_t kMadeByUnix = 3;
constexpr uint8_t kMadeByNtfs = 10;
constexpr uint8_t kMadeByNtfsAlt = 11;  // written by some tools for NTFS
constexpr uint8_t kMadeByVfat = 14;
constexpr uint8_t kMadeByMacOs = 19;

// Owns a file descriptor and closes it on destruction; a negative value means it holds none.
// Moving leaves the source empty, so one descriptor is not closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    // The old descriptor passes to `other`, which closes it when destroyed. With a temporary on
    // the right, that happens at the end of the assignment.
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens the directory `relative` ("a/b", cleaned) beneath `root`, creating
// the parts that are missing with `mode`. A part that is a symbolic link or
// not a directory fails: extraction never leaves the tree it creates.
Result<Descriptor> OpenDirectories(const ExtractionRoot& root, std::string_view relative,
                                   mode_t mode) {
  // A duplicate, because the loop replaces `current` and closes what it held; root.fd must stay
  // open for later entries. With an empty `relative` the duplicate itself is returned.
  Descriptor current(dup(root.fd));
  if (current.get() < 0) {
    return PathFailure("open", root.path, errno);
  }
  // This path serves the error messages; the opens go by descriptor. Emptying a root of "/" avoids
  // "//a".
  std::string path = root.path == "/" ? "" : root.path;
  size_t pos = 0;
  while (pos < relative.size()) {
    size_t end = relative.find('/', pos);
    if (end == std::string_view::npos) {
      end = relative.size();
    }
    const std::string part(relative.substr(pos, end - pos));
    path += "/" + part;
    // O_NOFOLLOW makes a symbolic link at this part fail. Opening one part at a time extends that
    // to the parents, which a single open of the full path would not do.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(current.get(), part.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST is accepted because something else may have created the part since the failed open.
      // The second open still checks that it is a real directory.
      if (mkdirat(current.get(), part.c_str(), mode) != 0 && errno != EEXIST) {
        return PathFailure("mkdir", path, errno);
      }
      fd = openat(current.get(), part.c_str(), kFlags);
    }
    if (fd < 0) {
      // ELOOP comes from refusing a link, so it is reported as "not a directory".
      return PathFailure("mkdir", path, errno == ELOOP ? ENOTDIR : errno);
    }
    current = Descriptor(fd);
    pos = end + 1;
  }
  return current;
}

Result<std::string> AbsoluteOutputDirectory(const std::string& outDir) {
  if (!outDir.empty() && outDir[0] == '/') {
    return cleanPath(outDir);
  }
  // With a null buffer getcwd allocates one of the needed size, which must be released with free.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (cwd == nullptr) {
    return Fail("getwd: " + ErrnoText(errno));
  }
  return cleanPath(std::string(cwd.get()) + "/" + outDir);
}

}  // namespace

EntryKind classifyZipEntry(std::string_view name, uint8_t madeBy, uint32_t attributes) {
  EntryKind kind;
  const bool slash = !name.empty() && name.back() == '/';
  // Unix makers keep the file mode in the upper 16 bits; the low bits hold the DOS flags tested
  // below.
  const auto unix_mode = static_cast<mode_t>(attributes >> 16);
  // A Unix maker with a zero mode falls through to the defaults at the end.
  if ((madeBy == kMadeByUnix || madeBy == kMadeByMacOs) && unix_mode != 0) {
    kind.directory = S_ISDIR(unix_mode) || slash;
    // A trailing slash wins: a link entry named "x/" is treated as a directory.
    kind.symlink = S_ISLNK(unix_mode) && !kind.directory;
    // A link is written as a file holding its target text: no execute bits.
    kind.mode = kind.symlink ? 0666 : unix_mode & 0777;
  } else if (madeBy == kMadeByDos || madeBy == kMadeByNtfs || madeBy == kMadeByNtfsAlt ||
             madeBy == kMadeByVfat) {
    kind.directory = (attributes & 0x10) != 0 || slash;
    kind.mode = kind.directory ? 0777 : 0666;
    if (!kind.directory && (attributes & 0x01) != 0) {
      // 0666 becomes 0444.
      kind.mode &= ~static_cast<mode_t>(0222);  // read-only; folders ignore the flag
    }
  } else {
    kind.directory = slash;
    kind.mode = kind.directory ? 0755 : 0644;
  }
  // Later entries may have to be created inside a directory, so its owner keeps full access: 0555
  // becomes 0755. A file with mode 0000 becomes 0400.
  kind.mode |= kind.directory ? 0700 : 0400;
  return kind;
}

Result<std::set<std::string>> unzipFile(int fd, const std::string& outDir) {
  Result<ZipArchive> archive = ZipArchive::Open(fd);
  if (!archive) {
    return Wrap("invalid zip archive", archive.error());
  }

  Result<std::string> absolute = AbsoluteOutputDirectory(outDir);
  if (!absolute) {
    return Wrap("invalid output directory", absolute.error());
  }
  ExtractionRoot root{*absolute, -1};
  // Without O_NOFOLLOW, the output directory may itself be reached through a link; links are
  // refused from the parts beneath it on.
  Descriptor root_fd(open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.get() < 0 && errno == ENOENT) {
    // Like every parent, the directory itself is made when missing.
    for (size_t slash = 1; slash != std::string::npos; slash = root.path.find('/', slash + 1)) {
      // Results are ignored because existing parents fail harmlessly; a real failure shows in the
      // open below. For "/ab/c" the loop tries "/" and "/ab", and the call after it makes "/ab/c".
      mkdir(root.path.substr(0, slash).c_str(), 0755);
    }
    mkdir(root.path.c_str(), 0755);
    root_fd = Descriptor(open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (root_fd.get() < 0) {
    return Wrap("invalid output directory", PathFailure("open", root.path, errno));
  }
  // Borrowed: `root_fd` keeps ownership and must outlive the extraction loop.
  root.fd = root_fd.get();

  std::set<std::string> names;
  for (const ZipRecord& record : archive->Records()) {
    Result<std::string> top = extractZipFile(ZipEntry{fd, &record}, root);
    if (!top) {
      return top.error();
    }
    // An entry that resolves to the root itself has no top-level name.
    if (!top->empty()) {
      names.insert(std::move(*top));
    }
  }
  return names;
}

Result<std::set<std::string>> unzip(std::string_view bytes, const std::string& outDir) {
  Descriptor memory(memfd_create("zip", MFD_CLOEXEC));
  if (memory.get() < 0) {
    return Fail("memfd_create: " + ErrnoText(errno));
  }
  // One write may take only part of the bytes, so the loop drops what was written and goes on with
  // the rest.
  while (!bytes.empty()) {
    const ssize_t written = write(memory.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail("write: " + ErrnoText(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return unzipFile(memory.get(), outDir);
}

Result<std::string> extractZipFile(const ZipEntry& entry, const ExtractionRoot& root) {
  const ZipRecord& record = *entry.record;
  const std::string& name = record.name;

  // Resolve the name beneath the root; a leading "/" stays inside it. A NUL
  // byte cannot be part of a file name.
  const std::string path = cleanPath(root.path + "/" + name);
  const bool at_root = path == root.path;
  // The trailing slash matters: with a root of "/out", the path "/outer/x" must not pass as being
  // inside it.
  const std::string prefix = root.path == "/" ? "/" : root.path + "/";
  if ((!at_root && path.compare(0, prefix.size(), prefix) != 0) ||
      name.find('\0') != std::string::npos) {
    return Fail(fmt::format("illegal file path in zip: {}", GoQuote(name)));
  }
  const std::string relative = at_root ? "" : path.substr(prefix.size());
  // "a/b/c" gives "a"; a name without a slash gives itself.
  std::string top = relative.substr(0, relative.find('/'));

  const EntryKind kind = classifyZipEntry(name, record.madeBy, record.attributes);
  if (kind.directory) {
    // The entry's mode applies to each part created here; directories that already exist keep
    // theirs.
    if (Result<Descriptor> made = OpenDirectories(root, relative, kind.mode); !made) {
      return Wrap(fmt::format("failed to create directory {}", GoQuote(path)), made.error());
    }
    return top;
  }

  const size_t slash = relative.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
  // Declared outside the block below so that the parent's descriptor is still open when the file
  // is created in it.
  Descriptor parent_fd;
  int dir_fd = root.fd;
  if (!parent.empty()) {
    Result<Descriptor> made = OpenDirectories(root, parent, 0755);
    if (!made) {
      return Wrap(fmt::format("failed to create parent directory for {}", GoQuote(path)),
                  made.error());
    }
    parent_fd = std::move(*made);
    dir_fd = parent_fd.get();
  }

  // Opened before the output file, so an entry that cannot be read creates no file, though its
  // parent directories may already exist.
  Result<ZipEntryReader> data = ZipEntryReader::Open(entry.fd, record);
  if (!data) {
    return Wrap(fmt::format("failed to open zip entry {}", GoQuote(name)), data.error());
  }

  AtomicFile file;
  // An empty leaf means that the name resolved to the root although the entry is not a directory.
  Status created = leaf.empty() ? Status(PathFailure("open", path, EISDIR))
                                : file.OpenAt(dir_fd, leaf, path, kind.mode);
  if (!created) {
    return Wrap(fmt::format("failed to create output file {}", GoQuote(path)), created.error());
  }

  const auto write_failure = [&](Failure cause) {
    return Wrap(fmt::format("failed to write output file {}", GoQuote(path)), std::move(cause));
  };
  // One buffer per thread, reused for later entries instead of being allocated for each.
  static thread_local std::vector<char> chunk(kChunk);
  for (;;) {
    Result<size_t> got = data->Read(chunk.data(), chunk.size());
    if (!got) {
      return write_failure(got.error());
    }
    if (*got == 0) {
      break;
    }
    if (Status written = file.Write(std::string_view(chunk.data(), *got)); !written) {
      return write_failure(written.error());
    }
  }
  // Reached only after the data has been read to its end; each earlier failure returns without
  // committing.
  if (Status committed = file.Commit(); !committed) {
    return write_failure(committed.error());
  }
  return top;
}

}  // namespace quorvel::cli
