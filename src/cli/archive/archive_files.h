#ifndef QUORVEL_CLI_ARCHIVE_ARCHIVE_FILES_H_
#define QUORVEL_CLI_ARCHIVE_ARCHIVE_FILES_H_

#include <string>
#include <string_view>

#include "cli/export/metadata.h"
#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel::cli {

/// The folder of an invoice's month: "yyyy-mm" of its issue date, or
/// "undated" for an issue date that is no date.
std::string MonthFolder(std::string_view issueDate);

/// The last second of a time's month, in the local zone.
Timestamp MonthEnd(const Timestamp& t);

/// Sends everything written on the file system that holds the directory
/// `dir` to the disk, so that the files written so far outlive a crash.
Status SyncFileSystem(const std::string& dir);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_ARCHIVE_ARCHIVE_FILES_H_
