// Runs of the built program's two rendering commands against the fake service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/base64.h"
#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Serves both ways: the invoice case must carry it into the request body, and the UPO case passes
// it on the command line but expects a body without it.
constexpr char kKsefNumber[] = "5265877635-20260315-0100001AF629-AF";
// The two raw bytes near the end are one UTF-8 letter, so the upload has to encode the file's
// bytes as they are. The "<" that follows also ends the hex escape; a hex digit in that place
// would be swallowed into it.
const std::string kInvoice =
    "<?xml version=\"1.0\"?>\n<Faktura><P_2>FV/1/2026</P_2>\xc5\xbc</Faktura>";
const std::string kUpo = "<Potwierdzenie>UPO</Potwierdzenie>\n";
// A rendered document with bytes that text handling would spoil.
const std::string kPdf = std::string("%PDF-1.4\n\0\xff\xfe\r\n%%EOF\n", 20);

// Each test starts with two input files in a fresh directory that is also handed to the program,
// so the relative names on the command lines, inputs and outputs alike, resolve inside it.
class VisualizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "invoice.xml", kInvoice);
    WriteFile(dir_ / "upo.xml", kUpo);
  }

  // Puts the command and a complete set of credentials first, so a test that uses this helper gets
  // past the credentials check and reaches the command's own options. The program finds the
  // fixture's service through an environment variable.
  RunResult run(const std::string& command, std::vector<std::string> more) {
    std::vector<std::string> args = {command, "--key-id", "kid", "--key", "sekret"};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(std::move(args), {{"QUORVEL_SERVICE_URL", service_.BaseURL()}}, dir_.string());
  }

  // Has no answers of its own; a test registers them if it needs them. Tests that expect a failure
  // before sending read its request count.
  FakeService service_;
  TempDir dir_;
};

// Proves the order of the checks by leaving later problems in place: a case passes the earlier
// checks and stops at the one under test.
TEST_F(VisualizeTest, ChecksComeInOrderBeforeAnyRequest) {
  struct Case {
    const char* name;
    const char* command;
    std::vector<std::string> more;
    std::string err;
    std::string out;
  };
  // The default format case names no output file either, yet the error is about the format, so the
  // format is checked first. With no --format the value is "xml", which these commands refuse.
  // Only the last case gets as far as the two settings lines, which are printed before the input
  // file is opened.
  const Case cases[] = {
      {"no input file",
       "--invoice-visualize",
       {"--format", "pdf"},
       "ERR: input file not specified\n",
       ""},
      {"default format",
       "--invoice-visualize",
       {"--in-file", "invoice.xml"},
       "ERR: unsupported output format: xml\n",
       ""},
      {"csv",
       "--upo-visualize",
       {"--in-file", "upo.xml", "--format", "csv"},
       "ERR: unsupported output format: csv\n",
       ""},
      {"json",
       "--invoice-visualize",
       {"--in-file", "invoice.xml", "--format", "json"},
       "ERR: unsupported output format: json\n",
       ""},
      {"no output file",
       "--upo-visualize",
       {"--in-file", "upo.xml", "--format", "pdf"},
       "ERR: output file not specified\n",
       ""},
      {"missing input file, after the output lines",
       "--invoice-visualize",
       {"--in-file", "missing.xml", "--format", "html", "--lang", "en", "--out-file", "o.html"},
       "ERR: open missing.xml: no such file or directory\n",
       "Output format:   HTML\nOutput language: EN\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = run(c.command, c.more);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.out);
  }
  // One count covers the six cases, since they share the fixture's service.
  EXPECT_EQ(service_.RequestCount(), 0u);
  // Credentials are checked before the command's own options.
  RunResult result = RunCli({"--upo-visualize", "--key-id", "kid"}, {}, dir_.string());
  // This command line lacks the key and also the input file. Getting the credentials message
  // rather than "input file not specified" shows which check runs first.
  EXPECT_EQ(result.err, "ERR: required parameters are missing (env, key-id or key)\n");
}

// A temporary directory that cannot take the document is named, and found
// before anything is sent.
TEST_F(VisualizeTest, UnusableTemporaryDirectoryFailsBeforeSending) {
  // Never created, so making a file in it fails. The same string goes into TMPDIR and into the
  // expected message.
  const std::string missing = (dir_ / "missing").string();
  // Calls RunCli directly because run() passes just the service address, and this test also has to
  // set TMPDIR.
  const RunResult result =
      RunCli({"--upo-visualize", "--key-id", "kid", "--key", "sekret", "--in-file", "upo.xml",
              "--format", "pdf", "--out-file", "upo.pdf"},
             {{"QUORVEL_SERVICE_URL", service_.BaseURL()}, {"TMPDIR", missing}}, dir_.string());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "ERR: create temporary file in " + missing + ": no such file or directory\n");
  EXPECT_EQ(service_.RequestCount(), 0u);
  // The failed run must not leave an empty output file behind either.
  EXPECT_FALSE(fs::exists(dir_ / "upo.pdf"));
}

