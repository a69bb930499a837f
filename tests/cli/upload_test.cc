// Runs of the built program's two upload commands against the fake service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line/new_client.h"
#include "cli/command_line/options.h"
#include "cli/commands/commands.h"
#include "client/base64.h"
#include "support/captured_output.h"
#include "support/fake_service.h"
#include "support/raw_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// The letter outside ASCII and the final newline make a change of encoding or a trimmed line end
// visible, as the uploaded content is compared byte for byte.
constexpr char kInvoice[] = "<?xml version=\"1.0\"?>\n<Faktura><P_2>FV/1/2026</P_2>ż</Faktura>\n";
constexpr char kUpo[] = "<?xml version=\"1.0\"?>\n<Potwierdzenie>UPO ąę</Potwierdzenie>\n";
// A version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9, a or b.
// The pattern goes into both std::regex and the gmock matcher, so it must keep to syntax that both
// accept.
constexpr char kUuidPattern[] =
    "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// The upload id printed on the first line of a run, or "" when there is none.
std::string uploadIdOf(const std::string& out) {
  // The id differs from run to run, so tests take it from the output first and build the expected
  // text and request paths from it. The empty result lets a caller stop with a clear failure when
  // a run ended before printing an id.
  std::smatch match;
  static const std::regex line(std::string("^Upload id:    (") + kUuidPattern + ")\n");
  return std::regex_search(out, match, line) ? match[1].str() : "";
}

// The answer to a status request: `invoiceInfo` is the JSON of one record or
// of a list of them.
std::string statusAnswer(const std::string& invoiceInfo, std::optional<std::string> upo) {
  // The uploadId in the answer is the word "any", not the id of the run, so the successful cases
  // pass only if the program does not insist on a match. Both arguments are pasted in without
  // escaping and must already be valid inside JSON.
  std::string body =
      R"({"uploadId":"any","sessionId":"20260315-SE-1A2B3C4D5E-0F","invoiceInfo":)" + invoiceInfo;
  // Without a value the "upo" key is left out altogether, which is different from sending it
  // empty.
  if (upo) {
    body += R"(,"upo":")" + *upo + "\"";
  }
  return body + "}";
}

// The fraction .5 in the acquisition date has to come out as 09:20:30.5 in kAcceptedLines, neither
// padded nor dropped.
const std::string kAccepted =
    R"({"status":{"code":200,"description":"Dokument został przetworzony"},)"
    R"("invoiceNumber":"FV/1/2026","ksefNumber":"5265877635-20260315-0100001AF629-AF",)"
    R"("acquisitionDate":"2026-03-15T09:20:30.5Z"})";
// This record has an invoice number, yet kRejectedLines has no line for it: number, KSeF number
// and date are expected for an accepted invoice only.
const std::string kRejected =
    R"({"status":{"code":450,"description":"Błąd weryfikacji semantyki dokumentu faktury",)"
    R"("details":"Brak elementu P_2"},"invoiceNumber":"FV/2/2026"})";
// The record has no details, but their line is still expected, with its label and the trailing
// spaces. Editors that strip trailing blanks inside the string would break the comparison.
const std::string kAcceptedLines =
    "Invoice status code:        200\n"
    "Invoice status description: Dokument został przetworzony\n"
    "Invoice status details:     \n"
    "Invoice number:           FV/1/2026\n"
    "Invoice KSeF number:      5265877635-20260315-0100001AF629-AF\n"
    "Invoice acquisition date: 2026-03-15 09:20:30.5 +0000 UTC\n";
const std::string kRejectedLines =
    "Invoice status code:        450\n"
    "Invoice status description: Błąd weryfikacji semantyki dokumentu faktury\n"
    "Invoice status details:     Brak elementu P_2\n";
const std::string kSessionLine = "Session id:   20260315-SE-1A2B3C4D5E-0F\n";
// Plain text for substring checks. kResumePattern holds the same sentence with its parentheses
// escaped, so a change in wording has to be made in both.
const std::string kResumeIntro = "To fetch the result later, run (add --key or set QUORVEL_KEY):\n";
// The two resume lines, as a regular expression.
const std::string kResumePattern =
    std::string("To fetch the result later, run \\(add --key or set ") +
    "QUORVEL_KEY\\):\n[^\n]* --upload-status --upload-id " + kUuidPattern + "[^\n]*\n";

