#ifndef QUORVEL_CLI_ZIP_LISTING_H_
#define QUORVEL_CLI_ZIP_LISTING_H_

#include <set>
#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// The names that the archive's entries take directly inside the directory
/// they are extracted to: "a/../b.xml" and "/b.xml" give "b.xml", "d/x.xml"
/// gives "d". Only the central directory is read.
Result<std::set<std::string>> topLevelNames(std::string_view zipBytes);

/// The first part of `entryName` once it is resolved beneath a directory the
/// way extraction resolves it; empty when it names the directory itself.
std::string topLevelName(std::string_view entryName);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_ZIP_LISTING_H_
