// Runs of the built program's archive commands (--sync, --verify-archive,
// --summary) against a fake service that holds a set of invoices and answers
// metadata and package requests for any range of them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/archive/archive_index.h"
#include "client/timestamp.h"
#include "support/fake_service.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

struct FakeInvoice {
  std::string ksef;
  int64_t acquired = 0;  // Unix seconds
  std::string issueDate;
  std::string net = "100";
  std::string vat = "23";
  std::string gross = "123";
  std::string currency = "PLN";
  std::string number = {};  // the invoice's own number; "FV/<KSeF number>" when empty
};

std::string NumberOf(const FakeInvoice& invoice) {
  return invoice.number.empty() ? "FV/" + invoice.ksef : invoice.number;
}

std::string Rfc3339(int64_t unixSeconds) {
  Timestamp t;
  t.unix_seconds = unixSeconds;
  t.zulu = true;
  return FormatRfc3339(t);
}

int64_t UnixOf(const std::string& text) {
  Result<Timestamp> t = ParseRfc3339(text);
  return t ? t->unix_seconds : 0;
}

std::string InvoiceXml(const FakeInvoice& invoice) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Faktura><Fa><P_2>" + NumberOf(invoice) +
         "</P_2><KSeF>" + invoice.ksef + "</KSeF></Fa></Faktura>\n";
}

// A service that holds invoices received (Subject2) and answers for any range
// of their acquisition times: metadata pages of 200, truncated after
// `truncateAfter` entries, and packages of the invoices not held back.
class FakeKsef {
 public:
  FakeKsef() {
    service_.On("POST", "/api/invoice/metadata",
                [this](const RecordedRequest& request) { return Metadata(request); });
    service_.On("POST", "/api/box/download/invoices", [this](const RecordedRequest& request) {
      const nlohmann::json body = nlohmann::json::parse(request.body);
      std::lock_guard lock(mu_);
      downloads_[body["downloadId"].get<std::string>()] = body["range"];
      return FakeService::Json(200, R"({"result":true})");
    });
    service_.On("GET", "/api/box/download/invoices/",
                [this](const RecordedRequest& request) { return Package(request); });
  }

  void Add(FakeInvoice invoice) {
    std::lock_guard lock(mu_);
    invoices_.push_back(std::move(invoice));
  }
  void HoldBack(const std::string& ksef) {
    std::lock_guard lock(mu_);
    heldBack_.insert(ksef);
  }
  void Release() {
    std::lock_guard lock(mu_);
    heldBack_.clear();
  }
  // In every package, without being listed.
  void AddUnlisted(FakeInvoice invoice) {
    std::lock_guard lock(mu_);
    unlisted_.push_back(std::move(invoice));
  }
  void TruncateAfter(size_t n) {
    std::lock_guard lock(mu_);
    truncateAfter_ = n;
  }
  // How long each package takes to come.
  void Stall(std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    stall_ = delay;
  }
  // Metadata requests made after the next package request wait until this
  // is turned off again.
  void HoldMetadataAfterPackage(bool hold) {
    std::lock_guard lock(mu_);
    holdMetadata_ = hold;
    holdAfter_ = downloads_.size();
  }
  // The permanent-storage date each page gives.
  void StoredUpTo(std::string date) {
    std::lock_guard lock(mu_);
    storedUpTo_ = std::move(date);
  }

  size_t Count(const std::string& path) const {
    size_t n = 0;
    for (const RecordedRequest& request : service_.Requests()) {
      n += request.path.rfind(path, 0) == 0 ? 1 : 0;
    }
    return n;
  }
  FakeService& service() { return service_; }

 private:
  std::vector<FakeInvoice> Select(const nlohmann::json& range) const {
    const int64_t from = UnixOf(range["from"].get<std::string>());
    const int64_t to = UnixOf(range["to"].get<std::string>());
    std::vector<FakeInvoice> selected;
    for (const FakeInvoice& invoice : invoices_) {
      if (invoice.acquired >= from && invoice.acquired <= to) {
        selected.push_back(invoice);
      }
    }
    std::stable_sort(
        selected.begin(), selected.end(),
        [](const FakeInvoice& a, const FakeInvoice& b) { return a.acquired < b.acquired; });
    return selected;
  }

  static nlohmann::json Entry(const FakeInvoice& i) {
    return {{"invoiceType", "VAT"},
            {"invoiceNumber", NumberOf(i)},
            {"ksefNumber", i.ksef},
            {"issueDate", i.issueDate},
            {"seller", {{"identifier", "5265877635"}, {"name", "Seller"}}},
            {"buyer", {{"identifier", "1111111111"}, {"name", "Buyer"}}},
            {"currency", i.currency},
            {"netAmount", nlohmann::json::parse(i.net)},
            {"vatAmount", nlohmann::json::parse(i.vat)},
            {"grossAmount", nlohmann::json::parse(i.gross)},
            {"acquisitionDate", Rfc3339(i.acquired)},
            {"permanentStorageDate", Rfc3339(i.acquired + 60)},
            {"invoicingMode", "Online"}};
  }