// Each test gets its own directory with an invoice in it, and the program runs with that directory
// as its working directory. File names can therefore be relative, and messages such as "open
// missing.xml" can be compared exactly. Simple tests use service_ through run(), while tests with
// a table of cases create a service per case so that request counts start at zero.
class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "invoice.xml", kInvoice); }

  // Runs the program in the test's directory against the fake service.
  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // emplace leaves an existing key alone, so a caller's own address or time zone takes
    // precedence over these defaults.
    env.emplace("QUORVEL_SERVICE_URL", service_.BaseURL());
    env.emplace("TZ", "UTC");
    return RunCli(std::move(args), std::move(env), dir_.string());
  }

  // Uploads accepted with a UPO of some 270 KB, run under a file size limit
  // of 64 KiB that the program inherits (this process writes no file
  // meanwhile). With `ignoreXfsz` the write fails; without, the signal ends
  // the program.
  void runAcceptedUnderFileSizeLimit(std::vector<std::string> args, bool ignoreXfsz,
                                     RunResult* result) {
    // Limits and ignored signals pass to a child process, so both are set here, around the run,
    // and taken back afterwards. The ASSERT macros need a void function, which is why the result
    // goes out through a pointer and callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    acceptUploads("/api/box/upload/invoice");
    // The 200000 bytes become 266668 characters of base64 in the answer. Decoded again they are
    // still about three times the 65536 bytes that a file may reach, so the write is bound to hit
    // the limit.
    service_.On("GET", "/api/box/upload/invoice/",
                FakeService::Json(
                    200, statusAnswer(kAccepted, quorvel::Base64Encode(std::string(200000, 'u')))));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so this process may raise the soft limit
    // back without special rights.
    small.rlim_cur = 65536;
    // An ignored signal stays ignored across exec, whereas a handler would be reset. With SIGXFSZ
    // ignored, a write past the limit returns an error; with the default action, the signal is
    // delivered.
    auto oldHandler = ignoreXfsz ? ::signal(SIGXFSZ, SIG_IGN) : SIG_DFL;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    *result = run(std::move(args));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The disposition was changed in this case only, so only then is there something to put back.
    if (ignoreXfsz) {
      ::signal(SIGXFSZ, oldHandler);
    }
  }

  // The input file is named relative to the test's directory, so these arguments work only for a
  // run started there.
  static std::vector<std::string> invoiceArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--upload-invoice", "--key-id",  "kid",        "--key",
                                     "sekret",           "--in-file", "invoice.xml"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // The package named here is written by UploadBatchTest::SetUp, not by the base fixture.
  static std::vector<std::string> batchArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--upload-batch", "--key-id",  "kid",         "--key",
                                     "sekret",         "--in-file", "invoices.zip"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // An upload that the service accepts, and the status it then answers.
  struct OutcomeCase {
    const char* name;
    std::string invoiceInfo;  // the status's invoice (a list for a batch)
    std::optional<std::string> upo;
    // Appended to the basic arguments; the cases use it to give or leave out --out-file.
    std::vector<std::string> more;
    std::string lines;  // after the upload id and the waiting lines
    // Whether upo.xml must exist afterwards. It takes both a UPO in the answer and an --out-file
    // option.
    bool saved;
  };

  // Runs the upload of `c` (a batch or one invoice) and checks what it
  // printed, the two requests it made and the UPO it left.
  void expectOutcome(const OutcomeCase& c, bool batch) {
    // The id is made up during the run, so the status answer is registered under the path with a
    // trailing slash and serves whatever id follows it. The exact path is checked afterwards, once
    // the id is known from the output.
    const std::string path = batch ? "/api/box/upload/batch" : "/api/box/upload/invoice";
    FakeService service;
    service.On("POST", path, FakeService::Json(200, R"({"result":true})"));
    service.On("GET", path + "/", FakeService::Json(200, statusAnswer(c.invoiceInfo, c.upo)));
    // The cases of one test share the directory, so a UPO saved by an earlier case would otherwise
    // count as saved by this one.
    fs::remove(dir_ / "upo.xml");

    RunResult result =
        RunCli(batch ? batchArgs(c.more) : invoiceArgs(c.more),
               {{"QUORVEL_SERVICE_URL", service.BaseURL()}, {"TZ", "UTC"}}, dir_.string());
    const std::string id = uploadIdOf(result.out);
    ASSERT_FALSE(id.empty()) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    // The whole output is compared, so an extra line fails as well. The three dots without a
    // further one mean that the first status answer was final.
    EXPECT_EQ(result.out, "Upload id:    " + id + "\nWaiting for results...\n" + c.lines);

    std::vector<RecordedRequest> requests = service.Requests();
    // Fatal on purpose: the checks below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // A batch goes out as a multipart body, so only the pieces are looked for: the JSON part
    // between its blank line and line end, and the bytes of the package.
    if (batch) {
      EXPECT_THAT(requests[0].body,
                  ::testing::HasSubstr(
                      "\r\n\r\n"
                      R"({"invoiceVersion":"v3","notify":false,"offline":false,"uploadId":")" +
                      id + R"(","upo":true})" + "\r\n"));
      // The same text as UploadBatchTest::SetUp writes into invoices.zip; the two literals have to
      // be kept equal.
      EXPECT_THAT(requests[0].body,
                  ::testing::HasSubstr("PK\x03\x04 not really a zip, the service judges"));
    } else {
      // Keys in byte order: "uploadId" sorts before "upo".
      EXPECT_EQ(requests[0].body, R"({"invoiceData":")" + quorvel::Base64Encode(kInvoice) +
                                      R"(","notify":false,"offline":false,"uploadId":")" + id +
                                      R"(","upo":true})" + "\n");
    }
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, path + "/" + id);

    // Checked in both directions: a file that should not be there is as much a failure as a
    // missing one.
    EXPECT_EQ(fs::exists(dir_ / "upo.xml"), c.saved);
    if (c.saved) {
      EXPECT_EQ(ReadFile(dir_ / "upo.xml"), kUpo);
      EXPECT_EQ(fs::status(dir_ / "upo.xml").permissions() & fs::perms::all,
                fs::perms(0644) & ~fs::perms(::umask(::umask(0))));
    }
  }

  void acceptUploads(const std::string& path) {
    service_.On("POST", path, FakeService::Json(200, R"({"result":true})"));
  }

  // Tests that create a local FakeService do not touch this one, and its request count covers only
  // runs made through run() or with its address.
  FakeService service_;
  TempDir dir_;
};

