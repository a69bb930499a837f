#ifndef QUORVEL_CLI_PACKAGE_UNZIP_H_
#define QUORVEL_CLI_PACKAGE_UNZIP_H_

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "cli/package/zip_reader.h"
#include "client/result.h"

namespace quorvel::cli {

/// Extracts every entry of the ZIP archive in the file open as `fd` beneath
/// `outDir`, in central-directory order; the first failure ends it, entries
/// before it stay. The archive is read in place (pread; the descriptor's
/// offset is not used), one chunk at a time. Names that would leave the
/// directory or hold a NUL byte are refused, no symbolic link is created or
/// followed, and each file appears whole or not at all. Gives the names the
/// entries took directly inside `outDir` ("d/x.xml" gives "d").
Result<std::set<std::string>> unzipFile(int fd, const std::string& outDir);

/// The same for an archive held in memory.
Result<std::set<std::string>> unzip(std::string_view bytes, const std::string& outDir);

/// One entry of an open archive.
struct ZipEntry {
  int fd = -1;
  const ZipRecord* record = nullptr;
};

/// The directory entries are extracted to: its absolute, cleaned path and an
/// open descriptor of it.
struct ExtractionRoot {
  std::string path;
  int fd = -1;
};

/// The output directory opened for extraction; closes its descriptor.
class OpenRoot {
 public:
  OpenRoot() = default;
  OpenRoot(OpenRoot&& other) noexcept;
  OpenRoot& operator=(OpenRoot&& other) noexcept;
  ~OpenRoot();
  const ExtractionRoot& root() const { return root_; }

 private:
  friend Result<OpenRoot> openExtractionRoot(const std::string& outDir);
  ExtractionRoot root_;
};

/// Makes `outDir` absolute and clean, creates it when it is missing and opens
/// it. Fails with "invalid output directory: ...".
Result<OpenRoot> openExtractionRoot(const std::string& outDir);

/// A package's directory, read, and the output directory, opened.
struct OpenPackage {
  ZipArchive archive;
  OpenRoot root;
};

/// Reads the directory of the archive open as `fd` (failing with "invalid zip
/// archive: ...") and opens `outDir` as with openExtractionRoot.
Result<OpenPackage> openPackage(int fd, const std::string& outDir);

/// Where an entry goes beneath the root: its cleaned absolute path, the path
/// relative to the root (empty for the root itself) and the first part of it.
struct EntryTarget {
  std::string path;
  std::string relative;
  std::string top;
};

/// Fails with "illegal file path in zip: ..." for a name that leaves the root
/// or holds a NUL byte.
Result<EntryTarget> resolveZipEntry(std::string_view name, const ExtractionRoot& root);

/// Extracts one entry beneath `root`. Gives the first part of its path
/// beneath the root; empty when the entry names the root itself.
Result<std::string> extractZipFile(const ZipEntry& entry, const ExtractionRoot& root);

/// The data of a file entry, inflated and checked, in memory; fails the way
/// extractZipFile does for the same data (`path` as resolveZipEntry gives it).
/// An entry that records more than `limit` bytes is not read (its data can
/// never grow past what it records): "read zip entry "<name>": file too large
/// (more than 16 MiB)".
Result<std::string> readZipEntry(const ZipEntry& entry, const std::string& path, size_t limit);

/// Writes `bytes` as the file `name` directly beneath `root`, whole or not at
/// all, with `mode` narrowed by the umask; fails the way extractZipFile does
/// for a file it cannot create or write (`path` names the file).
Status writeExtractedFile(const ExtractionRoot& root, const std::string& name,
                          const std::string& path, std::string_view bytes, mode_t mode);

/// What an entry is and the permission bits it gets, from its name, the
/// system that made it and its external attributes: Unix mode bits from Unix
/// makers, the read-only flag from DOS-like ones, 0644 / 0755 otherwise. Only
/// rwx bits are kept; directories stay usable by their owner and files
/// readable.
struct EntryKind {
  bool directory = false;
  bool symlink = false;
  mode_t mode = 0;
};
EntryKind classifyZipEntry(std::string_view name, uint8_t madeBy, uint32_t attributes);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_UNZIP_H_
