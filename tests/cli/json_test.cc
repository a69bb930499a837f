// Runs of the built program with --json: standard output is one JSON object
// in place of the lines, for a run that finished, failed or was interrupted;
// the "ERR: " line stays on standard error.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client/base64.h"
#include "support/fake_service.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Each test starts the built program against an HTTP service faked in this process and compares
// its whole standard output with a golden JSON line assembled from string pieces. A run goes from
// start() through Wait() and masked(), which hides the random id, to expectRun(), which checks
// exit code, output and the ERR line together. Tests are tables of cases whose golden is head() or
// interruptedHead() followed by the command's own members. Answers have to be set up on the
// service before the program starts. Interrupted runs are signalled from inside a service handler,
// so the signal arrives while a request is open.
constexpr char kUpo[] = "<Potwierdzenie>UPO</Potwierdzenie>\n";
constexpr char kKsef[] = "5265877635-20260315-0100001AF629-AF";

const std::string kAccepted =
    R"({"status":{"code":200,"description":"Dokument został przetworzony"},)"
    R"("invoiceNumber":"FV/1/2026","ksefNumber":"5265877635-20260315-0100001AF629-AF",)"
    R"("acquisitionDate":"2026-03-15T09:20:30.5Z"})";
const std::string kRejected =
    R"({"status":{"code":450,"description":"Błąd weryfikacji","details":"Brak \u001b[31mP_2"},)"
    R"("invoiceNumber":"FV/2/2026"})";

// The infos text is pasted in unquoted, so it may be one JSON object for a single invoice or a
// bracketed array for a batch. It has to be valid JSON already.
CannedAnswer statusAnswer(const std::string& infos, bool upo) {
  // The session id S-1 comes back in the goldens as session_id. The uploadId "u" does not: they
  // expect the id the run made or was given, so a run that echoed this one would fail.
  std::string body = R"({"uploadId":"u","sessionId":"S-1","invoiceInfo":)" + infos;
  // The document travels as base64 inside the JSON; without it the key is absent rather than null.
  // The object stays open here and is closed in the return.
  if (upo) {
    body += R"(,"upo":")" + Base64Encode(kUpo) + "\"";
  }
  return FakeService::Json(200, body + "}");
}

// The members every object starts with.
std::string head(const std::string& command, int exitCode, const std::string& error = "") {
  // The error goes in without JSON escaping, so it must hold no quotes, backslashes or control
  // bytes. "ok" depends on the exit code alone: code 3 with no error gives "ok":false and
  // "error":null, as for a rejected invoice. The text ends in a comma, so at least one more member
  // must follow, with the closing brace.
  return R"({"command":")" + command + R"(","ok":)" + (exitCode == 0 ? "true" : "false") +
         R"(,"exit_code":)" + std::to_string(exitCode) + R"(,"error":)" +
         (error.empty() ? "null" : "\"" + error + "\"") + R"(,"interrupted":false,)";
}

// The status members of the accepted and the rejected invoice.
const std::string kAcceptedMembers =
    R"("status_code":200,"status_description":"Dokument został przetworzony",)"
    R"("status_details":null,"ksef_number":"5265877635-20260315-0100001AF629-AF",)"
    R"("invoice_number":"FV/1/2026","acquisition_date":"2026-03-15T09:20:30.5Z")";