TEST_F(UploadTest, InvoiceOutcomes) {
  const std::string upo = quorvel::Base64Encode(kUpo);
  // A rejected invoice still ends with exit code 0 and "Done", and a UPO that comes with the
  // rejection is saved too. Without --out-file a UPO in the answer is neither written nor
  // mentioned.
  const OutcomeCase cases[] = {
      {"accepted with its UPO",
       kAccepted,
       upo,
       {"--out-file", "upo.xml"},
       kAcceptedLines + kSessionLine + "UPO saved to: upo.xml\nDone\n",
       true},
      {"rejected",
       kRejected,
       std::nullopt,
       {"--out-file", "upo.xml"},
       kRejectedLines + kSessionLine + "Done\n",
       false},
      {"rejected with a UPO",
       kRejected,
       upo,
       {"--out-file", "upo.xml"},
       kRejectedLines + kSessionLine + "UPO saved to: upo.xml\nDone\n",
       true},
      {"no out file", kAccepted, upo, {}, kAcceptedLines + kSessionLine + "Done\n", false},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutcome(c, false);
  }
}

TEST_F(UploadTest, EmptyInvoiceIsSentAsEmptyText) {
  // Overwrites the invoice that SetUp wrote, leaving a file that exists but has no content.
  WriteFile(dir_ / "invoice.xml", "");
  acceptUploads("/api/box/upload/invoice");
  service_.On("GET", "/api/box/upload/invoice/",
              FakeService::Json(200, statusAnswer(kRejected, {})));
  RunResult result = run(invoiceArgs());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  ASSERT_GE(service_.Requests().size(), 1u);
  // The field must be present as an empty string, not as null and not left out.
  EXPECT_THAT(service_.Requests()[0].body, ::testing::StartsWith(R"({"invoiceData":"","notify")"));
}