  CannedAnswer Metadata(const RecordedRequest& request) {
    const nlohmann::json body = nlohmann::json::parse(request.body);
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (!holdMetadata_ || downloads_.size() == holdAfter_) {
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(mu_);
    std::vector<FakeInvoice> selected;
    if (body["subjectType"] == "Subject2") {
      selected = Select(body["range"]);
    }
    const size_t page = body["pageOffset"].get<size_t>();
    const size_t size = body["pageSize"].get<size_t>();
    const size_t cut = std::min(selected.size(), truncateAfter_);
    const size_t begin = std::min(page * size, cut);
    const size_t end = std::min(begin + size, cut);
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = begin; i < end; ++i) {
      list.push_back(Entry(selected[i]));
    }
    nlohmann::json answer = {{"hasMore", end < selected.size()},
                             {"isTruncated", selected.size() > truncateAfter_ && end >= cut},
                             {"invoices", list}};
    if (!storedUpTo_.empty()) {
      answer["permanentStorageDate"] = storedUpTo_;
    }
    return FakeService::Json(200, answer.dump());
  }

  CannedAnswer Package(const RecordedRequest& request) {
    const std::string id = request.path.substr(request.path.rfind('/') + 1);
    std::chrono::milliseconds stall{0};
    {
      std::lock_guard lock(mu_);
      stall = stall_;
    }
    std::this_thread::sleep_for(stall);
    std::lock_guard lock(mu_);
    std::vector<FakeInvoice> inside;
    for (const FakeInvoice& invoice : Select(downloads_.at(id))) {
      if (heldBack_.count(invoice.ksef) == 0) {
        inside.push_back(invoice);
      }
    }
    inside.insert(inside.end(), unlisted_.begin(), unlisted_.end());
    nlohmann::json list = nlohmann::json::array();
    ZipEntries entries;
    for (const FakeInvoice& i : inside) {
      list.push_back({{"issueDate", i.issueDate},
                      {"ksefNumber", i.ksef},
                      {"invoiceNumber", NumberOf(i)},
                      {"currency", i.currency},
                      {"netAmount", nlohmann::json::parse(i.net)}});
      entries.emplace_back(i.ksef + ".xml", InvoiceXml(i));
    }
    entries.insert(entries.begin(), {"_metadata.json", nlohmann::json{{"invoices", list}}.dump()});
    return FakeService::Document("application/zip", MakeZip(entries));
  }

  mutable std::mutex mu_;
  std::vector<FakeInvoice> invoices_;
  std::vector<FakeInvoice> unlisted_;
  std::set<std::string> heldBack_;
  std::map<std::string, nlohmann::json> downloads_;
  size_t truncateAfter_ = 10'000;
  std::string storedUpTo_;
  std::chrono::milliseconds stall_{0};
  bool holdMetadata_ = false;
  size_t holdAfter_ = 0;  // package requests before the hold
  FakeService service_;   // last: its threads end before what they use goes
};

// KSeF number `n` of a day.
std::string Ksef(int n, const std::string& day = "20260305") {
  return fmt::format("5265877635-{}-{:012X}-{:02X}", day, 0xA0000 + n, n % 256);
}

// Every file beneath `dir` (the index's files left out) with its content.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_regular_file() && name.rfind("archive.sqlite3", 0) != 0) {
      found[name] = ReadFile(entry.path());
    }
  }
  return found;
}

// The rows of one query, each row's columns joined by "|".
std::vector<std::string> Query(const fs::path& db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    return {"cannot open"};
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    rows.emplace_back(sqlite3_errmsg(handle));
  }
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      row += (i > 0 ? "|" : "") + std::string(text != nullptr ? text : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return rows;
}

// The index's invoices: every column but the time each was saved.
std::vector<std::string> IndexRows(const fs::path& archive) {
  return Query(archive / "archive.sqlite3",
               "SELECT subject_type, ksef_number, invoice_number, issue_date, acquisition_date, "
               "currency, net_amount, vat_amount, gross_amount, metadata, path, size, sha256 "
               "FROM invoice ORDER BY ksef_number");
}

