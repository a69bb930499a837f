#ifndef QUORVEL_CLI_FILES_SQLITE_DB_H_
#define QUORVEL_CLI_FILES_SQLITE_DB_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "client/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel::cli {

class SqliteDb;

/// What a database file of ours holds, told from other files by its
/// application id and versioned by its user_version.
struct SqliteSchema {
  /// `PRAGMA application_id` of our files of this kind; never 0.
  int32_t applicationId = 0;
  /// What the file is, in messages ("archive index").
  std::string_view purpose;
  /// The newest schema version this program writes (1 and up).
  int version = 1;
  /// Makes the tables of `version` in a new, empty database, inside the
  /// transaction that then stamps the id and the version.
  Status (*create)(SqliteDb& db) = nullptr;
  /// Brings a database of an older version `from` up to the next one, inside
  /// a transaction; without it an older version is refused.
  Status (*upgrade)(SqliteDb& db, int from) = nullptr;
};

/// A prepared statement. Values are bound by position (1 and up), never
/// spliced into the SQL text. A failure names the database file.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  Status Bind(int index, int64_t value);
  /// The text is copied; it need not outlive the call.
  Status Bind(int index, std::string_view text);
  /// Binds each value in turn from position 1.
  template <class... Values>
  Status BindAll(const Values&... values) {
    int index = 0;
    Status status = Ok();
    ((status = status ? Bind(++index, values) : status), ...);
    return status;
  }

  /// The next row: true when there is one, false when the statement is done.
  Result<bool> Step();
  /// Steps a statement that gives no rows to its end, then resets it.
  Status Run();
  /// Makes the statement ready to run again; bindings stay until rebound.
  void Reset();

  // The columns of the current row (0 and up).
  int64_t Int(int column) const;
  /// Valid until the next Step or Reset.
  std::string_view Text(int column) const;
  bool IsNull(int column) const;

 private:
  friend class SqliteDb;
  SqliteStatement(sqlite3_stmt* statement, const SqliteDb* db) : statement_(statement), db_(db) {}
  Status Check(int code) const;

  sqlite3_stmt* statement_ = nullptr;
  const SqliteDb* db_ = nullptr;
};

/// An open database file of one schema. Opening makes a new file (or adopts
/// an empty one, as a killed first run leaves it), and refuses a file that
/// is not a database, a database of another program or kind, or one of a
/// newer schema version, without writing to it. The journal is a
/// write-ahead log; a writer waits for another one up to the busy timeout.
class SqliteDb {
 public:
  static constexpr int kBusyTimeoutMs = 10000;

  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(SqliteDb&& other) noexcept;
  SqliteDb& operator=(SqliteDb&& other) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  /// Errors read "<path>: ..." ("<path>: not an archive index (file is not
  /// a database)").
  static Result<SqliteDb> Open(const std::string& path, const SqliteSchema& schema);

  /// Runs fixed SQL (schema definitions), one or more statements, no values.
  Status Exec(std::string_view sql);
  Result<SqliteStatement> Prepare(std::string_view sql) const;

  /// The schema version of the open file (`PRAGMA user_version`).
  int version() const { return version_; }
  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  /// "<path>: <context>: <the library's message>" for a failed call.
  Failure Failed(std::string_view context, int code) const;

 private:
  Status Adopt(const SqliteSchema& schema);
  Result<int64_t> PragmaInt(std::string_view sql);

  sqlite3* db_ = nullptr;
  std::string path_;
  int version_ = 0;
};

/// A write transaction (BEGIN IMMEDIATE) that rolls back unless committed.
class SqliteTransaction {
 public:
  static Result<SqliteTransaction> Begin(SqliteDb& db);
  ~SqliteTransaction();
  SqliteTransaction(SqliteTransaction&& other) noexcept;
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  Status Commit();

 private:
  explicit SqliteTransaction(SqliteDb* db) : db_(db) {}
  SqliteDb* db_;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILES_SQLITE_DB_H_