TEST_F(UploadTest, ExistingOutFileIsReplaced) {
  // The old file is much longer than the new UPO, so writing over it without truncating would
  // leave a tail of old bytes and fail the comparison.
  WriteFile(dir_ / "upo.xml", std::string(100000, 'o'));
  acceptUploads("/api/box/upload/invoice");
  service_.On("GET", "/api/box/upload/invoice/",
              FakeService::Json(200, statusAnswer(kAccepted, quorvel::Base64Encode(kUpo))));
  RunResult result = run(invoiceArgs({"--out-file", "upo.xml"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(dir_ / "upo.xml"), kUpo);
  // Nothing but the UPO is left in the directory.
  EXPECT_EQ(dir_.Names().size(), 2u);
}

TEST_F(UploadTest, InvoiceFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<CannedAnswer> upload;  // none: no request expected at all
    std::optional<CannedAnswer> status;  // none: no status request expected
    // Compared with the whole of standard error, so nothing may be printed beside the error line.
    std::string err;
    std::string outPattern;  // the whole standard output, as a regular expression
  };
  // Cases that expect this line fail after the id was printed. Those with an empty pattern fail
  // earlier and must leave standard output empty.
  const std::string idLine = std::string("Upload id:    ") + kUuidPattern + "\n";
  // The order of the program's checks shows in the cases: credentials come before the input file,
  // and an unusable output file is found before a request is sent. In the hostile details the JSON
  // newline must appear as a backslash and an n, so it cannot start a second "ERR: " line. For
  // "PFVQTz4*" the bad character is the eighth, reported as byte 7 because counting starts at 0.
  // That case uses kRejectedLines, as the plus sign in kAcceptedLines has a special meaning in a
  // pattern.
  const Case cases[] = {
      {"key without key id",
       {"--upload-invoice", "--key", "sekret"},
       {},
       {},
       "ERR: required parameters are missing (env, key-id or key)\n",
       ""},
      {"key id without key, before the file check",
       {"--upload-invoice", "--key-id", "kid"},
       {},
       {},
       "ERR: required parameters are missing (env, key-id or key)\n",
       ""},
      {"blank proxy",
       invoiceArgs({"--proxy", "   "}),
       {},
       {},
       "ERR: 5001: Nieprawidłowy parametr wejściowy funkcji\n",
       ""},
      {"no input file",
       {"--upload-invoice", "--key-id", "kid", "--key", "sekret"},
       {},
       {},
       "ERR: input file not specified\n",
       ""},
      {"missing input file",
       {"--upload-invoice", "--key-id", "kid", "--key", "sekret", "--in-file", "missing.xml"},
       {},
       {},
       "ERR: open missing.xml: no such file or directory\n",
       ""},
      {"upload not accepted",
       invoiceArgs(),
       FakeService::Json(200, R"({"result":false})"),
       {},
       "ERR: upload not accepted by the service\n",
       idLine},
      {"upload answered with an empty body",
       invoiceArgs(),
       FakeService::Json(200, ""),
       {},
       "ERR: upload not accepted by the service\n",
       idLine},
      {"upload refused by the service",
       invoiceArgs(),
       FakeService::ServiceError(401, 3, "Brak autoryzacji"),
       {},
       "ERR: Brak autoryzacji (code: 3)\n",
       idLine},
      {"status fails with another code", invoiceArgs(),
       FakeService::Json(200, R"({"result":true})"),
       FakeService::ServiceError(404, 21, "Nie znaleziono"), "ERR: Nie znaleziono (code: 21)\n",
       idLine + "Waiting for results\\.\\.\\.\n"},
      {"status with hostile details", invoiceArgs(), FakeService::Json(200, R"({"result":true})"),
       FakeService::Json(500, R"({"error":{"code":7,"description":"x","details":"a\nERR: b"}})"),
       "ERR: x (code: 7): a\\nERR: b\n",
       idLine + "Waiting for results\\.\\.\\.\n" + kResumePattern},
      {"UPO that is not base64", invoiceArgs({"--out-file", "upo.xml"}),
       FakeService::Json(200, R"({"result":true})"),
       FakeService::Json(200, statusAnswer(kRejected, "PFVQTz4*")),
       "ERR: illegal base64 data at input byte 7\n",
       idLine + "Waiting for results\\.\\.\\.\n" + kRejectedLines + kSessionLine},
      {"out file in a missing directory: nothing is sent",
       invoiceArgs({"--out-file", "nowhere/upo.xml"}),
       {},
       {},
       "ERR: open nowhere/upo.xml: no such file or directory\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    // With no answer registered, a request that is sent all the same shows up in the request count
    // below.
    if (c.upload) {
      service.On("POST", "/api/box/upload/invoice", *c.upload);
    }
    if (c.status) {
      service.On("GET", "/api/box/upload/invoice/", *c.status);
    }
    RunResult result =
        RunCli(c.args, {{"QUORVEL_SERVICE_URL", service.BaseURL()}, {"TZ", "UTC"}}, dir_.string());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, c.err);
    EXPECT_THAT(result.out, ::testing::MatchesRegex(c.outPattern));
    // One request is expected for each answer given: 0 when the run must fail before sending, 1
    // when the upload ends it, 2 when the status does.
    EXPECT_EQ(service.RequestCount(), (c.upload ? 1u : 0u) + (c.status ? 1u : 0u));
    // The case with the broken base64 names upo.xml as its output, so this also shows that a
    // failed decode leaves no file behind.
    EXPECT_FALSE(fs::exists(dir_ / "upo.xml"));
  }
}

// A UPO that cannot be written leaves the earlier file as it was. The file
// size limit makes the write fail even for root.
TEST_F(UploadTest, FailedWriteKeepsTheOldUpo) {
  // The old content is a marker: it survives only if the new UPO is not written straight over the
  // existing file.
  WriteFile(dir_ / "upo.xml", "old UPO");
  RunResult result;
  // The signal is ignored here, so the program gets the failed write as an ordinary error and
  // reports it itself.
  ASSERT_NO_FATAL_FAILURE(
      runAcceptedUnderFileSizeLimit(invoiceArgs({"--out-file", "upo.xml"}), true, &result));

  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERR: write upo.xml: file too large\n");
  EXPECT_THAT(result.out, ::testing::HasSubstr(kSessionLine + kResumeIntro));
  // The suggested command repeats the output file, so running it later saves the UPO where it was
  // first wanted.
  EXPECT_THAT(result.out, ::testing::EndsWith(" --out-file upo.xml\n"));
  EXPECT_EQ(ReadFile(dir_ / "upo.xml"), "old UPO");
  // The invoice and the old UPO. A third name would be a partly written file left behind.
  EXPECT_EQ(dir_.Names().size(), 2u);
}

// The service answered the upload with a redirect to where nobody listens:
// the upload had reached it, so --retry does not send the invoice again.
TEST_F(UploadTest, RedirectToAClosedPortIsNotSentAgain) {
  const int closedPort = [] {
    RawServer gone([](const std::string&) { return RawAnswer{}; });
    return gone.Port();
  }();
  FakeService service;
  // A 307 keeps the method and the body, so a client that follows it would post the invoice to the
  // closed port. The refused connection there must not be taken for an upload that never left.
  service.On("POST", "/api/box/upload/invoice",
             FakeService::Redirect(307, "http://127.0.0.1:" + std::to_string(closedPort) + "/"));
  const RunResult result =
      RunCli(invoiceArgs({"--retry", "2", "--out-file", "upo.xml"}),
             {{"QUORVEL_SERVICE_URL", service.BaseURL()}, {"TZ", "UTC"}}, dir_.string());
  EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
  // The count is the real proof: --retry 2 would allow more attempts, and each would arrive here
  // as another upload.
  EXPECT_EQ(service.RequestCount(), 1u);
  EXPECT_EQ(result.out.find("Retrying"), std::string::npos) << result.out;
}

// Once the upload request went out, every failure short of the service's
// verdict ends with the command that fetches the outcome later: the service
// may hold the invoice, and sending it again would send it twice.
TEST_F(UploadTest, EveryFailureAfterTheUploadLeavesTheWayBack) {
  const CannedAnswer accepted = FakeService::Json(200, R"({"result":true})");
  // Two HTML answers, one with an error status and one with 200. Neither has the JSON of the
  // service, so even the one with 200 must not pass for a result.
  const CannedAnswer html{502, "text/html", "<html><body>Bad Gateway</body></html>", {}};
  const CannedAnswer page{200, "text/html", "<html><body>Zaloguj się</body></html>", {}};
  // A complete, successful status answer, used where the failure comes from writing the file and
  // not from the service.
  const CannedAnswer saved = FakeService::Json(200, statusAnswer(kAccepted, Base64Encode(kUpo)));
  struct Case {
    const char* name;
    CannedAnswer upload;
    std::optional<CannedAnswer> status;  // none: no status request expected
    std::vector<std::string> more;
    // Empty for the answers that are HTML; then only the prefix "ERR: 5004: " is checked.
    std::string err;
    // True when the outcome is still open and the command to fetch it must be printed, false when
    // the service has given its verdict.
    bool resume;
  } cases[] = {
      {"status 503",
       accepted,
       FakeService::ServiceError(503, 503, "Serwis niedostępny"),
       {},
       "ERR: Serwis niedostępny (code: 503)\n",
       true},
      {"status 500",
       accepted,
       FakeService::ServiceError(500, 500, "Błąd"),
       {},
       "ERR: Błąd (code: 500)\n",
       true},
      {"status 429",
       accepted,
       FakeService::ServiceError(429, 429, "Za dużo"),
       {},
       "ERR: Za dużo (code: 429)\n",
       true},
      {"status 502 from a proxy", accepted, html, {}, "", true},
      {"a status answer that is not the service's", accepted, page, {}, "", true},
      {"a UPO that cannot be written",
       accepted,
       saved,
       {"--out-file", "/dev/full"},
       "ERR: write /dev/full: no space left on device\n",
       true},
      {"an upload answered 502 by a proxy", html, {}, {}, "", true},
      {"an upload answered 503",
       FakeService::ServiceError(503, 503, "Serwis niedostępny"),
       {},
       {},
       "ERR: Serwis niedostępny (code: 503)\n",
       true},
      // The service's verdicts: the outcome is known.
      {"status 404",
       accepted,
       FakeService::ServiceError(404, 21, "Nie znaleziono"),
       {},
       "ERR: Nie znaleziono (code: 21)\n",
       false},
      {"an upload refused",
       FakeService::ServiceError(400, 21, "Zły dokument"),
       {},
       {},
       "ERR: Zły dokument (code: 21)\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.On("POST", "/api/box/upload/invoice", c.upload);
    if (c.status) {
      service.On("GET", "/api/box/upload/invoice/", *c.status);
    }
    const RunResult result =
        RunCli(invoiceArgs(c.more), {{"QUORVEL_SERVICE_URL", service.BaseURL()}}, dir_.string());
    EXPECT_EQ(result.exitCode, 2);
    if (!c.err.empty()) {
      EXPECT_EQ(result.err, c.err);
    } else {
      EXPECT_TRUE(result.err.starts_with("ERR: 5004: ")) << result.err;
    }
    // An upload that fails must not be followed by a status request, so the count is 1 there and 2
    // elsewhere.
    EXPECT_EQ(service.RequestCount(), c.status ? 2u : 1u);
    const std::string id = uploadIdOf(result.out);
    // The id is expected in every case, refused uploads included, because it is printed before the
    // upload is answered.
    ASSERT_FALSE(id.empty()) << result.out;
    // The last two lines; the first word of the command is the program's path.
    const std::string command = " --env prod --key-id kid --upload-status --upload-id " + id +
                                (c.more.empty() ? "" : " --out-file /dev/full") + "\n";
    if (c.resume) {
      EXPECT_THAT(result.out, ::testing::HasSubstr(kResumeIntro)) << result.out;
      EXPECT_THAT(result.out, ::testing::EndsWith(command)) << result.out;
      // Looks for the first newline after the introduction. It has to be the last character of the
      // output, so exactly one line, the command, follows.
      EXPECT_EQ(result.out.find('\n', result.out.find(kResumeIntro) + kResumeIntro.size()),
                result.out.size() - 1)
          << result.out;
    } else {
      EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr(kResumeIntro))) << result.out;
    }
  }
}