// Times and download ids, which change from run to run, as "<T>" and "<ID>".
std::string Normalized(const std::string& text) {
  static const std::regex kTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  static const std::regex kId(R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})");
  return std::regex_replace(std::regex_replace(text, kTime, "<T>"), kId, "<ID>");
}

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The first sync starts on the first day of last month (UTC), so that it
    // always takes two monthly windows: last month and this one so far.
    int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(now / 86400, &year, &month, &day);
    thisMonth_ = DaysFromCivil(year, month, 1) * 86400;
    const int64_t lastYear = month == 1 ? year - 1 : year;
    const int lastMonth = month == 1 ? 12 : month - 1;
    lastMonth_ = DaysFromCivil(lastYear, lastMonth, 1) * 86400;
    firstDay_ = fmt::format("{:04}-{:02}-01", lastYear, lastMonth);
    lastMonthFolder_ = firstDay_.substr(0, 7);
    now_ = now;
  }

  // Invoice `n` acquired `seconds` into last month, issued on its first day.
  FakeInvoice LastMonth(int n, int64_t seconds = 3600) const {
    return FakeInvoice{Ksef(n), lastMonth_ + seconds, firstDay_};
  }

  RunResult Run(const std::string& command, std::vector<std::string> extra = {},
                const fs::path& archive = {}) {
    std::vector<std::string> args = {command,
                                     "--key-id",
                                     "id",
                                     "--key",
                                     "secret",
                                     "--archive",
                                     archive.empty() ? archive_.string() : archive.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, {{"QUORVEL_SERVICE_URL", fake_.service().BaseURL()}, {"TZ", "UTC"}});
  }

  RunResult Sync(std::vector<std::string> extra = {}, const fs::path& archive = {}) {
    return Run("--sync", std::move(extra), archive);
  }
  RunResult FirstSync(const fs::path& archive = {}) {
    return Sync({"--range-from", firstDay_}, archive);
  }

  // An uninterrupted first sync of what the fake holds, into "reference":
  // the files and index rows every rerun after a kill must end with.
  struct Reference {
    fs::path dir;
    std::map<std::string, std::string> files;
    std::vector<std::string> rows;
  };
  void SyncReference(Reference* reference) {
    reference->dir = root_ / "reference";
    ASSERT_EQ(FirstSync(reference->dir).exitCode, 0);
    reference->files = Tree(reference->dir);
    reference->rows = IndexRows(reference->dir);
  }

  // A first sync into `archive` in a process of its own.
  BackgroundCli StartFirstSync(const fs::path& archive) {
    CliSetup setup;
    setup.env = {{"QUORVEL_SERVICE_URL", fake_.service().BaseURL()}, {"TZ", "UTC"}};
    return StartCli({"--sync", "--key-id", "id", "--key", "secret", "--archive", archive.string(),
                     "--range-from", firstDay_},
                    setup);
  }

  std::string File(const FakeInvoice& invoice) const {
    return "Subject2/" + invoice.issueDate.substr(0, 7) + "/" + invoice.ksef + ".xml";
  }

  FakeKsef fake_;
  TempDir root_;
  const fs::path archive_ = root_ / "archive";
  int64_t now_ = 0;
  int64_t thisMonth_ = 0;
  int64_t lastMonth_ = 0;
  std::string firstDay_;
  std::string lastMonthFolder_;
};

TEST_F(ArchiveTest, SyncSavesWhatIsNewAndARerunAsksOnlyForMetadata) {
  const FakeInvoice a = LastMonth(1), b = LastMonth(2, 7200);
  fake_.Add(a);
  fake_.Add(b);
  RunResult first = FirstSync();
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(Normalized(first.out), "Archive:              " + archive_.string() +
                                       "\n"
                                       "Subject type:         Subject2\n"
                                       "Time range:           <T> - <T>\n"
                                       ".\n"
                                       "Invoices download id: <ID>\n"
                                       "Sending download request\n"
                                       "Download request sent\n"
                                       "Waiting for results...\n"
                                       "Range <T> - <T>: listed 2, new 2, saved 2\n"
                                       ".\n"
                                       "Range <T> - <T>: listed 0, new 0, saved 0\n"
                                       "New invoices:         2\n"
                                       "Already held:         0\n"
                                       "In the archive:       2\n"
                                       "Covered up to:        <T>\n"
                                       "Done\n");
  EXPECT_EQ(Tree(archive_), (std::map<std::string, std::string>{{File(a), InvoiceXml(a)},
                                                                {File(b), InvoiceXml(b)}}));
  EXPECT_EQ(fake_.Count("/api/box/download/invoices/"), 1u);

  // New invoices between the runs: one this month, and one that KSeF lists
  // late with a time just before the end of what the first run covered.
  const FakeInvoice late{Ksef(3), now_ - 120, firstDay_};
  const FakeInvoice c{Ksef(4), now_ - 60, firstDay_};
  fake_.Add(late);
  fake_.Add(c);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  RunResult second = Sync();
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(second.out.find("New invoices:         2\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("In the archive:       4\n"), std::string::npos) << second.out;
  EXPECT_EQ(Tree(archive_).size(), 4u);
  EXPECT_EQ(Tree(archive_).at(File(late)), InvoiceXml(late));

  // Nothing new: the metadata of the open window only, no package.
  const size_t packages = fake_.Count("/api/box/download/invoices");
  const size_t pages = fake_.Count("/api/invoice/metadata");
  RunResult third = Sync();
  EXPECT_EQ(third.exitCode, 0) << third.err;
  EXPECT_NE(third.out.find("New invoices:         0\nAlready held:         2\n"), std::string::npos)
      << third.out;
  EXPECT_EQ(fake_.Count("/api/box/download/invoices"), packages);
  EXPECT_LE(fake_.Count("/api/invoice/metadata"), pages + 2);

  const std::vector<std::string> rows =
      Query(archive_ / "archive.sqlite3",
            "SELECT ksef_number, path, size, length(sha256), net_amount FROM invoice "
            "ORDER BY ksef_number");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0],
            a.ksef + "|" + File(a) + "|" + std::to_string(InvoiceXml(a).size()) + "|64|100");
}

