#ifndef QUORVEL_CLI_OUTBOX_OUTBOX_FOLDER_H_
#define QUORVEL_CLI_OUTBOX_OUTBOX_FOLDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"

namespace quorvel::cli {

/// The subfolders of an outbox folder that take the invoices sent and
/// those refused or rejected.
constexpr std::string_view kSentFolder = "sent";
constexpr std::string_view kRejectedFolder = "rejected";

/// The names of the invoice files directly in `dir` (regular files, or links
/// to them, named *.xml, not hidden), oldest first (by modification time,
/// then by name).
Result<std::vector<std::string>> listInvoices(const std::string& dir);

/// Makes `dir/sub` when it is missing; anything there but a directory fails.
Status makeSubfolder(const std::string& dir, std::string_view sub);

/// Writes `bytes` as the file `path` whole (an AtomicFile, rw-r--r--) and
/// sees it on the disk before returning.
Status writeDurably(const std::string& path, std::string_view bytes);

/// Renames `dir/name` to `dir/sub/name`, never over a file already there,
/// and sees both folders on the disk.
Status moveInto(const std::string& dir, std::string_view name, std::string_view sub);

/// Whether something named `name` is in `dir/sub`.
bool existsIn(const std::string& dir, std::string_view sub, std::string_view name);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_OUTBOX_FOLDER_H_