// A file size limit that ends the process while the UPO is written still
// leaves the way back, as an interrupt does.
TEST_F(UploadTest, FileSizeLimitWhileSavingTheUpoLeavesTheWayBack) {
  RunResult result;
  // Here SIGXFSZ keeps its default action, so the limit arrives as a signal in the middle of
  // saving and not as an error from the write.
  ASSERT_NO_FATAL_FAILURE(
      runAcceptedUnderFileSizeLimit(invoiceArgs({"--out-file", "upo.xml"}), false, &result));

  // 128 plus the signal number is the shell's convention for a process ended by a signal.
  EXPECT_EQ(result.exitCode, 128 + SIGXFSZ) << result.err;
  const std::string id = uploadIdOf(result.out);
  ASSERT_FALSE(id.empty()) << result.out;
  EXPECT_THAT(result.out, ::testing::HasSubstr(kSessionLine + kResumeIntro));
  EXPECT_THAT(result.out,
              ::testing::EndsWith(" --upload-status --upload-id " + id + " --out-file upo.xml\n"));
  // No half-written file may appear under the final name, even though the run was cut short while
  // saving.
  EXPECT_FALSE(fs::exists(dir_ / "upo.xml"));
}

TEST_F(UploadTest, AcquisitionDateInTheLocalZone) {
  struct Case {
    const char* tz;
    const char* acquired;
    const char* printed;
  };
  // The time is printed with the offset it was sent with, not converted. An offset of zero is
  // named UTC in either zone. Another offset gets the local abbreviation only if the local zone
  // has that offset at that moment: for Warsaw +01:00 is CET in March, but in July, when the zone
  // is at +02:00, the same +01:00 is printed as "+0100 +0100".
  const Case cases[] = {
      {"UTC", "2026-03-15T09:20:30Z", "2026-03-15 09:20:30 +0000 UTC"},
      {"UTC", "2026-03-15T10:20:30.123+01:00", "2026-03-15 10:20:30.123 +0100 +0100"},
      {"UTC", "2026-03-15T09:20:30+00:00", "2026-03-15 09:20:30 +0000 UTC"},
      {"Europe/Warsaw", "2026-03-15T09:20:30Z", "2026-03-15 09:20:30 +0000 UTC"},
      {"Europe/Warsaw", "2026-03-15T10:20:30.123+01:00", "2026-03-15 10:20:30.123 +0100 CET"},
      {"Europe/Warsaw", "2026-07-01T14:00:00.000000001+02:00",
       "2026-07-01 14:00:00.000000001 +0200 CEST"},
      {"Europe/Warsaw", "2026-07-01T13:00:00+01:00", "2026-07-01 13:00:00 +0100 +0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.acquired);
    FakeService service;
    service.On("POST", "/api/box/upload/invoice", FakeService::Json(200, R"({"result":true})"));
    // The record is kept to a status and a date; fields that are left out must not make the run
    // fail.
    service.On("GET", "/api/box/upload/invoice/",
               FakeService::Json(200, statusAnswer(R"({"status":{"code":200,"description":"OK"},)"
                                                   R"("acquisitionDate":")" +
                                                       std::string(c.acquired) + "\"}",
                                                   std::nullopt)));
    RunResult result = RunCli(
        invoiceArgs(), {{"QUORVEL_SERVICE_URL", service.BaseURL()}, {"TZ", c.tz}}, dir_.string());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The newlines on both sides tie the check to a whole line, so surplus digits or a second zone
    // name would not slip through.
    EXPECT_THAT(result.out, ::testing::HasSubstr(std::string("\nInvoice acquisition date: ") +
                                                 c.printed + "\n"));
  }
}

