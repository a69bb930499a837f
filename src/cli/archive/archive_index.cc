/*
 * Keeps the archive's SQLite index: one row for each invoice and subject type, the time windows
 * already synced, and the range covered per subject type. Open hands SqliteDb the schema built
 * here, and the other methods work on that one connection. Reads go through EachRow, which feeds
 * rows to a lambda that copies them out; writes prepare a statement, bind it and run it.
 * kInvoiceColumns drives both the insert's text and its bindings, which keeps the two in step.
 */
#include "cli/archive/archive_index.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "cli/export/metadata_writer.h"
#include "cli/files/download_files.h"
#include "cli/output/errno_text.h"
#include "client/float_format.h"
#include "client/json_writer.h"

namespace quorvel::cli {
namespace {

// "QVAI": tells our index from any other SQLite file.
constexpr int32_t kApplicationId = 0x51564149;
// Belongs to the table definitions in kCreateTables, and is passed on with them through
// IndexSchema.
constexpr int kSchemaVersion = 1;

// The invoice table's columns filled from the metadata record, in order.
// Each is the record's field of that name; amounts in their shortest
// decimal text, so that they add up exactly.
struct InvoiceColumn {
  // Goes into the INSERT text as it stands, so it must match a column in kCreateTables.
  std::string_view name;
  // A plain function pointer: the lambdas below capture nothing, which lets the table be
  // constexpr.
  std::string (*get)(const Invoice& invoice);
};

// InsertSql and Add both walk this table in order. A new entry needs a column of the same name in
// kCreateTables, and a NOT NULL column added there needs a value from here or from the fixed
// columns in InsertSql.
constexpr InvoiceColumn kInvoiceColumns[] = {
    {"ksef_number", [](const Invoice& i) { return i.KsefNumber; }},
    {"invoice_number", [](const Invoice& i) { return i.InvoiceNumber; }},
    {"issue_date", [](const Invoice& i) { return i.IssueDate; }},
    {"invoicing_date", [](const Invoice& i) { return i.InvoicingDate; }},
    {"acquisition_date", [](const Invoice& i) { return i.AcquisitionDate; }},
    {"permanent_storage_date", [](const Invoice& i) { return i.PermanentStorageDate; }},
    {"seller_nip", [](const Invoice& i) { return i.Seller.Nip; }},
    {"seller_name", [](const Invoice& i) { return i.Seller.Name; }},
    {"buyer_identifier_type", [](const Invoice& i) { return i.Buyer.Identifier.Type; }},
    {"buyer_identifier", [](const Invoice& i) { return i.Buyer.Identifier.Value; }},
    {"buyer_name", [](const Invoice& i) { return i.Buyer.Name; }},
    {"currency", [](const Invoice& i) { return i.Currency; }},
    {"net_amount", [](const Invoice& i) { return AmountText(i.NetAmount); }},
    {"vat_amount", [](const Invoice& i) { return AmountText(i.VatAmount); }},
    {"gross_amount", [](const Invoice& i) { return AmountText(i.GrossAmount); }},
    {"invoicing_mode", [](const Invoice& i) { return i.InvoicingMode; }},
    {"invoice_type", [](const Invoice& i) { return i.InvoiceType; }},
    {"invoice_hash", [](const Invoice& i) { return i.InvoiceHash; }},
};

// Schema version 1. docs/archive-index.md shows the same definitions.
constexpr std::string_view kCreateTables = R"sql(
CREATE TABLE invoice (
  subject_type TEXT NOT NULL,
  ksef_number TEXT NOT NULL,
  invoice_number TEXT NOT NULL,
  issue_date TEXT NOT NULL,
  invoicing_date TEXT NOT NULL,
  acquisition_date TEXT NOT NULL,
  permanent_storage_date TEXT NOT NULL,
  seller_nip TEXT NOT NULL,
  seller_name TEXT NOT NULL,
  buyer_identifier_type TEXT NOT NULL,
  buyer_identifier TEXT NOT NULL,
  buyer_name TEXT NOT NULL,
  currency TEXT NOT NULL,
  net_amount TEXT NOT NULL,
  vat_amount TEXT NOT NULL,
  gross_amount TEXT NOT NULL,
  invoicing_mode TEXT NOT NULL,
  invoice_type TEXT NOT NULL,
  invoice_hash TEXT NOT NULL,
  metadata TEXT NOT NULL,
  path TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  saved_at TEXT NOT NULL,
  PRIMARY KEY (subject_type, ksef_number)
);
CREATE INDEX invoice_by_issue_date ON invoice (subject_type, issue_date);
CREATE TABLE sync_window (
  subject_type TEXT NOT NULL,
  range_from TEXT NOT NULL,
  range_to TEXT NOT NULL,
  from_unix INTEGER NOT NULL,
  to_unix INTEGER NOT NULL,
  listed INTEGER NOT NULL,
  PRIMARY KEY (subject_type, from_unix, to_unix)
);
CREATE TABLE coverage (
  subject_type TEXT PRIMARY KEY,
  covered_from TEXT NOT NULL,
  covered_to TEXT NOT NULL
);
)sql";

Status CreateTables(SqliteDb& db) { return db.Exec(kCreateTables); }

// Built once, on the first call, and shared by each later Open.
const SqliteSchema& IndexSchema() {
  static const SqliteSchema schema = [] {
    SqliteSchema s;
    s.applicationId = kApplicationId;
    s.purpose = "archive index";
    s.version = kSchemaVersion;
    s.create = CreateTables;
    return s;
  }();
  return schema;
}

// Writes one placeholder for the subject type, one for each of the 18 entries in kInvoiceColumns
// and five for the fixed columns at the end: 24 in all, the number of columns in the table. Add
// has to bind its values in this same order.
std::string InsertSql() {
  std::string sql = "INSERT INTO invoice (subject_type";
  std::string values = "?";
  for (const InvoiceColumn& column : kInvoiceColumns) {
    sql.append(", ").append(column.name);
    values += ", ?";
  }
  sql += ", metadata, path, size, sha256, saved_at) VALUES (" + values + ", ?, ?, ?, ?, ?)";
  return sql;
}

// Runs a query and hands each row to `row`.
template <class Row>
Status EachRow(SqliteDb& db, std::string_view sql, std::string_view subjectType, Row row) {
  // Stops at the first failure, by which time `row` may have run for earlier rows; the callers
  // then return the failure and drop what they had gathered.
  Result<SqliteStatement> query = db.Prepare(sql);
  if (!query) {
    return std::move(query.error());
  }
  // Each query has one parameter, the subject type. Those that write ?1 twice still need only one
  // value, since both places name the same parameter.
  if (Status bound = query->BindAll(subjectType); !bound) {
    return bound;
  }
  for (;;) {
    Result<bool> next = query->Step();
    if (!next) {
      return std::move(next.error());
    }
    if (!*next) {
      return Ok();
    }
    // The callback returns nothing and cannot end the loop, so one that meets an error must keep
    // it in a captured variable, as CoverageOf does.
    row(*query);
  }
}

// The failure names the database file and quotes the text, so that a damaged index can be found.
Result<Timestamp> TimeColumn(const SqliteStatement& row, int column, const SqliteDb& db) {
  Result<Timestamp> time = ParseRfc3339(row.Text(column));
  if (!time) {
    return Fail(db.path() + ": unreadable time in the index: " + std::string(row.Text(column)));
  }
  return time;
}

}  // namespace

