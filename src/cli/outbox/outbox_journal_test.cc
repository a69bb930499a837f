#include "cli/outbox/outbox_journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

TEST(OutboxJournalTest, KeepsPendingRowsUntilTheyAreFinishedOrDropped) {
  test::TempDir dir;
  {
    Result<OutboxJournal> journal = OutboxJournal::Open(dir.string());
    ASSERT_TRUE(journal) << journal.error().text();
    for (const char* name : {"a.xml", "b.xml", "c'; DROP TABLE upload; --.xml"}) {
      ASSERT_TRUE(journal->Add(name, 10, std::string(64, name[0]), std::string("id-") + name));
    }
  }
  Result<OutboxJournal> journal = OutboxJournal::Open(dir.string());
  ASSERT_TRUE(journal) << journal.error().text();
  Result<std::vector<OutboxEntry>> pending = journal->Pending();
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 3U);
  EXPECT_EQ((*pending)[2].name, "c'; DROP TABLE upload; --.xml");
  EXPECT_EQ((*pending)[0].uploadId, "id-a.xml");
  EXPECT_EQ((*pending)[0].state, OutboxJournal::kPending);

  ASSERT_TRUE(journal->Finish((*pending)[0].id, OutboxJournal::kAccepted, 200, "KSEF-1",
                              "sent/a.xml.upo.xml"));
  ASSERT_TRUE(journal->Drop((*pending)[1].id));
  // A finished row is no longer dropped.
  ASSERT_TRUE(journal->Drop((*pending)[0].id));

  pending = journal->Pending();
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1U);
  EXPECT_EQ((*pending)[0].name, "c'; DROP TABLE upload; --.xml");
  Result<std::optional<OutboxEntry>> sent = journal->AcceptedWithDigest(std::string(64, 'a'));
  ASSERT_TRUE(sent);
  ASSERT_TRUE(sent->has_value());
  EXPECT_EQ((*sent)->ksefNumber, "KSEF-1");
  EXPECT_EQ((*sent)->statusCode, 200);
  EXPECT_EQ((*sent)->upoPath, "sent/a.xml.upo.xml");
  Result<std::optional<OutboxEntry>> none = journal->AcceptedWithDigest(std::string(64, 'c'));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());  // pending, not accepted
}

TEST(OutboxJournalTest, RefusesAFileOfThatNameThatIsNoJournal) {
  test::TempDir dir;
  const std::string content = "invoices, not a database\n";
  const std::string path = dir.Write(std::string(OutboxJournal::kFileName), content);
  Result<OutboxJournal> journal = OutboxJournal::Open(dir.string());
  ASSERT_FALSE(journal);
  EXPECT_EQ(journal.error().message.rfind(path + ": ", 0), 0U) << journal.error().message;
  EXPECT_EQ(test::ReadFile(path), content);
}

// A journal written by the release that committed each row just before its
// upload: its pending rows may all have left, so after the upgrade every one
// of them is asked for, never sent as new.
TEST(OutboxJournalTest, PendingRowsOfTheFirstJournalVersionMayHaveLeft) {
  test::TempDir dir;
  const std::string path = dir.string() + "/" + std::string(OutboxJournal::kFileName);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  const char* firstVersion =
      "PRAGMA application_id = 1364607567;"
      "PRAGMA user_version = 1;"
      "PRAGMA journal_mode = WAL;"
      "CREATE TABLE upload (id INTEGER PRIMARY KEY, name TEXT NOT NULL, size INTEGER NOT NULL,"
      " sha256 TEXT NOT NULL, upload_id TEXT NOT NULL UNIQUE, state TEXT NOT NULL,"
      " status_code INTEGER, ksef_number TEXT NOT NULL DEFAULT '',"
      " upo_path TEXT NOT NULL DEFAULT '',"
      " journaled_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ')), finished_at TEXT);"
      "CREATE INDEX upload_by_state ON upload (state, id);"
      "CREATE INDEX upload_by_digest ON upload (sha256);"
      "INSERT INTO upload (name, size, sha256, upload_id, state) VALUES"
      " ('a.xml', 10, 'aa', 'id-a', 'pending');"
      "INSERT INTO upload (name, size, sha256, upload_id, state, status_code, ksef_number)"
      " VALUES ('b.xml', 11, 'bb', 'id-b', 'accepted', 200, 'KSEF-B');";
  ASSERT_EQ(sqlite3_exec(raw, firstVersion, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_close(raw);

  Result<OutboxJournal> journal = OutboxJournal::Open(dir.string());
  ASSERT_TRUE(journal) << journal.error().text();
  Result<std::vector<OutboxEntry>> pending = journal->Pending();
  ASSERT_TRUE(pending) << pending.error().text();
  ASSERT_EQ(pending->size(), 1U);
  EXPECT_EQ((*pending)[0].uploadId, "id-a");
  EXPECT_TRUE((*pending)[0].leaving);
  EXPECT_EQ((*pending)[0].bootId, "");
  Result<std::optional<OutboxEntry>> sent = journal->AcceptedWithDigest("bb");
  ASSERT_TRUE(sent);
  ASSERT_TRUE(sent->has_value());
  EXPECT_EQ((*sent)->ksefNumber, "KSEF-B");
}

}  // namespace
}  // namespace quorvel::cli
