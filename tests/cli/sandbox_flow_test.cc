// The demo's tour as a test: every command of the program against the local
// sandbox service, with no pending answers so that nothing waits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/run_binary.h"
#include "support/temp_dir.h"

// Starts one sandbox process for the whole suite, learns its address from the first line it
// prints, and runs the built program against it, judging exit codes, printed text and the files
// written. The static pid_ and url_ carry that process from suite set-up through the tests to
// tear-down, so the tests share one service while each has its own temporary directory. Cli adds
// the credentials to a command and hands the address over in the environment. Expected values are
// mostly taken from one result and looked for in the next, such as a number printed by an upload
// and then found in the saved file.
extern char** environ;

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Drops the last two parts of QUORVEL_TEST_DATA: /r/tests/data leads to /r/sandbox/samples. A
// trailing slash there would use up one of the two steps.
const fs::path kSamples =
    fs::path(QUORVEL_TEST_DATA).parent_path().parent_path() / "sandbox" / "samples";

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// A ZIP file of `entries` (name, bytes) at `path`.
void WriteZip(const fs::path& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, data] : entries) {
    // The 0 leaves the bytes with the caller, and libzip reads them only in zip_close, so
    // `entries` has to live until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Calendar dates of the local zone, as the program reads them.
std::string LocalDate(int months_back, bool first_day) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  if (first_day) {
    // The day is set before the month moves: 31 May less three months would be 31 February, which
    // mktime turns into a day in March. A negative month is fine, as mktime borrows from the year.
    tm.tm_mday = 1;
    tm.tm_mon -= months_back;
    std::mktime(&tm);  // normalises the month
  }
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

class SandboxFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int out[2];
    // Both ends close in the child on exec. The copy made on descriptor 1 by adddup2 doesn't
    // inherit the flag and stays open.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {QUORVEL_SANDBOX_PATH,
                                     "--port",
                                     "0",
                                     "--pending-polls",
                                     "0",
                                     "--key-id",
                                     kKeyId,
                                     "--key",
                                     kKey};
    // These pointers lead into the strings of `args`, which must not change or go before the
    // spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself instead of setting errno.
    const int spawned =
        posix_spawn(&pid_, QUORVEL_SANDBOX_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the write end still open here, a sandbox that dies early would never show as end of
    // file, and the loop below would sit out its timeout.
    close(out[1]);
    ASSERT_EQ(spawned, 0) << "cannot start " << QUORVEL_SANDBOX_PATH;

    // The first line names the address; wait for it a limited time.
    std::string line;
    pollfd fd{out[0], POLLIN, 0};
    // The line may come in pieces, so reading goes on until a newline, end of file or an error.
    // The ten seconds apply to each wait, not to the whole loop.
    while (line.find('\n') == std::string::npos && poll(&fd, 1, 10'000) > 0) {
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    std::smatch m;
    // The newline in the pattern refuses a line that was cut off, where the port could lack its
    // last digits.
    ASSERT_TRUE(
        std::regex_search(line, m, std::regex(R"(^listening on (http://127\.0\.0\.1:\d+)\n)")))
        << "sandbox said: " << line;
    url_ = m[1];
  }

  static void TearDownTestSuite() {
    // A pid of 0 would make kill signal the test's own process group. waitpid then collects the
    // child so that no zombie is left.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  // An assertion failing in the suite's set-up leaves url_ empty; each test then stops here
  // instead of running the program without an address.
  void SetUp() override { ASSERT_FALSE(url_.empty()); }

  // The credentials go in after the command word, which stays first, so `args` must hold at least
  // that word.
  static RunResult Cli(std::vector<std::string> args, const std::string& key = kKey) {
    args.insert(args.begin() + 1, {"--key-id", kKeyId, "--key", key});
    return RunCli(args, {{"QUORVEL_SERVICE_URL", url_}});
  }
  // From the first of the month three months back to today: on 31 May that is 1 February to 31
  // May.
  static std::vector<std::string> Range() {
    return {"--range-from", LocalDate(3, true), "--range-to", LocalDate(0, false)};
  }
  static std::vector<std::string> With(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  static constexpr const char* kKeyId = "flow-id";
  static constexpr const char* kKey = "flow-key";
  static inline pid_t pid_ = 0;
  static inline std::string url_;
  TempDir dir_;
};

TEST_F(SandboxFlowTest, UploadInvoiceSavesTheUpoOfItsKsefNumber) {
  const RunResult r = Cli({"--upload-invoice", "--in-file", kSamples / "invoice-services.xml",
                           "--out-file", dir_ / "upo.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Invoice status code:        200\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Invoice number:           FV/2026/03/0001\n"), std::string::npos);
  // The matches point into r.out, so `r` has to outlive every use of `m`.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.out, m,
      std::regex(R"(Invoice KSeF number:      (5252873919-\d{8}-[0-9A-F]{12}-[0-9A-F]{2})\n)")))
      << r.out;
  const std::string upo = ReadFile(dir_ / "upo.xml");
  EXPECT_NE(upo.find("<Potwierdzenie"), std::string::npos);
  EXPECT_NE(upo.find(m[1].str()), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("Done\n"));

  // The UPO renders.
  const RunResult html = Cli({"--upo-visualize", "--in-file", dir_ / "upo.xml", "--format", "html",
                              "--out-file", dir_ / "upo.html"});
  ASSERT_EQ(html.exitCode, 0) << html.err;
  EXPECT_NE(ReadFile(dir_ / "upo.html").find(m[1].str()), std::string::npos);
}

// One entry of four is refused, yet the exit code stays 0, because --fail-on-reject isn't given.
TEST_F(SandboxFlowTest, BatchReportsEachInvoiceIncludingTheRejectedOne) {
  WriteZip(dir_ / "batch.zip",
           {{"invoice-goods.xml", ReadFile(kSamples / "invoice-goods.xml")},
            {"invoice-windows-1250.xml", ReadFile(kSamples / "invoice-windows-1250.xml")},
            {"no-number.xml", "<Faktura><Fa><P_1>2026-03-01</P_1></Fa></Faktura>"},
            {"invoice-eur.xml", ReadFile(kSamples / "invoice-eur.xml")}});
  const RunResult r =
      Cli({"--upload-batch", "--in-file", dir_ / "batch.zip", "--out-file", dir_ / "upo.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, "Invoice status code:        200\n"), 3u) << r.out;
  EXPECT_EQ(Count(r.out, "Invoice status code:        450\n"), 1u) << r.out;
  EXPECT_NE(r.out.find("Invoice number:           FV/2026/03/0003\n"), std::string::npos);
  // The saved file has one entry for each accepted invoice, so three and not four.
  EXPECT_EQ(Count(ReadFile(dir_ / "upo.xml"), "<Dokument>"), 3u);
}

TEST_F(SandboxFlowTest, MetadataAsCsvAndJsonListTheSameInvoices) {
  RunResult r =
      Cli(With({"--download-metadata", "--format", "csv", "--out-file", dir_ / "m.csv"}, Range()));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string csv = ReadFile(dir_ / "m.csv");
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBFissue_date;invoice_number;ksef_number;"));
  // Each line ends in CRLF and the first is the header: 31 line ends mean 30 invoices.
  const size_t rows = Count(csv, "\r\n") - 1;
  EXPECT_GE(rows, 30u);

  r = Cli(
      With({"--download-metadata", "--format", "json", "--out-file", dir_ / "m.json"}, Range()));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto json = nlohmann::json::parse(ReadFile(dir_ / "m.json"));
  // `at` throws if the list is missing. The operator[] used below must not be given an absent key
  // on a const object, so this check comes first.
  ASSERT_EQ(json.at("invoices").size(), rows);
  for (const auto& invoice : json["invoices"]) {
    EXPECT_TRUE(std::regex_match(invoice["ksefNumber"].get<std::string>(),
                                 std::regex(R"(\d{10}-\d{8}-[0-9A-F]{12}-[0-9A-F]{2})")));
    EXPECT_NE(csv.find(invoice["ksefNumber"].get<std::string>()), std::string::npos);
  }
}

TEST_F(SandboxFlowTest, DownloadedInvoicesAreRenamedOrRendered) {
  RunResult r = Cli(With(
      {"--download-invoices", "--file-name", "seller-num", "--out-dir", dir_ / "xml"}, Range()));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The metadata saved beside the invoices gives the number of files to expect in both halves of
  // the test.
  const auto metadata = nlohmann::json::parse(ReadFile(dir_ / "xml" / "_metadata.json"));
  const size_t invoices = metadata.at("invoices").size();
  ASSERT_GE(invoices, 30u);
  size_t xml_files = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "xml")) {
    const std::string name = entry.path().filename();
    if (name == "_metadata.json") {
      continue;
    }
    ++xml_files;
    EXPECT_TRUE(name.ends_with(".xml")) << name;
    // Named by seller and number now, no longer by KSeF number.
    EXPECT_FALSE(std::regex_match(name, std::regex(R"(\d{10}-\d{8}-.*)"))) << name;
  }
  // Equal counts also show that no two invoices got the same name: one overwriting another would
  // leave a file too few.
  EXPECT_EQ(xml_files, invoices);

  r = Cli(With({"--download-invoices", "--format", "pdf", "--out-dir", dir_ / "pdf"}, Range()));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, "Generating PDF\n"), invoices);
  size_t pdf_files = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "pdf")) {
    if (entry.path().extension() == ".pdf") {
      ++pdf_files;
      EXPECT_TRUE(ReadFile(entry.path()).starts_with("%PDF-1.4\n"));
    }
  }
  EXPECT_EQ(pdf_files, invoices);
}

