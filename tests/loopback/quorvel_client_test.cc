// The facade against a fake service: what goes on the wire for each
// operation, and what each kind of answer becomes.

#include "client/quorvel_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fake_service.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives a QuorvelClient over HTTP against a FakeService and checks both directions: what the
// operations send, and the value or error an answer turns into. The builder functions give fixed
// requests whose exact JSON the tests spell out, so a value changed in one must change in the
// other. The fixture makes a fresh service and client per test and points TMPDIR at a directory
// that TearDown expects to find empty. Answers are set up first, by path with On or queued with
// Enqueue. Then come the calls, then the checks of recorded requests, results and the client's
// last error.
BoxUploadInvoiceRequest UploadRequest() {
  BoxUploadInvoiceRequest r;
  r.SetUploadId("u-1");
  r.SetInvoiceData("PD94<>");
  r.SetUpo(true);
  return r;
}

// Notify and offline are left unset and still go out as false: the multipart test expects both
// keys in the JSON.
BoxUploadBatchRequest BatchRequest() {
  BoxUploadBatchRequest r;
  r.SetUploadId("b-1");
  r.SetUpo(true);
  r.SetInvoiceVersion(KsefInvoiceVersion(KsefInvoiceVersion::kV3));
  return r;
}

// The two ends carry different UTC offsets, 3600 and 7200 seconds, which the JSON must show as
// +01:00 and +02:00. Using one offset for both ends, or converting the times to UTC, would
// therefore be noticed.
KsefInvoiceQueryStartRange Range() {
  KsefInvoiceQueryStartRange range;
  range.SetFrom(Timestamp::FromCivil(CivilTime{2026, 3, 1, 0, 0, 0, 0}, 3600));
  range.SetTo(Timestamp::FromCivil(CivilTime{2026, 3, 31, 23, 59, 59, 0}, 7200));
  return range;
}

// Offset 3 and size 200 differ, so values that changed places would show in the JSON.
KsefInvoiceMetadataRequest MetadataRequest() {
  KsefInvoiceMetadataRequest r;
  r.SetSubjectType("Subject2");
  r.SetRange(Range());
  r.SetPageOffset(3);
  r.SetPageSize(200);
  r.SetSortAsc(true);
  return r;
}

BoxDownloadInvoicesRequest DownloadRequest() {
  BoxDownloadInvoicesRequest r;
  r.SetDownloadId("d-1");
  r.SetSubjectType("Subject1");
  r.SetRange(Range());
  return r;
}

// Sent both as a record and as JSON written ahead with MarshalJSON, and the two must give the same
// body.
KsefInvoiceVisualizeRequest InvoiceVisualizeRequest() {
  KsefInvoiceVisualizeRequest r;
  r.SetOffline(true);
  r.SetInvoiceData("PD94");
  r.SetOutputFormat("pdf");
  r.SetOutputLanguage("pl");
  return r;
}

KsefUpoVisualizeRequest UpoVisualizeRequest() {
  KsefUpoVisualizeRequest r;
  r.SetUpoData("PFVQTz4=");
  r.SetOutputFormat("xml");  // not checked here: the service decides
  r.SetOutputLanguage("en");
  return r;
}

// Includes invoiceInfo, which the decoder insists on: the "missing key" row leaves it out and gets
// an invalid answer.
constexpr std::string_view kInvoiceStatus =
    R"({"uploadId":"u-1","sessionId":"s","invoiceInfo":{"status":{"code":200,"description":"ok"}},"upo":"PFVQTz4="})";
// Here invoiceInfo is a list, where the status of a single invoice has an object.
constexpr std::string_view kBatchStatus = R"({"uploadId":"b-1","sessionId":"s","invoiceInfo":[]})";
constexpr std::string_view kMetadataPage = R"({"hasMore":false,"isTruncated":false,"invoices":[]})";