// The rejected answer has no ksefNumber and no acquisitionDate. Both keys still appear here, as
// null, because the object keeps the same set of keys whatever the outcome.
const std::string kRejectedMembers = R"("status_code":450,"status_description":"Błąd weryfikacji",)"
                                     R"("status_details":"Brak \u001b[31mP_2","ksef_number":null,)"
                                     R"("invoice_number":"FV/2/2026","acquisition_date":null)";
// Used where there is no single status to tell: nothing was answered, or the upload is a batch,
// whose statuses stand in "invoices" instead.
const std::string kNoStatus =
    R"("status_code":null,"status_description":null,"status_details":null,"ksef_number":null,)"
    R"("invoice_number":null,"acquisition_date":null)";

// `result` with the upload or download id it made, if any, replaced by
// "<id>".
RunResult masked(RunResult result) {
  // The match holds iterators into result.out, so the id is copied out with str() before that
  // string is replaced, and the match must not be read afterwards.
  std::smatch id;
  // The pattern wants exactly 36 characters of lower-case hex and dashes, the shape of a generated
  // id. Ids given on the command line, such as b-1 or u-1, do not match and stay visible in the
  // goldens, as does null.
  if (std::regex_search(result.out, id,
                        std::regex(R"re("(upload|download)_id":"([0-9a-f-]{36})")re"))) {
    // The search finds the id once, but the replacement covers the whole output, so the copy
    // inside resume_command becomes "<id>" too. The id can serve as a pattern because hex digits
    // and dashes stand for themselves there.
    result.out = std::regex_replace(result.out, std::regex(id[2].str()), "<id>");
  }
  return result;
}

// A batch's invoice as an element of "invoices" (keys in byte order).
std::string element(const std::string& members) {
  // Parsing and dumping sorts the keys, as nlohmann::json keeps objects in a sorted map:
  // kAcceptedMembers starts with status_code, but the element starts with acquisition_date.
  // Top-level members, by contrast, are compared in the order they are written in the goldens.
  nlohmann::json parsed = nlohmann::json::parse("{" + members + "}");
  return parsed.dump();
}

// GoogleTest builds a new fixture for each test, so answers, request counts and files do not pass
// from one test to another. They do pass between the cases of one table, which is why some tests
// count requests by difference or use a service of their own.
class JsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "invoice.xml", "<Faktura/>");
    // The space after \x04 matters: a hex escape takes in as many hex digits as follow, so a
    // letter "a" directly behind it would become part of the byte.
    WriteFile(dir_ / "invoices.zip", "PK\x03\x04 a batch");
    WriteFile(dir_ / "upo.xml", kUpo);
  }

  // Starts the program without waiting, so that a caller can use its pid while it runs. The common
  // options go last, after the case's own arguments. Answers for the run must already be on
  // service_.
  BackgroundCli start(std::vector<std::string> args) {
    args.insert(args.end(), {"--key-id", "kid", "--key", "sekret", "--json"});
    CliSetup setup;
    // The time zone is fixed so that dates and times in the output cannot depend on the machine
    // running the test.
    setup.env = {{"QUORVEL_SERVICE_URL", service_.BaseURL()}, {"TZ", "UTC"}};
    // Running inside the temporary directory lets the cases use bare names such as invoice.xml,
    // which then appear in the goldens and error texts without a random path.
    setup.cwd = dir_.string();
    // The goldens for resume_command begin with this name; with the real path of the binary they
    // would differ from one build to the next.
    setup.argv0 = "quorvel-cli";
    return StartCli(args, setup);
  }

  // The run, its upload id (if any) replaced by "<id>" in its output.
  RunResult run(std::vector<std::string> args) { return masked(start(std::move(args)).Wait()); }

  // Checks a run against its golden object and ERR line, and that the
  // object's error is the ERR line's text.
  static void expectRun(const RunResult& result, int exitCode, const std::string& object,
                        const std::string& err) {
    // EXPECT rather than ASSERT, so a wrong exit code still lets the output and the error line be
    // compared and shown.
    EXPECT_EQ(result.exitCode, exitCode) << result.err;
    // The comparison is byte for byte, including key order and one final newline, so a stray line
    // before or after the object fails it.
    EXPECT_EQ(result.out, object + "\n");
    EXPECT_EQ(result.err, err.empty() ? "" : "ERR: " + err + "\n");
    // With exceptions turned off, bad JSON gives a discarded value instead of throwing. That value
    // is not an object, so the next check reports it with the output and leaves this helper; the
    // calling test goes on with its next case.
    const nlohmann::json parsed = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << result.out;
    if (!err.empty()) {
      // Compares the decoded string, so the object's error must equal the ERR text itself even if
      // JSON needed escapes to write it.
      EXPECT_EQ(parsed["error"], err);
    }
  }

  FakeService service_;
  TempDir dir_;
};

TEST_F(JsonTest, Renderings) {
  // One PDF answer serves the HTML cases as well: these cases look at the object and not at the
  // file written.
  service_.On("POST", "/api/invoice/", FakeService::Document("application/pdf", "%PDF"));
  // How much of the object is filled shows how far the run got. Refused for lack of an output
  // file, even "format" is null although --format pdf was given. Failed on opening the input,
  // format and language are known, with "pl" when --lang is absent, but out_file stays null
  // because nothing was saved.
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string object;
    std::string err;
  } cases[] = {
      {"invoice with its KSeF number",
       {"--invoice-visualize", "--in-file", "invoice.xml", "--format", "pdf", "--lang", "en",
        "--ksef-number", kKsef, "--out-file", "out.pdf"},
       0,
       head("invoice-visualize", 0) + R"("format":"pdf","lang":"en","ksef_number":")" + kKsef +
           R"(","out_file":"out.pdf"})",
       ""},
      {"UPO",
       {"--upo-visualize", "--in-file", "upo.xml", "--format", "html", "--out-file", "upo.html"},
       0,
       head("upo-visualize", 0) + R"("format":"html","lang":"pl","out_file":"upo.html"})",
       ""},
      {"refused before anything is known",
       {"--upo-visualize", "--in-file", "upo.xml", "--format", "pdf"},
       2,
       head("upo-visualize", 2, "output file not specified") +
           R"("format":null,"lang":null,"out_file":null})",
       "output file not specified"},
      {"failed after the output lines",
       {"--invoice-visualize", "--in-file", "missing.xml", "--format", "html", "--out-file",
        "o.html"},
       2,
       head("invoice-visualize", 2, "open missing.xml: no such file or directory") +
           R"("format":"html","lang":"pl","ksef_number":null,"out_file":null})",
       "open missing.xml: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(run(c.args), c.exitCode, c.object, c.err);
  }
}

