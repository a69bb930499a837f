/*
 * Opens a versioned SQLite file, decides whether it belongs to the given schema before writing to
 * it, and runs statements and write transactions on it. SqliteDb owns the connection; statements
 * and transactions point back to the SqliteDb object, so it must stay in place while they are in
 * use. Open sets up the connection and hands over to Adopt, which reads the file's marks, accepts
 * or refuses it, and then creates or upgrades the tables. Library errors go through Failed, which
 * puts the path in front.
 */
#include "cli/files/sqlite_db.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace quorvel::cli {
namespace {

bool Succeeded(int code) { return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE; }

// "an archive index", for a purpose that starts with a consonant or a vowel.
std::string WithArticle(std::string_view purpose) {
  const bool vowel =
      !purpose.empty() && std::string_view("aeiou").find(purpose[0]) != std::string_view::npos;
  return std::string(vowel ? "an " : "a ") + std::string(purpose);
}

}  // namespace

// --- statements -------------------------------------------------------------

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), db_(other.db_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    db_ = other.db_;
  }
  return *this;
}

Status SqliteStatement::Check(int code) const {
  if (Succeeded(code)) {
    return Ok();
  }
  return db_->Failed({}, code);
}

Status SqliteStatement::Bind(int index, int64_t value) {
  return Check(sqlite3_bind_int64(statement_, index, value));
}

Status SqliteStatement::Bind(int index, std::string_view text) {
  // A zero pointer would bind NULL; an empty text stays a text.
  return Check(sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(), text.size(),
                                   SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<bool> SqliteStatement::Step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) {
    return true;
  }
  if (code == SQLITE_DONE) {
    return false;
  }
  // The message is taken before the reset, because the connection describes only its latest call.
  // The reset then lets the statement be bound and run again after a failure.
  Failure failure = db_->Failed({}, code);
  sqlite3_reset(statement_);
  return failure;
}

Status SqliteStatement::Run() {
  for (;;) {
    Result<bool> row = Step();
    if (!row) {
      return std::move(row.error());
    }
    if (!*row) {
      break;
    }
  }
  // A finished statement must be reset before new values can be bound. After a failure Step has
  // already done so.
  Reset();
  return Ok();
}

void SqliteStatement::Reset() { sqlite3_reset(statement_); }

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::string_view SqliteStatement::Text(int column) const {
  // The text is fetched before its length, since fetching may convert the value and change the
  // byte count.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (text == nullptr) {
    return {};
  }
  return {text, static_cast<size_t>(sqlite3_column_bytes(statement_, column))};
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// --- the database -------------------------------------------------------------

SqliteDb::~SqliteDb() { sqlite3_close_v2(db_); }

SqliteDb::SqliteDb(SqliteDb&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      version_(other.version_) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    version_ = other.version_;
  }
  return *this;
}

Failure SqliteDb::Failed(std::string_view context, int code) const {
  std::string message = path_ + ": ";
  if (!context.empty()) {
    message.append(context).append(": ");
  }
  if ((code & 0xFF) == SQLITE_NOMEM) {
    message += "out of memory";
  } else if (db_ != nullptr && sqlite3_errcode(db_) == code) {
    // The connection's text is more exact, but it fits only while its latest error is the one
    // being reported; otherwise the general text for the code is used.
    message += sqlite3_errmsg(db_);
  } else {
    message += sqlite3_errstr(code);
  }
  Failure failure = Fail(std::move(message));
  failure.local = true;
  return failure;
}

Result<SqliteStatement> SqliteDb::Prepare(std::string_view sql) const {
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (code != SQLITE_OK) {
    return Failed({}, code);
  }
  return SqliteStatement(statement, this);
}

Status SqliteDb::Exec(std::string_view sql) {
  const std::string text(sql);
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) {
    return Failed({}, code);
  }
  return Ok();
}

Result<int64_t> SqliteDb::PragmaInt(std::string_view sql) {
  Result<SqliteStatement> statement = Prepare(sql);
  if (!statement) {
    return std::move(statement.error());
  }
  Result<bool> row = statement->Step();
  if (!row) {
    return std::move(row.error());
  }
  return *row ? statement->Int(0) : 0;
}

Result<SqliteDb> SqliteDb::Open(const std::string& path, const SqliteSchema& schema) {
  SqliteDb db;
  db.path_ = path;
  // NOMUTEX leaves out the library's own locking, so two threads must not use one connection at
  // the same time.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int code = sqlite3_open_v2(path.c_str(), &db.db_, flags, nullptr);
  // Even a failed open may leave a handle: Failed reads the message from it, and the destructor of
  // `db` closes it.
  if (code != SQLITE_OK) {
    return db.Failed("open", code);
  }
  sqlite3_busy_timeout(db.db_, kBusyTimeoutMs);
  // The file is data, never a program: no schema-defined functions run, and
  // nothing the SQL can say damages the file's structure.
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (Status adopted = db.Adopt(schema); !adopted) {
    return std::move(adopted.error());
  }
  return db;
}