/// A fake service, a client of it, and a temporary directory of the test's
/// own that must be empty again at the end.
class QuorvelClientTest : public ::testing::Test {
 protected:
  // The client must drop both slashes at the end, or the targets would not match the single /api/
  // that the tests expect. TMPDIR is already set by now, since the members are built before SetUp
  // runs.
  void SetUp() override { client_ = NewQuorvelClient(service_.BaseURL() + "/api//", "id", "key"); }
  // googletest runs this even after a fatal failure in the test body. Only tmp_ is looked at, so
  // inputs in files_ may stay.
  void TearDown() override {
    EXPECT_EQ(tmp_.Names(), std::vector<std::string>{}) << "a temporary file was left behind";
  }

  // Returns the path to hand to the client. An input written to tmp_ instead would count as a file
  // left behind.
  std::string WriteFile(const std::string& name, std::string_view bytes) {
    return files_.Write(name, bytes);
  }

  // Falls back to a default Error, so that a value check fails instead of reading an empty
  // optional. The fallback is static because a reference to it is returned. Where a default Error
  // could pass for the expected one, check has_value first.
  const Error& LastError() {
    static const Error kNone;
    return client_->GetLastError() ? *client_->GetLastError() : kNone;
  }

  // Declared before the client so that it outlives it, as members are destroyed in reverse order.
  FakeService service_;
  std::unique_ptr<QuorvelClient> client_;
  TempDir tmp_;
  TempDir files_;  // the inputs, apart from the temporary directory under watch
  // Must stay below tmp_, whose path it reads: members are initialised in the order of their
  // declaration.
  const ScopedEnv tmpdir_{{"TMPDIR", tmp_.path().c_str()}};
};

// Runs one facade operation; gives the failure's text, or "" on success.
using FacadeCall = std::function<std::string(QuorvelClient&)>;
// Drops the value, so that operations with different answer types fit the one FacadeCall
// signature.
template <class T>
std::string TextOf(const Result<T>& result) {
  return result ? "" : result.error().message;
}

