// Runs of the built program's invoice download against the fake service: the
// package request, the extraction, and the renaming or rendering pass.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/base64.h"
#include "support/fake_service.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Runs the built command-line program against a fake HTTP service and compares exit code, both
// output streams, the files left on disk and the requests received. A list of `PackageInvoice`
// feeds both sides of a test: it is zipped into the package the service hands out, and the same
// helpers compute the expected files. A test first sets the service's answers, then calls `run`,
// which masks the random download id so that the output can be compared as a whole, and then reads
// the directory back with `tree`. The service records requests for the length of a test, so tests
// that start the program several times count from a figure taken before each run.
struct PackageInvoice {
  std::string ksef;
  std::string number;
  std::string seller;
  std::string buyer;
  // Lies inside the March range that `run` asks for; an invoice of another month has to name its
  // date.
  std::string issueDate = "2026-03-05";
};

// The number goes in unescaped, so it must hold no XML markup characters. `P_1` stays 2026-03-05
// whatever the invoice's `issueDate` is, which means a month taken from this XML would differ from
// one taken from the metadata.
std::string invoiceXml(const std::string& number) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\"><Fa><P_1>2026-03-05</P_1>"
         "<P_2>" +
         number + "</P_2></Fa></Faktura>\n";
}

// Serves as package content and as expected file content, so both must come out byte for byte the
// same. Object keys are sorted by the JSON library, but the array keeps the order of `invoices`:
// an expectation has to list them in the order given to `packageOf`.
std::string metadataJson(const std::vector<PackageInvoice>& invoices) {
  nlohmann::json list = nlohmann::json::array();
  for (const PackageInvoice& i : invoices) {
    list.push_back(
        {{"issueDate", i.issueDate},
         {"ksefNumber", i.ksef},
         {"invoiceNumber", i.number},
         {"seller", {{"nip", "5265877635"}, {"name", i.seller}}},
         {"buyer", {{"identifier", {{"type", "Nip"}, {"value", "1"}}}, {"name", i.buyer}}},
         {"netAmount", 100},
         {"thirdSubjects", nlohmann::json::array()}});
  }
  return nlohmann::json{{"invoices", list}}.dump(2);
}

// The package: _metadata.json and one XML file per invoice.
ZipEntries packageOf(const std::vector<PackageInvoice>& invoices) {
  // The metadata comes first and the invoices follow, so a `pop_back` on the result drops the XML
  // of the last invoice while the metadata still lists it.
  ZipEntries entries = {{"_metadata.json", metadataJson(invoices)}};
  for (const PackageInvoice& i : invoices) {
    entries.emplace_back(i.ksef + ".xml", invoiceXml(i.number));
  }
  return entries;
}

// In byte order, the order the renaming pass takes them in.
const char K1[] = "1111111111-20260305-0100001AF629-AF";
const char K2[] = "5265877635-20260227-0100001AF62A-1B";
const char K3[] = "9999999999-20260310-ABCDEF012345-00";

const PackageInvoice kAbc{K1, "FV/1/2026", "ABC Sp. z o.o.", "Kowalski i Wspólnicy Spółka Jawna"};
// Issued in February although March is asked for: the expected prefix "2026-02-" can then come
// neither from the range nor from the XML's `P_1`. The buyer's name is nothing but a legal form,
// for which the tests expect the word "buyer" in the file name.
const PackageInvoice kMimosa{K2, "FV/2/2026", "Mimosa", "S.A.", "2026-02-27"};

// Compared with output in which `run` has already put "<ID>" in place of the real id.
const char kHead[] =
    "Time range:           2026-03-01 - 2026-03-31\n"
    "Subject type:         Subject2\n"
    "Invoices download id: <ID>\n"
    "Sending download request\n";
// Printed once the package has arrived. Tests of runs that stop earlier, or that wait in between,
// spell out the lines themselves.
const char kDownloaded[] =
    "Download request sent\n"
    "Waiting for results...\n"
    "Invoices downloaded, unzipping\n";

// Every file beneath `dir` with its content, by relative path; directories
// as "name/".
std::map<std::string, std::string> tree(const fs::path& dir) {
  // The map sorts by path, so the unspecified order of directory iteration does not matter. The
  // iterator throws when `dir` does not exist, so comparing with an empty map also demands that
  // the directory was made.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_directory()) {
      // The same form as a directory entry in a ZIP file, so the entries of a package can be
      // compared with the extracted tree directly.
      found[name + "/"] = "";
    } else {
      found[name] = ReadFile(entry.path());
    }
  }
  return found;
}

