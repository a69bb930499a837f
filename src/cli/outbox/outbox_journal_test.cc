/*
 * Runs the outbox journal on real SQLite files in temporary directories and checks which commits
 * sync the log, what survives a close and reopen, that a foreign file is refused, and how a
 * journal with user_version 1 is read. The sync test puts a counting VFS in front of the default
 * one before it opens the journal, so the journal's file traffic passes through the counter while
 * the real VFS still does the work. The other tests open the journal without that layer.
 */
#include "cli/outbox/outbox_journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

// A file system layer over the default one that counts the syncs of
// write-ahead logs, to see which commits reach the disk.
class LogSyncCounter {
 public:
  // Starts from a copy of the default VFS and replaces its name, file size, app data and xOpen.
  // The other entries stay the real functions, so calls such as deleting a file or resolving a
  // path need no forwarding here.
  LogSyncCounter() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "log-sync-counter";
    // SQLite allocates szOsFile bytes for each file handle. The sum leaves room for File followed
    // by the real VFS's own file object, which Real() finds there.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    // Open is a static callback and gets only the VFS pointer; this is its way back to the
    // counter.
    vfs_.pAppData = this;
    vfs_.xOpen = Open;
    methods_ = {};
    // Version 2 adds the xShm methods, which write-ahead logging needs when several connections
    // may share a database, and version 3 adds xFetch and xUnfetch. With a lower number SQLite
    // would not call them.
    methods_.iVersion = 3;
    methods_.xClose = [](sqlite3_file* f) {
      const int rc = Real(f)->pMethods->xClose(Real(f));
      // Null pMethods is how SQLite tells a handle that is not open.
      f->pMethods = nullptr;
      return rc;
    };
    methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
      return Real(f)->pMethods->xRead(Real(f), b, n, o);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      return Real(f)->pMethods->xWrite(Real(f), b, n, o);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
      return Real(f)->pMethods->xTruncate(Real(f), n);
    };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      File* file = reinterpret_cast<File*>(f);
      // Syncs of the database file itself, as in a checkpoint, pass through uncounted, so a count
      // above zero means the log was synced.
      if (file->log) {
        ++file->counter->syncs_;
      }
      return Real(f)->pMethods->xSync(Real(f), flags);
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
      return Real(f)->pMethods->xFileSize(Real(f), n);
    };
    methods_.xLock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); };
    methods_.xUnlock = [](sqlite3_file* f, int l) {
      return Real(f)->pMethods->xUnlock(Real(f), l);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) {
      return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return Real(f)->pMethods->xFileControl(Real(f), op, a);
    };
    methods_.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
    };
    methods_.xShmMap = [](sqlite3_file* f, int r, int s, int e, void volatile** p) {
      return Real(f)->pMethods->xShmMap(Real(f), r, s, e, p);
    };
    methods_.xShmLock = [](sqlite3_file* f, int o, int n, int l) {
      return Real(f)->pMethods->xShmLock(Real(f), o, n, l);
    };
    methods_.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
    methods_.xShmUnmap = [](sqlite3_file* f, int d) {
      return Real(f)->pMethods->xShmUnmap(Real(f), d);
    };
    methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
      return Real(f)->pMethods->xFetch(Real(f), o, n, p);
    };
    methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
      return Real(f)->pMethods->xUnfetch(Real(f), o, p);
    };
    // The 1 makes this the default VFS, the one a connection gets when it names none. It must
    // therefore be registered before the journal is opened.
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Connections keep using vfs_ and methods_ until they close, so the counter must outlive the
  // journals opened through it.
  ~LogSyncCounter() { sqlite3_vfs_unregister(&vfs_); }
  // SQLite holds the address of vfs_, and pAppData points at this object; a copy would carry
  // pointers to the first one.
  LogSyncCounter(const LogSyncCounter&) = delete;
  LogSyncCounter& operator=(const LogSyncCounter&) = delete;

  // The log syncs since the last call.
  int Take() { return std::exchange(syncs_, 0); }

 private:
  // base must come first: SQLite sees only a sqlite3_file pointer, and the callbacks cast it back
  // to File.
  struct File {
    sqlite3_file base;
    LogSyncCounter* counter;
    bool log;
  };
  // The real file object begins right behind File. With 8-byte pointers File takes 24 bytes (8 + 8
  // + 1, padded), so the real one starts at byte 24.
  static sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(f) + 1);
  }
  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* counter = static_cast<LogSyncCounter*>(vfs->pAppData);
    File* file = reinterpret_cast<File*>(f);
    // SQLite calls xClose on a handle whose pMethods is set, even after a failed open. It is set
    // only once the real open has succeeded, so that xClose is not forwarded to a file that never
    // opened.
    file->base.pMethods = nullptr;
    // The real functions get their own VFS, not this copy, whose pAppData has been replaced.
    const int rc = counter->real_->xOpen(counter->real_, name, Real(f), flags, out);
    if (rc == SQLITE_OK) {
      file->counter = counter;
      file->log = (flags & SQLITE_OPEN_WAL) != 0;
      file->base.pMethods = &counter->methods_;
    }
    return rc;
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  int syncs_ = 0;
};

