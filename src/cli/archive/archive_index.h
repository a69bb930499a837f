#ifndef QUORVEL_CLI_ARCHIVE_ARCHIVE_INDEX_H_
#define QUORVEL_CLI_ARCHIVE_ARCHIVE_INDEX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cli/export/metadata.h"
#include "cli/files/sqlite_db.h"
#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel::cli {

/// The index file's name inside the archive directory.
inline constexpr std::string_view kIndexName = "archive.sqlite3";

/// One saved invoice as the index holds it.
struct ArchivedInvoice {
  std::string subjectType;
  Invoice invoice;
  std::string path;  // relative to the archive, "Subject2/2026-03/<name>.xml"
  uint64_t size = 0;
  std::string sha256;   // lower-case hex
  std::string savedAt;  // RFC 3339, UTC
};

/// The span of time that a subject type's syncs have proven complete.
struct Coverage {
  Timestamp from;
  Timestamp to;
};

/// A range whose every listed invoice is in the archive.
struct CoveredWindow {
  Timestamp from;
  Timestamp to;
  int64_t listed = 0;
};

/// The rows of one indexed file, for checking it.
struct IndexedFile {
  std::string subjectType;
  std::string ksefNumber;
  std::string issueDate;
  std::string acquisitionDate;
  std::string path;
  uint64_t size = 0;
  std::string sha256;
};

/// One invoice's amounts, for the sums.
struct IndexedAmounts {
  std::string subjectType;
  std::string issueDate;
  std::string currency;
  std::string net;  // the shortest decimal text of each amount
  std::string vat;
  std::string gross;
};

/// The archive's SQLite index (see docs/archive-index.md for its tables).
/// Every write goes through a transaction of the caller's.
class ArchiveIndex {
 public:
  /// Opens `<dir>/archive.sqlite3`, making it on first use.
  static Result<ArchiveIndex> Open(const std::string& dir);

  SqliteDb& db() { return db_; }

  /// The KSeF numbers held for a subject type.
  Result<std::unordered_set<std::string>> HeldNumbers(std::string_view subjectType);
  /// The paths of the indexed files of a subject type.
  Result<std::vector<std::string>> Paths(std::string_view subjectType);
  Result<int64_t> Count(std::string_view subjectType);
  Result<std::optional<Coverage>> CoverageOf(std::string_view subjectType);

  Status Add(const ArchivedInvoice& row);
  Status AddWindow(std::string_view subjectType, const CoveredWindow& window);
  Status SetCoverage(std::string_view subjectType, const Coverage& coverage);

  /// Every indexed file, of one subject type or all when it is empty, by path.
  Result<std::vector<IndexedFile>> Files(std::string_view subjectType);
  /// Every invoice's amounts, as Files() selects them.
  Result<std::vector<IndexedAmounts>> Amounts(std::string_view subjectType);

 private:
  explicit ArchiveIndex(SqliteDb db) : db_(std::move(db)) {}
  SqliteDb db_;
  std::optional<SqliteStatement> add_;
};

/// Opens the index of an archive that must exist already (checking an
/// archive is no reason to make one): "no archive index in <dir>: run --sync
/// first" otherwise.
Result<ArchiveIndex> openExistingIndex(const std::string& archive);

/// The shortest decimal text of an amount ("0.1", "1500", "-12.05").
std::string AmountText(double amount);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_ARCHIVE_ARCHIVE_INDEX_H_