// Whether some process waits in /proc/locks for a lock on the file `inode`.
bool someoneWaitsForLock(ino_t inode) {
  std::ifstream locks("/proc/locks");
  // The inode ends the "major:minor:inode" field. With the colon and the blank around it, inode
  // 1234 gives ":1234 ", which does not match inside ":51234 ".
  const std::string tail = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    // The kernel marks a blocked request with "->"; the line of the lock that is being held lacks
    // it. Both marks must be on one line, or a waiter for some other file would count.
    if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// GoogleTest makes a new fixture for each test, so the request counts start at zero and `root_`
// starts fresh. Within one test both carry over from run to run. The package itself has no default
// answer: a test that gets that far sets it with `servePackage` or queues its own answers.
class DownloadInvoicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.On("POST", "/api/box/download/invoices", FakeService::Json(200, R"({"result":true})"));
    // The document names the format and the KSeF number it was asked for, so the content of a
    // rendered file shows which request it came from, for example "DOC pdf " followed by the
    // number.
    service_.On("POST", "/api/invoice/visualize", [](const RecordedRequest& request) {
      const nlohmann::json body = nlohmann::json::parse(request.body);
      return FakeService::Document("application/pdf",
                                   "DOC " + body["outputFormat"].get<std::string>() + " " +
                                       body["invoiceKsefNumber"].get<std::string>());
    });
  }

  void servePackage(const ZipEntries& entries) {
    // The path stops before the download id, which the program makes up anew for each run. The ZIP
    // is built once here, so repeated runs get the same bytes.
    service_.On("GET", "/api/box/download/invoices/",
                FakeService::Document("application/zip", MakeZip(entries)));
  }

  // Runs the command for March 2026 into `out`; the download id in standard
  // output comes back as "<ID>" after its form and its use are checked.
  RunResult run(const fs::path& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "--download-invoices", "--key-id",   "id",         "--key",     "secret",    "--range-from",
        "2026-03-01",          "--range-to", "2026-03-31", "--out-dir", out.string()};
    // Appended last, so an option given again in `extra` stands after the default one; the option
    // checks rely on the later value counting.
    args.insert(args.end(), extra.begin(), extra.end());
    // Marks where this run's requests begin, as earlier runs of the same test are still in the
    // record.
    const size_t before = service_.RequestCount();
    // The time zone is fixed because the request body carries local midnight and its UTC offset;
    // the machine's own zone would change the expected text.
    RunResult result =
        RunCli(args, {{"QUORVEL_SERVICE_URL", service_.BaseURL()}, {"TZ", "Europe/Warsaw"}});
    std::smatch id;
    // The form of a random UUID: the third group starts with the version digit 4, the fourth with
    // one of 8, 9, a or b. An id of another form is not masked, and the comparison with `kHead`
    // then fails.
    static const std::regex kIdLine(
        "Invoices download id: ([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
        "[0-9a-f]{12})\n");
    // Runs that fail before printing an id skip this, and their output stays as it is.
    if (std::regex_search(result.out, id, kIdLine)) {
      // Must come before the replacement: `id` holds iterators into `result.out`, which are no
      // longer valid once that string is changed.
      checkRequestsUse(id[1].str(), before);
      result.out.replace(id.position(1), id.length(1), "<ID>");
    }
    return result;
  }

  // The run's requests, from index `first` on, name the printed download id.
  void checkRequestsUse(const std::string& id, size_t first) {
    std::vector<RecordedRequest> requests = service_.Requests();
    // Works on a copy, so the service's own record stays whole. `first` may not exceed the number
    // of requests.
    requests.erase(requests.begin(), requests.begin() + static_cast<ptrdiff_t>(first));
    // Ends this helper but not the test, and guards the index below.
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/box/download/invoices");
    // Compared as text, so key order, spacing and the final newline count too. The two offsets
    // differ because summer time starts in Warsaw on 29 March 2026: the first of the month is at
    // +01:00, the last day at +02:00.
    EXPECT_EQ(requests[0].body,
              R"({"downloadId":")" + id +
                  R"(","notify":false,"range":{"from":"2026-03-01T00:00:00+01:00",)"
                  R"("to":"2026-03-31T23:59:59+02:00"},"subjectType":"Subject2"})"
                  "\n");
    // A run whose download request is refused stops after the POST, so the second request is
    // checked just when there is one.
    if (requests.size() > 1) {
      EXPECT_EQ(requests[1].method, "GET");
      EXPECT_EQ(requests[1].path, "/api/box/download/invoices/" + id);
    }
  }

  // Keeps the order in which the requests arrived, which the rendering test compares with the KSeF
  // number order.
  std::vector<RecordedRequest> renderRequests() const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : service_.Requests()) {
      if (request.path == "/api/invoice/visualize") {
        found.push_back(request);
      }
    }
    return found;
  }

  FakeService service_;
  TempDir root_;
};

