// Runs of the built program's --upload-invoices against a fake service that
// keeps the invoices it was sent and answers UPOs carrying their digests.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/command_line/new_client.h"
#include "cli/command_line/options.h"
#include "cli/commands/commands.h"
#include "cli/files/sha256.h"
#include "cli/outbox/outbox_journal.h"
#include "client/base64.h"
#include "support/captured_output.h"
#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

std::string Invoice(std::string_view number, std::string_view sellerNip = "5265877635") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">\n"
         "<Podmiot1><DaneIdentyfikacyjne><NIP>" +
         std::string(sellerNip) +
         "</NIP></DaneIdentyfikacyjne></Podmiot1>\n"
         "<Fa>\n<P_1>2025-06-16</P_1>\n<P_2>" +
         std::string(number) +
         "</P_2>\n<P_13_1>100.00</P_13_1>\n<P_14_1>23.00</P_14_1>\n<P_15>123.00</P_15>\n"
         "</Fa>\n</Faktura>\n";
}

// Gives the first capture group of the first match, or an empty string when nothing matches, so
// the pattern has to contain a group.
std::string Match(const std::string& text, const char* pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// The service and KSeF behind it: an invoice whose number starts with "REJ"
// gets status 450, any other 200 with a KSeF number and a UPO of its bytes.
class Ksef {
 public:
  Ksef() {
    // Keeps the decoded invoice under the id the client chose, because the status request names
    // nothing else. A second upload with the same id replaces the bytes but still raises the
    // count, which is how the tests notice an invoice sent twice.
    service_.On("POST", "/api/box/upload/invoice", [this](const RecordedRequest& request) {
      const std::string id = Match(request.body, R"re("uploadId":"([^"]+)")re");
      Result<std::string> invoice =
          Base64Decode(Match(request.body, R"re("invoiceData":"([^"]*)")re"));
      std::lock_guard<std::mutex> hold(mutex_);
      invoices_[id] = invoice ? *invoice : "";
      ++posts_;
      return FakeService::Json(200, R"({"result":true})");
    });
    // Answers in steps: count the request, look the upload up, perhaps say "not ready", then
    // stall, then report. The count goes up before the stall, so a test can wait for a request
    // that has arrived and is still unanswered.
    service_.On("GET", "/api/box/upload/invoice/", [this](const RecordedRequest& request) {
      std::string invoice;
      int number = 0;
      {
        // The lock ends with this block, before the stall, so that the test can read the counters
        // or lift the stall while a request hangs.
        std::lock_guard<std::mutex> hold(mutex_);
        number = ++gets_;
        // The upload id is what follows the last slash of the path.
        auto it = invoices_.find(request.path.substr(request.path.rfind('/') + 1));
        if (it == invoices_.end()) {
          return FakeService::ServiceError(404, 404, "Nieznany identyfikator wysyłki");
        }
        invoice = it->second;
        if (number == notReadyAt_) {
          return FakeService::ServiceError(425, 150, "Trwa przetwarzanie");
        }
        // With notReadyAt_ at 0 the first request also fits this condition; the check for an empty
        // function keeps it from being called then. The callback runs with mutex_ held, so it must
        // not call the methods of this class that take the lock.
        if (number == notReadyAt_ + 1 && afterPause_) {
          afterPause_();
        }
      }
      // A stall ends early when the test lifts it.
      const auto start = std::chrono::steady_clock::now();
      // Looks at the settings anew every 5 ms, under a lock held just for the look. With a stall
      // of 0 the elapsed time is enough at once and the loop ends on its first pass.
      while (true) {
        {
          std::lock_guard<std::mutex> hold(mutex_);
          if (number < stallFrom_ || std::chrono::steady_clock::now() - start >= stall_) {
            break;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Called after the locks above are released: StatusOf takes mutex_ itself, and a std::mutex
      // locked twice by one thread deadlocks.
      return FakeService::Json(200, StatusOf(invoice));
    });
  }

  std::string url() const { return service_.BaseURL(); }
  int posts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return posts_;
  }
  // Status requests from the `from`-th on take `stall` (or until lifted).
  void Stall(std::chrono::milliseconds stall, int from = 1) {
    std::lock_guard<std::mutex> hold(mutex_);
    stall_ = stall;
    stallFrom_ = from;
  }
  // The `nth` status request is answered "not ready"; `afterPause` runs when
  // the next one comes, after the client's pause.
  void NotReadyAt(int nth, std::function<void()> afterPause) {
    std::lock_guard<std::mutex> hold(mutex_);
    notReadyAt_ = nth;
    afterPause_ = std::move(afterPause);
  }
  bool Holds(const std::string& uploadId) {
    std::lock_guard<std::mutex> hold(mutex_);
    return invoices_.count(uploadId) != 0;
  }
  void WrongDigest() {
    std::lock_guard<std::mutex> hold(mutex_);
    wrongDigest_ = true;
  }
  // Status requests received so far, answered or not.
  int statusRequests() {
    std::lock_guard<std::mutex> hold(mutex_);
    return gets_;
  }

  // Built from the last two characters alone, so "01" and "FV/01" both give
  // 5265877635-20250616-0100001AF601-AF. That lets a test pass just the ending. The number needs
  // at least two characters, as substr throws on a start past the end.
  static std::string KsefNumber(std::string_view number) {
    return "5265877635-20250616-0100001AF6" + std::string(number.substr(number.size() - 2)) + "-AF";
  }

 private:
  // Everything in the answer comes from the invoice's own bytes. The session and upload ids in it
  // are constants, so the same invoice gets the same UPO in any run, and folders of different runs
  // can be compared byte for byte.
  std::string StatusOf(const std::string& invoice) {
    const std::string number = Match(invoice, "<P_2>([^<]*)</P_2>");
    if (number.rfind("REJ", 0) == 0) {
      return R"({"uploadId":"u","sessionId":"s","invoiceInfo":{"status":{"code":450,)"
             R"("description":"Błąd weryfikacji semantyki dokumentu faktury","details":"P_1"}}})";
    }
    // The digest is taken over the bytes as decoded from the upload, so it agrees with the
    // client's only if the invoice arrived unchanged.
    Result<cli::Sha256Digest> digest = cli::Sha256Of(invoice);
    std::string skrot = digest ? cli::Sha256Base64(*digest) : "";
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (wrongDigest_) {
        // Swaps the first four characters and keeps the length, so the UPO stays well formed and
        // differs in its digest alone.
        skrot = "AAAA" + skrot.substr(4);
      }
    }
    const std::string upo =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Potwierdzenie xmlns=\"http://upo.schematy.mf.gov.pl/KSeF/v4-3\"><Dokument>"
        "<NipSprzedawcy>5265877635</NipSprzedawcy><NumerKSeFDokumentu>" +
        KsefNumber(number) + "</NumerKSeFDokumentu><NumerFaktury>" + number +
        "</NumerFaktury><DataWystawieniaFaktury>2025-06-16</DataWystawieniaFaktury>"
        "<SkrotDokumentu>" +
        skrot + "</SkrotDokumentu></Dokument></Potwierdzenie>\n";
    return R"({"uploadId":"u","sessionId":"s","invoiceInfo":{"status":{"code":200,)"
           R"("description":"Dokument został przetworzony"},"ksefNumber":")" +
           KsefNumber(number) + R"("},"upo":")" + Base64Encode(upo) + "\"}";
  }

  FakeService service_;
  // Guards the members below, which the service's handlers and the test's own thread both use.
  std::mutex mutex_;
  std::map<std::string, std::string> invoices_;
  int posts_ = 0;
  int gets_ = 0;
  std::chrono::milliseconds stall_{0};
  int stallFrom_ = 1;
  // Requests are counted from 1, so 0 means that none is answered "not ready".
  int notReadyAt_ = 0;
  std::function<void()> afterPause_;
  bool wrongDigest_ = false;
};

// The output with every upload id as <id>.
std::string WithoutIds(const std::string& out) {
  // Matches version 4 UUIDs in lower case: the third group starts with 4, the fourth with 8, 9, a
  // or b. The fixed ids the tests write into journals have this shape too.
  static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_replace(out, id, "<id>");
}

// The files of a folder (not the journal's nor the lock), by path.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  // Folders themselves are not entered, just the files in them, with keys such as "sent/a.xml".
  // Two trees are equal when the same paths hold the same bytes.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_regular_file() && name.rfind(".quorvel", 0) != 0) {
      found[name] = ReadFile(entry.path());
    }
  }
  return found;
}

std::string JournalPath(const fs::path& dir) {
  return (dir / std::string(cli::OutboxJournal::kFileName)).string();
}

// What the journal of a folder holds of each upload, but its id and times.
std::vector<std::string> Outcomes(const fs::path& dir) {
  // A row reads name|size|sha256|state|status code|KSeF number|UPO path, with NULL as an empty
  // field. Ids and times are left out because they differ between runs that ended alike.
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  // On failure SQLite's message becomes the one row, so the comparison in the test fails and shows
  // the cause. The statement stays null then, and the loop below is skipped.
  if (sqlite3_open(JournalPath(dir).c_str(), &db) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT name, size, sha256, state, status_code, ksef_number, upo_path "
                         "FROM upload ORDER BY name",
                         -1, &statement, nullptr) != SQLITE_OK) {
    rows.emplace_back(sqlite3_errmsg(db));
  }
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      row += (i > 0 ? "|" : "");
      row += text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    rows.push_back(row);
  }
  // The statement goes first: sqlite3_close refuses to close a connection that still has one.
  // Finalizing a null statement does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Runs `sql` in a transaction on the folder's journal in a child process,
// with a cache of one page and many rows more so that the transaction
// reaches the write-ahead log, and kills the child before its commit.
void KillInsideTransaction(const fs::path& dir, const std::string& sql) {
  // The path and the SQL are made before the fork, which leaves the child little to do besides
  // opening the database and running the text.
  const std::string path = JournalPath(dir);
  // A log that does not exist counts as size 0, so the first growth from nothing is seen as
  // growth.
  const auto logSize = [&] {
    std::error_code error;
    const uintmax_t size = fs::file_size(path + "-wal", error);
    return error ? 0 : size;
  };
  const uintmax_t before = logSize();
  // The one-page cache forces changed pages out to the log while the transaction is still open.
  // The 3000 "spill" rows supply enough of them. If recovery took uncommitted pages for real,
  // these rows would show up in Outcomes.
  const std::string all =
      "PRAGMA cache_size = 1; BEGIN IMMEDIATE; " + sql +
      "; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
      " INSERT INTO upload (name, size, sha256, upload_id, state)"
      " SELECT 'spill' || i || '.xml', 1, 'ab', 'spill-' || i, 'pending' FROM n;";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    // The kill comes after the SQL succeeded and before any COMMIT or close, so SQLite gets no
    // chance to roll back or tidy up.
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, all.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
      ::kill(::getpid(), SIGKILL);
    }
    ::_exit(1);
  }
  // If the SQL failed, the child leaves through _exit(1), which skips the test program's exit
  // handlers, and the check for SIGKILL below fails.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // Proof that the transaction reached the log. Without growth the child would have died with its
  // changes in memory alone, and the rerun would have nothing to recover from.
  ASSERT_GT(logSize(), before);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and a
