/*
 * Keeps a folder's uploads as rows of an SQLite table and takes them from pending to finished.
 * AddGroup commits new rows with `leaving` at 0, MarkLeaving sets it before the request, and
 * FinishGroup records outcomes and deletes unsent rows; Pending and AcceptedWithDigest read rows
 * back. Groups are written in transactions from BeginDurable at full synchronous mode, while
 * MarkLeaving lowers the connection to NORMAL so that a mark needs no sync, and `lax_` carries
 * that mode from call to call. Statements used repeatedly come from a cache of prepared ones.
 */
#include "cli/outbox/outbox_journal.h"

#include <sqlite3.h>

#include <array>
#include <fstream>
#include <utility>

namespace quorvel::cli {
namespace {

Status CreateTables(SqliteDb& db) {
  // `status_code` and `finished_at` stay null until the row is finished. A repeated `upload_id`
  // makes the insert fail. The index on (state, id) lets Pending() read its rows already in id
  // order, and the one on `sha256` serves AcceptedWithDigest().
  return db.Exec(
      "CREATE TABLE upload ("
      " id INTEGER PRIMARY KEY,"
      " name TEXT NOT NULL,"
      " size INTEGER NOT NULL,"
      " sha256 TEXT NOT NULL,"
      " upload_id TEXT NOT NULL UNIQUE,"
      " state TEXT NOT NULL,"
      " status_code INTEGER,"
      " ksef_number TEXT NOT NULL DEFAULT '',"
      " upo_path TEXT NOT NULL DEFAULT '',"
      " journaled_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ')),"
      " finished_at TEXT,"
      " leaving INTEGER NOT NULL DEFAULT 1,"
      " boot_id TEXT NOT NULL DEFAULT '');"
      "CREATE INDEX upload_by_state ON upload (state, id);"
      "CREATE INDEX upload_by_digest ON upload (sha256);");
}

// Version 1 committed each row just before its upload: every pending row
// of it may have left.
Status UpgradeTables(SqliteDb& db, int /*from*/) {
  // Existing rows take the defaults: `leaving` 1, as they may have been sent, and an empty
  // `boot_id`, as their boot was not recorded.
  return db.Exec(
      "ALTER TABLE upload ADD COLUMN leaving INTEGER NOT NULL DEFAULT 1;"
      "ALTER TABLE upload ADD COLUMN boot_id TEXT NOT NULL DEFAULT '';");
}

// Select() reads columns by position, 0 for id to 10 for boot_id, so a change of this order must
// be made there too.
constexpr std::string_view kColumns =
    "SELECT id, name, size, sha256, upload_id, state, status_code, ksef_number, upo_path, "
    "leaving, boot_id FROM upload ";

SqliteSchema JournalSchema() {
  SqliteSchema schema;
  schema.applicationId = 0x5156424F;  // "QVBO"
  schema.purpose = "outbox journal";
  // `create` builds the tables of this version directly, and `upgrade` brings version 1 to the
  // same columns; a change to the tables has to reach both.
  schema.version = 2;
  schema.create = CreateTables;
  schema.upgrade = UpgradeTables;
  return schema;
}

}  // namespace

Result<OutboxJournal> OutboxJournal::Open(const std::string& dir) {
  Result<SqliteDb> db = SqliteDb::Open(dir + "/" + std::string(kFileName), JournalSchema());
  if (!db) {
    return db.error();
  }
  return OutboxJournal(std::move(*db));
}

Result<SqliteStatement*> OutboxJournal::Statement(Query query) {
  // Indexed by Query, so the order must follow the enum. In each statement the placeholders for
  // texts come before those for numbers, because Run() binds them that way.
  static constexpr std::array<std::string_view, kQueries> kSql = {
      "INSERT INTO upload (name, sha256, upload_id, state, boot_id, size, leaving) "
      "VALUES (?, ?, ?, ?, ?, ?, 0)",
      "UPDATE upload SET leaving = 1 WHERE id = ?",
      "UPDATE upload SET state = ?, ksef_number = ?, upo_path = ?, "
      "finished_at = strftime('%Y-%m-%dT%H:%M:%fZ'), status_code = ? WHERE id = ?",
      "DELETE FROM upload WHERE id = ? AND state = 'pending'",
      "WHERE sha256 = ? AND state = 'accepted' ORDER BY id LIMIT 1",
  };
  std::optional<SqliteStatement>& statement = statements_.at(query);
  if (!statement) {
    // The entry for kWithDigest is only a WHERE clause and needs the column list in front; the
    // others are whole statements.
    const std::string sql = query == kWithDigest ? std::string(kColumns) + std::string(kSql[query])
                                                 : std::string(kSql.at(query));
    Result<SqliteStatement> prepared = db_->Prepare(sql);
    if (!prepared) {
      return prepared.error();
    }
    statement = std::move(*prepared);
  }
  // A cached statement may have been left partway by an earlier failure, so it is reset before it
  // is bound again. The pointer handed out is into `statements_`, which keeps ownership.
  statement->Reset();
  return &*statement;
}

Result<std::vector<OutboxEntry>> OutboxJournal::Select(SqliteStatement& select) {
  std::vector<OutboxEntry> entries;
  while (true) {
    Result<bool> row = select.Step();
    if (!row) {
      return row.error();
    }
    // Step() gives false after the last row. The reset ends the read, so a cached statement does
    // not keep it open after the rows are copied.
    if (!*row) {
      select.Reset();
      return entries;
    }
    OutboxEntry entry;
    entry.id = select.Int(0);
    entry.name = select.Text(1);
    entry.size = select.Int(2);
    entry.sha256 = select.Text(3);
    entry.uploadId = select.Text(4);
    entry.state = select.Text(5);
    // A null code leaves `statusCode` empty, which keeps a pending row apart from one finished
    // with code 0.
    if (!select.IsNull(6)) {
      entry.statusCode = select.Int(6);
    }
    entry.ksefNumber = select.Text(7);
    entry.upoPath = select.Text(8);
    entry.leaving = select.Int(9) != 0;
    entry.bootId = select.Text(10);
    entries.push_back(std::move(entry));
  }
}

Result<std::vector<OutboxEntry>> OutboxJournal::Pending() {
  Result<SqliteStatement> select =
      db_->Prepare(std::string(kColumns) + "WHERE state = ? ORDER BY id");
  if (!select) {
    return select.error();
  }
  if (Status bound = select->Bind(1, kPending); !bound) {
    return bound.error();
  }
  return Select(*select);
}

Result<std::optional<OutboxEntry>> OutboxJournal::AcceptedWithDigest(std::string_view sha256) {
  Result<SqliteStatement*> select = Statement(kWithDigest);
  if (!select) {
    return select.error();
  }
  if (Status bound = (*select)->Bind(1, sha256); !bound) {
    return bound.error();
  }
  Result<std::vector<OutboxEntry>> found = Select(**select);
  if (!found) {
    return found.error();
  }
  // The query has LIMIT 1, so there is one row or none; with several accepted uploads of the same
  // content it is the one with the lowest id.
  if (found->empty()) {
    return std::optional<OutboxEntry>();
  }
  return std::optional<OutboxEntry>(std::move(found->front()));
}

Status OutboxJournal::Run(Query query, const std::vector<std::string_view>& texts,
                          const std::vector<int64_t>& numbers) {
  Result<SqliteStatement*> statement = Statement(query);
  if (!statement) {
    return statement.error();
  }
  // SQLite numbers parameters from 1, hence the increment before use. For kFinish the three texts
  // take 1 to 3, then the status code takes 4 and the id 5.
  int index = 0;
  for (std::string_view text : texts) {
    if (Status bound = (*statement)->Bind(++index, text); !bound) {
      return bound;
    }
  }
  for (int64_t number : numbers) {
    if (Status bound = (*statement)->Bind(++index, number); !bound) {
      return bound;
    }
  }
  return (*statement)->Run();
}

Result<SqliteTransaction> OutboxJournal::BeginDurable() {
  if (lax_) {
    // Has to come before the transaction begins, since SQLite does not change this setting inside
    // one. On failure `lax_` stays true, so the next call tries again.
    if (Status strict = db_->Exec("PRAGMA synchronous=FULL"); !strict) {
      return strict.error();
    }
    lax_ = false;
  }
  return SqliteTransaction::Begin(*db_);
}

Result<std::vector<int64_t>> OutboxJournal::AddGroup(const std::vector<NewUpload>& uploads,
                                                     std::string_view bootId) {
  Result<SqliteTransaction> transaction = BeginDurable();
  if (!transaction) {
    return transaction.error();
  }
  std::vector<int64_t> ids;
  ids.reserve(uploads.size());
  for (const NewUpload& upload : uploads) {
    if (Status added = Run(kInsert, {upload.name, upload.sha256, upload.uploadId, kPending, bootId},
                           {upload.size});
        !added) {
      // Returns before Commit(), so a failure partway hands out no ids for a group that is only
      // partly inserted.
      return added.error();
    }
    // Must be read before the next insert on this connection replaces it; ids[i] thus belongs to
    // uploads[i].
    ids.push_back(static_cast<int64_t>(sqlite3_last_insert_rowid(db_->handle())));
  }
  if (Status committed = transaction->Commit(); !committed) {
    return committed.error();
  }
  return ids;
}

Status OutboxJournal::MarkLeaving(int64_t id) {
  // In write-ahead mode a commit at NORMAL is written to the log but not
  // synced; checkpoints still are, so the file stays whole after a power
  // loss, which may only take the mark away. The connection stays at NORMAL
  // for the marks that follow, until the next transaction (BeginDurable).
  if (!lax_) {
    lax_ = true;  // also when the change fails: the mode is then not known
    if (Status lax = db_->Exec("PRAGMA synchronous=NORMAL"); !lax) {
      return lax;
    }
  }
  // No transaction is opened here, so the update commits on its own, at the mode set above.
  return Run(kMark, {}, {id});
}

Status OutboxJournal::FinishGroup(const std::vector<UploadOutcome>& outcomes,
                                  const std::vector<int64_t>& unsent) {
  // With nothing to record, this saves a synced commit and leaves the connection in its present
  // mode.
  if (outcomes.empty() && unsent.empty()) {
    return Ok();
  }
  Result<SqliteTransaction> transaction = BeginDurable();
  if (!transaction) {
    return transaction.error();
  }
  for (const UploadOutcome& outcome : outcomes) {
    if (Status done = Run(kFinish, {outcome.state, outcome.ksefNumber, outcome.upoPath},
                          {outcome.statusCode, outcome.id});
        !done) {
      return done;
    }
  }
  for (int64_t id : unsent) {
    // The statement deletes only a row that is still pending, so an id already finished keeps its
    // row, and matching no row is no error.
    if (Status dropped = Run(kDropUnsent, {}, {id}); !dropped) {
      return dropped;
    }
  }
  return transaction->Commit();
}

std::string OutboxJournal::CurrentBootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  // The kernel gives a UUID: 32 hexadecimal digits and 4 hyphens make 36 characters, the line end
  // being dropped by getline. A file that is missing or of another length counts as unknown.
  if (!std::getline(file, id) || id.size() != 36) {
    return "";
  }
  return id;
}

}  // namespace quorvel::cli