TEST_F(DownloadInvoicesTest, ByDefaultThePackageIsTheResult) {
  // _metadata.json is not read at all, so it may be anything.
  const ZipEntries package = {{"_metadata.json", "not JSON"},
                              {std::string(K1) + ".xml", invoiceXml("FV/1/2026")},
                              {"docs/", ""},
                              {"docs/readme.txt", "read me"},
                              {std::string(K2) + ".xml", invoiceXml("FV/2/2026")}};
  servePackage(package);
  // None of these three levels exists yet, so the run has to create the parents as well.
  const fs::path out = root_ / "new" / "parents" / "out";
  const RunResult result = run(out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string(kHead) + kDownloaded + "Invoices saved to:    " + out.string() +
                            "\nDone\n");
  // The package is its own expectation: names and contents must arrive unchanged, including the
  // "docs/" entry, which `tree` reports in the same form with empty content.
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : package) {
    expected[name] = content;
  }
  EXPECT_EQ(tree(out), expected);
  // One POST and one GET: the result was fetched once and nothing was rendered.
  EXPECT_EQ(service_.RequestCount(), 2u);
}

TEST_F(DownloadInvoicesTest, EachNamePatternRenamesTheInvoices) {
  servePackage(packageOf({kAbc, kMimosa}));
  // The seller "ABC Sp. z o.o." is expected as "abc" and "Mimosa" as "mimo", while the slashes of
  // "FV/1/2026" become underscores. Together they give "abc-FV_1_2026.xml". The month in front
  // comes from each invoice's own issue date.
  struct Case {
    std::string pattern;
    std::string first;   // new name of K1
    std::string second;  // new name of K2
  } cases[] = {
      {"yyyy-mm-ksefnum", "2026-03-" + std::string(K1) + ".xml",
       "2026-02-" + std::string(K2) + ".xml"},
      {"seller-num", "abc-FV_1_2026.xml", "mimo-FV_2_2026.xml"},
      {"yyyy-mm-seller-num", "2026-03-abc-FV_1_2026.xml", "2026-02-mimo-FV_2_2026.xml"},
      {"buyer-num", "kowals_i-FV_1_2026.xml", "buyer-FV_2_2026.xml"},
      {"yyyy-mm-buyer-num", "2026-03-kowals_i-FV_1_2026.xml", "2026-02-buyer-FV_2_2026.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // A directory for each pattern, so that files named by an earlier one cannot show up in the
    // comparison.
    const fs::path out = root_ / c.pattern;
    const RunResult result = run(out, {"--file-name", c.pattern});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string(kHead) + kDownloaded +
                              "Invoice number: FV/1/2026\n"
                              "Invoice number: FV/2/2026\n"
                              "Invoices saved to:    " +
                              out.string() + "\nDone\n");
    // The map has no entry under a KSeF name, so a copy left beside the renamed file fails the
    // test. The metadata keeps its name.
    const std::map<std::string, std::string> expected = {
        {"_metadata.json", metadataJson({kAbc, kMimosa})},
        {c.first, invoiceXml("FV/1/2026")},
        {c.second, invoiceXml("FV/2/2026")}};
    EXPECT_EQ(tree(out), expected);
  }
}