std::string AmountText(double amount) {
  std::string text;
  AppendPlainFloat(&text, amount);
  return text;
}

Result<ArchiveIndex> ArchiveIndex::Open(const std::string& dir) {
  Result<SqliteDb> db = SqliteDb::Open(joinPath(dir, kIndexName), IndexSchema());
  if (!db) {
    return std::move(db.error());
  }
  return ArchiveIndex(std::move(*db));
}

// For commands that need an archive already there. The file is looked for first, because the
// schema given to Open carries a step that creates the tables, and a mistyped directory should be
// reported instead.
Result<ArchiveIndex> openExistingIndex(const std::string& archive) {
  if (archive.empty()) {
    return Fail("archive directory not specified");
  }
  const std::string path = joinPath(archive, kIndexName);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOENT covers a missing directory as well as a missing file; other errors, such as a denied
    // permission, keep their own text.
    return errno == ENOENT ? Fail("no archive index in " + archive + ": run --sync first")
                           : PathFailure("open", path, errno);
  }
  return ArchiveIndex::Open(archive);
}

// Matches the subject type exactly; an empty one does not mean all of them here, unlike in Files
// and Amounts.
Result<std::unordered_set<std::string>> ArchiveIndex::HeldNumbers(std::string_view subjectType) {
  std::unordered_set<std::string> held;
  Status read = EachRow(db_, "SELECT ksef_number FROM invoice WHERE subject_type = ?", subjectType,
                        [&](const SqliteStatement& row) { held.emplace(row.Text(0)); });
  if (!read) {
    return std::move(read.error());
  }
  return held;
}