// service whose counters are at zero. That is why the tests can compare posts() with plain
// numbers.
class OutboxTest : public ::testing::Test {
 protected:
  std::vector<std::string> args(std::vector<std::string> more = {}) const {
    return argsFor(dir_.path(), std::move(more));
  }
  std::vector<std::string> argsFor(const fs::path& dir, std::vector<std::string> more = {}) const {
    std::vector<std::string> words = {"--upload-invoices", "--key-id", "kid", "--in-dir",
                                      dir.string()};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }
  // The program is led to the fake service through its environment, and the key goes the same way,
  // not on the command line. A test may change the returned copy, for instance to use another
  // service or working folder.
  CliSetup setup() const {
    CliSetup setup;
    setup.env = {{"QUORVEL_SERVICE_URL", ksef_.url()}, {"QUORVEL_KEY", "sekret"}};
    return setup;
  }
  RunResult run(std::vector<std::string> more = {}) {
    return StartCli(args(std::move(more)), setup()).Wait();
  }

  // Starts a run whose first status request stalls, and kills it with
  // SIGKILL once the service holds the upload: after the upload request,
  // before its status.
  void KillBetweenUploadAndStatus() {
    // The stall has to be set before the program starts, or its status request could be answered
    // before the kill.
    ksef_.Stall(std::chrono::seconds(20));
    BackgroundCli cli = StartCli(args(), setup());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends when the status request is in, when the program ended by itself, or after 20 seconds.
    // The count of posts below then tells whether the wanted point was reached.
    while (ksef_.statusRequests() == 0 && !cli.Ended() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ksef_.posts(), 1);
    cli.Signal(SIGKILL);
    // A process ended by a signal is reported as 128 plus the signal, here 128 + 9 = 137.
    EXPECT_EQ(cli.Wait().exitCode, 128 + SIGKILL);
    // Lifted after the program is dead: the hanging handler can finish, and the next run gets its
    // answers at once.
    ksef_.Stall(std::chrono::milliseconds(0));
  }

