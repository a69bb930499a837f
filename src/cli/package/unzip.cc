/*
 * Extracts zip archives beneath an output directory. unzip() copies bytes into a memory file and
 * passes it to unzipFile(), which opens the archive and the root and then runs extractZipFile() on
 * each record. There the name is resolved against the root and the kind of entry worked out;
 * directories are opened part by part from the root's descriptor, and file data is streamed into
 * an AtomicFile that is committed last. readZipEntry() and writeExtractedFile() split that work in
 * two, for callers that need the bytes in memory.
 */
#include "cli/package/unzip.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "cli/files/atomic_file.h"
#include "cli/files/download_files.h"
#include "cli/files/input_file.h"
#include "cli/output/errno_text.h"
#include "cli/output/go_quote.h"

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

// Owns one file descriptor and closes it when destroyed; -1 means none. Moving leaves -1 behind,
// so that no descriptor is closed twice.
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
    // After the swap the other object holds the old descriptor and closes it when it is destroyed.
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
  // A duplicate, because current closes what it holds while root.fd belongs to the caller. An
  // empty relative path skips the loop and returns this duplicate of the root.
  Descriptor current(dup(root.fd));
  if (current.get() < 0) {
    return PathFailure("open", root.path, errno);
  }
  // For the root "/" the path starts out empty, so that messages read "/a" and not "//a".
  std::string path = root.path == "/" ? "" : root.path;
  size_t pos = 0;
  while (pos < relative.size()) {
    size_t end = relative.find('/', pos);
    if (end == std::string_view::npos) {
      end = relative.size();
    }
    const std::string part(relative.substr(pos, end - pos));
    path += "/" + part;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(current.get(), part.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST is no failure: someone else may have made the part since the first openat(). The
      // second openat() decides whether it is a real directory.
      if (mkdirat(current.get(), part.c_str(), mode) != 0 && errno != EEXIST) {
        return PathFailure("mkdir", path, errno);
      }
      fd = openat(current.get(), part.c_str(), kFlags);
    }
    if (fd < 0) {
      // O_NOFOLLOW can report a symbolic link as ELOOP; it is passed on as ENOTDIR, like any other
      // part that is not a directory.
      return PathFailure("mkdir", path, errno == ELOOP ? ENOTDIR : errno);
    }
    // The move assignment swaps, so the temporary closes the parent's descriptor here. Only one
    // level is held open at a time.
    current = Descriptor(fd);
    pos = end + 1;
  }
  return current;
}

Result<std::string> AbsoluteOutputDirectory(const std::string& outDir) {
  if (!outDir.empty() && outDir[0] == '/') {
    return cleanPath(outDir);
  }
  // Given a null buffer, getcwd() allocates the result with malloc(), hence free() as the deleter.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (cwd == nullptr) {
    return Fail("getwd: " + ErrnoText(errno));
  }
  return cleanPath(std::string(cwd.get()) + "/" + outDir);
}

}  // namespace

// Works out type and permissions from the attributes, whose layout depends on the maker. With
// maker 3 and attributes 0x81A40000, the upper half is 0100644, a regular file with mode 0644. A
// Unix maker with an upper half of 0 goes to the last branch, where only a trailing slash marks a
// directory.
EntryKind classifyZipEntry(std::string_view name, uint8_t madeBy, uint32_t attributes) {
  EntryKind kind;
  const bool slash = !name.empty() && name.back() == '/';
  const auto unix_mode = static_cast<mode_t>(attributes >> 16);
  if ((madeBy == kMadeByUnix || madeBy == kMadeByMacOs) && unix_mode != 0) {
    kind.directory = S_ISDIR(unix_mode) || slash;
    kind.symlink = S_ISLNK(unix_mode) && !kind.directory;
    // A link is written as a file holding its target text: no execute bits.
    kind.mode = kind.symlink ? 0666 : unix_mode & 0777;
  } else if (madeBy == kMadeByDos || madeBy == kMadeByNtfs || madeBy == kMadeByNtfsAlt ||
             madeBy == kMadeByVfat) {
    kind.directory = (attributes & 0x10) != 0 || slash;
    kind.mode = kind.directory ? 0777 : 0666;
    if (!kind.directory && (attributes & 0x01) != 0) {
      // Takes 0666 to 0444.
      kind.mode &= ~static_cast<mode_t>(0222);  // read-only; folders ignore the flag
    }
  } else {
    kind.directory = slash;
    kind.mode = kind.directory ? 0755 : 0644;
  }
  // The owner can always enter and fill a directory and read a file, whatever the archive says. A
  // directory stored as 0555 becomes 0755, so that later entries can be created in it.
  kind.mode |= kind.directory ? 0700 : 0400;
  return kind;
}