Result<std::vector<std::string>> ArchiveIndex::Paths(std::string_view subjectType) {
  std::vector<std::string> paths;
  Status read = EachRow(db_, "SELECT path FROM invoice WHERE subject_type = ?", subjectType,
                        [&](const SqliteStatement& row) { paths.emplace_back(row.Text(0)); });
  if (!read) {
    return std::move(read.error());
  }
  return paths;
}

Result<int64_t> ArchiveIndex::Count(std::string_view subjectType) {
  int64_t count = 0;
  // count(*) gives one row even when nothing matches, so an unknown subject type counts as 0.
  Status read = EachRow(db_, "SELECT count(*) FROM invoice WHERE subject_type = ?", subjectType,
                        [&](const SqliteStatement& row) { count = row.Int(0); });
  if (!read) {
    return std::move(read.error());
  }
  return count;
}

// Has three outcomes: a failure when the query fails or a stored time cannot be read, an empty
// optional when the subject type has no row yet, and otherwise the range. The subject type is the
// table's primary key, so there is at most one row.
Result<std::optional<Coverage>> ArchiveIndex::CoverageOf(std::string_view subjectType) {
  std::optional<Coverage> coverage;
  // Carries a parse failure out of the callback, to be returned once the query has ended.
  std::optional<Failure> unreadable;
  Status read = EachRow(db_, "SELECT covered_from, covered_to FROM coverage WHERE subject_type = ?",
                        subjectType, [&](const SqliteStatement& row) {
                          Result<Timestamp> from = TimeColumn(row, 0, db_);
                          Result<Timestamp> to = TimeColumn(row, 1, db_);
                          if (!from || !to) {
                            unreadable = !from ? from.error() : to.error();
                            return;
                          }
                          coverage = Coverage{*from, *to};
                        });
  if (!read) {
    return std::move(read.error());
  }
  if (unreadable) {
    return *unreadable;
  }
  return coverage;
}

Status ArchiveIndex::Add(const ArchivedInvoice& row) {
  // Prepared on the first call and kept in add_, so that adding many invoices does not parse the
  // same SQL each time.
  if (!add_) {
    Result<SqliteStatement> insert = db_.Prepare(InsertSql());
    if (!insert) {
      return std::move(insert.error());
    }
    add_ = std::move(*insert);
  }
  // SQLite numbers parameters from 1. The subject type takes 1, the table's columns 2 to 19, then
  // metadata 20, path 21, size 22, sha256 23 and savedAt 24.
  int index = 1;
  Status bound = add_->Bind(index++, row.subjectType);
  for (const InvoiceColumn& column : kInvoiceColumns) {
    // After the first failure the remaining steps are skipped, and that failure is what Add
    // returns.
    if (bound) {
      bound = add_->Bind(index++, column.get(row.invoice));
    }
  }
  std::string metadata;
  JsonWriter writer(&metadata);
  if (bound) {
    // The whole record is stored as JSON too, beside the columns picked out for queries.
    bound = WriteFields(writer, row.invoice);
  }
  if (bound) {
    bound = add_->Bind(index++, metadata);
  }
  if (bound) {
    bound = add_->Bind(index++, row.path);
  }
  if (bound) {
    // SQLite integers are signed 64-bit; Files casts the value back.
    bound = add_->Bind(index++, static_cast<int64_t>(row.size));
  }
  if (bound) {
    bound = add_->Bind(index++, row.sha256);
  }
  if (bound) {
    bound = add_->Bind(index++, row.savedAt);
  }
  if (!bound) {
    return bound;
  }
  // A plain INSERT: the same KSeF number twice for one subject type, or a path already in the
  // table, breaks a constraint instead of replacing the row. HeldNumbers tells which numbers are
  // already there.
  return add_->Run();
}