TEST_F(JsonTest, Uploads) {
  const std::string uploadHead = R"("upload_id":"<id>","batch":false,"session_id":"S-1",)";
  const std::string batchHead = R"("upload_id":"<id>","batch":true,"session_id":"S-1",)";
  // The cases separate three things that are easily mixed up. "accepted" is false as soon as one
  // invoice of a batch is rejected. The exit code becomes 3 only with --fail-on-reject; the batch
  // without it exits 0. resume_command is filled when the answer was lost and the upload's fate is
  // unknown, but not when the service refused it with 401.
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    // No value means that the run must not send this request at all: no answer is registered, and
    // the count at the end of the loop expects none.
    std::optional<CannedAnswer> upload;
    std::optional<CannedAnswer> status;
    int exitCode;
    std::string object;
    std::string err;
  } cases[] = {
      {"accepted, UPO saved",
       {"--upload-invoice", "--in-file", "invoice.xml", "--out-file", "saved.xml"},
       FakeService::Json(200, R"({"result":true})"),
       statusAnswer(kAccepted, true),
       0,
       head("upload-invoice", 0) + uploadHead + kAcceptedMembers +
           R"(,"invoices":null,"accepted":true,"upo_file":"saved.xml","resume_command":null})",
       ""},
      {"rejected with --fail-on-reject, control bytes escaped",
       {"--upload-invoice", "--in-file", "invoice.xml", "--fail-on-reject"},
       FakeService::Json(200, R"({"result":true})"),
       statusAnswer(kRejected, false),
       3,
       head("upload-invoice", 3) + uploadHead + kRejectedMembers +
           R"(,"invoices":null,"accepted":false,"upo_file":null,"resume_command":null})",
       ""},
      {"batch, one invoice rejected",
       {"--upload-batch", "--in-file", "invoices.zip"},
       FakeService::Json(200, R"({"result":true})"),
       statusAnswer("[" + kAccepted + "," + kRejected + "]", false),
       0,
       head("upload-batch", 0) + batchHead + kNoStatus + R"(,"invoices":[)" +
           element(kAcceptedMembers) + "," + element(kRejectedMembers) +
           R"(],"accepted":false,"upo_file":null,"resume_command":null})",
       ""},
      {"nothing sent",
       {"--upload-invoice", "--in-file", "missing.xml"},
       std::nullopt,
       std::nullopt,
       2,
       head("upload-invoice", 2, "open missing.xml: no such file or directory") +
           R"("upload_id":null,"batch":null,"session_id":null,)" + kNoStatus +
           R"(,"invoices":null,"accepted":null,"upo_file":null,"resume_command":null})",
       "open missing.xml: no such file or directory"},
      {"batch file missing: nothing sent",
       {"--upload-batch", "--in-file", "nosuch.zip"},
       std::nullopt,
       std::nullopt,
       2,
       head("upload-batch", 2, "open nosuch.zip: no such file or directory") +
           R"("upload_id":null,"batch":null,"session_id":null,)" + kNoStatus +
           R"(,"invoices":null,"accepted":null,"upo_file":null,"resume_command":null})",
       "open nosuch.zip: no such file or directory"},
      {"upload refused",
       {"--upload-invoice", "--in-file", "invoice.xml"},
       FakeService::ServiceError(401, 3, "Brak autoryzacji"),
       std::nullopt,
       2,
       head("upload-invoice", 2, "Brak autoryzacji (code: 3)") +
           R"("upload_id":"<id>","batch":false,"session_id":null,)" + kNoStatus +
           R"(,"invoices":null,"accepted":null,"upo_file":null,"resume_command":null})",
       "Brak autoryzacji (code: 3)"},
      {"answer lost on the way: the resume command",
       {"--upload-invoice", "--in-file", "invoice.xml", "--out-file", "u.xml"},
       FakeService::Dropped(),
       std::nullopt,
       2,
       head("upload-invoice", 2, "5005: Funkcja wygenerowała wyjątek") +
           R"("upload_id":"<id>","batch":false,"session_id":null,)" + kNoStatus +
           R"(,"invoices":null,"accepted":null,"upo_file":null,)"
           R"("resume_command":"quorvel-cli --env prod --key-id kid --upload-status )"
           R"(--upload-id <id> --out-file u.xml"})",
       "5005: Funkcja wygenerowała wyjątek"},
      {"status of an earlier batch",
       {"--upload-status", "--upload-id", "b-1", "--batch"},
       std::nullopt,
       statusAnswer("[" + kAccepted + "]", true),
       0,
       head("upload-status", 0) + R"("upload_id":"b-1","batch":true,"session_id":"S-1",)" +
           kNoStatus + R"(,"invoices":[)" + element(kAcceptedMembers) +
           R"(],"accepted":true,"upo_file":null,"resume_command":null})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A service for each case starts with no answers and a count of zero, so the answers of one
    // case cannot serve the next.
    FakeService service;
    if (c.upload) {
      service.On("POST", "/api/box/upload/", *c.upload);
    }
    if (c.status) {
      service.On("GET", "/api/box/upload/", *c.status);
    }
    std::vector<std::string> args = c.args;
    // Repeats the setup of start(), which cannot be used here because it points the program at the
    // fixture's service_ and not at this case's own.
    BackgroundCli cli = [&] {
      args.insert(args.end(), {"--key-id", "kid", "--key", "sekret", "--json"});
      CliSetup setup;
      setup.env = {{"QUORVEL_SERVICE_URL", service.BaseURL()}, {"TZ", "UTC"}};
      setup.cwd = dir_.string();
      setup.argv0 = "quorvel-cli";
      return StartCli(args, setup);
    }();
    expectRun(masked(cli.Wait()), c.exitCode, c.object, c.err);
    // Saved and accepted gives 1 + 1 = 2 requests, a missing file 0. The dropped answer gives 1:
    // the upload is not sent again, and no status is asked for after it.
    EXPECT_EQ(service.RequestCount(), (c.upload ? 1u : 0u) + (c.status ? 1u : 0u));
  }
}