TEST_F(UploadTest, TestEnvironmentUsesItsOwnAddress) {
  // The refusal ends the run after a single request, which is enough to see the path it went to.
  service_.On("POST", "/api-test/box/upload/invoice",
              FakeService::Json(200, R"({"result":false})"));
  RunResult result = run(invoiceArgs({"--env", "test"}));
  EXPECT_EQ(result.err, "ERR: upload not accepted by the service\n");
  ASSERT_EQ(service_.RequestCount(), 1u);
  EXPECT_EQ(service_.Requests()[0].path, "/api-test/box/upload/invoice");
}

// The command itself, run in this process so that the pause between status
// requests can be short: two answers that the work is unfinished, then the
// status.
TEST_F(UploadTest, WaitsWhileTheServiceIsWorking) {
  acceptUploads("/api/box/upload/invoice");
  // Queued answers are used up in order, before those registered with On. The first goes to the
  // upload, the next two to status requests, and the third status request falls back to the
  // registered answer.
  service_.Enqueue(FakeService::Json(200, R"({"result":true})"));
  service_.Enqueue(FakeService::ServiceError(409, 150, "Trwa przetwarzanie"));
  service_.Enqueue(FakeService::ServiceError(425, 100, "Trwa przetwarzanie"));
  service_.On("GET", "/api/box/upload/invoice/",
              FakeService::Json(200, statusAnswer(kRejected, std::nullopt)));
  ::setenv("QUORVEL_SERVICE_URL", service_.BaseURL().c_str(), 1);
  quorvel::cli::Options options;
  options.command = quorvel::cli::Command::UploadInvoice;
  options.keyId = "kid";
  options.key = "sekret";
  options.inFile = (dir_ / "invoice.xml").string();
  // Without this the two pauses would last as long as the program's normal interval.
  options.pollInterval = std::chrono::milliseconds(1);

  // The service address is taken from the environment while the client is made, so the variable is
  // set just before and removed straight after. Removing it before the first assertion keeps a
  // failure from leaking it into other tests in this process.
  auto client = quorvel::cli::newClient(options);
  ::unsetenv("QUORVEL_SERVICE_URL");
  ASSERT_TRUE(client.has_value()) << client.error().text();
  CapturedOutput captured;
  const Status done = quorvel::cli::uploadInvoice(options, captured, **client);
  const std::string& out = captured.text;

  EXPECT_TRUE(done.has_value()) << done.error().text();
  EXPECT_TRUE(captured.Rejected());  // exit 3 with --fail-on-reject
  const std::string id = uploadIdOf(out);
  ASSERT_FALSE(id.empty()) << out;
  // Five dots: the three printed at the start and one more for each of the two unfinished answers.
  EXPECT_EQ(out, "Upload id:    " + id + "\nWaiting for results.....\n" + kRejectedLines +
                     kSessionLine + "Done\n");
  std::vector<RecordedRequest> requests = service_.Requests();
  // One upload and three status requests; the upload is not repeated while the service is busy.
  ASSERT_EQ(requests.size(), 4u);
  // Starts at 1 to pass over the upload, whose path has no id.
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].path, "/api/box/upload/invoice/" + id);
  }
}

