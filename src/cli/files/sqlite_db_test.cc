/*
 * Checks how database files are created, refused and upgraded, and how statements and transactions
 * behave, on real files in a temporary directory for each test. NotesSchema describes a schema of
 * one table under a test id, and MakeForeign builds files with the bare library, so that Open
 * meets states it would not make itself. Refusals are compared by their whole message, and files
 * that must stay untouched also by their bytes.
 */
#include "cli/files/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

// In decimal this is 1364459521 (20820 * 65536 + 1), the number the refusal test writes into its
// files as SQL text; the two must change together.
constexpr int32_t kTestId = 0x51540001;

Status CreateNotes(SqliteDb& db) {
  return db.Exec("CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
}

SqliteSchema NotesSchema(int version = 1) {
  SqliteSchema schema;
  schema.applicationId = kTestId;
  schema.purpose = "archive index";
  schema.version = version;
  schema.create = CreateNotes;
  return schema;
}

// A database made with the library alone, as another program would make it.
void MakeForeign(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // ASSERT macros return from the function they stand in, so this helper has to return void, and a
  // failure here does not by itself stop the calling test.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

std::string Refused(const std::string& path, const std::string& why) {
  return path + ": not an archive index of this program (" + why + "); the file is left as it is";
}

TEST(SqliteDbTest, CreatesOnFirstUseAndKeepsRowsAcrossOpens) {
  test::TempDir dir;
  const std::string path = (dir / "index.sqlite3").string();
  {
    Result<SqliteDb> db = SqliteDb::Open(path, NotesSchema());
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(db->version(), 1);
    Result<SqliteStatement> insert = db->Prepare("INSERT INTO note (body) VALUES (?)");
    ASSERT_TRUE(insert);
    // One transaction covers all three inserts. The statement prepared before it serves each of
    // them, as Run resets it after every row.
    Result<SqliteTransaction> transaction = SqliteTransaction::Begin(*db);
    ASSERT_TRUE(transaction);
    // Quotes and semicolons are values, never SQL.
    for (const char* body : {"one", "it's; DROP TABLE note; --", ""}) {
      ASSERT_TRUE(insert->BindAll(body));
      ASSERT_TRUE(insert->Run());
    }
    ASSERT_TRUE(transaction->Commit());
  }
  Result<SqliteDb> db = SqliteDb::Open(path, NotesSchema());
  ASSERT_TRUE(db) << db.error().text();
  Result<SqliteStatement> select = db->Prepare("SELECT id, body FROM note ORDER BY id");
  ASSERT_TRUE(select);
  std::vector<std::string> bodies;
  for (Result<bool> row = select->Step(); row && *row; row = select->Step()) {
    // The empty body was bound as a text of length 0; as NULL it would already have failed the NOT
    // NULL column on insert.
    EXPECT_FALSE(select->IsNull(1));
    // Text points into memory of the statement, so it is copied before the next Step.
    bodies.emplace_back(select->Text(1));
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"one", "it's; DROP TABLE note; --", ""}));
  Result<SqliteStatement> mode = db->Prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode);
  ASSERT_TRUE(mode->Step());
  EXPECT_EQ(mode->Text(0), "wal");
}

TEST(SqliteDbTest, ATransactionNotCommittedLeavesNothing) {
  test::TempDir dir;
  Result<SqliteDb> db = SqliteDb::Open((dir / "index").string(), NotesSchema());
  ASSERT_TRUE(db);
  {
    Result<SqliteTransaction> transaction = SqliteTransaction::Begin(*db);
    ASSERT_TRUE(transaction);
    // The insert itself succeeds; the row goes when the destructor of the transaction rolls back
    // at the closing brace.
    ASSERT_TRUE(db->Exec("INSERT INTO note (body) VALUES ('lost')"));
  }
  Result<SqliteStatement> count = db->Prepare("SELECT count(*) FROM note");
  ASSERT_TRUE(count);
  ASSERT_TRUE(count->Step());
  EXPECT_EQ(count->Int(0), 0);
}