TEST_F(JsonTest, MetadataDownloads) {
  // The same entry is served on both pages of the first case, and the expected count is 2: entries
  // are counted as they come, without merging equal ones.
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1",)"
      R"("ksefNumber":"5265877635-20260302-0000000A0001-01","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"5265877635","name":"S"},)"
      R"("buyer":{"identifier":"1","name":"B","address":"A"},"currency":"PLN","netAmount":1,)"
      R"("vatAmount":0,"grossAmount":1,"acquisitionDate":"2026-03-02T10:00:30+01:00",)"
      R"("permanentStorageDate":"2026-03-02T09:15:30Z","invoicingMode":"Online"})";
  const std::string rangeMembers =
      R"("range_from":"2026-03-01","range_to":"2026-03-31","subject_type":"Subject1",)";
  const std::vector<std::string> range = {
      "--download-metadata", "--range-from",   "2026-03-01", "--range-to",
      "2026-03-31",          "--subject-type", "Subject1"};
  // Appends to a copy, so the shared range arguments stay unchanged for the next case.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = range;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    // The answers in the order they are asked for, one per request. A page with hasMore true makes
    // the run ask for another, unless isTruncated is also true: then it fails after that single
    // page. An empty list means the run is refused before it sends anything.
    std::vector<std::string> pages;
    int exitCode;
    std::string object;
    std::string err;
  } cases[] = {
      {"two entries on two pages, as CSV",
       with({"--format", "csv", "--out-file", "m.csv"}),
       {R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry + "]}",
        R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry + "]}"},
       0,
       head("download-metadata", 0) + rangeMembers +
           R"("format":"csv","out_file":"m.csv","count":2})",
       ""},
      {"none, as JSON",
       with({"--format", "json", "--out-file", "m.json"}),
       {R"({"hasMore":false,"isTruncated":false,"invoices":[]})"},
       0,
       head("download-metadata", 0) + rangeMembers +
           R"("format":"json","out_file":"m.json","count":0})",
       ""},
      {"truncated range",
       with({"--format", "csv", "--out-file", "m.csv"}),
       {R"({"hasMore":true,"isTruncated":true,"invoices":[)" + entry + "]}"},
       2,
       head("download-metadata", 2, "time range is too big, try again with smaller one") +
           rangeMembers + R"("format":"csv","out_file":null,"count":null})",
       "time range is too big, try again with smaller one"},
      {"refused before the range is shown",
       with({"--format", "pdf", "--out-file", "m.pdf"}),
       {},
       2,
       head("download-metadata", 2, "unsupported output format: pdf") +
           R"("range_from":null,"range_to":null,"subject_type":null,)"
           R"("format":null,"out_file":null,"count":null})",
       "unsupported output format: pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& page : c.pages) {
      // The queue belongs to the fixture and outlives the case, so a page left unused would answer
      // the next case's first request.
      service_.Enqueue(FakeService::Json(200, page));
    }
    // service_ counts over the whole test, so each case is measured by the difference: 2, 1, 1 and
    // 0 requests.
    const size_t before = service_.RequestCount();
    expectRun(run(c.args), c.exitCode, c.object, c.err);
    EXPECT_EQ(service_.RequestCount() - before, c.pages.size());
  }
}