TEST_F(QuorvelClientTest, EachOperationSendsItsRequestLine) {
  // The batch row captures this path by reference, so it has to live until the loop has run.
  std::string package = WriteFile("pack.zip", "PK\3\4");
  // An empty contentType stands for a request that must not have the header at all.
  struct Case {
    std::string name;
    FacadeCall call;
    std::string method, target, accept, contentType;
  };
  const Case cases[] = {
      {"BoxUploadInvoice",
       [](QuorvelClient& c) { return TextOf(c.BoxUploadInvoice(UploadRequest())); }, "POST",
       "/api/box/upload/invoice", "application/json", "application/json"},
      {"BoxUploadInvoiceStatus",
       [](QuorvelClient& c) { return TextOf(c.BoxUploadInvoiceStatus("u-1")); }, "GET",
       "/api/box/upload/invoice/u-1", "application/json", ""},
      {"BoxUploadBatchFile",
       [&](QuorvelClient& c) { return TextOf(c.BoxUploadBatchFile(BatchRequest(), package)); },
       "POST", "/api/box/upload/batch", "application/json", "multipart/form-data; boundary="},
      {"BoxUploadBatchStatus",
       [](QuorvelClient& c) { return TextOf(c.BoxUploadBatchStatus("b-1")); }, "GET",
       "/api/box/upload/batch/b-1", "application/json", ""},
      {"BoxDownloadInvoices",
       [](QuorvelClient& c) { return TextOf(c.BoxDownloadInvoices(DownloadRequest())); }, "POST",
       "/api/box/download/invoices", "application/json", "application/json"},
      {"BoxDownloadInvoicesResult",
       [](QuorvelClient& c) { return TextOf(c.BoxDownloadInvoicesResult("d-1")); }, "GET",
       "/api/box/download/invoices/d-1", "application/zip,application/json", ""},
      {"KsefInvoiceMetadata",
       [](QuorvelClient& c) { return TextOf(c.KsefInvoiceMetadata(MetadataRequest())); }, "POST",
       "/api/invoice/metadata", "application/json", "application/json"},
      {"KsefInvoiceVisualize",
       [](QuorvelClient& c) { return TextOf(c.KsefInvoiceVisualize(InvoiceVisualizeRequest())); },
       "POST", "/api/invoice/visualize", "text/html,application/pdf,application/json",
       "application/json"},
      {"KsefInvoiceVisualize written ahead",
       [](QuorvelClient& c) {
         return TextOf(c.KsefInvoiceVisualize(
             Written<KsefInvoiceVisualizeRequest>{*InvoiceVisualizeRequest().MarshalJSON()}));
       },
       "POST", "/api/invoice/visualize", "text/html,application/pdf,application/json",
       "application/json"},
      {"KsefUpoVisualize",
       [](QuorvelClient& c) { return TextOf(c.KsefUpoVisualize(UpoVisualizeRequest())); }, "POST",
       "/api/invoice/upo/visualize", "application/pdf,application/json", "application/json"},
  };
  // Each operation needs an answer it can decode, or its call would not give "". The slash at the
  // end of the two status paths keeps them apart from the uploads, which post to the same path
  // without it and get the general POST answer. Metadata needs its own JSON page, because the PDF
  // given for the other /api/invoice/ paths is not a record.
  service_.On("", "/api/box/upload/invoice/", FakeService::Json(200, std::string(kInvoiceStatus)));
  service_.On("", "/api/box/upload/batch/", FakeService::Json(200, std::string(kBatchStatus)));
  service_.On("POST", "/api/box/", FakeService::Json(200, R"({"result":true})"));
  service_.On("", "/api/box/download/invoices/", FakeService::Document("application/zip", "PK"));
  service_.On("", "/api/invoice/", FakeService::Document("application/pdf", "%PDF"));
  service_.On("", "/api/invoice/metadata", FakeService::Json(200, std::string(kMetadataPage)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(*client_), "");
    EXPECT_FALSE(client_->GetLastError().has_value());
    // One call must make exactly one request. Stopping on a mismatch keeps the checks below from
    // reading the request of another row.
    ASSERT_EQ(service_.RequestCount(), i + 1);
    RecordedRequest sent = service_.Requests().back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.Header("Authorization"), "Basic aWQ6a2V5");
    EXPECT_THAT(sent.Header("User-Agent"), StartsWith("QuorvelClient/2.0.2 libcurl/"));
#if defined(__x86_64__) && defined(__linux__)
    EXPECT_THAT(sent.Header("User-Agent"), ::testing::EndsWith("-linux-amd64"));
#endif
    // "QuorvelClient/2.0.2" takes up 19 characters, so the space before libcurl is at index 19.
    // The search starts at 20 and must find no other, which holds the rest of the header to a
    // single token.
    EXPECT_EQ(sent.Header("User-Agent").find(' ', 20), std::string::npos);
    EXPECT_EQ(sent.Header("Accept"), c.accept);
    EXPECT_THAT(sent.Header("Content-Type"), StartsWith(c.contentType));
    // Needed besides the check above, because every string starts with an empty contentType.
    EXPECT_EQ(sent.HasHeader("Content-Type"), !c.contentType.empty());
    // libcurl can add "Expect: 100-continue" to larger bodies by its own choice and then wait for
    // an interim answer.
    EXPECT_FALSE(sent.HasHeader("Expect"));
  }
}