TEST_F(DownloadInvoicesTest, RendersEachInvoiceOverOneConnection) {
  // Tests shortening and lower case beyond ASCII: the expected name starts with "żół_kot", which
  // would come out wrong if letters were handled byte by byte.
  const PackageInvoice third{K3, "FV/3/2026", "Żółty Kot Sp. z o.o.", "Jan"};
  // Packed as K2, K1, K3 while output and requests are expected as K1, K2, K3, so the order must
  // come from the KSeF numbers and not from the package.
  servePackage(packageOf({kMimosa, kAbc, third}));
  struct Case {
    std::vector<std::string> args;
    std::string label;
    std::string lang;
    std::vector<std::string> names;  // in KSeF number order: K1, K2, K3
  } cases[] = {
      {{"--format", "pdf"},
       "PDF",
       "pl",
       {std::string(K1) + ".pdf", std::string(K2) + ".pdf", std::string(K3) + ".pdf"}},
      {{"--format", "html", "--lang", "en", "--file-name", "seller-num"},
       "HTML",
       "en",
       {"abc-FV_1_2026.html", "mimo-FV_2_2026.html", "żół_kot-FV_3_2026.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeService& service = service_;
    // In the second case the three renderings of the first are still recorded; the indexes below
    // start after them.
    const size_t before = renderRequests().size();
    const int connectionsBefore = service.Connections();
    const fs::path out = root_ / c.label;
    const RunResult result = run(out, c.args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string(kHead) + kDownloaded +
                              "Invoice number: FV/1/2026\nGenerating " + c.label +
                              "\n"
                              "Invoice number: FV/2/2026\nGenerating " +
                              c.label +
                              "\n"
                              "Invoice number: FV/3/2026\nGenerating " +
                              c.label +
                              "\n"
                              "Invoices saved to:    " +
                              out.string() + "\nDone\n");
    const std::string format = c.label == "PDF" ? "pdf" : "html";
    // The metadata is expected in package order, even though the invoices are handled in KSeF
    // order. No XML files are listed: each rendering takes the place of its source.
    const std::map<std::string, std::string> expected = {
        {"_metadata.json", metadataJson({kMimosa, kAbc, third})},
        {c.names[0], "DOC " + format + " " + K1},
        {c.names[1], "DOC " + format + " " + K2},
        {c.names[2], "DOC " + format + " " + K3}};
    EXPECT_EQ(tree(out), expected);

    const std::vector<RecordedRequest> renders = renderRequests();
    // Has to stop the test on failure, since the loop below reads three elements from `before` on.
    ASSERT_EQ(renders.size() - before, 3u);
    const std::pair<const char*, const char*> invoices[] = {
        {K1, "FV/1/2026"}, {K2, "FV/2/2026"}, {K3, "FV/3/2026"}};
    for (size_t i = 0; i < 3; ++i) {
      // The whole body as text: the invoice XML in Base64, then the options. The language is "pl"
      // in the case that gives no `--lang`.
      EXPECT_EQ(renders[before + i].body, R"({"invoiceData":")" +
                                              Base64Encode(invoiceXml(invoices[i].second)) +
                                              R"(","invoiceKsefNumber":")" + invoices[i].first +
                                              R"(","offline":false,"outputFormat":")" + format +
                                              R"(","outputLanguage":")" + c.lang + "\"}\n");
    }
    // The package request, the result request and the three renderings all share it.
    EXPECT_EQ(service.Connections() - connectionsBefore, 1) << "one connection for the run";
  }
}

// The service refuses the rendering of the third of eight invoices while the
// ones after it are already asked for: the output, the error and the files
// are those of rendering one invoice after the other, over one connection.
TEST_F(DownloadInvoicesTest, ARefusedRenderingEndsThePassAsItStands) {
  std::vector<PackageInvoice> invoices;
  for (int i = 1; i <= 8; ++i) {
    // The leading digit runs from 1 to 8, so the order of this list is also the KSeF number order,
    // and `invoices[2]` is the third to be handled.
    invoices.push_back({fmt::format("{}111111111-20260305-0100001AF629-AF", i),
                        fmt::format("FV/{}/2026", i), "ABC Sp. z o.o.", "Jan"});
  }
  servePackage(packageOf(invoices));
  // The service may still answer a request made ahead after the run ended.
  service_.On("POST", "/api/invoice/visualize",
              [refused = invoices[2].ksef](const RecordedRequest& request) {
                // Takes the place of the answer from `SetUp` and leaves the format out of the
                // document, which is why the expected contents read "DOC " and the number alone.
                const nlohmann::json body = nlohmann::json::parse(request.body);
                const std::string ksef = body["invoiceKsefNumber"].get<std::string>();
                if (ksef == refused) {
                  return FakeService::ServiceError(400, 21405, "Nieprawidłowa faktura");
                }
                return FakeService::Document("application/pdf", "DOC " + ksef);
              });
  const fs::path out = root_ / "out";
  const int connectionsBefore = service_.Connections();
  const RunResult result = run(out, {"--format", "pdf", "--file-name", "seller-num"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERR: Nieprawidłowa faktura (code: 21405)\n");
  // The output ends with the invoice that was refused. Nothing about the fourth or later ones may
  // appear, even if their renderings were already requested or answered.
  EXPECT_EQ(result.out, std::string(kHead) + kDownloaded +
                            "Invoice number: FV/1/2026\nGenerating PDF\n"
                            "Invoice number: FV/2/2026\nGenerating PDF\n"
                            "Invoice number: FV/3/2026\nGenerating PDF\n");
  // The two invoices before the refusal are finished: rendered, renamed, and their XML gone.
  std::map<std::string, std::string> expected = {{"_metadata.json", metadataJson(invoices)},
                                                 {"abc-FV_1_2026.pdf", "DOC " + invoices[0].ksef},
                                                 {"abc-FV_2_2026.pdf", "DOC " + invoices[1].ksef}};
  // Starts at the refused invoice itself, which keeps its XML under the KSeF name just like those
  // after it.
  for (size_t i = 2; i < invoices.size(); ++i) {
    expected[invoices[i].ksef + ".xml"] = invoiceXml(invoices[i].number);
  }
  EXPECT_EQ(tree(out), expected);
  EXPECT_EQ(service_.Connections() - connectionsBefore, 1);
}

// A run that stopped part-way (a refused rendering) leaves the invoices not
// yet rendered under their KSeF names; a rerun into the same directory ends
// with the files of a clean run, none of those left beside them.
TEST_F(DownloadInvoicesTest, ARerunAfterAStoppedRunEndsAsACleanRun) {
  std::vector<PackageInvoice> invoices;
  for (int i = 1; i <= 4; ++i) {
    invoices.push_back({fmt::format("{}111111111-20260305-0100001AF629-AF", i),
                        fmt::format("FV/{}/2026", i), "ABC Sp. z o.o.", "Jan"});
  }
  servePackage(packageOf(invoices));
  const auto renderRefusing = [](const std::string& refused) {
    // Captures `refused` by value, because the handler is called long after this lambda has
    // returned.
    return [refused](const RecordedRequest& request) {
      const std::string ksef =
          nlohmann::json::parse(request.body)["invoiceKsefNumber"].get<std::string>();
      if (ksef == refused) {
        return FakeService::ServiceError(400, 21405, "Nieprawidłowa faktura");
      }
      return FakeService::Document("application/pdf", "DOC " + ksef);
    };
  };
  const fs::path out = root_ / "out";
  service_.On("POST", "/api/invoice/visualize", renderRefusing(invoices[1].ksef));
  const RunResult stopped = run(out, {"--format", "pdf", "--file-name", "seller-num"});
  EXPECT_EQ(stopped.exitCode, 2);
  // The last invoice was not reached, so its XML is still there. Without this check the rerun
  // might start from a directory with nothing left over.
  EXPECT_TRUE(fs::exists(out / (invoices[3].ksef + ".xml")));

  service_.On("POST", "/api/invoice/visualize", renderRefusing(""));
  const RunResult rerun = run(out, {"--format", "pdf", "--file-name", "seller-num"});
  EXPECT_EQ(rerun.err, "");
  EXPECT_EQ(rerun.exitCode, 0);
  // The first run already left "abc-FV_1_2026.pdf". The rerun must replace it and not treat the
  // name as taken, as that would add a file ending in "-2". The XML files left behind must be gone
  // too.
  std::map<std::string, std::string> expected = {{"_metadata.json", metadataJson(invoices)}};
  for (size_t i = 0; i < invoices.size(); ++i) {
    expected[fmt::format("abc-FV_{}_2026.pdf", i + 1)] = "DOC " + invoices[i].ksef;
  }
  EXPECT_EQ(tree(out), expected);
}

TEST_F(DownloadInvoicesTest, CollidingNamesKeepEveryInvoice) {
  // Another company and KSeF number, yet "ABC S.A." also shortens to "abc" and the invoice number
  // is the same, so both invoices want "abc-FV_1_2026.xml".
  const PackageInvoice twin{K2, "FV/1/2026", "ABC S.A.", "Jan"};
  servePackage(packageOf({kAbc, twin}));
  const fs::path out = root_ / "out";
  std::ofstream(root_ / "placeholder");  // keeps root_ non-empty
  fs::create_directories(out);
  // A file from an earlier run does not count as taken: the second invoice still gets "-2", not
  // "-3", and the old text is overwritten.
  std::ofstream(out / "abc-FV_1_2026-2.xml") << "left by an earlier run";
  const RunResult result = run(out, {"--file-name", "seller-num"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string(kHead) + kDownloaded +
                            "Invoice number: FV/1/2026\n"
                            "Invoice number: FV/1/2026\n"
                            "Name taken, saved as: " +
                            (out / "abc-FV_1_2026-2.xml").string() +
                            "\n"
                            "Invoices saved to:    " +
                            out.string() + "\nDone\n");
  const std::map<std::string, std::string> expected = {
      {"_metadata.json", metadataJson({kAbc, twin})},
      {"abc-FV_1_2026.xml", invoiceXml("FV/1/2026")},
      {"abc-FV_1_2026-2.xml", invoiceXml("FV/1/2026")}};
  EXPECT_EQ(tree(out), expected);
}

// Failures after the package request: the message, how far the output got,
// and what the output directory holds afterwards.
TEST_F(DownloadInvoicesTest, FailuresLeaveWhatWasDone) {
  // With ".xml" added, this number leads from the output directory to "../x.xml", the place where
  // the loop below puts a sentinel file.
  const PackageInvoice hostile{"../x", "FV/9/2026", "Evil", "Evil"};
  ZipEntries withHostile = packageOf({kAbc, hostile});
  withHostile.pop_back();  // no "../x.xml" entry; the name points beside out/
  // Extraction goes entry by entry: the first file is expected to stay, the second is refused, and
  // "K2.xml" after it is not written.
  ZipEntries slip = {{std::string(K1) + ".xml", "one"}, {"../evil.txt", "evil"}, {"K2.xml", "two"}};
  ZipEntries missingInvoice = packageOf({kAbc, kMimosa});
  missingInvoice.pop_back();

  // Each case fails one step further on than a plain refusal, and `files` records what stays
  // behind; nothing is rolled back. In the case of the missing invoice, K1 has already been
  // renamed by the time K2 is looked for, and it keeps its new name.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<CannedAnswer> answers;  // to the package request and the result request
    std::string outAfterHead;
    // "<OUT>" stands for the output directory, whose path is put in by the loop.
    std::string error;
    std::map<std::string, std::string> files;  // in the output directory afterwards
  } cases[] = {
      {"not accepted",
       {},
       {FakeService::Json(200, R"({"result":false})")},
       "",
       "download request not accepted by the service",
       {}},
      {"empty package",
       {},
       {FakeService::Json(200, R"({"result":true})"), FakeService::Document("application/zip", "")},
       "Download request sent\nWaiting for results...\n",
       "5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format",
       {}},
      {"entry outside the directory",
       {},
       {FakeService::Json(200, R"({"result":true})"),
        FakeService::Document("application/zip", MakeZip(slip))},
       kDownloaded,
       "illegal file path in zip: \"../evil.txt\"",
       {{std::string(K1) + ".xml", "one"}}},
      {"no package metadata",
       {"--file-name", "seller-num"},
       {FakeService::Json(200, R"({"result":true})"),
        FakeService::Document("application/zip",
                              MakeZip({{std::string(K1) + ".xml", invoiceXml("FV/1/2026")}}))},
       kDownloaded,
       "open <OUT>/_metadata.json: no such file or directory",
       {{std::string(K1) + ".xml", invoiceXml("FV/1/2026")}}},
      {"invoice missing from the package",
       {"--file-name", "seller-num"},
       {FakeService::Json(200, R"({"result":true})"),
        FakeService::Document("application/zip", MakeZip(missingInvoice))},
       std::string(kDownloaded) + "Invoice number: FV/1/2026\n",
       "open <OUT>/" + std::string(K2) + ".xml: no such file or directory",
       {{"_metadata.json", metadataJson({kAbc, kMimosa})},
        {"abc-FV_1_2026.xml", invoiceXml("FV/1/2026")}}},
      {"hostile KSeF number",
       {"--format", "pdf"},
       {FakeService::Json(200, R"({"result":true})"),
        FakeService::Document("application/zip", MakeZip(withHostile))},
       kDownloaded,
       "invalid KSeF number in package metadata: \"../x\"",
       {{"_metadata.json", metadataJson({kAbc, hostile})},
        {std::string(K1) + ".xml", invoiceXml("FV/1/2026")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = root_ / c.name;
    const fs::path out = base / "out";
    // Makes the parent but not `out`, so that the run has to create it. `tree(out)` would throw
    // otherwise, even in the cases that expect no files.
    fs::create_directories(base);
    std::ofstream(base / "x.xml") << invoiceXml("sentinel");
    for (const CannedAnswer& answer : c.answers) {
      // Queued answers are used up in order and come before those set in `SetUp`; a case must
      // queue just as many as its run will ask for, or the rest would reach the next case.
      service_.Enqueue(answer);
    }
    const size_t rendersBefore = renderRequests().size();
    const RunResult result = run(out, c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err,
              "ERR: " + std::regex_replace(c.error, std::regex("<OUT>"), out.string()) + "\n");
    EXPECT_EQ(result.out, kHead + c.outAfterHead);
    EXPECT_EQ(tree(out), c.files);
    // The two extra entries are "out/" and "x.xml". For the package with "../evil.txt" one file is
    // extracted, so the count is 3; a file written beside `out` would make it 4.
    EXPECT_EQ(tree(base).size(), c.files.size() + 2) << "nothing beside out/ but the sentinel";
    EXPECT_EQ(ReadFile(base / "x.xml"), invoiceXml("sentinel"));
    // The case with `--format pdf` must fail before its first rendering, so a bad number also
    // stops the valid invoice K1.
    EXPECT_EQ(renderRequests().size(), rendersBefore);
  }
}

TEST_F(DownloadInvoicesTest, OptionChecksInTheirOrder) {
  // A regular file in the middle of a path, so "file/sub" cannot be created.
  std::ofstream(root_ / "file") << "a file";
  // The arguments follow the valid ones from `run`, so each case spoils one thing. The second
  // gives two options at once and shows that the format is checked before the directory. In the
  // last, the range would start on 1 April and end on 31 March.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--format", "csv"}, "unsupported output format: csv"},
      {{"--format", "json", "--out-dir", ""}, "unsupported output format: json"},
      {{"--out-dir", ""}, "output directory not specified"},
      {{"--out-dir", (root_ / "file" / "sub").string()},
       "mkdir " + (root_ / "file").string() + ": not a directory"},
      {{"--range-from", "2026-04-01"}, "invalid time range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult result = run(root_ / "out", c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ERR: " + c.error + "\n");
  }
  EXPECT_EQ(service_.RequestCount(), 0u);
  // The bad range is also found before the output directory is created.
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

// A second run into a directory that another run is extracting into or
// renaming in waits for it and says so; nothing of the two runs mixes.
TEST_F(DownloadInvoicesTest, WaitsForAnotherRunInTheSameDirectory) {
  servePackage(packageOf({kAbc}));
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  const fs::path lockFile = out / ".quorvel-cli.lock";
  const int other = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  // Zeroed start and length cover the whole file, and an open file description lock requires the
  // process id field to be zero.
  struct flock held {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  // This kind of lock belongs to the open file and not to the process, so closing `other` is
  // enough to release it.
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &held), 0);
  struct stat info {};
  ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);

  // Polled by this thread while the other one writes it. `result` itself is not atomic and may be
  // read only after the join.
  std::atomic<bool> finished{false};
  RunResult result;
  // `run` returns when the program ends, which cannot happen while this thread holds the lock, so
  // it needs a thread of its own.
  std::thread runner([&] {
    result = run(out, {"--file-name", "seller-num"});
    finished = true;
  });
  bool waited = false;
  // At most 6000 rounds of 10 ms, a little over a minute. It ends early when the waiter is seen,
  // or when the run finishes without having waited.
  for (int i = 0; i < 6000 && !finished && !waited; ++i) {
    waited = someoneWaitsForLock(info.st_ino);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Must be checked before the lock is released: up to here the run may have fetched the package,
  // but not written any of it into the directory.
  EXPECT_EQ(tree(out), (std::map<std::string, std::string>{{".quorvel-cli.lock", ""}}))
      << "extracted while another run held the directory";
  ::close(other);
  runner.join();

  EXPECT_TRUE(waited) << "the run did not wait for the directory";
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  // The waiting message stands between the download and the unzipping, so the lock is sought once
  // the package has arrived.
  EXPECT_EQ(result.out, std::string(kHead) +
                            "Download request sent\n"
                            "Waiting for results...\n"
                            "Output directory in use by another run, waiting\n"
                            "Invoices downloaded, unzipping\n"
                            "Invoice number: FV/1/2026\n"
                            "Invoices saved to:    " +
                            out.string() + "\nDone\n");
  // The lock file is not listed: the run removes it when done, although it was there beforehand.
  const std::map<std::string, std::string> expected = {
      {"_metadata.json", metadataJson({kAbc})}, {"abc-FV_1_2026.xml", invoiceXml("FV/1/2026")}};
  EXPECT_EQ(tree(out), expected);
}

// Those who may only read the output directory cannot keep a run waiting:
// not with a lock on the directory, nor with the lock file a run killed
// with -9 left behind; the run ends as a clean one, the lock file gone.
TEST_F(DownloadInvoicesTest, OnlyAWriterOfTheDirectoryCanHoldItsLock) {
  servePackage(packageOf({kAbc}));
  const std::map<std::string, std::string> clean = {{"_metadata.json", metadataJson({kAbc})},
                                                    {"abc-FV_1_2026.xml", invoiceXml("FV/1/2026")}};
  for (const bool leftover : {false, true}) {
    SCOPED_TRACE(leftover ? "a lock file left behind" : "a lock on the directory");
    const fs::path out = root_ / (leftover ? "left" : "locked");
    fs::create_directories(out);
    const int reader = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Held throughout the run in both cases. A program that locked the directory itself would
    // block here and the test would not get past `run`.
    ASSERT_EQ(::flock(reader, LOCK_EX), 0);
    if (leftover) {
      std::ofstream(out / ".quorvel-cli.lock");
      // Open to everybody, but with no lock on it: the mere existence of the file must not count
      // as a run in progress.
      fs::permissions(out / ".quorvel-cli.lock", fs::perms::all);
    }
    const RunResult result = run(out, {"--file-name", "seller-num"});
    ::close(reader);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.find("in use by another run"), std::string::npos) << result.out;
    EXPECT_EQ(tree(out), clean);
  }
}

// An output directory that takes no new file is found out before the
// package is asked for.
TEST_F(DownloadInvoicesTest, UnwritableDirectoryFailsBeforeAnyRequest) {
  fs::path out = root_ / "read-only";
  // Permission bits do not stop root, so a test running as root needs a directory in which the
  // kernel itself refuses new files.
  if (::geteuid() == 0) {
    out = "/sys/kernel";  // no file can be made there, not even by root
    if (!fs::is_directory(out)) {
      GTEST_SKIP() << "no directory that root cannot write to";
    }
  } else {
    fs::create_directories(out);
    // The directory can still be listed and entered; creating a file in it is what fails.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
  }
  servePackage(packageOf({kAbc}));
  const RunResult result = run(out);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  // The reason at the end depends on the directory, so the full text is compared only for ordinary
  // users, whose reason is known.
  EXPECT_TRUE(result.err.starts_with("ERR: output directory not writable: " + out.string() + ": "))
      << result.err;
  if (::geteuid() != 0) {
    EXPECT_EQ(result.err,
              "ERR: output directory not writable: " + out.string() + ": permission denied\n");
    fs::permissions(out, fs::perms::owner_all);
  }
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  EXPECT_EQ(service_.RequestCount(), 0u);
}

// When no thread can be started (every new thread's stack is larger than
// the address space allows), the renderings are made on the one thread
// there is, with the same output and files.
TEST_F(DownloadInvoicesTest, RendersOnOneThreadWhenNoneCanStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
  servePackage(packageOf({kMimosa, kAbc}));
  const fs::path out = root_ / "out";
  CliSetup setup;
  setup.env = {{"QUORVEL_SERVICE_URL", service_.BaseURL()}, {"TZ", "Europe/Warsaw"}};
  // 2 GiB of address space against a 4 GiB stack. The default stack size of new threads follows
  // the stack limit, so reserving one must fail, while the main thread's stack grows on demand and
  // is not affected.
  setup.addressSpace = rlim_t{2} << 30;
  setup.stackSize = rlim_t{4} << 30;
  for (const size_t processors : {size_t{1}, size_t{0}}) {
    SCOPED_TRACE(processors);
    // The second pass must not find the files of the first, or it could succeed without writing
    // anything.
    fs::remove_all(out);
    setup.processors = processors;
    // Started directly because `run` takes no resource limits. The id is therefore masked below by
    // a looser pattern, and the requests are not checked against it.
    RunResult result =
        StartCli({"--download-invoices", "--key-id", "id", "--key", "secret", "--range-from",
                  "2026-03-01", "--range-to", "2026-03-31", "--format", "pdf", "--file-name",
                  "seller-num", "--out-dir", out.string()},
                 setup)
            .Wait();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    result.out =
        std::regex_replace(result.out, std::regex("download id: [-0-9a-f]+"), "download id: <ID>");
    EXPECT_EQ(result.out, std::string(kHead) + kDownloaded +
                              "Invoice number: FV/1/2026\nGenerating PDF\n"
                              "Invoice number: FV/2/2026\nGenerating PDF\n"
                              "Invoices saved to:    " +
                              out.string() + "\nDone\n");
    const std::map<std::string, std::string> expected = {
        {"_metadata.json", metadataJson({kMimosa, kAbc})},
        {"abc-FV_1_2026.pdf", std::string("DOC pdf ") + K1},
        {"mimo-FV_2_2026.pdf", std::string("DOC pdf ") + K2}};
    EXPECT_EQ(tree(out), expected);
  }
}

// A temporary directory that cannot take the package is named, and found
// before the package is asked for.
TEST_F(DownloadInvoicesTest, UnusableTemporaryDirectoryFailsBeforeAnyRequest) {
  servePackage(packageOf({kAbc}));
  const std::string missing = (root_ / "missing").string();
  const RunResult result =
      RunCli({"--download-invoices", "--key-id", "id", "--key", "secret", "--range-from",
              "2026-03-01", "--range-to", "2026-03-31", "--out-dir", (root_ / "out").string()},
             {{"QUORVEL_SERVICE_URL", service_.BaseURL()}, {"TMPDIR", missing}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "ERR: create temporary file in " + missing + ": no such file or directory\n");
  EXPECT_EQ(service_.RequestCount(), 0u);
  // The output directory is created before the temporary file is tried, but nothing may stay in
  // it, not even a lock file.
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

}  // namespace
}  // namespace quorvel::test
