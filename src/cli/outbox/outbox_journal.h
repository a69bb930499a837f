#ifndef QUORVEL_CLI_OUTBOX_OUTBOX_JOURNAL_H_
#define QUORVEL_CLI_OUTBOX_OUTBOX_JOURNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/files/sqlite_db.h"
#include "client/result.h"

namespace quorvel::cli {

/// The journal of a folder's uploads, `DIR/.quorvel-outbox.sqlite3`. A row is
/// committed before its invoice is sent, and finished once its outcome and
/// its files are in place: a row that is not finished is an upload that may
/// have reached the service, to be asked for, never sent again.
struct OutboxEntry {
  int64_t id = 0;
  std::string name;    // the file's name in the folder
  int64_t size = 0;    // and its size and digest when it was journaled
  std::string sha256;  // lower-case hexadecimal
  std::string uploadId;
  std::string state;  // kPending, kAccepted or kRejected
  std::optional<int64_t> statusCode;
  std::string ksefNumber;
  std::string upoPath;  // relative to the folder
};

class OutboxJournal {
 public:
  static constexpr std::string_view kFileName = ".quorvel-outbox.sqlite3";
  static constexpr std::string_view kPending = "pending";
  static constexpr std::string_view kAccepted = "accepted";
  static constexpr std::string_view kRejected = "rejected";

  /// Opens (or makes) the journal in `dir`; a file of that name that is not
  /// an outbox journal of this program is refused and left alone.
  static Result<OutboxJournal> Open(const std::string& dir);

  /// The uploads not finished, oldest first.
  Result<std::vector<OutboxEntry>> Pending();
  /// A finished upload accepted with this content, if there is one.
  Result<std::optional<OutboxEntry>> AcceptedWithDigest(std::string_view sha256);
  /// Commits a new pending row; gives its id.
  Result<int64_t> Add(std::string_view name, int64_t size, std::string_view sha256,
                      std::string_view uploadId);
  /// Commits the outcome of upload `id`.
  Status Finish(int64_t id, std::string_view state, int64_t statusCode, std::string_view ksefNumber,
                std::string_view upoPath);
  /// Removes a pending row whose upload the service certainly never took.
  Status Drop(int64_t id);

 private:
  explicit OutboxJournal(SqliteDb db) : db_(std::move(db)) {}
  Result<std::vector<OutboxEntry>> Select(std::string_view sql, std::string_view value);
  Status Write(std::string_view sql, const std::vector<std::string>& texts,
               const std::vector<int64_t>& numbers);

  SqliteDb db_;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_OUTBOX_JOURNAL_H_
