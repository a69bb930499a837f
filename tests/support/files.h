#ifndef QUORVEL_TESTS_SUPPORT_FILES_H_
#define QUORVEL_TESTS_SUPPORT_FILES_H_

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

/// Name and content of an archive entry; a name ending in "/" is a directory.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

/// The bytes of a deflated ZIP archive holding `entries`, in order.
std::string MakeZip(const ZipEntries& entries);

/// The whole content of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_FILES_H_