// A first sync that cannot start leaves nothing behind: no folder, no index
// that a verify would then find complete.
TEST_F(ArchiveTest, TheFirstSyncOfASubjectTypeNeedsItsStart) {
  const struct {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{},
       "ERR: no earlier sync of Subject2 in this archive: give --range-from for the first one\n"},
      {{"--range-from", "2999-01-01"}, "ERR: invalid time range\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult run = Sync(c.extra);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(fs::exists(archive_));
    RunResult verify = Run("--verify-archive");
    EXPECT_EQ(verify.err, "ERR: no archive index in " + archive_.string() + ": run --sync first\n");
    EXPECT_EQ(verify.exitCode, 2);
  }
  EXPECT_EQ(fake_.service().RequestCount(), 0u);

  // An archive synced for one subject type: the first run of another needs
  // its start too, and leaves the index as it was.
  fake_.Add(LastMonth(1));
  ASSERT_EQ(FirstSync().exitCode, 0);
  const std::vector<std::string> rows = IndexRows(archive_);
  RunResult other = Sync({"--subject-type", "Subject1"});
  EXPECT_EQ(other.err,
            "ERR: no earlier sync of Subject1 in this archive: give --range-from for the first "
            "one\n");
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_EQ(IndexRows(archive_), rows);
}

TEST_F(ArchiveTest, ATruncatedWindowIsSplitAndEachPartGetsItsPackage) {
  std::vector<FakeInvoice> invoices;
  for (int i = 0; i < 5; ++i) {
    invoices.push_back(LastMonth(10 + i, int64_t{86400} * (i * 5 + 1)));
    fake_.Add(invoices.back());
  }
  fake_.TruncateAfter(2);
  RunResult run = FirstSync();
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("New invoices:         5\n"), std::string::npos) << run.out;
  EXPECT_EQ(Tree(archive_).size(), 5u);
  EXPECT_GE(fake_.Count("/api/box/download/invoices/"), 3u);
}