TEST_F(JsonTest, InvoiceDownloads) {
  const std::string k1 = "1111111111-20260305-0100001AF629-AF";
  const std::string k2 = "5265877635-20260227-0100001AF62A-1B";
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& ksef : {k1, k2}) {
    // Both invoices have the issue date 2026-03-05, although k2 carries 20260227. The "named by
    // month" case expects 2026-03 for both, so a month taken from the number would give 2026-02
    // for k2 and fail. The invoice number uses the first digit of the KSeF number, giving FV/1 and
    // FV/5, the same as P_2 in the XML files.
    list.push_back({{"issueDate", "2026-03-05"},
                    {"ksefNumber", ksef},
                    {"invoiceNumber", "FV/" + ksef.substr(0, 1)},
                    {"seller", {{"nip", "5265877635"}, {"name", "S"}}},
                    {"buyer", {{"identifier", {{"type", "Nip"}, {"value", "1"}}}, {"name", "B"}}},
                    {"netAmount", 100},
                    {"thirdSubjects", nlohmann::json::array()}});
  }
  // The package holds the metadata list and one XML file per invoice, named by its KSeF number,
  // which ties a file to its entry in the list.
  const ZipEntries package = {
      {"_metadata.json", nlohmann::json{{"invoices", list}}.dump()},
      {k1 + ".xml", "<Faktura><Fa><P_2>FV/1</P_2></Fa></Faktura>"},
      {k2 + ".xml", "<Faktura><Fa><P_2>FV/5</P_2></Fa></Faktura>"},
  };
  service_.On("POST", "/api/box/download/invoices", FakeService::Json(200, R"({"result":true})"));
  service_.On("GET", "/api/box/download/invoices/",
              FakeService::Document("application/zip", MakeZip(package)));
  // The second invoice's rendering fails.
  service_.On("POST", "/api/invoice/visualize", [&](const RecordedRequest& request) {
    // The XML files do not contain their KSeF numbers, so the search relies on the program sending
    // the number along with the document to be rendered.
    return request.body.find(k2) == std::string::npos
               ? FakeService::Document("application/pdf", "%PDF")
               : FakeService::ServiceError(400, 12, "Nieprawidłowe dane faktury");
  });
  // The cases give no --subject-type, so Subject2 here is the program's default.
  const std::string rangeMembers =
      R"("range_from":"2026-03-01","range_to":"2026-03-31","subject_type":"Subject2",)";
  const auto file = [](const std::string& ksef, const std::string& path) {
    return R"({"ksef_number":")" + ksef + R"(","path":")" + path + R"("})";
  };
  // "files" tells what was saved even when the run fails: in the rendered case k1 is listed while
  // out_dir and count are null. Refused before sending, it is an empty array and not null. Each
  // case has its own directory, so files of an earlier case cannot get in the way.
  const struct Case {
    const char* name;
    std::vector<std::string> more;
    int exitCode;
    std::string object;
    std::string err;
  } cases[] = {
      {"as they come",
       {"--out-dir", "a"},
       0,
       head("download-invoices", 0) + rangeMembers +
           R"("format":"xml","download_id":"<id>","out_dir":"a","count":2,"files":[)" +
           file(k1, "a/" + k1 + ".xml") + "," + file(k2, "a/" + k2 + ".xml") + "]}",
       ""},
      {"named by month",
       {"--out-dir", "b", "--file-name", "yyyy-mm-ksefnum"},
       0,
       head("download-invoices", 0) + rangeMembers +
           R"("format":"xml","download_id":"<id>","out_dir":"b","count":2,"files":[)" +
           file(k1, "b/2026-03-" + k1 + ".xml") + "," + file(k2, "b/2026-03-" + k2 + ".xml") + "]}",
       ""},
      {"rendered, the second fails",
       {"--out-dir", "c", "--format", "pdf"},
       2,
       head("download-invoices", 2, "Nieprawidłowe dane faktury (code: 12)") + rangeMembers +
           R"("format":"pdf","download_id":"<id>","out_dir":null,"count":null,"files":[)" +
           file(k1, "c/" + k1 + ".pdf") + "]}",
       "Nieprawidłowe dane faktury (code: 12)"},
      {"refused before anything is sent",
       {"--out-dir", "d", "--format", "csv"},
       2,
       head("download-invoices", 2, "unsupported output format: csv") +
           R"("range_from":null,"range_to":null,"subject_type":null,"format":null,)"
           R"("download_id":null,"out_dir":null,"count":null,"files":[]})",
       "unsupported output format: csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--download-invoices", "--range-from", "2026-03-01",
                                     "--range-to", "2026-03-31"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    expectRun(run(args), c.exitCode, c.object, c.err);
  }
}