  Ksef ksef_;
  TempDir dir_;
};

TEST_F(OutboxTest, SendsAFolderChecksFirstAndFilesTheResults) {
  // Oldest first: the times set below decide the order, not the names.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"e.xml", Invoice("FV/01")},
      {"d.xml", Invoice("FV/02", "5265877636")},  // refused: the seller's NIP
      {"c.xml", Invoice("REJ/03")},
      {"b.xml", Invoice("FV/04")},
      {"a.xml", Invoice("FV/05")},
  };
  // Explicit times, one second apart and all in the past, because files written in quick
  // succession could otherwise share a time. The names run backwards, so sorting by name would
  // give a different order.
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& [name, content] : files) {
    dir_.Write(name, content);
    fs::last_write_time(dir_ / name, when += std::chrono::seconds(1));
  }
  dir_.Write("notes.txt", "not an invoice");

  const RunResult first = run({"--fail-on-reject"});
  // The refused d.xml is told first though it is second by age, since the checks go over the whole
  // folder before the first upload. The uploads then follow by age. Sent 4 is accepted 3 plus
  // rejected 1; a refused invoice is not counted as sent.
  EXPECT_EQ(WithoutIds(first.out),
            "d.xml: refused by the checks: line 3: /Faktura/Podmiot1/DaneIdentyfikacyjne/NIP: the "
            "seller's NIP \"5265877636\" has a wrong check digit\n"
            "e.xml: upload id <id>, status 200, KSeF number " +
                Ksef::KsefNumber("01") +
                "\n"
                "c.xml: upload id <id>, status 450: Błąd weryfikacji semantyki dokumentu faktury\n"
                "b.xml: upload id <id>, status 200, KSeF number " +
                Ksef::KsefNumber("04") +
                "\n"
                "a.xml: upload id <id>, status 200, KSeF number " +
                Ksef::KsefNumber("05") +
                "\n"
                "Sent: 4, accepted: 3, rejected by KSeF: 1, refused by the checks: 1, resumed: 0\n"
                "Done\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.exitCode, 3);
  // Five invoices less the one refused: d.xml did not reach the service.
  EXPECT_EQ(ksef_.posts(), 4);
  // After a run that ended normally the folder holds the journal, but no lock file and no
  // write-ahead log. The text file is neither sent nor moved.
  EXPECT_EQ(dir_.Names(),
            (std::vector<std::string>{".quorvel-outbox.sqlite3", "notes.txt", "rejected", "sent"}));
  EXPECT_EQ(dir_.Names("sent"),
            (std::vector<std::string>{"a.xml", "a.xml.upo.xml", "b.xml", "b.xml.upo.xml", "e.xml",
                                      "e.xml.upo.xml"}));
  // Each invoice that failed has a file beside it with the reason: status.txt for an answer from
  // KSeF, check.txt for a local check.
  EXPECT_EQ(dir_.Names("rejected"),
            (std::vector<std::string>{"c.xml", "c.xml.status.txt", "d.xml", "d.xml.check.txt"}));
  EXPECT_EQ(dir_.Read("rejected/c.xml.status.txt"),
            "Status code: 450\nDescription: Błąd weryfikacji semantyki dokumentu faktury\n"
            "Details: P_1\n");
  EXPECT_EQ(dir_.Read("rejected/d.xml.check.txt"),
            "problem: line 3: /Faktura/Podmiot1/DaneIdentyfikacyjne/NIP: the seller's NIP "
            "\"5265877636\" has a wrong check digit\n");
  EXPECT_EQ(dir_.Read("sent/e.xml"), Invoice("FV/01"));  // moved, not rewritten

  // Nothing left to send: exit 0 even with --fail-on-reject.
  const RunResult again = run({"--fail-on-reject"});
  EXPECT_EQ(again.out,
            "Sent: 0, accepted: 0, rejected by KSeF: 0, refused by the checks: 0, resumed: 0\n"
            "Done\n");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(ksef_.posts(), 4);

  // The same invoice put back under another name is not sent twice.
  dir_.Write("copy.xml", Invoice("FV/01"));
  // The bytes equal those of e.xml from the first run, and the message names that file. Exit 0
  // despite the refusal, because this run is without --fail-on-reject.
  const RunResult copy = run();
  EXPECT_EQ(copy.out.substr(0, copy.out.find('\n')),
            "copy.xml: refused by the checks: already sent as e.xml");
  EXPECT_EQ(copy.exitCode, 0);
  EXPECT_EQ(ksef_.posts(), 4);
}