TEST_F(ArchiveTest, AnInvoiceMissingFromThePackageLeavesItsWindowOpenUntilItComes) {
  const FakeInvoice a = LastMonth(1), b = LastMonth(2, 7200);
  fake_.Add(a);
  fake_.Add(b);
  fake_.HoldBack(b.ksef);
  RunResult first = FirstSync();
  EXPECT_EQ(first.exitCode, 2);
  EXPECT_EQ(first.err, "ERR: 1 invoices listed but not in the package; run --sync again later\n");
  EXPECT_NE(Normalized(first.out).find("listed 2, new 2, saved 1, not in the package 1\n"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(Tree(archive_), (std::map<std::string, std::string>{{File(a), InvoiceXml(a)}}));
  // Last month is not covered, so neither is this one after it.
  EXPECT_EQ(Query(archive_ / "archive.sqlite3", "SELECT count(*) FROM coverage"),
            (std::vector<std::string>{"0"}));

  fake_.Release();
  RunResult second = Sync({"--range-from", firstDay_});
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(Tree(archive_), (std::map<std::string, std::string>{{File(a), InvoiceXml(a)},
                                                                {File(b), InvoiceXml(b)}}));
  EXPECT_EQ(Query(archive_ / "archive.sqlite3",
                  "SELECT covered_from FROM coverage WHERE subject_type = 'Subject2'"),
            (std::vector<std::string>{Rfc3339(lastMonth_)}));
}

TEST_F(ArchiveTest, AnInvoiceThePackageHasBeyondTheListIsKeptToo) {
  const FakeInvoice a = LastMonth(1);
  const FakeInvoice extra{Ksef(9, "20260228"), 0, "2026-02-28"};
  fake_.Add(a);
  fake_.AddUnlisted(extra);
  RunResult run = FirstSync();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Tree(archive_), (std::map<std::string, std::string>{{File(a), InvoiceXml(a)},
                                                                {File(extra), InvoiceXml(extra)}}));
  EXPECT_EQ(Query(archive_ / "archive.sqlite3",
                  "SELECT invoice_number, issue_date FROM invoice WHERE ksef_number = '" +
                      extra.ksef + "'"),
            (std::vector<std::string>{"FV/" + extra.ksef + "|2026-02-28"}));
}

TEST_F(ArchiveTest, AForeignFileInPlaceOfTheIndexIsRefusedAndKept) {
  const fs::path index = archive_ / "archive.sqlite3";
  const std::string content = "name,amount\nsomething else entirely\n";
  fs::create_directories(archive_);
  WriteFile(index, content);
  fake_.Add(LastMonth(1));
  RunResult run = FirstSync();
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "ERR: " + index.string() +
                         ": not an archive index of this program (file is not a database); the "
                         "file is left as it is\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadFile(index), content);
  EXPECT_EQ(fake_.service().RequestCount(), 0u);
}

TEST_F(ArchiveTest, TwoSyncsOnOneArchiveTakeTurns) {
  const FakeInvoice a = LastMonth(1), b = LastMonth(2, 7200);
  fake_.Add(a);
  fake_.Add(b);
  fake_.Stall(std::chrono::milliseconds(500));
  BackgroundCli first = StartFirstSync(archive_);
  while (fake_.Count("/api/box/download/invoices/") == 0 && !first.Ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const RunResult second = FirstSync();
  EXPECT_EQ(second.out.substr(0, second.out.find('\n')), "Archive in use by another run, waiting");
  EXPECT_EQ(first.Wait().exitCode, 0);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("New invoices:         0\nAlready held:         2\n"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(fake_.Count("/api/box/download/invoices/"), 1u);
  EXPECT_EQ(Tree(archive_), (std::map<std::string, std::string>{{File(a), InvoiceXml(a)},
                                                                {File(b), InvoiceXml(b)}}));
  EXPECT_EQ(IndexRows(archive_).size(), 2u);
}

// kill -9 at points through the saving of a package and the transaction
// after it; the rerun ends where an uninterrupted run does.
TEST_F(ArchiveTest, AKilledSyncRerunEndsAsAnUninterruptedOne) {
  constexpr int kInvoices = 400;
  for (int i = 0; i < kInvoices; ++i) {
    fake_.Add(LastMonth(100 + i, int64_t{60} * (i + 1)));
  }
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(SyncReference(&reference));
  const std::map<std::string, std::string>& files = reference.files;
  const std::vector<std::string>& rows = reference.rows;
  ASSERT_EQ(files.size(), static_cast<size_t>(kInvoices));

  // Kill once this many files are in the archive: the first, half of them,
  // all of them (the index transaction then runs or is about to).
  for (const size_t killAt : {size_t{1}, size_t{kInvoices / 2}, size_t{kInvoices}}) {
    SCOPED_TRACE(killAt);
    const fs::path archive = root_ / ("killed-" + std::to_string(killAt));
    BackgroundCli cli = StartFirstSync(archive);
    const fs::path folder = archive / "Subject2" / lastMonthFolder_;
    for (int wait = 0; wait < 20000 && !cli.Ended(); ++wait) {
      std::error_code ignored;
      size_t count = 0;
      for (auto it = fs::directory_iterator(folder, ignored);
           !ignored && it != fs::directory_iterator(); ++it) {
        ++count;
      }
      if (count >= killAt) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    cli.Signal(SIGKILL);
    cli.Wait();
    RunResult rerun = FirstSync(archive);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_EQ(Tree(archive), files);
    EXPECT_EQ(IndexRows(archive), rows);
  }
}

// kill -9 inside the index transaction, its rows already in the write-ahead
// log: the files are all in the archive, the transaction is lost, and the
// rerun ends where an uninterrupted run does.
TEST_F(ArchiveTest, AKillInsideTheIndexTransactionIsUndoneByTheRerun) {
  constexpr int kInvoices = 40;
  for (int i = 0; i < kInvoices; ++i) {
    fake_.Add(LastMonth(100 + i, int64_t{60} * (i + 1)));
  }
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(SyncReference(&reference));
  const std::map<std::string, std::string>& files = reference.files;
  const std::vector<std::string>& rows = reference.rows;

  const fs::path archive = root_ / "killed";
  for (const auto& [path, content] : files) {
    fs::create_directories((archive / path).parent_path());
    WriteFile(archive / path, content);
  }
  ASSERT_TRUE(cli::ArchiveIndex::Open(archive.string()).has_value());
  const fs::path index = archive / cli::kIndexName;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The rows of the whole sync, written where the run writes them; a cache
    // of one page spills them into the log before the commit that never comes.
    sqlite3* db = nullptr;
    const std::string sql = "PRAGMA cache_size = 1; ATTACH '" +
                            (reference.dir / cli::kIndexName).string() +
                            "' AS done; BEGIN IMMEDIATE;"
                            " INSERT INTO invoice SELECT * FROM done.invoice;"
                            " INSERT INTO sync_window SELECT * FROM done.sync_window;"
                            " INSERT INTO coverage SELECT * FROM done.coverage;";
    if (sqlite3_open(index.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
      ::kill(::getpid(), SIGKILL);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_GT(fs::file_size(archive / (std::string(cli::kIndexName) + "-wal")), 0u);

  RunResult rerun = FirstSync(archive);
  EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(Tree(archive), files);
  EXPECT_EQ(IndexRows(archive), rows);
}

// kill -9 after a part that saved files is committed, while a part after it
// that saved nothing waits for its commit: the rerun asks again for what the
// kill lost and ends as an uninterrupted run.
TEST_F(ArchiveTest, AKillBetweenCommitsLosesOnlyWhatTheRerunAsksForAgain) {
  for (int i = 0; i < 3; ++i) {
    fake_.Add(LastMonth(1 + i, int64_t{3600} * (i + 1)));
  }
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(SyncReference(&reference));
  const std::map<std::string, std::string>& files = reference.files;
  const std::vector<std::string>& rows = reference.rows;
  const std::string coverageFrom = "SELECT covered_from FROM coverage";
  const std::vector<std::string> covered = Query(reference.dir / cli::kIndexName, coverageFrom);
  ASSERT_EQ(covered, (std::vector<std::string>{Rfc3339(lastMonth_)}));

  // Last month's part is saved and committed; this month's metadata waits.
  const fs::path archive = root_ / "killed";
  fake_.HoldMetadataAfterPackage(true);
  BackgroundCli cli = StartFirstSync(archive);
  const fs::path index = archive / cli::kIndexName;
  for (int wait = 0; wait < 2000 && !cli.Ended(); ++wait) {
    if (fs::exists(index) && Query(index, coverageFrom) == covered) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(cli.Ended());
  cli.Signal(SIGKILL);
  cli.Wait();
  fake_.HoldMetadataAfterPackage(false);
  EXPECT_EQ(IndexRows(archive), rows);  // committed before the kill

  RunResult rerun = FirstSync(archive);
  EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(Tree(archive), files);
  EXPECT_EQ(IndexRows(archive), rows);
  EXPECT_EQ(Query(index, coverageFrom), covered);
  EXPECT_EQ(Run("--verify-archive", {}, archive).exitCode, 0);
}

TEST_F(ArchiveTest, AFileLeftWithoutItsRowIsKeptOnlyWhenItIsTheInvoiceItself) {
  // What a killed run can leave, and what else may stand at an invoice's path.
  const FakeInvoice a = LastMonth(1), b = LastMonth(2, 7200), c = LastMonth(3, 9000);
  for (const FakeInvoice& invoice : {a, b, c}) {
    fake_.Add(invoice);
  }
  fs::create_directories(archive_ / "Subject2" / lastMonthFolder_);
  WriteFile(archive_ / File(a), InvoiceXml(a));  // the same bytes: kept
  WriteFile(archive_ / File(b), "half an invoice");
  const fs::path elsewhere = root_ / "elsewhere.xml";
  WriteFile(elsewhere, InvoiceXml(c));  // the same bytes, but through a link
  fs::create_symlink(elsewhere, archive_ / File(c));
  const RunResult run = FirstSync();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const FakeInvoice& invoice : {a, b, c}) {
    SCOPED_TRACE(invoice.ksef);
    EXPECT_FALSE(fs::is_symlink(archive_ / File(invoice)));
    EXPECT_EQ(ReadFile(archive_ / File(invoice)), InvoiceXml(invoice));
  }
  EXPECT_EQ(ReadFile(elsewhere), InvoiceXml(c));
  EXPECT_EQ(Run("--verify-archive").exitCode, 0);
}

// Invoices whose names from --file-name are the same, in one run and across
// runs, each get a file of their own; a file left at a free name is checked
// as at any other.
TEST_F(ArchiveTest, InvoicesOfTheSameNameEachGetTheirOwnFile) {
  FakeInvoice a = LastMonth(1), b = LastMonth(2, 7200);
  FakeInvoice c{Ksef(3), now_ - 120, firstDay_};  // acquired after the first run's start
  a.number = b.number = c.number = "FV/1";
  fake_.Add(a);
  fake_.Add(b);
  const std::vector<std::string> pattern = {"--file-name", "seller-num"};
  std::vector<std::string> first = pattern;
  first.insert(first.end(), {"--range-from", firstDay_});
  ASSERT_EQ(Sync(first).exitCode, 0);
  const std::string folder = "Subject2/" + lastMonthFolder_ + "/";
  EXPECT_EQ(Tree(archive_),
            (std::map<std::string, std::string>{{folder + "seller-FV_1.xml", InvoiceXml(a)},
                                                {folder + "seller-FV_1-2.xml", InvoiceXml(b)}}));

  // The next free name holds something else, left without its row.
  fake_.Add(c);
  WriteFile(archive_ / (folder + "seller-FV_1-3.xml"), "not this one");
  const RunResult second = Sync(pattern);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(Tree(archive_).at(folder + "seller-FV_1-3.xml"), InvoiceXml(c));
  EXPECT_EQ(Query(archive_ / "archive.sqlite3",
                  "SELECT ksef_number, path FROM invoice ORDER BY ksef_number"),
            (std::vector<std::string>{a.ksef + "|" + folder + "seller-FV_1.xml",
                                      b.ksef + "|" + folder + "seller-FV_1-2.xml",
                                      c.ksef + "|" + folder + "seller-FV_1-3.xml"}));
  EXPECT_EQ(Run("--verify-archive").exitCode, 0);
}

TEST_F(ArchiveTest, VerifyFindsFilesChangedMissingOrNotIndexed) {
  const FakeInvoice a = LastMonth(1), b = LastMonth(2, 7200), c = LastMonth(3, 9000);
  for (const FakeInvoice& invoice : {a, b, c}) {
    fake_.Add(invoice);
  }
  ASSERT_EQ(FirstSync().exitCode, 0);
  const size_t requests = fake_.service().RequestCount();
  RunResult clean = Run("--verify-archive");
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(clean.exitCode, 0);
  EXPECT_EQ(clean.out, lastMonthFolder_ +
                           " Subject2: complete, 3 invoices\n"
                           "Checked 3 files: 0 missing, 0 changed, 0 not indexed\n"
                           "Done\n");

  // Same size, other bytes; gone; and a file the index does not know.
  std::string changed = ReadFile(archive_ / File(a));
  changed[changed.size() - 2] = '!';
  WriteFile(archive_ / File(a), changed);
  fs::remove(archive_ / File(b));
  WriteFile(archive_ / "Subject2" / lastMonthFolder_ / "copy.xml", "<Faktura/>");
  RunResult found = Run("--verify-archive");
  EXPECT_EQ(found.err, "");
  EXPECT_EQ(found.exitCode, 4);
  EXPECT_EQ(found.out, "changed: " + File(a) + "\nmissing: " + File(b) +
                           "\nnot indexed: Subject2/" + lastMonthFolder_ +
                           "/copy.xml\n"
                           "Checked 3 files: 1 missing, 1 changed, 1 not indexed\n");
  // Without a range the service is not asked.
  EXPECT_EQ(fake_.service().RequestCount(), requests);
}

TEST_F(ArchiveTest, VerifyWithARangeComparesTheIndexWithTheService) {
  const FakeInvoice a = LastMonth(1), b = LastMonth(2, 7200);
  fake_.Add(a);
  ASSERT_EQ(FirstSync().exitCode, 0);
  fake_.Add(b);  // arrived after the sync
  const std::string lastDay = Rfc3339(thisMonth_ - 1).substr(0, 10);
  RunResult run = Run("--verify-archive", {"--range-from", firstDay_, "--range-to", lastDay});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, ".\nnot in the archive: " + b.ksef +
                         " (Subject2)\n"
                         "Checked 1 files: 0 missing, 0 changed, 0 not indexed; 1 not in the "
                         "archive, 0 not listed by KSeF\n");

  RunResult noKey = RunCli({"--verify-archive", "--archive", archive_.string(), "--range-from",
                            firstDay_, "--range-to", lastDay},
                           {{"QUORVEL_SERVICE_URL", fake_.service().BaseURL()}});
  EXPECT_EQ(noKey.err, "ERR: required parameters are missing (env, key-id or key)\n");
  EXPECT_EQ(noKey.exitCode, 2);
}

TEST_F(ArchiveTest, SummarySumsTheAmountsExactlyPerMonthSubjectTypeAndCurrency) {
  FakeInvoice a = LastMonth(1), b = LastMonth(2, 7200), c = LastMonth(3, 9000);
  a.net = "0.1", a.vat = "0.02", a.gross = "0.12";
  b.net = "0.2", b.vat = "0.05", b.gross = "0.25";
  c.net = "1e3", c.vat = "230", c.gross = "1230", c.currency = "EUR";
  for (const FakeInvoice& invoice : {a, b, c}) {
    fake_.Add(invoice);
  }
  ASSERT_EQ(FirstSync().exitCode, 0);
  const std::string m = lastMonthFolder_;
  // No credentials needed, and nothing sent.
  const size_t requests = fake_.service().RequestCount();
  RunResult csv = RunCli({"--summary", "--archive", archive_.string(), "--csv-variant", "std"});
  EXPECT_EQ(csv.err, "");
  EXPECT_EQ(csv.exitCode, 0);
  EXPECT_EQ(csv.out, "month,subjectType,currency,count,netAmount,vatAmount,grossAmount\r\n" + m +
                         ",Subject2,EUR,1,1000,230,1230\r\n" + m +
                         ",Subject2,PLN,2,0.3,0.07,0.37\r\n");
  EXPECT_EQ(fake_.service().RequestCount(), requests);

  const fs::path json = root_ / "summary.json";
  RunResult saved = RunCli({"--summary", "--archive", archive_.string(), "--format", "json",
                            "--out-file", json.string(), "--subject-type", "Subject2"});
  EXPECT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(saved.out, "Summary saved to:     " + json.string() + "\n");
  const nlohmann::json parsed = nlohmann::json::parse(ReadFile(json));
  ASSERT_EQ(parsed["months"].size(), 2u);
  EXPECT_EQ(parsed["months"][1], (nlohmann::json{{"month", m},
                                                 {"subjectType", "Subject2"},
                                                 {"currency", "PLN"},
                                                 {"count", 2},
                                                 {"netAmount", "0.3"},
                                                 {"vatAmount", "0.07"},
                                                 {"grossAmount", "0.37"}}));

  RunResult other = RunCli({"--summary", "--archive", archive_.string(), "--subject-type",
                            "Subject1", "--csv-variant", "std"});
  EXPECT_EQ(other.out, "month,subjectType,currency,count,netAmount,vatAmount,grossAmount\r\n");
  RunResult none = RunCli({"--summary", "--archive", (root_ / "none").string()});
  EXPECT_EQ(none.err,
            "ERR: no archive index in " + (root_ / "none").string() + ": run --sync first\n");
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_FALSE(fs::exists(root_ / "none"));
}

// A page that says up to when the service has stored its invoices for good
// bounds what counts as covered, and the next sync asks again from there
// (less the overlap), for what arrived after that date.
TEST_F(ArchiveTest, CoverageEndsWhereTheServiceHasStoredForGood) {
  const int64_t stored = lastMonth_ + 10 * 86400;
  fake_.StoredUpTo(Rfc3339(stored));
  const FakeInvoice a = LastMonth(1), b = LastMonth(2, 15 * 86400);
  fake_.Add(a);
  fake_.Add(b);
  RunResult first = Sync({"--range-from", firstDay_, "--json"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const nlohmann::json synced = nlohmann::json::parse(first.out);
  EXPECT_EQ(synced["saved"], 2);
  EXPECT_EQ(synced["covered_to"], Rfc3339(stored));

  const size_t before = fake_.service().Requests().size();
  RunResult second = Sync({"--json"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(nlohmann::json::parse(second.out)["held"], 1) << second.out;
  const std::vector<RecordedRequest> requests = fake_.service().Requests();
  ASSERT_GT(requests.size(), before);
  const nlohmann::json asked = nlohmann::json::parse(requests[before].body);
  EXPECT_EQ(requests[before].path, "/api/invoice/metadata");
  EXPECT_EQ(UnixOf(asked["range"]["from"].get<std::string>()), stored - 86400);
}

TEST_F(ArchiveTest, WithJsonEachCommandPrintsOneObject) {
  const FakeInvoice a = LastMonth(1);
  fake_.Add(a);
  RunResult sync = Sync({"--range-from", firstDay_, "--json"});
  EXPECT_EQ(sync.exitCode, 0) << sync.err;
  const nlohmann::json synced = nlohmann::json::parse(sync.out);
  EXPECT_EQ(synced["command"], "sync");
  EXPECT_EQ(synced["saved"], 1);
  EXPECT_EQ(synced["total"], 1);
  EXPECT_EQ(synced["not_in_package"], 0);
  EXPECT_EQ(synced["files"], (nlohmann::json::array({{{"ksef_number", a.ksef},
                                                      {"path", (archive_ / File(a)).string()}}})));

  fs::remove(archive_ / File(a));
  RunResult verify = Run("--verify-archive", {"--json"});
  EXPECT_EQ(verify.exitCode, 4);
  const nlohmann::json verified = nlohmann::json::parse(verify.out);
  EXPECT_EQ(verified["missing"], 1);
  EXPECT_EQ(verified["exit_code"], 4);
  EXPECT_EQ(verified["complete_months"], nlohmann::json::array());

  RunResult summary = RunCli({"--summary", "--archive", archive_.string(), "--json"});
  EXPECT_EQ(summary.exitCode, 0) << summary.err;
  EXPECT_EQ(nlohmann::json::parse(summary.out)["months"][0]["net_amount"], "100");
}

}  // namespace
}  // namespace quorvel::test