// The invoice check needs no service; its findings come as objects.
TEST_F(JsonTest, Validation) {
  const std::string good =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">\n"
      "<Podmiot1><DaneIdentyfikacyjne><NIP>5265877635</NIP></DaneIdentyfikacyjne></Podmiot1>\n"
      "<Podmiot2><DaneIdentyfikacyjne><NIP>7352765226</NIP></DaneIdentyfikacyjne></Podmiot2>\n"
      "<Fa>\n<P_1>2025-06-16</P_1>\n<P_2>FA/1/2025</P_2>\n</Fa>\n</Faktura>\n";
  // The NIP 7352765226 has the weighted sum 42+15+35+4+21+24+25+12+14 = 192, and 192 mod 11 is 5,
  // but its last digit is 6. The seller's 5265877635 gives 236, also 5 mod 11, and ends in 5, so
  // it draws no warning.
  const std::string warning =
      R"({"line":4,"message":"the buyer's NIP \"7352765226\" has a wrong check digit",)"
      R"("path":"/Faktura/Podmiot2/DaneIdentyfikacyjne/NIP","severity":"warning"})";
  const struct Case {
    const char* name;
    std::string invoice;
    int exitCode;
    std::string object;
    std::string err;
  } cases[] = {
      {"a warning only", good, 0,
       head("validate", 0) + R"("in_file":"v.xml","problems":0,"warnings":1,"findings":[)" +
           warning + "]}",
       ""},
      {"a problem", std::string(good).replace(good.find("<P_2>FA/1/2025</P_2>\n"), 21, ""), 2,
       head("validate", 2,
            "invoice refused by the checks: line 5: /Faktura/Fa: the invoice number (P_2) is "
            "missing") +
           R"("in_file":"v.xml","problems":1,"warnings":1,"findings":[)"
           R"({"line":5,"message":"the invoice number (P_2) is missing","path":"/Faktura/Fa",)"
           R"("severity":"problem"},)" +
           warning + "]}",
       "invoice refused by the checks: line 5: /Faktura/Fa: the invoice number (P_2) is missing"},
      {"no file", "", 2,
       head("validate", 2, "open absent.xml: no such file or directory") +
           R"("in_file":null,"problems":null,"warnings":null,"findings":null})",
       "open absent.xml: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty invoice text stands for the missing file. v.xml is still written then, but the run
    // is pointed at a name that does not exist.
    const std::string file = c.invoice.empty() ? "absent.xml" : "v.xml";
    WriteFile(dir_ / "v.xml", c.invoice);
    // Uses RunCli directly rather than run(), so the check is shown to work with no key options
    // and no service address.
    expectRun(RunCli({"--validate", "--in-file", file, "--json"}, {}, dir_.string()), c.exitCode,
              c.object, c.err);
  }
}

// The archive's commands refused before anything is read or sent.
TEST_F(JsonTest, ArchiveCommandsRefused) {
  const std::string err = "archive directory not specified";
  // One error text serves the three commands, so what differs is the set of members. For sync,
  // "files" is an empty array while its other members are null.
  const struct Case {
    const char* command;
    std::string members;
  } cases[] = {
      {"sync", R"("archive":null,"subject_type":null,"saved":null,"held":null,"total":null,)"
               R"("covered_to":null,"not_in_package":null,"files":[]})"},
      {"verify-archive",
       R"("archive":null,"checked":null,"missing":null,"changed":null,"not_indexed":null,)"
       R"("not_in_archive":null,"not_listed":null,"complete_months":null})"},
      {"summary", R"("archive":null,"format":null,"out_file":null,"months":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    expectRun(run({std::string("--") + c.command}), 2, head(c.command, 2, err) + c.members, err);
  }
  // Counted once after the loop: the three refused runs together must have sent nothing.
  EXPECT_EQ(service_.RequestCount(), 0U);
}

// The members an interrupted run's object starts with.
std::string interruptedHead(const std::string& command) {
  // 143 is 128 + 15, the number of SIGTERM. The object names the error "interrupted", yet nothing
  // goes to standard error, so these runs cannot go through expectRun(), which ties the two
  // together.
  return R"({"command":")" + command +
         R"(","ok":false,"exit_code":143,"error":"interrupted","interrupted":true,)";
}