TEST_F(QuorvelClientTest, JsonBodiesAreExact) {
  // An empty body is enough for the two operations asserted below, which take it as false without
  // an error. The other results are dropped, since only what was sent matters here.
  service_.On("", "/api/", FakeService::Json(200, ""));
  ASSERT_TRUE(client_->BoxUploadInvoice(UploadRequest()).has_value());
  (void)client_->KsefInvoiceMetadata(MetadataRequest());
  ASSERT_TRUE(client_->BoxDownloadInvoices(DownloadRequest()).has_value());
  (void)client_->KsefInvoiceVisualize(InvoiceVisualizeRequest());
  (void)client_->KsefUpoVisualize(UpoVisualizeRequest());
  // A request written ahead goes out as the record itself would.
  (void)client_->KsefInvoiceVisualize(
      Written<KsefInvoiceVisualizeRequest>{*InvoiceVisualizeRequest().MarshalJSON()});
  const std::string range =
      R"("range":{"from":"2026-03-01T00:00:00+01:00","to":"2026-03-31T23:59:59+02:00"})";
  // In the order of the calls above, as the loop pairs them by index.
  const std::string want[] = {
      R"({"invoiceData":"PD94\u003c\u003e","notify":false,"offline":false,"uploadId":"u-1","upo":true})"
      "\n",
      R"({"pageOffset":3,"pageSize":200,)" + range +
          R"(,"sortAsc":true,"subjectType":"Subject2"})" + "\n",
      R"({"downloadId":"d-1","notify":false,)" + range + R"(,"subjectType":"Subject1"})" + "\n",
      R"({"invoiceData":"PD94","offline":true,"outputFormat":"pdf","outputLanguage":"pl"})"
      "\n",
      R"({"outputFormat":"xml","outputLanguage":"en","upoData":"PFVQTz4="})"
      "\n",
      R"({"invoiceData":"PD94","offline":true,"outputFormat":"pdf","outputLanguage":"pl"})"
      "\n",
  };
  auto sent = service_.Requests();
  // Must stop the test on a mismatch, since the loop indexes want by the number of requests sent.
  ASSERT_EQ(sent.size(), std::size(want));
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].body, want[i]);
  }
}

// Rebuilds the multipart body byte for byte. Unlike a plain JSON body, the request part has no
// newline after its JSON. An empty package file gives no file part at all, yet the upload is still
// accepted.
TEST_F(QuorvelClientTest, BatchUploadSendsRequestAndFileParts) {
  service_.On("", "/api/", FakeService::Json(200, R"({"result":true})"));
  // The length is given because the data contains a NUL byte, at which a plain C string would end.
  const std::string zip("PK\3\4\0binary\r\n", 14);
  for (const auto& [file, content] : {std::pair{WriteFile("pack.zip", zip), zip},
                                      std::pair{WriteFile("empty.zip", ""), std::string()}}) {
    SCOPED_TRACE(file);
    auto accepted = client_->BoxUploadBatchFile(BatchRequest(), file);
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
    EXPECT_TRUE(*accepted);
    RecordedRequest sent = service_.Requests().back();
    std::string type = sent.Header("Content-Type");
    ASSERT_THAT(type, StartsWith("multipart/form-data; boundary="));
    // "multipart/form-data; boundary=" is 30 characters long, so the rest is the boundary. It is
    // read from the request because the test does not fix its value.
    std::string boundary = type.substr(30);
    std::string want =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"request\"\r\n"
        "Content-Type: application/json\r\n\r\n"
        R"({"invoiceVersion":"v3","notify":false,"offline":false,"uploadId":"b-1","upo":true})";
    // The file name sent is the last part of the path only, without the directory.
    if (!content.empty()) {
      want += "\r\n--" + boundary +
              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"pack.zip\"\r\n"
              "Content-Type: application/zip\r\n\r\n" +
              content;
    }
    want += "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(sent.body, want);
    // The length must be announced up front and cover the whole body, closing boundary included.
    EXPECT_EQ(sent.Header("Content-Length"), std::to_string(want.size()));
  }
}