TEST_F(OutboxTest, ARunKilledBetweenUploadAndStatusIsResumedWithoutSendingAgain) {
  dir_.Write("a.xml", Invoice("FV/01"));
  // The killed program did not close its database, so the -wal and -shm files stay too. In a.xml's
  // case nothing has been moved: the two result folders are there, but the invoice is still at the
  // top.
  KillBetweenUploadAndStatus();
  // The killed run leaves its lock file; the rerun takes it and removes it.
  EXPECT_EQ(dir_.Names(),
            (std::vector<std::string>{".quorvel-cli.lock", ".quorvel-outbox.sqlite3",
                                      ".quorvel-outbox.sqlite3-shm", ".quorvel-outbox.sqlite3-wal",
                                      "a.xml", "rejected", "sent"}));

  // The upload counts as resumed and accepted but not as sent, because the sending belongs to the
  // killed run.
  const RunResult rerun = run();
  EXPECT_EQ(WithoutIds(rerun.out),
            "a.xml: upload id <id>, status 200, KSeF number " + Ksef::KsefNumber("01") +
                "\nSent: 0, accepted: 1, rejected by KSeF: 0, refused by the checks: 0, "
                "resumed: 1\nDone\n");
  EXPECT_EQ(rerun.exitCode, 0);
  EXPECT_EQ(ksef_.posts(), 1);  // the service got the invoice exactly once
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".quorvel-cli.lock"));
  EXPECT_EQ(dir_.Names("sent"), (std::vector<std::string>{"a.xml", "a.xml.upo.xml"}));
  EXPECT_NE(dir_.Read("sent/a.xml.upo.xml").find("<NumerFaktury>FV/01</NumerFaktury>"),
            std::string::npos);
}

TEST_F(OutboxTest, AFileChangedAfterItWasJournaledIsReportedNotSent) {
  dir_.Write("a.xml", Invoice("FV/01"));
  KillBetweenUploadAndStatus();
  // "FV/01" and "FV/99" are equally long, so the size in the journal still fits and the digest
  // alone gives the change away.
  dir_.Write("a.xml", Invoice("FV/99"));

  for (int attempt = 0; attempt < 2; ++attempt) {  // and so on every run
    const RunResult rerun = run({"--fail-on-reject"});
    EXPECT_EQ(WithoutIds(rerun.out),
              "a.xml: changed since it was journaled for upload id <id>; not sent\n"
              "Sent: 0, accepted: 0, rejected by KSeF: 0, refused by the checks: 0, resumed: 0\n"
              "Done\n");
    // Exit 3 though all counts in the summary are 0: with --fail-on-reject a changed file counts
    // as a failure as well.
    EXPECT_EQ(rerun.exitCode, 3);
  }
  EXPECT_EQ(ksef_.posts(), 1);
  // The changed file stays where it is with its new content, for the user to decide about.
  EXPECT_EQ(dir_.Read("a.xml"), Invoice("FV/99"));
  EXPECT_EQ(dir_.Names("sent"), (std::vector<std::string>{}));
}

