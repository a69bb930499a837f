#ifndef QUORVEL_CLI_ARCHIVE_INDEX_WRITER_H_
#define QUORVEL_CLI_ARCHIVE_INDEX_WRITER_H_

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "cli/archive/archive_index.h"
#include "cli/files/sqlite_db.h"
#include "cli/threads/look_ahead.h"
#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel::cli {

/// How a part of a sync ended, for its transaction.
struct PartEnd {
  Timestamp from;
  Timestamp to;
  size_t listed = 0;
  size_t missing = 0;                   // listed, but neither held nor saved
  std::optional<Timestamp> storedUpTo;  // what the service has stored for good
  bool savedFiles = false;              // whether files were written for it
};

/// The index's writes of one sync, made in the order given on a thread of
/// their own, so that a part's transaction overlaps the next part's
/// requests and files. Each part that saved files has one transaction: its
/// rows go into it while its files are still being written, and it commits
/// only after a sync of the file system that follows its last file, so that
/// no row outlives a crash without its file. With the part's rows go the
/// part as covered when nothing it lists is missing, and the subject type's
/// coverage while every part so far was complete. A part that saved nothing
/// has only those two to write: they join the transaction of the next part
/// that saved files, or the last one, Finish(). A kill before that loses
/// them, and the next run asks for those parts again.
///
/// Once a write fails, every later one gives that failure and writes
/// nothing; the transaction open then is rolled back when the writer goes.
/// The caller uses the index itself only after Drain().
class IndexWriter {
 public:
  IndexWriter(ArchiveIndex& index, std::string archive, std::string subjectType,
              const std::optional<Coverage>& coverage, const Timestamp& start);
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;
  ~IndexWriter();

  /// Rows of the part under way, whose files are written.
  void Add(std::vector<ArchivedInvoice> rows);
  /// Ends the part under way; its value is that of the part's commit, or
  /// of its writes when it saved nothing.
  std::future<Status> End(PartEnd end);
  /// Commits what the parts that saved nothing left open.
  std::future<Status> Finish();
  /// Runs `read` on the writer's thread in its turn, so that the index can
  /// be read while the caller does something else.
  std::future<Status> Read(std::function<Status(ArchiveIndex&)> read);
  /// Waits for every write given so far.
  Status Drain();

  /// The coverage as the parts committed so far left it; only after Drain().
  const std::optional<Coverage>& coverage() const { return coverage_; }

 private:
  Status Guarded(const std::function<Status()>& write);
  Status Insert(const std::vector<ArchivedInvoice>& rows);
  Status Record(const PartEnd& end);
  Status Begin();
  Status Commit();

  ArchiveIndex& index_;
  const std::string archive_;
  const std::string subjectType_;
  // The rest is the thread's while it works.
  std::optional<Coverage> coverage_;  // as committed
  std::optional<Coverage> covered_;   // as the open transaction leaves it
  const Timestamp start_;
  bool contiguous_ = true;
  std::optional<Failure> failure_;
  std::optional<SqliteTransaction> transaction_;
  TaskThread<Status> thread_;  // last: stopped first
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_ARCHIVE_INDEX_WRITER_H_