Status ArchiveIndex::AddWindow(std::string_view subjectType, const CoveredWindow& window) {
  // The key is the subject type and the two times in Unix seconds, so syncing the same window
  // again replaces its row and count, even when the times are written with another offset.
  Result<SqliteStatement> insert = db_.Prepare(
      "INSERT OR REPLACE INTO sync_window (subject_type, range_from, range_to, from_unix, "
      "to_unix, listed) VALUES (?, ?, ?, ?, ?, ?)");
  if (!insert) {
    return std::move(insert.error());
  }
  Status bound = insert->BindAll(subjectType, FormatRfc3339(window.from), FormatRfc3339(window.to),
                                 window.from.unix_seconds, window.to.unix_seconds, window.listed);
  return bound ? insert->Run() : bound;
}

Status ArchiveIndex::SetCoverage(std::string_view subjectType, const Coverage& coverage) {
  // Replaces the subject type's single row without merging, so the caller must pass the whole
  // covered range and not just the newest part.
  Result<SqliteStatement> upsert = db_.Prepare(
      "INSERT OR REPLACE INTO coverage (subject_type, covered_from, covered_to) "
      "VALUES (?, ?, ?)");
  if (!upsert) {
    return std::move(upsert.error());
  }
  Status bound =
      upsert->BindAll(subjectType, FormatRfc3339(coverage.from), FormatRfc3339(coverage.to));
  return bound ? upsert->Run() : bound;
}

// An empty subject type selects the files of all of them, through the ?1 = '' test; any other
// value must match exactly. Sorted by path, which is unique, so the order is the same on each
// call.
Result<std::vector<IndexedFile>> ArchiveIndex::Files(std::string_view subjectType) {
  std::vector<IndexedFile> files;
  Status read =
      EachRow(db_,
              "SELECT subject_type, ksef_number, issue_date, acquisition_date, path, size, sha256 "
              "FROM invoice "
              "WHERE ?1 = '' OR subject_type = ?1 ORDER BY path",
              subjectType, [&](const SqliteStatement& row) {
                // The text is copied into strings because SQLite keeps a column's text only until
                // the next step.
                files.push_back(IndexedFile{
                    std::string(row.Text(0)), std::string(row.Text(1)), std::string(row.Text(2)),
                    std::string(row.Text(3)), std::string(row.Text(4)),
                    static_cast<uint64_t>(row.Int(5)), std::string(row.Text(6))});
              });
  if (!read) {
    return std::move(read.error());
  }
  return files;
}

// Takes an empty subject type for all, as Files does. The amounts stay decimal text, so the caller
// can add them without rounding through double; the query sets no order.
Result<std::vector<IndexedAmounts>> ArchiveIndex::Amounts(std::string_view subjectType) {
  std::vector<IndexedAmounts> amounts;
  Status read =
      EachRow(db_,
              "SELECT subject_type, issue_date, currency, net_amount, vat_amount, gross_amount "
              "FROM invoice WHERE ?1 = '' OR subject_type = ?1",
              subjectType, [&](const SqliteStatement& row) {
                amounts.push_back(IndexedAmounts{
                    std::string(row.Text(0)), std::string(row.Text(1)), std::string(row.Text(2)),
                    std::string(row.Text(3)), std::string(row.Text(4)), std::string(row.Text(5))});
              });
  if (!read) {
    return std::move(read.error());
  }
  return amounts;
}

}  // namespace quorvel::cli