TEST_F(OutboxTest, AUpoOfOtherBytesStopsTheRunAndIsKept) {
  dir_.Write("a.xml", Invoice("FV/01"));
  dir_.Write("b.xml", Invoice("FV/02"));
  ksef_.WrongDigest();
  const RunResult mismatch = run();
  EXPECT_EQ(mismatch.err, "ERR: a.xml: UPO does not match the invoice sent: SkrotDokumentu\n");
  EXPECT_EQ(mismatch.exitCode, 2);
  EXPECT_EQ(ksef_.posts(), 1);  // b.xml waits for the next run
  // The UPO is kept although it does not match, while the invoice stays in the folder and is not
  // filed as sent.
  EXPECT_EQ(dir_.Names("sent"), (std::vector<std::string>{"a.xml.upo.xml"}));
  EXPECT_EQ(dir_.Read("a.xml"), Invoice("FV/01"));
}

TEST_F(OutboxTest, ALostConnectionKeepsTheUploadInTheJournal) {
  dir_.Write("a.xml", Invoice("FV/01"));
  {
    // A second service, gone at the end of the block, which takes the upload request and drops the
    // connection. The client cannot tell whether the invoice arrived, so the journal has to
    // remember the upload id.
    FakeService dropping;
    dropping.On("POST", "/api/box/upload/invoice", FakeService::Dropped());
    CliSetup lost = setup();
    lost.env["QUORVEL_SERVICE_URL"] = dropping.BaseURL();
    const RunResult failed = StartCli(args(), lost).Wait();
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_NE(failed.out.find("To fetch the result later, run (add --key or set QUORVEL_KEY):\n"),
              std::string::npos)
        << failed.out;
    // The command shown for the next run names the folder and the key id but leaves the key out.
    EXPECT_NE(failed.out.find(" --env prod --key-id kid --upload-invoices --in-dir " +
                              dir_.string() + "\n"),
              std::string::npos)
        << failed.out;
  }
  // The service never saw it, so asking for it fails and nothing is sent.
  const RunResult rerun = run();
  EXPECT_EQ(WithoutIds(rerun.err),
            "ERR: a.xml (upload id <id>): Nieznany identyfikator wysyłki (code: 404)\n");
  EXPECT_EQ(rerun.exitCode, 2);
  // Counts what reached ksef_: the rerun asked for the status of the journaled id and did not post
  // the invoice again.
  EXPECT_EQ(ksef_.posts(), 0);
  EXPECT_EQ(dir_.Names("sent"), (std::vector<std::string>{}));
}

TEST_F(OutboxTest, NothingIsSentWhenWhatComesBackCannotBeFiled) {
  dir_.Write("a.xml", Invoice("FV/01"));
  // A plain file named "sent" makes creating that folder fail. The error has to come before the
  // first upload, or KSeF could hold an invoice whose UPO has nowhere to go.
  dir_.Write("sent", "a file where the folder should be");
  const RunResult failed = run();
  EXPECT_EQ(failed.err, "ERR: mkdir " + (dir_ / "sent").string() + ": not a directory\n");
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ(ksef_.posts(), 0);
  EXPECT_EQ(dir_.Read("a.xml"), Invoice("FV/01"));
}

