#ifndef QUORVEL_CLI_PACKAGE_ZIP_READER_H_
#define QUORVEL_CLI_PACKAGE_ZIP_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"

namespace quorvel::cli {

/// How the reader words a broken archive, an entry it cannot inflate and
/// data that does not match its checksum.
inline constexpr std::string_view kZipFormatError = "zip: not a valid zip file";
inline constexpr std::string_view kZipAlgorithmError = "zip: unsupported compression algorithm";
inline constexpr std::string_view kZipChecksumError = "zip: checksum error";

/// One record of an archive's central directory.
struct ZipRecord {
  std::string name;  // the recorded bytes as they are, NUL bytes included
  uint16_t flags = 0;
  uint16_t method = 0;
  uint8_t madeBy = 0;       // the system in "version made by"
  uint32_t attributes = 0;  // external attributes
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t headerOffset = 0;  // of the local header, from the start of the file
};

/// The central directory of a ZIP archive in an open file (ZIP64 included,
/// data before the archive allowed). The file is read with pread: the
/// descriptor's offset is neither used nor moved, and nothing of the entries'
/// data is read here. Entry names are taken byte for byte, whatever the
/// UTF-8 flag says.
class ZipArchive {
 public:
  /// Reads the directory of the archive open as `fd` (not taken over).
  /// Fails with kZipFormatError when there is no sound directory.
  static Result<ZipArchive> Open(int fd);

  const std::vector<ZipRecord>& Records() const { return records_; }

 private:
  std::vector<ZipRecord> records_;
};

/// The data of one entry, inflated and checked while it is read: it may not
/// grow past the recorded size, and at its end the size, the CRC-32 (of the
/// data descriptor too, when there is one) and the end of the deflate stream
/// must all be there.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  /// Finds the data of `record` in the archive open as `fd`, behind its
  /// local header. kZipFormatError for a missing header, kZipAlgorithmError
  /// for a method other than stored (0) and deflated (8).
  static Result<ZipEntryReader> Open(int fd, const ZipRecord& record);

  /// Fills `out` with up to `size` (> 0) bytes; 0 at the end of sound data.
  /// "unexpected EOF" when the data ends early, kZipFormatError when it
  /// runs past the recorded size, kZipChecksumError for a wrong CRC-32.
  Result<size_t> Read(char* out, size_t size);

 private:
  struct State;
  explicit ZipEntryReader(std::unique_ptr<State> state);
  Status Finish();

  std::unique_ptr<State> state_;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_ZIP_READER_H_
