#include "cli/unzip.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/download_files.h"
#include "cli/go_quote.h"

namespace quorvel::cli {
namespace {

constexpr size_t kChunk = 64 * 1024;

// Makers in the "version made by" field.
constexpr zip_uint8_t kMadeByDos = 0;
constexpr zip_uint8_t kMadeByUnix = 3;
constexpr zip_uint8_t kMadeByNtfs = 10;
constexpr zip_uint8_t kMadeByNtfsAlt = 11;  // written by some tools for NTFS
constexpr zip_uint8_t kMadeByVfat = 14;
constexpr zip_uint8_t kMadeByMacOs = 19;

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
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string ZipErrorText(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
      return "zip: not a valid zip file";
    case ZIP_ER_CRC:
      return "zip: checksum error";
    case ZIP_ER_COMPNOTSUPP:
      return "zip: unsupported compression algorithm";
    default:
      break;
  }
  std::string text = zip_error_strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// Opens the directory `relative` ("a/b", cleaned) beneath `root`, creating
// the parts that are missing with `mode`. A part that is a symbolic link or
// not a directory fails: extraction never leaves the tree it creates.
Result<Descriptor> OpenDirectories(const ExtractionRoot& root, std::string_view relative,
                                   mode_t mode) {
  Descriptor current(dup(root.fd));
  if (current.get() < 0) {
    return PathFailure("open", root.path, errno);
  }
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
      if (mkdirat(current.get(), part.c_str(), mode) != 0 && errno != EEXIST) {
        return PathFailure("mkdir", path, errno);
      }
      fd = openat(current.get(), part.c_str(), kFlags);
    }
    if (fd < 0) {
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
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (cwd == nullptr) {
    return Fail("getwd: " + ErrnoText(errno));
  }
  return cleanPath(std::string(cwd.get()) + "/" + outDir);
}

}  // namespace

EntryKind classifyZipEntry(std::string_view name, zip_uint8_t madeBy, zip_uint32_t attributes) {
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
      kind.mode &= ~static_cast<mode_t>(0222);  // read-only; folders ignore the flag
    }
  } else {
    kind.directory = slash;
    kind.mode = kind.directory ? 0755 : 0644;
  }
  kind.mode |= kind.directory ? 0700 : 0400;
  return kind;
}

Status unzip(std::string_view bytes, const std::string& outDir) {
  if (bytes.empty()) {  // libzip would take it for a new, empty archive
    return Wrap("invalid zip archive", Fail("zip: not a valid zip file"));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    if (source != nullptr) {
      zip_source_free(source);
    }
    Failure failure = Wrap("invalid zip archive", Fail(ZipErrorText(&error)));
    zip_error_fini(&error);
    return failure;
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, decltype(&zip_discard)> closer(archive, &zip_discard);

  Result<std::string> absolute = AbsoluteOutputDirectory(outDir);
  if (!absolute) {
    return Wrap("invalid output directory", absolute.error());
  }
  ExtractionRoot root{*absolute, -1};
  Descriptor root_fd(open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.get() < 0 && errno == ENOENT) {
    // Like every parent, the directory itself is made when missing.
    for (size_t slash = 1; slash != std::string::npos; slash = root.path.find('/', slash + 1)) {
      mkdir(root.path.substr(0, slash).c_str(), 0755);
    }
    mkdir(root.path.c_str(), 0755);
    root_fd = Descriptor(open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (root_fd.get() < 0) {
    return Wrap("invalid output directory", PathFailure("open", root.path, errno));
  }
  root.fd = root_fd.get();

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (Status done = extractZipFile(ZipEntry{archive, static_cast<zip_uint64_t>(i)}, root);
        !done) {
      return done;
    }
  }
  return Ok();
}

Status extractZipFile(const ZipEntry& entry, const ExtractionRoot& root) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  const char* raw_name = zip_get_name(entry.archive, entry.index, ZIP_FL_ENC_RAW);
  if (raw_name == nullptr ||
      zip_stat_index(entry.archive, entry.index, ZIP_FL_ENC_RAW, &stat) != 0) {
    return Wrap(fmt::format("invalid zip entry path {}", GoQuote(raw_name ? raw_name : "")),
                Fail(ZipErrorText(zip_get_error(entry.archive))));
  }
  const std::string name = raw_name;

  // Resolve the name beneath the root; a leading "/" stays inside it.
  const std::string path = cleanPath(root.path + "/" + name);
  const bool at_root = path == root.path;
  const std::string prefix = root.path == "/" ? "/" : root.path + "/";
  if (!at_root && path.compare(0, prefix.size(), prefix) != 0) {
    return Fail(fmt::format("illegal file path in zip: {}", GoQuote(name)));
  }
  const std::string relative = at_root ? "" : path.substr(prefix.size());

  zip_uint8_t made_by = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(entry.archive, entry.index, 0, &made_by, &attributes) != 0) {
    made_by = 0xFF;  // unknown maker: default bits
  }
  const EntryKind kind = classifyZipEntry(name, made_by, attributes);

  if (kind.directory) {
    if (Result<Descriptor> made = OpenDirectories(root, relative, kind.mode); !made) {
      return Wrap(fmt::format("failed to create directory {}", GoQuote(path)), made.error());
    }
    return Ok();
  }

  const size_t slash = relative.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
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

  const auto open_failure = [&](std::string cause) {
    return Wrap(fmt::format("failed to open zip entry {}", GoQuote(name)), Fail(std::move(cause)));
  };
  if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
      (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
    return open_failure("zip: unsupported compression algorithm");
  }
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> data(
      zip_fopen_index(entry.archive, entry.index, 0), &zip_fclose);
  if (data == nullptr) {
    return open_failure(ZipErrorText(zip_get_error(entry.archive)));
  }

  AtomicFile file;
  Status created = leaf.empty() ? Status(PathFailure("open", path, EISDIR))
                                : file.OpenAt(dir_fd, leaf, path, kind.mode);
  if (!created) {
    return Wrap(fmt::format("failed to create output file {}", GoQuote(path)), created.error());
  }

  const auto write_failure = [&](Failure cause) {
    return Wrap(fmt::format("failed to write output file {}", GoQuote(path)), std::move(cause));
  };
  static thread_local std::vector<char> chunk(kChunk);
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(data.get(), chunk.data(), chunk.size());
    if (got < 0) {
      return write_failure(Fail(ZipErrorText(zip_file_get_error(data.get()))));
    }
    if (got == 0) {
      break;
    }
    total += static_cast<zip_uint64_t>(got);
    if (Status written = file.Write(std::string_view(chunk.data(), static_cast<size_t>(got)));
        !written) {
      return write_failure(written.error());
    }
  }
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && total != stat.size) {
    return write_failure(Fail("unexpected EOF"));
  }
  if (Status committed = file.Commit(); !committed) {
    return write_failure(committed.error());
  }
  return Ok();
}

}  // namespace quorvel::cli