OpenRoot::OpenRoot(OpenRoot&& other) noexcept : root_(std::move(other.root_)) {
  // The move copied the number, so the source must give it up or both destructors would close it.
  other.root_.fd = -1;
}

OpenRoot& OpenRoot::operator=(OpenRoot&& other) noexcept {
  std::swap(root_, other.root_);
  return *this;
}

OpenRoot::~OpenRoot() {
  if (root_.fd >= 0) {
    close(root_.fd);
  }
}

Result<OpenRoot> openExtractionRoot(const std::string& outDir) {
  Result<std::string> absolute = AbsoluteOutputDirectory(outDir);
  if (!absolute) {
    return Wrap("invalid output directory", absolute.error());
  }
  OpenRoot open_root;
  ExtractionRoot& root = open_root.root_;
  root.path = std::move(*absolute);
  root.fd = open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only a missing directory is created; another error, such as a file in its place, is reported
  // below as it is.
  if (root.fd < 0 && errno == ENOENT) {
    // Like every parent, the directory itself is made when missing.
    for (size_t slash = 1; slash != std::string::npos; slash = root.path.find('/', slash + 1)) {
      // Results are ignored, since most parents exist already; if one could not be made, the
      // open() below fails and reports it. For "/a/b/c" the loop tries "/", "/a" and "/a/b", and
      // the call after it makes the last part.
      mkdir(root.path.substr(0, slash).c_str(), 0755);
    }
    mkdir(root.path.c_str(), 0755);
    root.fd = open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (root.fd < 0) {
    return Wrap("invalid output directory", PathFailure("open", root.path, errno));
  }
  return open_root;
}

Result<OpenPackage> openPackage(int fd, const std::string& outDir) {
  // The archive is opened first, so that an invalid one leaves no output directory behind.
  Result<ZipArchive> archive = ZipArchive::Open(fd);
  if (!archive) {
    return Wrap("invalid zip archive", archive.error());
  }
  Result<OpenRoot> root = openExtractionRoot(outDir);
  if (!root) {
    return root.error();
  }
  return OpenPackage{std::move(*archive), std::move(*root)};
}

// Returns the distinct top-level names written: "a/1.xml" and "a/2.xml" give just "a". The first
// failure ends the run, and entries extracted before it stay on disk. The caller keeps ownership
// of fd.
Result<std::set<std::string>> unzipFile(int fd, const std::string& outDir) {
  Result<OpenPackage> package = openPackage(fd, outDir);
  if (!package) {
    return package.error();
  }
  std::set<std::string> names;
  for (const ZipRecord& record : package->archive.Records()) {
    Result<std::string> top = extractZipFile(ZipEntry{fd, &record}, package->root.root());
    if (!top) {
      return top.error();
    }
    // The name is empty for an entry that resolves to the root itself.
    if (!top->empty()) {
      names.insert(std::move(*top));
    }
  }
  return names;
}

Result<std::set<std::string>> unzip(std::string_view bytes, const std::string& outDir) {
  // A memory file gives the bytes a descriptor, so that they take the same path as an archive on
  // disk.
  Descriptor memory(memfd_create("zip", MFD_CLOEXEC));
  if (memory.get() < 0) {
    return Fail("memfd_create: " + ErrnoText(errno));
  }
  while (!bytes.empty()) {
    const ssize_t written = write(memory.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail("write: " + ErrnoText(errno));
    }
    // write() may take only part of the data; the rest goes out in the next round.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return unzipFile(memory.get(), outDir);
}

// For the root "/out" and the name "a/b.xml", path is "/out/a/b.xml", relative "a/b.xml" and top
// "a". A name that resolves to the root leaves relative and top empty.
Result<EntryTarget> resolveZipEntry(std::string_view name, const ExtractionRoot& root) {
  // Resolve the name beneath the root; a leading "/" stays inside it. A NUL
  // byte cannot be part of a file name.
  EntryTarget target;
  target.path = cleanPath(root.path + "/" + std::string(name));
  const bool at_root = target.path == root.path;
  // The closing slash matters: compared with "/out" alone, "/outer/x" would pass as lying inside.
  const std::string prefix = root.path == "/" ? "/" : root.path + "/";
  if ((!at_root && target.path.compare(0, prefix.size(), prefix) != 0) ||
      name.find('\0') != std::string_view::npos) {
    return Fail(fmt::format("illegal file path in zip: {}", GoQuote(name)));
  }
  if (!at_root) {
    target.relative = target.path.substr(prefix.size());
  }
  target.top = target.relative.substr(0, target.relative.find('/'));
  return target;
}

// Writes one entry and returns its top-level name. A symbolic link is not created as one: its
// target text goes into a regular file.
Result<std::string> extractZipFile(const ZipEntry& entry, const ExtractionRoot& root) {
  const ZipRecord& record = *entry.record;
  const std::string& name = record.name;
  Result<EntryTarget> target = resolveZipEntry(name, root);
  if (!target) {
    return target.error();
  }
  const std::string& path = target->path;
  const std::string& relative = target->relative;

  const EntryKind kind = classifyZipEntry(name, record.madeBy, record.attributes);
  if (kind.directory) {
    if (Result<Descriptor> made = OpenDirectories(root, relative, kind.mode); !made) {
      return Wrap(fmt::format("failed to create directory {}", GoQuote(path)), made.error());
    }
    return std::move(target->top);
  }

  const size_t slash = relative.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
  Descriptor parent_fd;
  // Files directly beneath the root use its descriptor. Otherwise dir_fd borrows from parent_fd,
  // which must stay alive until the file is committed.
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

  // Opened before the output file, so that an entry that cannot be read creates none.
  Result<ZipEntryReader> data = ZipEntryReader::Open(entry.fd, record);
  if (!data) {
    return Wrap(fmt::format("failed to open zip entry {}", GoQuote(name)), data.error());
  }

  AtomicFile file;
  // An empty leaf means that an entry not marked as a directory resolved to the root, which cannot
  // be written as a file.
  Status created = leaf.empty() ? Status(PathFailure("open", path, EISDIR))
                                : file.OpenAt(dir_fd, leaf, path, kind.mode);
  if (!created) {
    return Wrap(fmt::format("failed to create output file {}", GoQuote(path)), created.error());
  }

  const auto write_failure = [&](Failure cause) {
    return Wrap(fmt::format("failed to write output file {}", GoQuote(path)), std::move(cause));
  };
  // One buffer per thread, reused from entry to entry; only the first *got bytes are valid after a
  // read.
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
  // Reached only once the reader has reported the end of the data, so an entry that fails halfway
  // is never committed.
  if (Status committed = file.Commit(); !committed) {
    return write_failure(committed.error());
  }
  return std::move(target->top);
}

// Reads an entry into memory; path serves only for error messages. An entry whose recorded size is
// above the limit is refused before its data is opened.
Result<std::string> readZipEntry(const ZipEntry& entry, const std::string& path, size_t limit) {
  const ZipRecord& record = *entry.record;
  if (record.size > limit) {
    return FileTooLarge("zip entry " + GoQuote(record.name), limit);
  }
  Result<ZipEntryReader> data = ZipEntryReader::Open(entry.fd, record);
  if (!data) {
    return Wrap(fmt::format("failed to open zip entry {}", GoQuote(record.name)), data.error());
  }
  // The recorded size is a claim, not a promise: room for a sound invoice at
  // once, more only as the data really grows. The slack shows a claim that
  // is too small, and is the room a JSON parser reads past the end, so that
  // _metadata.json is parsed where it lies.
  constexpr uint64_t kReserveLimit = uint64_t{16} << 20;
  constexpr size_t kSlack = 64;
  std::string bytes;
  // A recorded size of 1000 gives 1064 bytes. If the claim is right, the read that finds the end
  // still has 64 bytes of room and nothing has to grow.
  bytes.resize(static_cast<size_t>(std::min<uint64_t>(record.size, kReserveLimit)) + kSlack);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // Without room the next read would ask for 0 bytes, and its 0 would pass for the end of the
      // data.
      bytes.resize(bytes.size() * 2);
    }
    Result<size_t> got = data->Read(bytes.data() + used, bytes.size() - used);
    if (!got) {
      return Wrap(fmt::format("failed to write output file {}", GoQuote(path)), got.error());
    }
    if (*got == 0) {
      break;
    }
    used += *got;
  }
  bytes.resize(used);
  return bytes;
}

// Writes bytes already in memory to a file opened relative to the root. No parent directories are
// made here, unlike in extractZipFile().
Status writeExtractedFile(const ExtractionRoot& root, const std::string& name,
                          const std::string& path, std::string_view bytes, mode_t mode) {
  AtomicFile file;
  if (Status created = file.OpenAt(root.fd, name, path, mode); !created) {
    return Wrap(fmt::format("failed to create output file {}", GoQuote(path)), created.error());
  }
  Status written = file.Write(bytes);
  // Commit() runs only after a complete write; a failure of either gets the same message.
  if (written) {
    written = file.Commit();
  }
  if (!written) {
    return Wrap(fmt::format("failed to write output file {}", GoQuote(path)), written.error());
  }
  return Ok();
}

}  // namespace quorvel::cli