TEST_F(SandboxFlowTest, InvoiceRendersInBothFormats) {
  RunResult r = Cli({"--invoice-visualize", "--in-file", kSamples / "invoice-windows-1250.xml",
                     "--format", "html", "--lang", "en", "--out-file", dir_ / "i.html"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string html = ReadFile(dir_ / "i.html");
  // The sample is in Windows-1250 and this literal in UTF-8, so a match shows that the Polish
  // letters were converted.
  EXPECT_NE(html.find("Przedsiębiorstwo Handlowe Wisła Sp. z o.o."), std::string::npos);
  EXPECT_NE(html.find("Total due (gross)"), std::string::npos);
  r = Cli({"--invoice-visualize", "--in-file", kSamples / "invoice-eur.xml", "--format", "pdf",
           "--out-file", dir_ / "i.pdf"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(ReadFile(dir_ / "i.pdf").starts_with("%PDF-1.4\n"));
}

TEST_F(SandboxFlowTest, WrongKeyFailsWithTheServiceError) {
  const RunResult r = Cli({"--invoice-visualize", "--in-file", kSamples / "invoice-eur.xml",
                           "--format", "pdf", "--out-file", dir_ / "i.pdf"},
                          "wrong-key");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.starts_with("ERR: ")) << r.err;
  EXPECT_NE(r.err.find("(code: 401)"), std::string::npos) << r.err;
  // A refused request must not leave an empty or partial output file.
  EXPECT_FALSE(fs::exists(dir_ / "i.pdf"));
}

}  // namespace
}  // namespace quorvel::test
