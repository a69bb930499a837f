#ifndef QUORVEL_CLI_UNZIP_H_
#define QUORVEL_CLI_UNZIP_H_

#include <sys/types.h>
#include <zip.h>

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// Extracts every entry of the ZIP archive `bytes` (held in memory) beneath
/// `outDir`, in central-directory order; the first failure ends it, entries
/// before it stay. Names that would leave the directory are refused, no
/// symbolic link is created or followed, and each file appears whole or not
/// at all.
Status unzip(std::string_view bytes, const std::string& outDir);

/// One entry of an open archive.
struct ZipEntry {
  zip_t* archive = nullptr;
  zip_uint64_t index = 0;
};

/// The directory entries are extracted to: its absolute, cleaned path and an
/// open descriptor of it.
struct ExtractionRoot {
  std::string path;
  int fd = -1;
};

/// Extracts one entry beneath `root`.
Status extractZipFile(const ZipEntry& entry, const ExtractionRoot& root);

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
EntryKind classifyZipEntry(std::string_view name, zip_uint8_t madeBy, zip_uint32_t attributes);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_UNZIP_H_