// An unescaped slash, question mark or hash would end the id early or change the path. Blanks at
// either end belong to the id and are sent as %20, although an id of nothing but blanks is
// refused.
TEST_F(QuorvelClientTest, PathIdsAreEscapedAndSentUntrimmed) {
  service_.On("", "/api/", FakeService::Json(200, std::string(kInvoiceStatus)));
  ASSERT_TRUE(client_->BoxUploadInvoiceStatus("a/b c").has_value());
  ASSERT_TRUE(client_->BoxUploadInvoiceStatus(" x?;# ").has_value());
  auto sent = service_.Requests();
  EXPECT_EQ(sent.at(0).target, "/api/box/upload/invoice/a%2Fb%20c");
  EXPECT_EQ(sent.at(1).target, "/api/box/upload/invoice/%20x%3F%3B%23%20");
}

// Spaces, tabs and newlines count as blank just like an empty string. The failure has code 5001
// and no details, and the proxy setter follows the same rule as the operations.
TEST_F(QuorvelClientTest, BlankArgumentsFailWithoutSending) {
  const std::pair<std::string, FacadeCall> cases[] = {
      {"invoice status", [](QuorvelClient& c) { return TextOf(c.BoxUploadInvoiceStatus("  ")); }},
      {"batch status", [](QuorvelClient& c) { return TextOf(c.BoxUploadBatchStatus("")); }},
      {"package", [](QuorvelClient& c) { return TextOf(c.BoxDownloadInvoicesResult("\t\n")); }},
      {"package path",
       [](QuorvelClient& c) { return TextOf(c.BoxUploadBatchFile(BatchRequest(), " ")); }},
      {"proxy", [](QuorvelClient& c) { return TextOf(c.SetWebProxy("   ")); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(*client_), "5001: Nieprawidłowy parametr wejściowy funkcji");
    EXPECT_EQ(LastError().GetCode(), 5001);
    EXPECT_EQ(LastError().GetDescription(), "Nieprawidłowy parametr wejściowy funkcji");
    EXPECT_FALSE(LastError().HasDetails());
  }
  // Counted once after all the rows, so a request sent by any of them would show.
  EXPECT_EQ(service_.RequestCount(), 0u);
}

// The result's message stays the general 5001 text, and the reason with the path is found only in
// the details of the last error.
TEST_F(QuorvelClientTest, MissingPackageFileFailsWithTheReason) {
  auto accepted = client_->BoxUploadBatchFile(BatchRequest(), "/no/such/pack.zip");
  ASSERT_FALSE(accepted.has_value());
  EXPECT_EQ(accepted.error().message, "5001: Nieprawidłowy parametr wejściowy funkcji");
  EXPECT_EQ(LastError().GetDetails(), "open /no/such/pack.zip: no such file or directory");
  EXPECT_EQ(service_.RequestCount(), 0u);
}

// Two message forms appear. The client's own failures put the code first, as in "5004: ...", while
// errors from the service read "description (code: n)", followed by a colon and the details if
// there are any. The status decides between record and error, with 299 still a success and 300
// already an error, and the content type decides how the body is decoded.
TEST_F(QuorvelClientTest, AnswersMapToResultsAndLastErrors) {
  struct Case {
    std::string name;
    CannedAnswer answer;
    std::string error;  // "" for success
    // Compared for failures only; rows that succeed leave it at 0.
    int code = 0;
    // Without a value the details are not compared, which suits rows where their text is not
    // fixed.
    std::optional<std::string> details = std::nullopt;
  };
  const std::string kInvalid = "5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format";
  const Case cases[] = {
      {"record", FakeService::Json(200, std::string(kInvoiceStatus)), ""},
      {"299 is a success", FakeService::Json(299, std::string(kInvoiceStatus)), ""},
      {"300 is an error", FakeService::ServiceError(300, 100, "pending"), "pending (code: 100)",
       100},
      {"empty success body", FakeService::Json(200, ""), kInvalid, 5004},
      {"JSON null", FakeService::Json(200, "null"), kInvalid, 5004},
      {"missing key", FakeService::Json(200, R"({"uploadId":"u","sessionId":"s"})"), kInvalid, 5004,
       "decode BoxUploadInvoiceStatus answer: no value given for required property invoiceInfo"},
      {"not JSON", FakeService::Document("text/plain", "fine"), kInvalid, 5004,
       "decode BoxUploadInvoiceStatus answer: undefined response type"},
      {"service error", FakeService::ServiceError(404, 150, "processing"), "processing (code: 150)",
       150},
      {"service error with details",
       FakeService::Json(400, R"({"error":{"code":400,"description":"bad","details":"why"}})"),
       "bad (code: 400): why", 400, "why"},
      {"problem+json error",
       {409,
        "application/problem+json; charset=utf-8",
        R"({"error":{"code":7,"description":"x"}})",
        {}},
       "x (code: 7)",
       7},
      {"error without a body", {500, "application/json", "", {}}, " (code: 0)", 0},
      {"HTML error page",
       {502, "text/html", "<html><body>Bad gateway</body></html>", {}},
       kInvalid,
       5004,
       "decode BoxUploadInvoiceStatus answer: undefined response type"},
      {"XML error",
       {500, "text/xml", "<error/>", {}},
       kInvalid,
       5004,
       "decode BoxUploadInvoiceStatus answer: xml: the answer cannot be read as this record"},
      {"malformed error record", FakeService::Json(500, "{\"error\":"), kInvalid, 5004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queued for the single call that follows, so every row gets its own answer.
    service_.Enqueue(c.answer);
    auto status = client_->BoxUploadInvoiceStatus("u-1");
    EXPECT_EQ(TextOf(status), c.error);
    if (c.error.empty()) {
      EXPECT_FALSE(client_->GetLastError().has_value());
      // A success has no error record, and the checks below would fail on it.
      continue;
    }
    ASSERT_TRUE(client_->GetLastError().has_value());
    EXPECT_EQ(LastError().GetCode(), c.code);
    if (c.details) {
      EXPECT_EQ(LastError().GetDetails(), *c.details);
    }
    // The failure carries the same record.
    ASSERT_FALSE(status.has_value());
    // Stops the test before a null pointer is dereferenced on the next line.
    ASSERT_NE(status.error().error, nullptr);
    EXPECT_EQ(*status.error().error, LastError());
  }
}

// With neither body nor content type, a 404 still becomes a service error with code 0, not the
// 5004 that an empty 200 answer gives for an invoice status.
TEST_F(QuorvelClientTest, EmptyErrorBodyLeavesAnEmptyServiceError) {
  service_.Enqueue({404, "", "", {}});
  EXPECT_EQ(TextOf(client_->BoxUploadBatchStatus("b")), " (code: 0)");
  // Comes first because LastError also returns an empty record when the client holds no error.
  ASSERT_TRUE(client_->GetLastError().has_value());
  EXPECT_EQ(LastError().GetCode(), 0);
  EXPECT_EQ(LastError().GetDescription(), "");
  EXPECT_FALSE(LastError().HasDetails());
}

// An upload answer without a body means false, not a failure, so callers have to look at the value
// as well as at has_value.
TEST_F(QuorvelClientTest, UploadResultsWithoutRecordAreFalseWithoutError) {
  const std::pair<CannedAnswer, bool> cases[] = {
      {FakeService::Json(200, R"({"result":true})"), true},
      {FakeService::Json(200, R"({"result":false})"), false},
      {FakeService::Json(200, ""), false},
  };
  // Leaves an error in the client, so that the first row also proves that a successful call clears
  // it.
  service_.Enqueue(FakeService::ServiceError(500, 1, "earlier failure"));
  EXPECT_FALSE(client_->BoxDownloadInvoices(DownloadRequest()).has_value());
  for (const auto& [answer, want] : cases) {
    service_.Enqueue(answer);
    auto accepted = client_->BoxUploadInvoice(UploadRequest());
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
    EXPECT_EQ(*accepted, want);
    EXPECT_FALSE(client_->GetLastError().has_value());
  }
}

// The content type plays no part in a successful document answer: JSON comes back as its raw text,
// and a body of 3 MiB without any type is accepted too.
TEST_F(QuorvelClientTest, DocumentsComeBackByteForByte) {
  // The explicit length carries the data past its NUL byte, which would cut off a plain C string.
  const std::string pdf("%PDF-1.7\0\xff\xfe\r\n%%EOF", 17);
  const std::pair<CannedAnswer, std::string> cases[] = {
      {FakeService::Document("application/pdf", pdf), pdf},
      {FakeService::Document("application/json", R"({"result":true})"), R"({"result":true})"},
      {FakeService::Document("", std::string(3 << 20, 'z')), std::string(3 << 20, 'z')},
  };
  for (const auto& [answer, want] : cases) {
    service_.Enqueue(answer);
    auto document = client_->KsefInvoiceVisualize(InvoiceVisualizeRequest());
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(*document, want);
    // The first call used up the queued answer, so the download needs its own copy.
    service_.Enqueue(answer);
    auto package = client_->BoxDownloadInvoicesResult("d-1");
    ASSERT_TRUE(package.has_value()) << package.error().message;
    EXPECT_EQ(*package, want);
  }
}

// A document of no bytes is refused even with status 200 and the right content type.
TEST_F(QuorvelClientTest, EmptyDocumentIsAnInvalidAnswer) {
  service_.Enqueue(FakeService::Document("application/pdf", ""));
  EXPECT_EQ(TextOf(client_->KsefUpoVisualize(UpoVisualizeRequest())),
            "5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format");
  EXPECT_FALSE(LastError().HasDetails());
  // An error status makes the client decode the body as an error, not hand it back as the
  // document.
  service_.Enqueue(FakeService::ServiceError(400, 400, "bad upo"));
  EXPECT_EQ(TextOf(client_->KsefUpoVisualize(UpoVisualizeRequest())), "bad upo (code: 400)");
  EXPECT_EQ(LastError().GetCode(), 400);
}

// A temporary directory that cannot hold the document is this machine's
// fault, named as such, and found before anything is sent.
TEST_F(QuorvelClientTest, DocumentThatCannotBeStoredIsALocalFailure) {
  // Nothing creates this subdirectory, so no file can be made in it.
  const std::string missing = (tmp_ / "missing").string();
  // The client was built in SetUp with the old value, so the failures below depend on TMPDIR being
  // read anew for each operation.
  setenv("TMPDIR", missing.c_str(), 1);
  const std::string expected =
      "create temporary file in " + missing + ": no such file or directory";
  const FacadeCall calls[] = {
      [](QuorvelClient& c) { return TextOf(c.KsefInvoiceVisualize(InvoiceVisualizeRequest())); },
      [](QuorvelClient& c) { return TextOf(c.KsefUpoVisualize(UpoVisualizeRequest())); },
      [](QuorvelClient& c) { return TextOf(c.BoxDownloadInvoicesResult("d-1")); },
  };
  for (const FacadeCall& call : calls) {
    // The message is the reason itself, without a code in front, although the last error has the
    // same code 5005 as a refused connection.
    EXPECT_EQ(call(*client_), expected);
    EXPECT_EQ(LastError().GetCode(), 5005);
    EXPECT_EQ(LastError().GetDetails(), expected);
  }
  // The temporary file has to come before the request: an operation that cannot store its answer
  // must not reach the service.
  EXPECT_EQ(service_.RequestCount(), 0u);
  // Back to the directory that TearDown watches, so a partly written file left there by the next
  // failure would be found.
  setenv("TMPDIR", tmp_.path().c_str(), 1);

  // A temporary directory that fills up while the document arrives: a file
  // size limit stands in for the full disk.
  service_.Enqueue(FakeService::Document("application/pdf", std::string(1 << 20, 'p')));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  // Lowers the soft limit to 65536 bytes, a sixteenth of the 1048576 byte document, so writing
  // fails part way. The hard limit stays as it was, which lets the process raise the soft one
  // again without privileges.
  tight.rlim_cur = 64 << 10;
  struct sigaction ignore {};
  struct sigaction old {};
  // By default SIGXFSZ ends the process. Once it is ignored, the write over the limit fails with
  // EFBIG, which the client can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  // Kept in a string and checked later, because the limit holds for the whole process and would
  // also apply to test output written to a file.
  const std::string text = TextOf(client_->KsefInvoiceVisualize(InvoiceVisualizeRequest()));
  // The limit goes back before the signal action, so at no time can a write meet the low limit
  // while SIGXFSZ is deadly again.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(text, "write temporary file in " + tmp_.string() + ": file too large");
  EXPECT_EQ(LastError().GetCode(), 5005);
}

// Documents kept in memory up to a limit: one that fits needs no temporary
// directory at all, one a byte longer goes through a file made once it no
// longer fits, and one that fills the temporary directory still fails there.
TEST_F(QuorvelClientTest, DocumentsUpToTheLimitStayInMemory) {
  // 65536 bytes. The rows use exactly this size and 65537 to hold the boundary on both sides.
  constexpr size_t kLimit = 64 << 10;
  client_->KeepDocumentsInMemory(kLimit);
  const std::string missing = (tmp_ / "missing").string();
  // The missing directory shows whether a file was tried. The empty row never gets that far, so
  // its failure is the invalid answer and not the directory.
  struct Case {
    std::string name;
    size_t size;
    std::string tmpdir;
    std::string error;
  } cases[] = {
      {"fits, no temporary directory", kLimit, missing, ""},
      {"one byte more, no temporary directory", kLimit + 1, missing,
       "create temporary file in " + missing + ": no such file or directory"},
      {"one byte more", kLimit + 1, tmp_.path().string(), ""},
      {"empty", 0, missing, "5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes effect for the next call, as the same client serves all the rows.
    setenv("TMPDIR", c.tmpdir.c_str(), 1);
    std::string document(c.size, 'p');
    // The last byte differs from the others, so a document that lost or misplaced its end would
    // not compare equal. Calling back on an empty string is undefined, hence the condition.
    if (!document.empty()) {
      document.back() = 'q';
    }
    service_.Enqueue(FakeService::Document("application/pdf", document));
    Result<std::string> bytes = client_->KsefInvoiceVisualize(InvoiceVisualizeRequest());
    EXPECT_EQ(TextOf(bytes), c.error);
    if (bytes) {
      EXPECT_EQ(*bytes, document);
    }
  }
  // The last row leaves TMPDIR at the missing path.
  setenv("TMPDIR", tmp_.path().c_str(), 1);
}

// A connection that fails is code 5005 with a general message, and the details name the method and
// the full address.
TEST_F(QuorvelClientTest, RefusedConnectionIsAnException) {
  auto refused = NewQuorvelClient("http://127.0.0.1:1/api", "id", "key");
  // The second round shows that the client can still be used after the failure and reports it in
  // the same way.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(TextOf(refused->BoxUploadInvoiceStatus("u")), "5005: Funkcja wygenerowała wyjątek");
    ASSERT_TRUE(refused->GetLastError().has_value());
    EXPECT_EQ(refused->GetLastError()->GetCode(), 5005);
    // Only the start is compared, so the wording of the connection error after the address is left
    // open.
    EXPECT_THAT(refused->GetLastError()->GetDetails(),
                StartsWith(R"(Get "http://127.0.0.1:1/api/box/upload/invoice/u": )"));
  }
}

// SetUp passes an address ending in /api//, and both slashes must be gone, not just one.
TEST_F(QuorvelClientTest, BaseAddressLosesTrailingSlashes) {
  EXPECT_EQ(client_->URL(), service_.BaseURL() + "/api");
}

}  // namespace
}  // namespace quorvel::test
