#include "cli/outbox/outbox_journal.h"

#include <sqlite3.h>

#include <utility>

namespace quorvel::cli {
namespace {

Status CreateTables(SqliteDb& db) {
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
      " finished_at TEXT);"
      "CREATE INDEX upload_by_state ON upload (state, id);"
      "CREATE INDEX upload_by_digest ON upload (sha256);");
}

constexpr std::string_view kColumns =
    "SELECT id, name, size, sha256, upload_id, state, status_code, ksef_number, upo_path "
    "FROM upload ";

SqliteSchema JournalSchema() {
  SqliteSchema schema;
  schema.applicationId = 0x5156424F;  // "QVBO"
  schema.purpose = "outbox journal";
  schema.version = 1;
  schema.create = CreateTables;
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

Result<std::vector<OutboxEntry>> OutboxJournal::Select(std::string_view sql,
                                                       std::string_view value) {
  Result<SqliteStatement> select = db_.Prepare(std::string(kColumns) + std::string(sql));
  if (!select) {
    return select.error();
  }
  if (Status bound = select->Bind(1, value); !bound) {
    return bound.error();
  }
  std::vector<OutboxEntry> entries;
  while (true) {
    Result<bool> row = select->Step();
    if (!row) {
      return row.error();
    }
    if (!*row) {
      return entries;
    }
    OutboxEntry entry;
    entry.id = select->Int(0);
    entry.name = select->Text(1);
    entry.size = select->Int(2);
    entry.sha256 = select->Text(3);
    entry.uploadId = select->Text(4);
    entry.state = select->Text(5);
    if (!select->IsNull(6)) {
      entry.statusCode = select->Int(6);
    }
    entry.ksefNumber = select->Text(7);
    entry.upoPath = select->Text(8);
    entries.push_back(std::move(entry));
  }
}

Result<std::vector<OutboxEntry>> OutboxJournal::Pending() {
  return Select("WHERE state = ? ORDER BY id", kPending);
}

Result<std::optional<OutboxEntry>> OutboxJournal::AcceptedWithDigest(std::string_view sha256) {
  Result<std::vector<OutboxEntry>> found =
      Select("WHERE sha256 = ? AND state = 'accepted' ORDER BY id LIMIT 1", sha256);
  if (!found) {
    return found.error();
  }
  if (found->empty()) {
    return std::optional<OutboxEntry>();
  }
  return std::optional<OutboxEntry>(std::move(found->front()));
}

Status OutboxJournal::Write(std::string_view sql, const std::vector<std::string>& texts,
                            const std::vector<int64_t>& numbers) {
  Result<SqliteTransaction> transaction = SqliteTransaction::Begin(db_);
  if (!transaction) {
    return transaction.error();
  }
  Result<SqliteStatement> statement = db_.Prepare(sql);
  if (!statement) {
    return statement.error();
  }
  int index = 0;
  for (const std::string& text : texts) {
    if (Status bound = statement->Bind(++index, text); !bound) {
      return bound;
    }
  }
  for (int64_t number : numbers) {
    if (Status bound = statement->Bind(++index, number); !bound) {
      return bound;
    }
  }
  if (Status ran = statement->Run(); !ran) {
    return ran;
  }
  return transaction->Commit();
}

Result<int64_t> OutboxJournal::Add(std::string_view name, int64_t size, std::string_view sha256,
                                   std::string_view uploadId) {
  if (Status written = Write(
          "INSERT INTO upload (name, sha256, upload_id, state, size) VALUES (?, ?, ?, ?, ?)",
          {std::string(name), std::string(sha256), std::string(uploadId), std::string(kPending)},
          {size});
      !written) {
    return written.error();
  }
  return static_cast<int64_t>(sqlite3_last_insert_rowid(db_.handle()));
}

Status OutboxJournal::Finish(int64_t id, std::string_view state, int64_t statusCode,
                             std::string_view ksefNumber, std::string_view upoPath) {
  return Write(
      "UPDATE upload SET state = ?, ksef_number = ?, upo_path = ?, "
      "finished_at = strftime('%Y-%m-%dT%H:%M:%fZ'), status_code = ? WHERE id = ?",
      {std::string(state), std::string(ksefNumber), std::string(upoPath)}, {statusCode, id});
}

Status OutboxJournal::Drop(int64_t id) {
  return Write("DELETE FROM upload WHERE id = ? AND state = 'pending'", {}, {id});
}

}  // namespace quorvel::cli