// ---- Batch upload ----

class UploadBatchTest : public UploadTest {
 protected:
  void SetUp() override {
    // The base SetUp has to be called explicitly, as overriding replaces it; without the call
    // invoice.xml would be missing.
    UploadTest::SetUp();
    WriteFile(dir_ / "invoices.zip", "PK\x03\x04 not really a zip, the service judges");
  }
};

TEST_F(UploadBatchTest, Outcomes) {
  const std::string upo = quorvel::Base64Encode(kUpo);
  // A list prints one block for each invoice in the order of the answer, then a single session
  // line. An empty list prints no block, yet its UPO is saved.
  const OutcomeCase cases[] = {
      {"three invoices, one rejected",
       "[" + kAccepted + "," + kRejected + "," + kAccepted + "]",
       upo,
       {"--out-file", "upo.xml"},
       kAcceptedLines + kRejectedLines + kAcceptedLines + kSessionLine +
           "UPO saved to: upo.xml\nDone\n",
       true},
      {"empty list",
       "[]",
       upo,
       {"--out-file", "upo.xml"},
       kSessionLine + "UPO saved to: upo.xml\nDone\n",
       true},
      {"no UPO in the answer",
       "[" + kRejected + "]",
       std::nullopt,
       {"--out-file", "upo.xml"},
       kRejectedLines + kSessionLine + "Done\n",
       false},
      {"no out file",
       "[" + kAccepted + "]",
       upo,
       {},
       kAcceptedLines + kSessionLine + "Done\n",
       false},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutcome(c, true);
  }
}