// Follows a whole successful run: the exact body sent, the text printed, and the bytes that end up
// on disk.
TEST_F(VisualizeTest, SendsTheFileAndSavesTheDocument) {
  // The expected bodies are built with the client's own encoder, so this test shows that the whole
  // file is sent, not that the encoding itself is right.
  const std::string invoiceData = quorvel::Base64Encode(kInvoice);
  const std::string upoData = quorvel::Base64Encode(kUpo);
  struct Case {
    const char* name;
    const char* command;
    const char* path;
    std::vector<std::string> more;
    std::string body;
    std::string out;
  };
  // Bodies are compared as whole strings, so key order and the closing line feed count. A KSeF
  // number turns "offline" to false and its absence to true, while a UPO body has neither key.
  // Without --lang the language is "pl", and --env test moves the path from /api to /api-test.
  const Case cases[] = {
      {"invoice with its KSeF number",
       "--invoice-visualize",
       "/api/invoice/visualize",
       {"--in-file", "invoice.xml", "--format", "html", "--lang", "en", "--ksef-number",
        kKsefNumber, "--out-file", "out.doc"},
       R"({"invoiceData":")" + invoiceData + R"(","invoiceKsefNumber":")" + kKsefNumber +
           R"(","offline":false,"outputFormat":"html","outputLanguage":"en"})" + "\n",
       "Output format:   HTML\nOutput language: EN\n"
       "Invoice visualization saved to: out.doc\nDone\n"},
      {"invoice without a KSeF number is offline",
       "--invoice-visualize",
       "/api/invoice/visualize",
       {"--in-file", "invoice.xml", "--format", "pdf", "--out-file", "out.doc"},
       R"({"invoiceData":")" + invoiceData +
           R"(","offline":true,"outputFormat":"pdf","outputLanguage":"pl"})" + "\n",
       "Output format:   PDF\nOutput language: PL\n"
       "Invoice visualization saved to: out.doc\nDone\n"},
      {"UPO ignores the KSeF number",
       "--upo-visualize",
       "/api/invoice/upo/visualize",
       {"--in-file", "upo.xml", "--format", "pdf", "--ksef-number", kKsefNumber, "--out-file",
        "out.doc"},
       R"({"outputFormat":"pdf","outputLanguage":"pl","upoData":")" + upoData + R"("})" + "\n",
       "Output format:   PDF\nOutput language: PL\nUPO visualization saved to: out.doc\nDone\n"},
      {"UPO as HTML in English, test environment",
       "--upo-visualize",
       "/api-test/invoice/upo/visualize",
       {"--env", "test", "--in-file", "upo.xml", "--format", "html", "--lang", "en", "--out-file",
        "out.doc"},
       R"({"outputFormat":"html","outputLanguage":"en","upoData":")" + upoData + R"("})" + "\n",
       "Output format:   HTML\nOutput language: EN\nUPO visualization saved to: out.doc\nDone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case, so the check for exactly one request is not upset by earlier
    // cases; the fixture's own service stays idle here.
    FakeService service;
    service.On("POST", c.path, FakeService::Document("application/pdf", kPdf));
    // An earlier document of that name is replaced.
    WriteFile(dir_ / "out.doc", std::string(50000, 'x'));
    std::vector<std::string> args = {c.command, "--key-id", "kid", "--key", "sekret"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    RunResult result = RunCli(args, {{"QUORVEL_SERVICE_URL", service.BaseURL()}}, dir_.string());

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
    std::vector<RecordedRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].body, c.body);
    // The earlier file had 50000 bytes and the document has 20, so writing without truncating
    // would leave a tail of "x" and fail here. The zero byte and the line ends must survive too.
    EXPECT_EQ(ReadFile(dir_ / "out.doc"), kPdf);
    EXPECT_EQ(fs::status(dir_ / "out.doc").permissions() & fs::perms::all,
              fs::perms(0644) & ~fs::perms(::umask(::umask(0))));
    // No temporary file stays behind.
    EXPECT_EQ(dir_.Names().size(), 3u);
  }
}

// Covers a refusal by the service and a success answer with no bytes. In both the old content must
// still be there, so the output file may not be emptied before a document has arrived.
TEST_F(VisualizeTest, FailedRenderingLeavesTheOutputFileAlone) {
  struct Case {
    const char* name;
    CannedAnswer answer;
    std::string err;
  };
  const Case cases[] = {
      {"service error", FakeService::ServiceError(400, 12, "Nieprawidłowe dane faktury"),
       "ERR: Nieprawidłowe dane faktury (code: 12)\n"},
      {"empty document", FakeService::Document("application/pdf", ""),
       "ERR: 5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.On("POST", "/api/invoice/visualize", c.answer);
    WriteFile(dir_ / "out.pdf", "earlier document");
    RunResult result =
        RunCli({"--invoice-visualize", "--key-id", "kid", "--key", "sekret", "--in-file",
                "invoice.xml", "--format", "pdf", "--out-file", "out.pdf"},
               {{"QUORVEL_SERVICE_URL", service.BaseURL()}}, dir_.string());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, c.err);
    // The settings lines are already out when the request fails, but neither the "saved to" line
    // nor "Done" may follow.
    EXPECT_EQ(result.out, "Output format:   PDF\nOutput language: PL\n");
    EXPECT_EQ(ReadFile(dir_ / "out.pdf"), "earlier document");
  }
}

// The output file is checked before the document is asked for.
TEST_F(VisualizeTest, UnwritableOutputNamesThePath) {
  // With a good answer waiting, the failure can only come from the output path, whose directory
  // does not exist.
  service_.On("POST", "/api/invoice/upo/visualize", FakeService::Document("text/html", "<p/>"));
  RunResult result = run("--upo-visualize", {"--in-file", "upo.xml", "--format", "html",
                                             "--out-file", "missing/upo.html"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERR: open missing/upo.html: no such file or directory\n");
  EXPECT_EQ(result.out, "Output format:   HTML\nOutput language: PL\n");
  EXPECT_EQ(service_.RequestCount(), 0u) << "checked before the request";
}

}  // namespace
}  // namespace quorvel::test