// Interrupted while a request is under way, each command writes its object
// as it stood, and nothing else: an upload with the command that takes it up
// again, a download without the files (the directory holds what there is).
TEST_F(JsonTest, InterruptedRuns) {
  const std::string k1 = "1111111111-20260305-0100001AF629-AF";
  const std::string k2 = "5265877635-20260227-0100001AF62A-1B";
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& ksef : {k1, k2}) {
    list.push_back({{"issueDate", "2026-03-05"},
                    {"ksefNumber", ksef},
                    {"invoiceNumber", "FV/1"},
                    {"seller", {{"nip", "5265877635"}, {"name", "S"}}},
                    {"buyer", {{"identifier", {{"type", "Nip"}, {"value", "1"}}}, {"name", "B"}}},
                    {"netAmount", 100},
                    {"thirdSubjects", nlohmann::json::array()}});
  }
  const std::string package =
      MakeZip({{"_metadata.json", nlohmann::json{{"invoices", list}}.dump()},
               {k1 + ".xml", "<Faktura><Fa><P_2>FV/1</P_2></Fa></Faktura>"},
               {k2 + ".xml", "<Faktura><Fa><P_2>FV/2</P_2></Fa></Faktura>"}});
  // Left without its closing quote on purpose, so that the batch case can add " --batch" inside
  // the string before closing it.
  const std::string resume =
      R"("resume_command":"quorvel-cli --env prod --key-id kid --upload-status --upload-id <id>)";
  const std::string uploadMembers =
      R"("session_id":null,)" + kNoStatus + R"(,"invoices":null,"accepted":null,"upo_file":null,)";
  const std::string range =
      R"("range_from":"2026-03-01","range_to":"2026-03-31","subject_type":"Subject2",)";
  const std::vector<std::string> rangeArgs = {"--range-from", "2026-03-01", "--range-to",
                                              "2026-03-31"};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Here "files" is null rather than a list, even when the first invoice has already been
  // rendered. The ids are kept because they are known before the stalled request: a generated one
  // shows as "<id>", the given u-1 as it is.
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* method;
    const char* stalled;  // the path of the request under way when the signal comes
    std::string object;
  } cases[] = {
      {"invoice upload, waiting for the status",
       {"--upload-invoice", "--in-file", "invoice.xml"},
       "GET",
       "/api/box/upload/invoice/",
       interruptedHead("upload-invoice") + R"("upload_id":"<id>","batch":false,)" + uploadMembers +
           resume + R"("})"},
      {"batch upload, while it is sent",
       {"--upload-batch", "--in-file", "invoices.zip"},
       "POST",
       "/api/box/upload/batch",
       interruptedHead("upload-batch") + R"("upload_id":"<id>","batch":true,)" + uploadMembers +
           resume + R"( --batch"})"},
      {"status of an earlier upload",
       {"--upload-status", "--upload-id", "u-1"},
       "GET",
       "/api/box/upload/invoice/",
       interruptedHead("upload-status") + R"("upload_id":"u-1","batch":false,)" + uploadMembers +
           R"("resume_command":"quorvel-cli --env prod --key-id kid --upload-status )"
           R"(--upload-id u-1"})"},
      {"metadata, its first page",
       with({"--download-metadata", "--format", "json", "--out-file", "m.json"}, rangeArgs), "POST",
       "/api/invoice/metadata",
       interruptedHead("download-metadata") + range +
           R"("format":"json","out_file":null,"count":null})"},
      {"invoices, waiting for the package",
       with({"--download-invoices", "--out-dir", "a"}, rangeArgs), "GET",
       "/api/box/download/invoices/",
       interruptedHead("download-invoices") + range +
           R"("format":"xml","download_id":"<id>","out_dir":null,"count":null,"files":null})"},
      {"invoices, while the second is rendered",
       with({"--download-invoices", "--out-dir", "b", "--format", "html"}, rangeArgs), "POST",
       "/api/invoice/visualize",
       interruptedHead("download-invoices") + range +
           R"("format":"html","download_id":"<id>","out_dir":null,"count":null,"files":null})"},
      {"archive sync, its metadata",
       {"--sync", "--archive", "arch", "--range-from", "2026-03-01"},
       "POST",
       "/api/invoice/metadata",
       interruptedHead("sync") +
           R"("archive":"arch","subject_type":"Subject2","saved":null,"held":null,"total":null,)"
           R"("covered_to":null,"not_in_package":null,"files":null})"},
      {"invoice rendering",
       {"--invoice-visualize", "--in-file", "invoice.xml", "--format", "pdf", "--out-file", "o"},
       "POST",
       "/api/invoice/visualize",
       interruptedHead("invoice-visualize") +
           R"("format":"pdf","lang":"pl","ksef_number":null,"out_file":null})"},
      {"UPO rendering",
       {"--upo-visualize", "--in-file", "upo.xml", "--format", "html", "--out-file", "o"},
       "POST",
       "/api/invoice/upo/visualize",
       interruptedHead("upo-visualize") + R"("format":"html","lang":"pl","out_file":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    // General answers that carry a run up to the request where it is to be stopped, for example
    // the start of a download before the wait for its package.
    service.On("POST", "/api/box/", FakeService::Json(200, R"({"result":true})"));
    service.On("GET", "/api/box/download/invoices/",
               FakeService::Document("application/zip", package));
    service.On("POST", "/api/invoice/visualize", FakeService::Document("text/html", "<p/>"));
    // Set by the test's thread and read in the service's handler, hence atomic. Zero means that
    // the pid is not known yet.
    std::atomic<pid_t> child{0};
    // Both sides have to be compared as strings, since == on two char pointers would compare
    // addresses. This is also true for the single invoice rendering, but its body has no k1, so
    // that run stalls on its first request.
    const bool rendering = std::string(c.stalled) == "/api/invoice/visualize";
    // Set after the general answers and counting on taking precedence over them: in the rendering
    // cases it has the same method and path as the line before.
    service.On(c.method, c.stalled, [&](const RecordedRequest& request) {
      // In the render pass the first invoice is rendered, the second stalls.
      if (rendering && request.body.find(k1) != std::string::npos) {
        return FakeService::Document("text/html", "<p/>");
      }
      // The request can arrive before the test has stored the pid, so the handler waits for it, in
      // steps of 1 ms, 5000 at most. Signalling at once could call kill with 0, which addresses
      // the caller's whole process group, this test included.
      for (int i = 0; i < 5000 && child.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Sent before the handler returns, so the program gets the signal while its request is still
      // unanswered.
      kill(child.load(), SIGTERM);
      return FakeService::ServiceError(400, 100, "Przetwarzanie w toku");
    });
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--key-id", "kid", "--key", "sekret", "--json"});
    CliSetup setup;
    setup.env = {{"QUORVEL_SERVICE_URL", service.BaseURL()}, {"TZ", "UTC"}};
    setup.cwd = dir_.string();
    setup.argv0 = "quorvel-cli";
    BackgroundCli cli = StartCli(args, setup);
    // Must come before the pid is used: without a started process there is nothing to signal or
    // wait for.
    ASSERT_TRUE(cli.started());
    // Releases the handler, so it has to come before Wait(), which would otherwise wait for a
    // program that nobody has interrupted yet.
    child = cli.pid();
    const RunResult result = masked(cli.Wait());
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    EXPECT_EQ(result.err, "");
    // The exact comparison also shows that the object is written once and that no progress lines
    // were printed before it.
    EXPECT_EQ(result.out, c.object + "\n");
  }
}