TEST_F(OutboxTest, TwoRunsOnOneFolderTakeTurns) {
  dir_.Write("a.xml", Invoice("FV/01"));
  // Half a second in which the first run holds the folder, long enough for the second to start and
  // find it taken.
  ksef_.Stall(std::chrono::milliseconds(500));
  BackgroundCli first = StartCli(args(), setup());
  // Once the first run asks for a status it has the lock and has sent the invoice, so the order of
  // the two is settled before the second starts.
  while (ksef_.statusRequests() == 0 && !first.Ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const RunResult second = run();
  EXPECT_EQ(second.out.substr(0, second.out.find('\n')), "Folder in use by another run, waiting");
  EXPECT_EQ(first.Wait().exitCode, 0);
  EXPECT_EQ(second.exitCode, 0);
  // The second run looks at the folder after its wait, when a.xml is already filed, and finds
  // nothing to send.
  EXPECT_EQ(ksef_.posts(), 1);
}

// One who may only read the folder cannot keep the upload waiting with a
// lock on the folder itself; the lock file goes with the run.
TEST_F(OutboxTest, AReaderOfTheFolderCannotHoldItsLock) {
  dir_.Write("a.xml", Invoice("FV/01"));
  const int reader = ::open(dir_.string().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // flock works on a descriptor opened just for reading, so read access to the folder is enough to
  // take this lock. It is held until after the run has ended.
  ASSERT_EQ(::flock(reader, LOCK_EX), 0);
  const RunResult result = run();
  ::close(reader);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.find("in use by another run"), std::string::npos) << result.out;
  EXPECT_EQ(ksef_.posts(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".quorvel-cli.lock"));
}

TEST_F(OutboxTest, JsonGivesOneObjectOfTheResults) {
  dir_.Write("a.xml", Invoice("FV/01"));
  // Refused for its NIP: the weights 6, 5, 7, 2, 3, 4, 5, 6, 7 on 123456789 sum to 230, and 230
  // mod 11 is 10, which no check digit can equal.
  dir_.Write("b.xml", Invoice("FV/02", "1234567890"));
  // The local name hides the fixture's run(), so the program is started directly here.
  const RunResult run = StartCli(args({"--json"}), setup()).Wait();
  EXPECT_EQ(run.exitCode, 0);
  // parse throws if anything besides one JSON value is on the output, so this also shows that the
  // usual text lines are absent.
  const nlohmann::json object = nlohmann::json::parse(run.out);
  EXPECT_EQ(object["command"], "upload-invoices");
  EXPECT_EQ(object["in_dir"], dir_.string());
  ASSERT_EQ(object["results"].size(), 2U);
  // The same order as in the text output: refusals by the checks come before the uploads.
  EXPECT_EQ(object["results"][0]["file"], "b.xml");
  EXPECT_EQ(object["results"][0]["outcome"], "refused");
  EXPECT_EQ(object["results"][1]["outcome"], "accepted");
  EXPECT_EQ(object["results"][1]["ksef_number"], Ksef::KsefNumber("01"));
  EXPECT_EQ(object["summary"],
            nlohmann::json(
                {{"sent", 1}, {"accepted", 1}, {"rejected", 0}, {"refused", 1}, {"resumed", 0}}));
  EXPECT_TRUE(object["resume_command"].is_null());
}

TEST_F(OutboxTest, VerifyUpoChecksTheReceiptOfOneUpload) {
  dir_.Write("a.xml", Invoice("FV/01"));
  const std::vector<std::string> credentials = {"--key-id", "kid", "--verify-upo", "--out-file",
                                                "upo.xml"};
  // The working folder is the temporary one, so the bare names a.xml and upo.xml are looked up and
  // written there.
  const auto runIn = [&](std::vector<std::string> words) {
    words.insert(words.end(), credentials.begin(), credentials.end());
    CliSetup in = setup();
    in.cwd = dir_.string();
    return StartCli(words, in).Wait();
  };
  const RunResult matching = runIn({"--upload-invoice", "--in-file", "a.xml"});
  EXPECT_EQ(matching.err, "");
  EXPECT_EQ(matching.exitCode, 0);
  // The id is chosen by the program and has to be read from its output, so that the later status
  // runs can ask for the same upload.
  const std::string uploadId = Match(matching.out, "Upload id: +([-0-9a-f]+)");

  const RunResult statusWithoutInvoice = runIn({"--upload-status", "--upload-id", uploadId});
  EXPECT_EQ(statusWithoutInvoice.err, "ERR: --verify-upo needs the invoice sent (--in-file)\n");
  EXPECT_EQ(statusWithoutInvoice.exitCode, 2);
  const RunResult status =
      runIn({"--upload-status", "--upload-id", uploadId, "--in-file", "a.xml"});
  EXPECT_EQ(status.err, "");
  EXPECT_EQ(status.exitCode, 0);
  dir_.Write("b.xml", Invoice("FV/02"));
  // The service answers with the UPO of a.xml, and its digest is compared with the bytes of b.xml.
  const RunResult other = runIn({"--upload-status", "--upload-id", uploadId, "--in-file", "b.xml"});
  EXPECT_EQ(other.err, "ERR: UPO does not match the invoice sent: SkrotDokumentu\n");
  EXPECT_EQ(other.exitCode, 2);

  ksef_.WrongDigest();
  // The earlier runs left a upo.xml; with it removed, the file read below must come from this run.
  fs::remove(dir_ / "upo.xml");
  const RunResult mismatch = runIn({"--upload-invoice", "--in-file", "a.xml"});
  EXPECT_EQ(mismatch.err, "ERR: UPO does not match the invoice sent: SkrotDokumentu\n");
  EXPECT_EQ(mismatch.exitCode, 2);
  // The UPO is saved before the mismatch ends the run, so the user has it to look at, but "Done"
  // is not printed.
  EXPECT_NE(mismatch.out.find("UPO saved to: upo.xml\n"), std::string::npos) << mismatch.out;
  EXPECT_EQ(mismatch.out.find("Done"), std::string::npos) << mismatch.out;
  EXPECT_NE(dir_.Read("upo.xml").find("<SkrotDokumentu>AAAA"), std::string::npos);
  // Without the flag the same answer is taken as before.
  const RunResult unchecked =
      StartCli({"--upload-invoice", "--key-id", "kid", "--in-file", "a.xml"},
               [&] {
                 CliSetup in = setup();
                 in.cwd = dir_.string();
                 return in;
               }())
          .Wait();
  EXPECT_EQ(unchecked.exitCode, 0);
}

// A folder of five, the fourth rejected by KSeF, stopped by kill -9 at one
// point of its group and run again: it ends exactly as a run never stopped,
// and the service got each invoice once.
TEST_F(OutboxTest, AKillAtAnyPointOfAGroupIsUndoneByTheRerun) {
  const std::vector<std::pair<std::string, std::string>> files = {{"a.xml", Invoice("FV/01")},
                                                                  {"b.xml", Invoice("FV/02")},
                                                                  {"c.xml", Invoice("FV/03")},
                                                                  {"d.xml", Invoice("REJ/04")},
                                                                  {"e.xml", Invoice("FV/05")}};
  // Writes the same five files with rising times into any folder, so each case starts from the
  // same state and goes through the files from a to e.
  const auto fill = [&](const fs::path& dir) {
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& [name, content] : files) {
      WriteFile(dir / name, content);
      fs::last_write_time(dir / name, when += std::chrono::seconds(1));
    }
  };
  fill(dir_.path());
  ASSERT_EQ(run().exitCode, 0);
  // The uninterrupted run sets the measure: every case must end with these files and these journal
  // rows.
  const std::map<std::string, std::string> tree = Tree(dir_.path());
  const std::vector<std::string> outcomes = Outcomes(dir_.path());
  ASSERT_EQ(outcomes.size(), files.size());

  // The folder as one group journaled and never sent, as rows and as SQL.
  const std::string boot = cli::OutboxJournal::CurrentBootId();
  ASSERT_FALSE(boot.empty());
  std::vector<cli::NewUpload> group;
  std::string insert =
      "INSERT INTO upload (name, size, sha256, upload_id, state, leaving, boot_id) VALUES ";
  for (const auto& [name, content] : files) {
    Result<cli::Sha256Digest> digest = cli::Sha256Of(content);
    ASSERT_TRUE(digest);
    // The first letter of the name, a to e, is a hex digit and completes the id, which gives five
    // distinct ids of valid form.
    group.push_back({name, static_cast<int64_t>(content.size()), cli::Sha256Hex(*digest),
                     "00000000-0000-4000-8000-00000000000" + name.substr(0, 1)});
    // The row was already added to the group above, so the size is 1 for the first file and the
    // comma starts with the second. The values hold no quotes and can go into the SQL as they are.
    insert +=
        fmt::format("{}('{}', {}, '{}', '{}', 'pending', 0, '{}')", group.size() > 1 ? ", " : "",
                    name, content.size(), group.back().sha256, group.back().uploadId, boot);
  }
  // The service is shared by all cases and its counters go on rising, so everything is measured
  // from the start of the call: with 5 status requests so far, the stall begins at the 8th.
  const auto killAtThirdStatus = [&](const fs::path& dir) {
    const int posts = ksef_.posts();
    const int asked = ksef_.statusRequests();
    ksef_.Stall(std::chrono::seconds(20), asked + 3);
    BackgroundCli cli = StartCli(argsFor(dir), setup());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ksef_.statusRequests() < asked + 3 && !cli.Ended() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Uploads and status requests alternate, so at the third status a, b and c are sent and d and
    // e are not.
    ASSERT_EQ(ksef_.posts(), posts + 3);
    cli.Signal(SIGKILL);
    EXPECT_EQ(cli.Wait().exitCode, 128 + SIGKILL);
    ksef_.Stall(std::chrono::milliseconds(0));
  };
  const std::string asNew =
      "Sent: 5, accepted: 4, rejected by KSeF: 1, refused by the checks: 0, resumed: 0\nDone\n";
  // The rerun sends d and e, hence 2, and resumes a, b and c, hence 3. Accepted are a, b, c and e;
  // d is rejected.
  const std::string resumed =
      "Sent: 2, accepted: 4, rejected by KSeF: 1, refused by the checks: 0, resumed: 3\nDone\n";
  struct Case {
    const char* point;
    std::function<void(const fs::path&)> stop;
    // A reference to one of the two strings above, which therefore have to outlive the cases.
    const std::string& summary;
  };
  const std::vector<Case> cases = {
      {"inside the transaction that journals the group",
       [&](const fs::path& dir) {
         // Creates the journal and its table for the child's INSERT. The temporary object is gone
         // again before the child opens the file.
         ASSERT_TRUE(cli::OutboxJournal::Open(dir.string()));
         KillInsideTransaction(dir, insert);
       },
       asNew},
      {"after the group is journaled, before its first upload",
       [&](const fs::path& dir) {
         // Closed when the lambda returns, before the rerun opens the same journal.
         Result<cli::OutboxJournal> journal = cli::OutboxJournal::Open(dir.string());
         ASSERT_TRUE(journal);
         ASSERT_TRUE(journal->AddGroup(group, boot));
       },
       asNew},
      {"waiting for the third status, two outcomes filed but not journaled", killAtThirdStatus,
       resumed},
      {"there, then inside the transaction that journals the outcomes",
       [&](const fs::path& dir) {
         killAtThirdStatus(dir);
         // Were this update to survive, all five rows would read as accepted, though d.xml is to
         // be rejected and e.xml was not yet sent.
         KillInsideTransaction(dir, "UPDATE upload SET state = 'accepted', status_code = 200");
       },
       resumed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    TempDir dir;
    fill(dir.path());
    // An ASSERT that fails inside a lambda or helper just returns from it; this wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(c.stop(dir.path()));
    const int posts = ksef_.posts();
    const RunResult rerun = StartCli(argsFor(dir.path()), setup()).Wait();
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    // Cuts off the lines about single files and compares the summary alone.
    EXPECT_EQ(rerun.out.substr(rerun.out.find("Sent: ")), c.summary);
    // The posts of the rerun plus the 3 made before the kill where there were any: 5 + 0 or 2 + 3.
    // Either way each invoice was posted once.
    EXPECT_EQ(ksef_.posts() - posts + (c.summary == resumed ? 3 : 0), 5);
    EXPECT_EQ(Tree(dir.path()), tree);
    EXPECT_EQ(Outcomes(dir.path()), outcomes);
  }
}

// A group journaled while the machine ran another boot (a power loss came
// before its marks reached the disk) may have left: it is asked for, never
// sent as new, and sent again only when told to.
TEST_F(OutboxTest, AGroupOfAnotherBootIsAskedForNotSentAgain) {
  const std::string content = Invoice("FV/01");
  dir_.Write("a.xml", content);
  Result<cli::Sha256Digest> digest = cli::Sha256Of(content);
  ASSERT_TRUE(digest);
  const std::string uploadId = "00000000-0000-4000-8000-000000000001";
  {
    Result<cli::OutboxJournal> journal = cli::OutboxJournal::Open(dir_.string());
    ASSERT_TRUE(journal);
    // The boot id given here differs from the machine's, which is the one thing that sets this
    // group apart from the one the kill test journals and sees sent as new.
    ASSERT_TRUE(journal->AddGroup(
        {{"a.xml", static_cast<int64_t>(content.size()), cli::Sha256Hex(*digest), uploadId}},
        "another boot"));
  }
  const RunResult asked = run();
  EXPECT_EQ(asked.err, "ERR: a.xml (upload id " + uploadId +
                           "): Nieznany identyfikator wysyłki (code: 404)\n");
  EXPECT_EQ(asked.exitCode, 2);
  EXPECT_EQ(ksef_.posts(), 0);
  const RunResult resent = run({"--resend-unknown"});
  EXPECT_EQ(resent.exitCode, 0) << resent.err;
  EXPECT_EQ(ksef_.posts(), 1);
  // The invoice goes out under the id already in the journal, not a new one.
  EXPECT_TRUE(ksef_.Holds(uploadId));
  EXPECT_EQ(dir_.Names("sent"), (std::vector<std::string>{"a.xml", "a.xml.upo.xml"}));
}

// Against a slow service each outcome is filed as it comes: before the run
// pauses for an upload that is not ready, the one before it is on the disk,
// in the journal and told.
TEST_F(OutboxTest, AnOutcomeIsFiledBeforeThePauseForTheNextUpload) {
  dir_.Write("a.xml", Invoice("FV/01"));
  // An hour older than b.xml, so a.xml is uploaded first and the second status request belongs to
  // b.xml.
  fs::last_write_time(dir_ / "a.xml", fs::file_time_type::clock::now() - std::chrono::hours(1));
  dir_.Write("b.xml", Invoice("FV/02"));
  CapturedOutput out;
  std::vector<std::string> journaled;
  std::string told;
  bool moved = false;
  // Runs while the client waits for the answer to its third status request, so what it records is
  // the state after the pause and before b.xml has an outcome. It reads the disk and the output
  // and leaves ksef_ alone, whose lock is held during the call.
  ksef_.NotReadyAt(2, [&] {
    journaled = Outcomes(dir_.path());
    told = out.text;
    moved = fs::exists(dir_ / "sent" / "a.xml.upo.xml") && fs::exists(dir_ / "sent" / "a.xml");
  });
  // Runs the command inside the test process, not as a program, so that the callback can read the
  // output written so far.
  cli::Options options;
  options.command = cli::Command::UploadInvoices;
  options.keyId = "kid";
  options.key = "sekret";
  options.inDir = dir_.string();
  // Keeps the pause for the upload that is not ready short.
  options.pollInterval = std::chrono::milliseconds(1);
  ::setenv("QUORVEL_SERVICE_URL", ksef_.url().c_str(), 1);
  // The client takes the service's address from the environment while it is being made. The
  // variable is removed right after, so that it does not reach other tests in this process.
  auto client = cli::newClient(options);
  ::unsetenv("QUORVEL_SERVICE_URL");
  ASSERT_TRUE(client.has_value()) << client.error().text();
  const Status done = cli::uploadInvoices(options, out, **client);
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_TRUE(moved);
  ASSERT_EQ(journaled.size(), 2U);
  const std::string accepted = "|accepted|200|" + Ksef::KsefNumber("01") + "|sent/a.xml.upo.xml";
  // Compares the end of the row, as the size and digest before it are of no interest here. The
  // length is checked first because the subtraction would wrap around on a shorter row.
  EXPECT_TRUE(
      journaled[0].size() > accepted.size() &&
      journaled[0].compare(journaled[0].size() - accepted.size(), std::string::npos, accepted) == 0)
      << journaled[0];
  EXPECT_NE(journaled[1].find("|pending|"), std::string::npos) << journaled[1];
  EXPECT_EQ(WithoutIds(told),
            "a.xml: upload id <id>, status 200, KSeF number " + Ksef::KsefNumber("01") + "\n");
  // One request for a.xml and two for b.xml, the first of them answered "not ready".
  EXPECT_EQ(ksef_.statusRequests(), 3);
}

}  // namespace
}  // namespace quorvel::test
