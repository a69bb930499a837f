#ifndef QUORVEL_CLI_OUTBOX_OUTBOX_FOLDER_H_
#define QUORVEL_CLI_OUTBOX_OUTBOX_FOLDER_H_

#include <map>
#include <set>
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

/// The files an outbox run writes and moves in its folder, made durable
/// together: each is in place whole at once (a crash never leaves half a
/// file), and Sync() sees every one of them on the disk, syncing each file
/// once and each folder once, however many files it took.
class FolderChanges {
 public:
  explicit FolderChanges(std::string dir) : dir_(std::move(dir)) {}
  ~FolderChanges();
  FolderChanges(const FolderChanges&) = delete;
  FolderChanges& operator=(const FolderChanges&) = delete;

  /// Writes `bytes` as `dir/sub/name` whole (rw-r--r--), replacing a file
  /// of that name, and starts sending it to the disk.
  Status Write(std::string_view sub, std::string_view name, std::string_view bytes);
  /// Renames `dir/name` to `dir/sub/name`, never over a file already there.
  Status Move(std::string_view name, std::string_view sub);
  /// Returns once every file written and every rename since the last call
  /// is on the disk.
  Status Sync();

 private:
  struct Written {
    int fd;
    std::string path;
  };
  // The folder `sub` of dir ("" for dir itself), opened on first use and
  // kept open for the run: each file is then found from it, not from the
  // root again.
  Result<int> Folder(std::string_view sub);
  void Forget();

  std::string dir_;
  std::map<std::string, int, std::less<>> opened_;  // folder fds by sub
  std::vector<Written> files_;
  std::set<std::string> folders_;  // subs touched since the last Sync()
};

/// Whether something named `name` is in `dir/sub`.
bool existsIn(const std::string& dir, std::string_view sub, std::string_view name);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_OUTBOX_FOLDER_H_
