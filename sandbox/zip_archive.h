#ifndef QUORVEL_SANDBOX_ZIP_ARCHIVE_H_
#define QUORVEL_SANDBOX_ZIP_ARCHIVE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"

namespace quorvel::sandbox {

struct ZipEntry {
  std::string name;
  std::string data;
  std::string error;  // why the entry could not be read; empty when it was
};

/// An archive in memory with the entries deflated, each a regular file with
/// mode 0644, modified at `mtime` when given (else now).
Result<std::string> BuildZip(const std::vector<ZipEntry>& entries,
                             std::optional<time_t> mtime = std::nullopt);

struct ZipLimits {
  size_t max_entries = 10'000;
  uint64_t max_entry_size = 16u << 20;
  uint64_t max_total_size = 256u << 20;
};

/// The file entries of an archive in memory, in central-directory order
/// (directories skipped). An entry that cannot be read (encrypted, damaged,
/// over the size limit) comes back with `error` set; an archive that cannot be
/// opened, or has more entries than allowed, fails.
Result<std::vector<ZipEntry>> ReadZip(std::string_view archive, const ZipLimits& limits = {});

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_ZIP_ARCHIVE_H_