// The marks before each upload are written, not synced; every commit of a
// group or of its outcomes syncs the log, however many marks came before.
TEST(OutboxJournalTest, EveryGroupCommitIsSyncedAndNoMark) {
  test::TempDir dir;
  // Declared before the journal, so it is destroyed after it and the connection closes while the
  // VFS is still registered.
  LogSyncCounter counter;
  Result<OutboxJournal> journal = OutboxJournal::Open(dir.string());
  ASSERT_TRUE(journal) << journal.error().text();
  for (int group = 0; group < 2; ++group) {
    // Drops the syncs of opening the journal or of the group before.
    counter.Take();
    // The tag keeps names and upload ids distinct between the two groups, as "id-a0" and "id-a1".
    const std::string tag = std::to_string(group);
    Result<std::vector<int64_t>> ids =
        journal->AddGroup({{"a" + tag, 1, std::string(64, 'a'), "id-a" + tag},
                           {"b" + tag, 1, std::string(64, 'b'), "id-b" + tag}},
                          "boot");
    ASSERT_TRUE(ids) << ids.error().text();
    // At least one rather than exactly one, since SQLite may sync the log more than once for a
    // commit, for instance when it starts the log anew.
    EXPECT_GE(counter.Take(), 1) << "group " << group;
    for (int64_t id : *ids) {
      ASSERT_TRUE(journal->MarkLeaving(id));
    }
    EXPECT_EQ(counter.Take(), 0) << "group " << group;
    // Finishes the first row only. The second stays pending, so that it can be marked again below
    // and then dropped.
    ASSERT_TRUE(journal->FinishGroup({{(*ids)[0], OutboxJournal::kAccepted, 200, "K", ""}}, {}));
    EXPECT_GE(counter.Take(), 1) << "group " << group;
    // This row was marked in the loop above already; marking it again must succeed and still cause
    // no sync.
    ASSERT_TRUE(journal->MarkLeaving((*ids)[1]));
    EXPECT_EQ(counter.Take(), 0) << "group " << group;
    ASSERT_TRUE(journal->FinishGroup({}, {(*ids)[1]}));
    EXPECT_GE(counter.Take(), 1) << "group " << group;
  }
}

// The inner scope closes the first journal, so the rows checked afterwards can only have come from
// the file.
TEST(OutboxJournalTest, KeepsPendingRowsUntilTheyAreFinishedOrDropped) {
  test::TempDir dir;
  {
    Result<OutboxJournal> journal = OutboxJournal::Open(dir.string());
    ASSERT_TRUE(journal) << journal.error().text();
    std::vector<NewUpload> group;
    // The third name would end a quoted SQL literal and drop the table if it were pasted into a
    // statement; it must come back as plain text.
    for (const char* name : {"a.xml", "b.xml", "c'; DROP TABLE upload; --.xml"}) {
      // Each digest is the first letter of the name repeated 64 times, which lets the lookups
      // below pick a row by its letter.
      group.push_back({name, 10, std::string(64, name[0]), std::string("id-") + name});
    }
    Result<std::vector<int64_t>> ids = journal->AddGroup(group, OutboxJournal::CurrentBootId());
    ASSERT_TRUE(ids) << ids.error().text();
    for (int64_t id : *ids) {
      ASSERT_TRUE(journal->MarkLeaving(id));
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

  // The mark was written without a sync of its own but must still be there after an orderly close.
  EXPECT_TRUE((*pending)[0].leaving);
  // The first list holds the outcomes to record, the second the ids of rows to drop.
  ASSERT_TRUE(journal->FinishGroup(
      {{(*pending)[0].id, OutboxJournal::kAccepted, 200, "KSEF-1", "sent/a.xml.upo.xml"}},
      {(*pending)[1].id}));
  // A finished row is no longer dropped.
  ASSERT_TRUE(journal->FinishGroup({}, {(*pending)[0].id}));

  pending = journal->Pending();
  ASSERT_TRUE(pending);
  // Of three rows one was accepted and one dropped, which leaves the third.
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
  // rfind with position 0 matches only at the start, so the message must begin with the path.
  EXPECT_EQ(journal.error().message.rfind(path + ": ", 0), 0U) << journal.error().message;
  // The refusal must leave the file byte for byte as it was.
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
  // The old schema is spelled out here, so that changes to the current one cannot alter what this
  // test upgrades from. It has no columns for the leaving mark or the boot id.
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
  // Closed first, so that the journal opens the file with no other connection on it.
  sqlite3_close(raw);

  Result<OutboxJournal> journal = OutboxJournal::Open(dir.string());
  ASSERT_TRUE(journal) << journal.error().text();
  Result<std::vector<OutboxEntry>> pending = journal->Pending();
  ASSERT_TRUE(pending) << pending.error().text();
  ASSERT_EQ(pending->size(), 1U);
  EXPECT_EQ((*pending)[0].uploadId, "id-a");
  // The old table could not say whether the row had left, so the upgrade has to assume that it
  // had.
  EXPECT_TRUE((*pending)[0].leaving);
  EXPECT_EQ((*pending)[0].bootId, "");
  // The accepted row must keep its digest and number through the upgrade, so that the lookup still
  // finds it.
  Result<std::optional<OutboxEntry>> sent = journal->AcceptedWithDigest("bb");
  ASSERT_TRUE(sent);
  ASSERT_TRUE(sent->has_value());
  EXPECT_EQ((*sent)->ksefNumber, "KSEF-B");
}

}  // namespace
}  // namespace quorvel::cli
