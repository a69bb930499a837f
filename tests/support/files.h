#ifndef QUORVEL_TESTS_SUPPORT_FILES_H_
#define QUORVEL_TESTS_SUPPORT_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace quorvel::test {

/// Name and content of an archive entry; a name ending in "/" is a directory.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

/// The bytes of a deflated ZIP archive holding `entries`, in order.
std::string MakeZip(const ZipEntries& entries);

/// One entry of an archive for the tests of extraction, with what they vary.
struct ZipFixtureEntry {
  std::string name;  // taken as raw bytes
  std::string data;
  uint8_t madeBy = 3;                    // Unix
  uint32_t attributes = 0100644u << 16;  // a regular file, rw-r--r--
  bool deflate = true;                   // else stored
  bool directory = false;
};

/// The bytes of a ZIP archive holding `entries`, in order.
std::string MakeZipFixture(const std::vector<ZipFixtureEntry>& entries);

/// `data` as one gzip member, as an HTTP answer with "Content-Encoding: gzip" carries it.
std::string Gzip(const std::string& data);
/// `data` as raw deflate data (a ZIP entry's compressed bytes).
std::string Deflate(std::string_view data);

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_FILES_H_
