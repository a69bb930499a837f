#ifndef QUORVEL_TESTS_SUPPORT_FILES_H_
#define QUORVEL_TESTS_SUPPORT_FILES_H_

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace quorvel::test {

/// Name and content of an archive entry; a name ending in "/" is a directory.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

/// The bytes of a deflated ZIP archive holding `entries`, in order.
std::string MakeZip(const ZipEntries& entries);

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_FILES_H_