TEST(SqliteDbTest, AnEmptyFileIsAdoptedAsANewDatabase) {
  // A run killed right after the library created the file leaves it empty.
  test::TempDir dir;
  const std::string path = dir.Write("index", "");
  Result<SqliteDb> db = SqliteDb::Open(path, NotesSchema());
  ASSERT_TRUE(db) << db.error().text();
  // Preparing resolves table names, so this succeeds only if the adopted file was given its table.
  EXPECT_TRUE(db->Prepare("SELECT body FROM note"));
}

TEST(SqliteDbTest, FilesNotOursAreRefusedAndLeftUnchanged) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string why;
  };
  const std::string text = "accounts,2026\n" + std::string(5000, 'x');
  dir.Write("text", text);
  // Id 0 and version 0 look like a new file, but the one table makes the object count 1, so the id
  // is compared and the file refused.
  MakeForeign((dir / "other-app").string(), "CREATE TABLE t (x)");
  MakeForeign((dir / "other-id").string(), "PRAGMA application_id=7; CREATE TABLE t (x)");
  MakeForeign((dir / "newer").string(),
              "PRAGMA application_id=1364459521; PRAGMA user_version=3; CREATE TABLE t (x)");
  // The id matches here, so the refusal has to come from the version: 0 in a file that already
  // holds a table.
  MakeForeign((dir / "unversioned").string(),
              "PRAGMA application_id=1364459521; CREATE TABLE t (x)");
  const Case cases[] = {
      {"text", "file is not a database"},
      {"other-app", "a database of another application"},
      {"other-id", "a database of another application"},
      {"unversioned", "unknown schema version 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    const std::string before = dir.Read(c.name);
    Result<SqliteDb> db = SqliteDb::Open(path, NotesSchema());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().text(), Refused(path, c.why));
    EXPECT_EQ(dir.Read(c.name), before);
  }
  const std::string newer = (dir / "newer").string();
  const std::string before = dir.Read("newer");
  Result<SqliteDb> db = SqliteDb::Open(newer, NotesSchema(2));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), newer +
                                   ": an archive index of schema version 3, newer than this "
                                   "program reads (2); use a newer version of the program");
  EXPECT_EQ(dir.Read("newer"), before);
}

Status AddTitle(SqliteDb& db, int from) {
  EXPECT_EQ(from, 1);
  return db.Exec("ALTER TABLE note ADD COLUMN title TEXT");
}

TEST(SqliteDbTest, AnOlderSchemaIsUpgradedWhenTheProgramKnowsHow) {
  test::TempDir dir;
  const std::string path = (dir / "index").string();
  // The temporary result is destroyed at the end of this statement, so the file is closed again
  // before the next open.
  ASSERT_TRUE(SqliteDb::Open(path, NotesSchema(1)));
  SqliteSchema newer = NotesSchema(2);
  Result<SqliteDb> refused = SqliteDb::Open(path, newer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), Refused(path, "unknown schema version 1"));

  // The refused open left the file at version 1, so AddTitle runs once, with `from` equal to 1,
  // and version 2 is stamped after it.
  newer.upgrade = AddTitle;
  Result<SqliteDb> db = SqliteDb::Open(path, newer);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(db->version(), 2);
  EXPECT_TRUE(db->Exec("INSERT INTO note (body, title) VALUES ('b', 't')"));
}

TEST(SqliteDbTest, FailuresNameTheFile) {
  test::TempDir dir;
  const std::string path = (dir / "index").string();
  Result<SqliteDb> db = SqliteDb::Open(path, NotesSchema());
  ASSERT_TRUE(db);
  Result<SqliteStatement> bad = db->Prepare("SELECT body FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), path + ": no such table: nowhere");
  Result<SqliteStatement> insert = db->Prepare("INSERT INTO note (id, body) VALUES (?, ?)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->BindAll(int64_t{1}, "a"));
  ASSERT_TRUE(insert->Run());
  // Binding again works because Run has reset the statement; the repeated id 1 then breaks the
  // primary key when it is stepped.
  ASSERT_TRUE(insert->BindAll(int64_t{1}, "b"));
  Status twice = insert->Run();
  ASSERT_FALSE(twice);
  // The column name comes from the message of the connection; the general text for the code would
  // say only that a constraint failed.
  EXPECT_EQ(twice.error().text(), path + ": UNIQUE constraint failed: note.id");
}

}  // namespace
}  // namespace quorvel::cli