// A folder upload that fails before anything is sent, and one interrupted
// while it waits for the status of its first invoice: the command that goes
// on with the folder, nothing told yet.
TEST_F(JsonTest, FolderUploads) {
  // Builds an invoice that differs only in its number; the amounts agree with each other, 100.00 +
  // 23.00 = 123.00.
  const auto invoice = [](const std::string& number) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">\n"
           "<Podmiot1><DaneIdentyfikacyjne><NIP>5265877635</NIP></DaneIdentyfikacyjne>"
           "</Podmiot1>\n<Fa>\n<P_1>2025-06-16</P_1>\n<P_2>" +
           number +
           "</P_2>\n<P_13_1>100.00</P_13_1>\n<P_14_1>23.00</P_14_1>\n<P_15>123.00</P_15>\n"
           "</Fa>\n</Faktura>\n";
  };
  const fs::path folder = dir_ / "outbox";
  fs::create_directory(folder);
  WriteFile(folder / "a.xml", invoice("FV/01"));

  // This run comes before any answer is registered, as it is refused for its missing directory and
  // needs none.
  expectRun(run({"--upload-invoices"}), 2,
            head("upload-invoices", 2, "input directory not specified") +
                R"("in_dir":null,"results":null,"summary":null,"resume_command":null})",
            "input directory not specified");

  std::atomic<pid_t> child{0};
  service_.On("POST", "/api/box/upload/invoice", FakeService::Json(200, R"({"result":true})"));
  // Works as the handler in InterruptedRuns does: wait for the pid, signal, then answer. The
  // upload itself is answered by the POST above, so the run is stopped at its first status
  // request.
  service_.On("GET", "/api/box/upload/invoice/", [&](const RecordedRequest&) {
    for (int i = 0; i < 5000 && child.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child.load(), SIGTERM);
    return FakeService::ServiceError(400, 100, "Przetwarzanie w toku");
  });
  BackgroundCli cli = start({"--upload-invoices", "--in-dir", "outbox"});
  ASSERT_TRUE(cli.started());
  child = cli.pid();
  const RunResult result = cli.Wait();
  EXPECT_EQ(result.exitCode, 128 + SIGTERM);
  EXPECT_EQ(result.err, "");
  // The object is checked member by member instead of against a golden, so the wording of
  // resume_command stays open: it only has to be a string. The id needs no masking for the same
  // reason.
  const nlohmann::json object = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(object.is_object()) << result.out;
  EXPECT_EQ(object["command"], "upload-invoices");
  EXPECT_EQ(object["exit_code"], 128 + SIGTERM);
  EXPECT_EQ(object["interrupted"], true);
  EXPECT_EQ(object["in_dir"], "outbox");
  // Null and not an empty list: the run was stopped before it had an outcome to tell for a.xml.
  EXPECT_TRUE(object["results"].is_null()) << result.out;
  EXPECT_TRUE(object["summary"].is_null()) << result.out;
  EXPECT_TRUE(object["resume_command"].is_string()) << result.out;
  // Stands in for the exact comparison of the other tests: one newline means one line of output,
  // the object.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
}

// A run that retries prints no retry notice, and the object after the ERR line
// of a run whose standard output cannot be written is not lost silently.
TEST_F(JsonTest, NoticesStayOffStandardOutput) {
  // The queued answer is used up by the first request; the next one falls through to the answer
  // registered with On().
  service_.Enqueue(FakeService::ServiceError(503, 5, "Chwilowo niedostępny"));
  service_.On("POST", "/api/invoice/upo/visualize", FakeService::Document("text/html", "<p/>"));
  const RunResult retried = run({"--upo-visualize", "--in-file", "upo.xml", "--format", "html",
                                 "--out-file", "o.html", "--retry", "1"});
  // The empty error text also demands an empty standard error, so the retry notice may appear on
  // neither stream.
  expectRun(retried, 0,
            head("upo-visualize", 0) + R"("format":"html","lang":"pl","out_file":"o.html"})", "");
  // One request that failed with 503 and the single retry allowed by --retry 1.
  EXPECT_EQ(service_.RequestCount(), 2u);

  // Set up by hand because start() offers no way to redirect standard output.
  CliSetup setup;
  setup.env = {{"QUORVEL_SERVICE_URL", service_.BaseURL()}};
  setup.cwd = dir_.string();
  setup.stdoutTo = CliSetup::Stdout::kFull;
  const RunResult full =
      StartCli({"--upo-visualize", "--in-file", "upo.xml", "--format", "html", "--out-file",
                "o.html", "--key-id", "kid", "--key", "k", "--json"},
               setup)
          .Wait();
  // The rendering itself succeeds, as the 503 answer is already used up, so the exit code 2 comes
  // from the failed write of the object alone. A caller reading only the exit code still learns
  // that the result did not arrive.
  EXPECT_EQ(full.exitCode, 2);
  EXPECT_EQ(full.err, "ERR: write standard output: no space left on device\n");
}

}  // namespace
}  // namespace quorvel::test