Status SqliteDb::Adopt(const SqliteSchema& schema) {
  const std::string what = WithArticle(schema.purpose);
  auto refuse = [&](std::string_view why) {
    Failure failure = Fail(path_ + ": not " + what + " of this program (" + std::string(why) +
                           "); the file is left as it is");
    failure.local = true;
    return failure;
  };
  // The first read of the header tells a database from any other file.
  Result<int64_t> application = PragmaInt("PRAGMA application_id");
  if (!application) {
    // Extended codes keep the primary one in the low byte: 779 (SQLITE_CORRUPT_INDEX) & 0xFF gives
    // 11, SQLITE_CORRUPT. Other errors, such as a lock, say nothing about what the file is and are
    // passed on.
    const int code = sqlite3_extended_errcode(db_) & 0xFF;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
      return refuse(sqlite3_errstr(code));
    }
    return std::move(application.error());
  }
  Result<int64_t> version = PragmaInt("PRAGMA user_version");
  Result<int64_t> objects = PragmaInt("SELECT count(*) FROM sqlite_master");
  if (!version || !objects) {
    return std::move(!version ? version.error() : objects.error());
  }
  // A database that never had an id set also reads 0 and 0, but its tables make the object count
  // at least 1, so it is not taken for a new file.
  const bool empty = *application == 0 && *version == 0 && *objects == 0;
  if (!empty && *application != schema.applicationId) {
    return refuse("a database of another application");
  }
  if (!empty && *version > schema.version) {
    Failure failure = Fail(path_ + ": " + what + " of schema version " + std::to_string(*version) +
                           ", newer than this program reads (" + std::to_string(schema.version) +
                           "); use a newer version of the program");
    failure.local = true;
    return failure;
  }
  // With schema version 3, a file of our id at version 0 is refused, and one at 1 or 2 is accepted
  // only if there is an upgrade function.
  if (!empty && (*version < 1 || (*version < schema.version && schema.upgrade == nullptr))) {
    return refuse("unknown schema version " + std::to_string(*version));
  }
  // This comes after the checks because switching to WAL writes to the file, and before the loop
  // because the journal mode cannot change to WAL inside a transaction.
  if (Status status = Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"); !status) {
    return status;
  }
  version_ = static_cast<int>(empty ? 0 : *version);
  // Each pass is one transaction. With schema version 3, a new file goes from 0 to 3 in one pass,
  // while a file at 1 goes to 2 and then to 3.
  while (version_ < schema.version) {
    Result<SqliteTransaction> transaction = SqliteTransaction::Begin(*this);
    if (!transaction) {
      return std::move(transaction.error());
    }
    // Another process may have made the tables while this one waited.
    Result<int64_t> now = PragmaInt("PRAGMA user_version");
    if (!now) {
      return std::move(now.error());
    }
    if (*now != version_) {
      version_ = static_cast<int>(*now);
      if (version_ > schema.version) {
        return refuse("its schema changed while it was opened");
      }
      // Leaving the pass rolls back the unused transaction; the loop condition then tests the
      // version just read.
      continue;
    }
    const int next = version_ == 0 ? schema.version : version_ + 1;
    Status made = version_ == 0 ? schema.create(*this) : schema.upgrade(*this, version_);
    if (made && version_ == 0) {
      made = Exec("PRAGMA application_id=" + std::to_string(schema.applicationId));
    }
    if (made) {
      made = Exec("PRAGMA user_version=" + std::to_string(next));
    }
    if (made) {
      made = transaction->Commit();
    }
    if (!made) {
      return Wrap("make " + what, std::move(made.error()));
    }
    version_ = next;
  }
  return Ok();
}

// --- transactions -------------------------------------------------------------

Result<SqliteTransaction> SqliteTransaction::Begin(SqliteDb& db) {
  // IMMEDIATE takes the write lock at once, so the wait for another writer happens here, and no
  // other connection can change what is read between this and the commit.
  if (Status begun = db.Exec("BEGIN IMMEDIATE"); !begun) {
    return std::move(begun.error());
  }
  return SqliteTransaction(&db);
}

SqliteTransaction::SqliteTransaction(SqliteTransaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

SqliteTransaction::~SqliteTransaction() {
  // After some errors, such as a full disk, the library may roll back by itself; the connection is
  // then in autocommit mode again and a second ROLLBACK would fail.
  if (db_ != nullptr && sqlite3_get_autocommit(db_->handle()) == 0) {
    sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Status SqliteTransaction::Commit() {
  Status committed = db_->Exec("COMMIT");
  if (committed) {
    // Only a successful commit disarms the destructor; a failed one can leave the transaction
    // open, to be rolled back there.
    db_ = nullptr;
  }
  return committed;
}

}  // namespace quorvel::cli
