// An interrupted run leaves no half-written file under a final name and no
// temporary file behind: the program is stopped by a signal while an answer
// is still arriving.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/raw_server.h"
#include "support/run_binary.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

const char K1[] = "1111111111-20260305-0100001AF629-AF";
const char K2[] = "5265877635-20260227-0100001AF62A-1B";
const char K3[] = "9999999999-20260310-ABCDEF012345-00";

std::string invoiceXml(const std::string& number) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Faktura><Fa><P_2>" + number +
         "</P_2></Fa></Faktura>\n";
}

std::map<std::string, std::string> packageEntries(std::vector<std::string> ksefs = {K1, K2}) {
  nlohmann::json list = nlohmann::json::array();
  std::map<std::string, std::string> entries;
  for (const std::string& ksef : ksefs) {
    list.push_back({{"issueDate", "2026-03-05"},
                    {"ksefNumber", ksef},
                    {"invoiceNumber", "FV/1"},
                    {"seller", {{"nip", "5265877635"}, {"name", "Seller"}}},
                    {"buyer", {{"identifier", {{"type", "Nip"}, {"value", "1"}}}, {"name", "B"}}},
                    {"netAmount", 100},
                    {"thirdSubjects", nlohmann::json::array()}});
    entries[ksef + ".xml"] = invoiceXml("FV/" + std::to_string(entries.size() + 1));
  }
  entries["_metadata.json"] = nlohmann::json{{"invoices", list}}.dump(2);
  return entries;
}

std::string httpAnswer(const std::string& type, const std::string& body,
                       size_t announced = std::string::npos) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
         std::to_string(announced == std::string::npos ? body.size() : announced) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Make("tmp");
    dir_.Make("out");
  }

  // Starts the program in the background against the service at `base`.
  // With `processors`, the program may use only that many.
  BackgroundCli start(const std::vector<std::string>& args, const std::string& base,
                      size_t processors = 0) const {
    CliSetup setup;
    setup.env = {{"QUORVEL_SERVICE_URL", base},
                 {"TMPDIR", (dir_ / "tmp").string()},
                 {"TZ", "Europe/Warsaw"}};
    setup.processors = processors;
    return StartCli(args, setup);
  }

  // Whether the program holds a file in the temporary directory open (the
  // files it keeps there have no name).
  bool holdsTemporary(pid_t pid) const {
    const std::string tmp = (dir_ / "tmp").string() + "/";
    std::error_code error;
    fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
    for (; !error && fds != fs::directory_iterator(); fds.increment(error)) {
      std::error_code unreadable;
      if (fs::read_symlink(fds->path(), unreadable).string().starts_with(tmp)) {
        return true;
      }
    }
    return false;
  }

  // Waits until the program has a temporary file open for the stalled answer.
  // False when it ended instead, or hung elsewhere (then it is killed).
  bool waitForTemporary(BackgroundCli& cli) {
    for (int i = 0; i < 15'000; ++i) {
      if (holdsTemporary(cli.pid())) {
        return true;
      }
      if (cli.Ended()) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    cli.Signal(SIGKILL);
    return false;
  }

  std::map<std::string, std::string> files(const fs::path& dir) const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      found[fs::relative(entry.path(), dir).string()] =
          entry.is_regular_file() ? ReadFile(entry.path()) : "<dir>";
    }
    return found;
  }

  TempDir dir_;
};