TEST_F(UploadBatchTest, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<CannedAnswer> upload;
    std::optional<CannedAnswer> status;
    std::string err;
    // Whether the run got as far as printing the upload id. Problems with the package must show
    // before that, so a printed id means the package could be read.
    bool idLine;
  };
  // A directory can be opened but not read, so its message says "read" where the missing package
  // says "open". It too must fail before the id is printed.
  const Case cases[] = {
      {"no input file",
       {"--upload-batch", "--key-id", "kid", "--key", "sekret"},
       {},
       {},
       "ERR: input file not specified\n",
       false},
      {"missing package: opened before the id line, nothing sent",
       {"--upload-batch", "--key-id", "kid", "--key", "sekret", "--in-file", "missing.zip"},
       {},
       {},
       "ERR: open missing.zip: no such file or directory\n",
       false},
      {"a directory for a package",
       {"--upload-batch", "--key-id", "kid", "--key", "sekret", "--in-file", "."},
       {},
       {},
       "ERR: read .: is a directory\n",
       false},
      {"batch not accepted",
       batchArgs(),
       FakeService::Json(200, R"({"result":false})"),
       {},
       "ERR: upload not accepted by the service\n",
       true},
      {"status fails with another code", batchArgs(), FakeService::Json(200, R"({"result":true})"),
       FakeService::ServiceError(500, 9, "Awaria"), "ERR: Awaria (code: 9)\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    if (c.upload) {
      service.On("POST", "/api/box/upload/batch", *c.upload);
    }
    if (c.status) {
      service.On("GET", "/api/box/upload/batch/", *c.status);
    }
    RunResult result = RunCli(c.args, {{"QUORVEL_SERVICE_URL", service.BaseURL()}}, dir_.string());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, c.err);
    // Only the presence of the id is compared here, so any further output is left unchecked.
    EXPECT_EQ(!uploadIdOf(result.out).empty(), c.idLine) << result.out;
    // For the three package errors no answer is registered and the count must be 0, which shows
    // that the package is examined before anything is sent.
    EXPECT_EQ(service.RequestCount(), (c.upload ? 1u : 0u) + (c.status ? 1u : 0u));
  }
}

}  // namespace
}  // namespace quorvel::test
