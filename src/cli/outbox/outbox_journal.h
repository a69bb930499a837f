#ifndef QUORVEL_CLI_OUTBOX_OUTBOX_JOURNAL_H_
#define QUORVEL_CLI_OUTBOX_OUTBOX_JOURNAL_H_

#include <array>
#include <cstdint>
#include <memory>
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
  // Whether the upload may have left: set just before its request is made.
  bool leaving = true;
  std::string bootId;  // the system boot during which the row was journaled
};

/// A new row of a group, committed before any of the group is sent.
struct NewUpload {
  std::string name;
  int64_t size = 0;
  std::string sha256;
  std::string uploadId;
};

/// What an upload ended as, committed once its files are on the disk.
struct UploadOutcome {
  int64_t id = 0;
  std::string_view state;  // kAccepted or kRejected
  int64_t statusCode = 0;
  std::string ksefNumber;
  std::string upoPath;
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
  /// Commits the rows of a group in one durable transaction, none of them
  /// leaving yet, stamped with `bootId`; gives their ids in order.
  Result<std::vector<int64_t>> AddGroup(const std::vector<NewUpload>& uploads,
                                        std::string_view bootId);
  /// Records that upload `id` is about to leave. The write is not synced:
  /// it outlives the process (kill -9 included), not the system; a durable
  /// commit later takes it to the disk with it.
  Status MarkLeaving(int64_t id);
  /// Commits `outcomes` and removes the pending rows `unsent`, whose uploads
  /// never left, in one durable transaction.
  Status FinishGroup(const std::vector<UploadOutcome>& outcomes,
                     const std::vector<int64_t>& unsent);

  /// The identity of the running system boot, or "" where it cannot be told.
  /// A row journaled during this boot and never marked leaving certainly
  /// never left: this machine has not stopped since, so the mark would show.
  static std::string CurrentBootId();

 private:
  // The statements a run repeats for every invoice, prepared once.
  enum Query : size_t { kInsert, kMark, kFinish, kDropUnsent, kWithDigest, kQueries };

  explicit OutboxJournal(SqliteDb db) : db_(std::make_unique<SqliteDb>(std::move(db))) {}
  Result<std::vector<OutboxEntry>> Select(SqliteStatement& select);
  // The statement of `query`, prepared on first use and reset for a new run.
  Result<SqliteStatement*> Statement(Query query);
  // Runs `query` once with these values bound in order: texts, then numbers.
  Status Run(Query query, const std::vector<std::string_view>& texts,
             const std::vector<int64_t>& numbers);
  // Every transaction starts here: the connection is put back to full
  // synchronous mode first, so that a commit after a mark is durable.
  Result<SqliteTransaction> BeginDurable();

  std::unique_ptr<SqliteDb> db_;  // kept in place: the statements point to it
  std::array<std::optional<SqliteStatement>, kQueries> statements_;
  // Whether the connection may be at synchronous=NORMAL (after a mark, or a
  // failed change of mode); a durable commit first sets FULL again.
  bool lax_ = false;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_OUTBOX_JOURNAL_H_