// The package download stops half-way: nothing is extracted and the part
// that arrived is gone, even when the program had no chance to clean up.
TEST_F(InterruptTest, DuringThePackageDownload) {
  const std::map<std::string, std::string> entries = packageEntries();
  const std::string package = MakeZip({entries.begin(), entries.end()});
  for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    RawServer server([&](const std::string& request) {
      if (request.starts_with("POST /api/box/download/invoices")) {
        return RawAnswer{httpAnswer("application/json", R"({"result":true})"), false, false};
      }
      return RawAnswer{
          httpAnswer("application/zip", package.substr(0, package.size() / 2), package.size()),
          false, true};
    });
    BackgroundCli cli =
        start({"--download-invoices", "--key-id", "id", "--key", "secret", "--range-from",
               "2026-03-01", "--range-to", "2026-03-31", "--out-dir", (dir_ / "out").string()},
              server.BaseURL());
    ASSERT_TRUE(cli.started()) << cli.Wait().err;
    server.WaitForRequests(2);
    ASSERT_TRUE(waitForTemporary(cli)) << cli.Wait().err;
    cli.Signal(signal);
    const RunResult result = cli.Wait();
    EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
    EXPECT_EQ(files(dir_ / "tmp"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(files(dir_ / "out"), (std::map<std::string, std::string>{}));
  }
}

// The metadata download stops while the second page is on its way (asked
// for by the thread that fetches ahead): the export's temporary file is gone
// and the old file stays as it was. The same on one processor, where the
// writing thread waits for the pages itself.
TEST_F(InterruptTest, DuringTheMetadataDownload) {
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1","ksefNumber":"K1","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},)"
      R"("currency":"PLN","netAmount":1,"vatAmount":0,"grossAmount":1,"acquisitionDate":null,)"
      R"("permanentStorageDate":null,"invoicingMode":"Online"})";
  const std::string first = R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry + "]}";
  for (const auto& [signal, processors] :
       {std::pair<int, size_t>{SIGINT, 0}, {SIGTERM, 0}, {SIGHUP, 0}, {SIGINT, 1}, {SIGTERM, 1}}) {
    SCOPED_TRACE(::testing::Message() << signal << " on " << processors << " processors");
    std::atomic<int> pages{0};
    RawServer server([&](const std::string&) {
      if (++pages == 1) {
        return RawAnswer{httpAnswer("application/json", first), false, false};
      }
      return RawAnswer{httpAnswer("application/json", first.substr(0, 40), first.size()), false,
                       true};
    });
    const fs::path target = dir_ / "out" / "metadata.csv";
    WriteFile(target, "old content");
    BackgroundCli cli = start(
        {"--download-metadata", "--key-id", "id", "--key", "secret", "--range-from", "2026-03-01",
         "--range-to", "2026-03-31", "--format", "csv", "--out-file", target.string()},
        server.BaseURL(), processors);
    ASSERT_TRUE(cli.started()) << cli.Wait().err;
    while (server.Requests().size() < 2 && !cli.Ended()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    cli.Signal(signal);
    const RunResult result = cli.Wait();
    EXPECT_EQ(result.exitCode, 128 + signal) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    // The second page is asked for as soon as the first one's opening
    // members say more follow, so the interrupt may come just before the
    // first page's dot or just after it.
    const std::string head =
        "Time range:           2026-03-01 - 2026-03-31\n"
        "Subject type:         Subject2\n"
        "Downloading metadata...";
    EXPECT_TRUE(result.out == head || result.out == head + ".") << result.out;
    EXPECT_EQ(files(dir_ / "out"),
              (std::map<std::string, std::string>{{"metadata.csv", "old content"}}));
  }
}

// The render pass stops in the second document: the first stays complete,
// the second neither appears under its name nor leaves a temporary file, and
// the invoices not yet rendered are in the directory as the package held them.
TEST_F(InterruptTest, DuringTheRenderPass) {
  const std::map<std::string, std::string> entries = packageEntries({K1, K2, K3});
  const std::string package = MakeZip({entries.begin(), entries.end()});
  std::atomic<int> rendered{0};
  RawServer server([&](const std::string& request) {
    if (request.starts_with("POST /api/box/download/invoices")) {
      return RawAnswer{httpAnswer("application/json", R"({"result":true})"), false, false};
    }
    if (request.starts_with("GET /api/box/download/invoices/")) {
      return RawAnswer{httpAnswer("application/zip", package), false, false};
    }
    if (++rendered == 1) {
      return RawAnswer{httpAnswer("application/pdf", "%PDF first document"), false, false};
    }
    return RawAnswer{httpAnswer("application/pdf", "%PDF half of the sec", 100'000), false, true};
  });
  BackgroundCli cli = start(
      {"--download-invoices", "--key-id", "id", "--key", "secret", "--range-from", "2026-03-01",
       "--range-to", "2026-03-31", "--format", "pdf", "--out-dir", (dir_ / "out").string()},
      server.BaseURL());
  ASSERT_TRUE(cli.started()) << cli.Wait().err;
  server.WaitForRequests(4);
  ASSERT_TRUE(waitForTemporary(cli)) << cli.Wait().err;
  cli.Signal(SIGTERM);
  const RunResult result = cli.Wait();
  EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;

  EXPECT_EQ(files(dir_ / "tmp"), (std::map<std::string, std::string>{}));
  std::map<std::string, std::string> expected = entries;
  expected.erase(std::string(K1) + ".xml");
  expected[std::string(K1) + ".pdf"] = "%PDF first document";
  EXPECT_EQ(files(dir_ / "out"), expected);
}

}  // namespace
}  // namespace quorvel::test
