/*
 * Drives the sandbox in process through Sandbox::Handle, without a network, and checks status
 * codes, JSON bodies, ZIP packages and rendered documents. Most tests use the SandboxTest fixture,
 * whose clock stands still and whose random source counts up, so that results repeat. Uploads and
 * packages are created with a POST and then polled past their pending answers before the result is
 * examined. The truncation and arrival tests build a Sandbox of their own, because they need
 * another configuration or a clock that moves.
 */
#include "sandbox.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "cli/export/metadata.h"
#include "client/base64.h"
#include "client/model_box_upload_batch_status_response.h"
#include "client/model_box_upload_invoice_status_response.h"
#include "client/model_error_result.h"
#include "client/model_ksef_invoice_metadata_response.h"
#include "upo_doc.h"
#include "verification_code.h"
#include "zip_archive.h"

namespace quorvel::sandbox {
namespace {

using nlohmann::json;

// Kept as whole days plus hours, since the sandbox seeds its invoices by day. The dates written
// out in the tests, such as 20260312 in the KSeF numbers and the ends of the ranges, depend on
// this value.
constexpr int64_t kNow = 20'524 * 86400 + 10 * 3600;  // 2026-03-12T10:00:00Z

// A small invoice that the sandbox accepts: it has a number (P_2) and a seller NIP whose check
// digit is right. The arguments are pasted in unescaped, so they must not contain XML markup.
// Other tests rely on the fixed values, among them the issue date 2026-03-02 in the verification
// link and the gross amount of 123.00 in the metadata.
std::string Invoice(const std::string& number, const std::string& nip = "5252873919") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">"
         "<Podmiot1><DaneIdentyfikacyjne><NIP>" +
         nip +
         "</NIP><Nazwa>Quorvel Demo Sp. z o.o.</Nazwa></DaneIdentyfikacyjne></Podmiot1>"
         "<Podmiot2><DaneIdentyfikacyjne><NIP>7781432659</NIP><Nazwa>Kowalski i Wspólnicy Spółka "
         "Jawna</Nazwa></DaneIdentyfikacyjne></Podmiot2>"
         "<Fa><KodWaluty>PLN</KodWaluty><P_1>2026-03-02</P_1><P_2>" +
         number +
         "</P_2><P_13_1>100.00</P_13_1><P_14_1>23.00</P_14_1><P_15>123.00</P_15>"
         "<FaWiersz><P_7>Usługa</P_7><P_8A>usł.</P_8A><P_8B>1</P_8B><P_9A>100.00</P_9A>"
         "<P_11>100.00</P_11><P_12>23</P_12></FaWiersz></Fa></Faktura>";
}

// Each test gets a new fixture and so a new sandbox, which means that uploads and ids don't carry
// over from one test to the next.
class SandboxTest : public ::testing::Test {
 protected:
  SandboxTest()
      : sandbox_(
            Config(), [] { return Now(); }, [this] { return ++random_; }) {}

  // Status reads `pending_polls` from here too, so changing the number keeps the polling in step.
  static SandboxConfig Config() {
    SandboxConfig config;
    config.key_id = "id";
    config.key = "key";
    config.pending_polls = 2;
    config.truncate_after = 10'000;
    return config;
  }
  // The clock is fixed, so an upload's acquisition date equals Now() exactly.
  static Timestamp Now() {
    Timestamp t;
    t.unix_seconds = kNow;
    return t;
  }

  // Sends one request with Basic credentials; passing others than "id:key" tests their refusal.
  // The body is moved into the request.
  ApiResponse Call(const std::string& method, const std::string& target, std::string body = "",
                   const std::string& credentials = "id:key") {
    ApiRequest request;
    request.method = method;
    request.target = target;
    request.authorization = "Basic " + Base64Encode(credentials);
    request.body = std::move(body);
    return sandbox_.Handle(request);
  }
  ApiResponse Post(const std::string& target, const json& body) {
    return Call("POST", target, body.dump());
  }
  // `env` is the path prefix, "/api" or "/api-test". The answer only says whether the upload was
  // taken; whether the invoice itself was accepted comes from Status.
  ApiResponse UploadInvoice(const std::string& env, const std::string& id, const std::string& xml) {
    return Post(env + "/box/upload/invoice", {{"uploadId", id},
                                              {"offline", false},
                                              {"notify", false},
                                              {"upo", true},
                                              {"invoiceData", Base64Encode(xml)}});
  }
  // Polls past the pending answers.
  ApiResponse Status(const std::string& path) {
    // With two pending polls, the first two requests must get 425 with code 150, and the third is
    // returned. The pending answers are used up by this, so a second call for the same path would
    // fail its expectations; use Call to ask again.
    for (int i = 0; i < Config().pending_polls; ++i) {
      const ApiResponse pending = Call("GET", path);
      EXPECT_EQ(pending.status, 425);
      EXPECT_EQ(ErrorCode(pending), 150);
    }
    return Call("GET", path);
  }
  // Besides returning the code, this checks that the body is a JSON error record, so it must not
  // be used on successful answers.
  static int ErrorCode(const ApiResponse& response) {
    ErrorResult result;
    EXPECT_TRUE(result.UnmarshalJSON(response.body)) << response.body;
    EXPECT_EQ(response.content_type, "application/json");
    return result.GetError().GetCode();
  }
  // The range ends at 11:00 in +01:00, which is 10:00 UTC and exactly kNow. Uploads made at the
  // fixed time are therefore found only because the end of the range is included. `offset` counts
  // pages, not entries.
  static json Metadata(const std::string& subject, int offset, int size, bool asc = true) {
    return {{"subjectType", subject},
            {"range", {{"from", "2025-01-01T00:00:00+01:00"}, {"to", "2026-03-12T11:00:00+01:00"}}},
            {"pageOffset", offset},
            {"pageSize", size},
            {"sortAsc", asc}};
  }

  // Declared before `sandbox_` so that it is initialised before the sandbox, whose random source
  // increments it, is constructed. The first draw gives 0x1235, and no two draws are alike within
  // a test.
  uint64_t random_ = 0x1234;
  Sandbox sandbox_;
};

TEST_F(SandboxTest, CredentialsAreCheckedOnEveryPathOfBothEnvironments) {
  for (const std::string env : {"/api", "/api-test"}) {
    // A wrong key, a wrong identifier, credentials without a colon, and a key with a trailing
    // space, which must not be trimmed away.
    for (const std::string credentials : {"id:wrong", "wrong:key", "", "id:key "}) {
      const ApiResponse r = Call("POST", env + "/invoice/metadata", "{}", credentials);
      EXPECT_EQ(r.status, 401) << env << " " << credentials;
      EXPECT_EQ(ErrorCode(r), 401);
      EXPECT_EQ(r.body.find("wrong"), std::string::npos);  // no credential echoed
    }
    // This request has no Authorization value at all, which Call cannot produce.
    ApiRequest no_header;
    no_header.method = "GET";
    no_header.target = env + "/box/upload/invoice/x";
    EXPECT_EQ(sandbox_.Handle(no_header).status, 401);
    // The credentials are checked before the path, so an unknown path under a known prefix still
    // gives 401.
    EXPECT_EQ(Call("GET", env + "/no/such/path", "", "id:wrong").status, 401);
  }
  // Here the credentials are right: the first target fails on its prefix, the second on the rest
  // of its path, and the two after that on the method alone.
  EXPECT_EQ(Call("GET", "/elsewhere/box/upload/invoice/x").status, 404);
  EXPECT_EQ(Call("GET", "/api/no/such/path").status, 404);
  EXPECT_EQ(Call("DELETE", "/api/box/upload/invoice").status, 405);
  EXPECT_EQ(Call("GET", "/api/invoice/metadata").status, 405);
}

TEST_F(SandboxTest, UploadIsPendingThenAcceptedWithNumberAndUpo) {
  ASSERT_EQ(UploadInvoice("/api", "u-1", Invoice("FV/1/2026")).body, R"({"result":true})");
  const ApiResponse r = Status("/api/box/upload/invoice/u-1");
  ASSERT_EQ(r.status, 200) << r.body;
  BoxUploadInvoiceStatusResponse status;
  ASSERT_TRUE(status.UnmarshalJSON(r.body)) << r.body;
  const InvoiceInfo& info = status.GetInvoiceInfo();
  EXPECT_EQ(info.GetStatus().GetCode(), 200);
  EXPECT_EQ(info.GetInvoiceNumber(), "FV/1/2026");
  // The number starts with the seller's NIP and the day of the fixed clock; the remaining digits
  // come from the sandbox, so only their form is checked.
  EXPECT_TRUE(std::regex_match(info.GetKsefNumber(),
                               std::regex(R"(^5252873919-20260312-[0-9A-F]{12}-[0-9A-F]{2}$)")))
      << info.GetKsefNumber();
  EXPECT_EQ(info.GetAcquisitionDate(), Now());
  EXPECT_EQ(status.GetUploadId(), "u-1");
  EXPECT_TRUE(std::regex_match(status.GetSessionId(), std::regex(R"(^20260312-SE-.*)")));
  // The UPO travels as base64 inside the JSON. It is decoded and read back to show that it names
  // the same KSeF number and session as the status does.
  auto upo_xml = Base64Decode(status.GetUpo());
  ASSERT_TRUE(upo_xml);
  auto upo = ReadUpo(*upo_xml);
  ASSERT_TRUE(upo) << *upo_xml;
  ASSERT_EQ(upo->documents.size(), 1u);
  EXPECT_EQ(upo->documents[0].ksef_number, info.GetKsefNumber());
  EXPECT_EQ(upo->session_id, status.GetSessionId());
  // Asked again, the answer stays the same.
  EXPECT_EQ(Call("GET", "/api/box/upload/invoice/u-1").body, r.body);
  // The same id again is refused; another environment does not know it.
  EXPECT_EQ(UploadInvoice("/api", "u-1", Invoice("FV/2/2026")).status, 409);
  EXPECT_EQ(Call("GET", "/api-test/box/upload/invoice/u-1").status, 404);
  EXPECT_EQ(Call("GET", "/api/box/upload/invoice/unknown").status, 404);
  // Invoice and batch uploads are looked up separately, so an id known as an invoice is unknown as
  // a batch.
  EXPECT_EQ(ErrorCode(Call("GET", "/api/box/upload/batch/u-1")), 404);
}

TEST_F(SandboxTest, IdsInThePathAreDecodedAsOneSegment) {
  ASSERT_EQ(UploadInvoice("/api", "a/b c", Invoice("FV/1/2026")).status, 200);
  // The id is sent as "a%2Fb%20c" and decoded to "a/b c" after the path has been split. With a
  // bare slash, as in the next line, the path has one segment too many for the upload route and
  // ends in 404.
  EXPECT_EQ(Status("/api/box/upload/invoice/a%2Fb%20c").status, 200);
  EXPECT_EQ(Call("GET", "/api/box/upload/invoice/a/b%20c").status, 404);
}

TEST_F(SandboxTest, RejectionsCarryTheReason) {
  // The cases run in order against one sandbox, and the last depends on the one before it: the
  // same seller and number are accepted first and then refused with 440. The NIP 1234567890 fails
  // its check digit, since the weighted sum of the first nine digits is 230, and 230 mod 11 is 10,
  // which no digit can equal.
  const struct {
    std::string xml;
    int code;
    std::string details;
  } kCases[] = {
      {"not xml", 450, "poprawnym dokumentem XML"},
      {"", 450, "poprawnym dokumentem XML"},
      {"<Faktura><Fa><P_1>2026-03-02</P_1></Fa></Faktura>", 450, "P_2"},
      {"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a><P_2>&x;</P_2></a>", 450, "XML"},
      {Invoice("FV/1/2026", "1234567890"), 450, "NIP"},
      {Invoice("FV/9/2026"), 200, ""},
      {Invoice("FV/9/2026"), 440, "FV/9/2026"},  // the same invoice again
  };
  int n = 0;
  for (const auto& c : kCases) {
    // Each case needs an id of its own, because a reused one would be refused with 409 before the
    // invoice is judged.
    const std::string id = "r" + std::to_string(++n);
    // Even a broken invoice is taken with 200; its rejection shows only in the status polled next.
    ASSERT_EQ(UploadInvoice("/api-test", id, c.xml).status, 200);
    const ApiResponse r = Status("/api-test/box/upload/invoice/" + id);
    BoxUploadInvoiceStatusResponse status;
    ASSERT_TRUE(status.UnmarshalJSON(r.body)) << r.body;
    const InvoiceInfo& info = status.GetInvoiceInfo();
    EXPECT_EQ(info.GetStatus().GetCode(), c.code) << r.body;
    // The accepted case has empty `details`, which is found at position 0, so the check passes for
    // any text there.
    EXPECT_NE(info.GetStatus().GetDetails().find(c.details), std::string::npos) << r.body;
    EXPECT_EQ(info.HasKsefNumber(), c.code == 200);
    EXPECT_EQ(status.HasUpo(), c.code == 200);
  }
}

TEST_F(SandboxTest, BadUploadRequestsAreRefused) {
  EXPECT_EQ(ErrorCode(Call("POST", "/api/box/upload/invoice", "{not json")), 400);
  // The id alone is not enough, as the other fields are missing.
  EXPECT_EQ(Post("/api/box/upload/invoice", {{"uploadId", "x"}}).status, 400);
  EXPECT_EQ(Post("/api/box/upload/invoice",
                 {{"uploadId", "x"}, {"offline", false}, {"notify", false}, {"invoiceData", "%%"}})
                .status,
            400);
  // Empty invoice data passes the upload in the test of rejections, so the point of this case is
  // the id made of blanks.
  EXPECT_EQ(Post("/api/box/upload/invoice",
                 {{"uploadId", "  "}, {"offline", false}, {"notify", false}, {"invoiceData", ""}})
                .status,
            400);
  EXPECT_EQ(Call("POST", "/api/box/upload/batch", "{}").status, 400);  // not multipart
}

TEST_F(SandboxTest, BatchReportsEveryEntryAndOneUpo) {
  // The broken entry stands between two good ones to show that it neither stops the batch nor
  // shifts the results after it.
  auto zip = BuildZip(
      {{"a.xml", Invoice("B/1"), ""}, {"broken.xml", "<a>", ""}, {"b.xml", Invoice("B/2"), ""}});
  ASSERT_TRUE(zip);
  ApiRequest request;
  request.method = "POST";
  request.target = "/api/box/upload/batch";
  request.authorization = "Basic " + Base64Encode("id:key");
  // The parts are filled in directly, so splitting a multipart body is not covered here.
  request.multipart = true;
  request.parts["request"] = json{
      {"uploadId", "b-1"},
      {"offline", false},
      {"notify", false},
      {"upo", true},
      {"invoiceVersion", "v3"}}.dump();
  request.parts["file"] = *zip;
  ASSERT_EQ(sandbox_.Handle(request).body, R"({"result":true})");
  const ApiResponse r = Status("/api/box/upload/batch/b-1");
  BoxUploadBatchStatusResponse status;
  ASSERT_TRUE(status.UnmarshalJSON(r.body)) << r.body;
  ASSERT_EQ(status.GetInvoiceInfo().size(), 3u);
  const auto& infos = status.GetInvoiceInfo();
  EXPECT_EQ(infos[0].GetStatus().GetCode(), 200);
  EXPECT_EQ(infos[1].GetStatus().GetCode(), 450);
  // rfind with position 0 tests for a prefix: the details begin with the name of the failed entry.
  EXPECT_EQ(infos[1].GetStatus().GetDetails().rfind("broken.xml: ", 0), 0u);
  EXPECT_EQ(infos[2].GetStatus().GetCode(), 200);
  // Ordinals count from 1 and include rejected entries, so b.xml is number 3 although only two
  // were accepted.
  EXPECT_EQ(infos[2].GetOrdinal(), 3);
  auto upo = ReadUpo(*Base64Decode(status.GetUpo()));
  ASSERT_TRUE(upo);
  // The UPO lists accepted invoices only, which is why its second document belongs to the third
  // entry.
  ASSERT_EQ(upo->documents.size(), 2u);
  EXPECT_EQ(upo->documents[1].ksef_number, infos[2].GetKsefNumber());

  // The request is reused with a new id, so that the 400 comes from the unreadable file and not
  // from the repeated b-1.
  request.parts["file"] = "not a zip";
  request.parts["request"] = json{
      {"uploadId", "b-2"},
      {"offline", false},
      {"notify", false},
      {"invoiceVersion", "v3"}}.dump();
  EXPECT_EQ(sandbox_.Handle(request).status, 400);
  request.parts.erase("file");
  EXPECT_EQ(sandbox_.Handle(request).status, 400);
}

TEST_F(SandboxTest, MetadataPagesSortAndSeparateSubjects) {
  // One page of 200 is large enough for the whole list, as the checks of HasMore and IsTruncated
  // confirm. It is the reference for the smaller pages below.
  ApiResponse r = Post("/api/invoice/metadata", Metadata("Subject2", 0, 200));
  KsefInvoiceMetadataResponse page;
  ASSERT_TRUE(page.UnmarshalJSON(r.body)) << r.body;
  const size_t received = page.GetInvoices().size();
  EXPECT_GE(received, 30u);
  EXPECT_FALSE(page.GetHasMore());
  EXPECT_FALSE(page.GetIsTruncated());

  // Pages of 7 put together give the same list; descending order reverses it.
  std::vector<std::string> paged;
  // With 36 received invoices, pages 0 to 4 hold 35 of them and page 5 the last one, so the loop
  // ends on a page that is only partly filled.
  for (int offset = 0;; ++offset) {
    KsefInvoiceMetadataResponse p;
    ASSERT_TRUE(
        p.UnmarshalJSON(Post("/api/invoice/metadata", Metadata("Subject2", offset, 7)).body));
    for (const auto& m : p.GetInvoices()) {
      paged.push_back(m.GetKsefNumber());
    }
    if (!p.GetHasMore()) {
      break;
    }
    // Keeps the test from looping forever should HasMore stay true.
    ASSERT_LT(offset, 100);
  }
  ASSERT_EQ(paged.size(), received);
  for (size_t i = 0; i < received; ++i) {
    EXPECT_EQ(paged[i], page.GetInvoices()[i].GetKsefNumber());
  }
  // A descending page of one entry must hold the last entry of the ascending list.
  KsefInvoiceMetadataResponse desc;
  ASSERT_TRUE(
      desc.UnmarshalJSON(Post("/api/invoice/metadata", Metadata("Subject2", 0, 1, false)).body));
  EXPECT_EQ(desc.GetInvoices()[0].GetKsefNumber(), paged.back());

  // Issued invoices: only this run's uploads, in this environment only.
  ASSERT_EQ(UploadInvoice("/api", "s1", Invoice("S/1")).status, 200);
  KsefInvoiceMetadataResponse issued;
  ASSERT_TRUE(
      issued.UnmarshalJSON(Post("/api/invoice/metadata", Metadata("Subject1", 0, 200)).body));
  ASSERT_EQ(issued.GetInvoices().size(), 1u);
  EXPECT_EQ(issued.GetInvoices()[0].GetInvoiceNumber(), "S/1");
  EXPECT_DOUBLE_EQ(issued.GetInvoices()[0].GetGrossAmount(), 123.0);
  ASSERT_TRUE(
      issued.UnmarshalJSON(Post("/api-test/invoice/metadata", Metadata("Subject1", 0, 200)).body));
  EXPECT_TRUE(issued.GetInvoices().empty());
  ASSERT_TRUE(
      issued.UnmarshalJSON(Post("/api/invoice/metadata", Metadata("Subject3", 0, 200)).body));
  EXPECT_TRUE(issued.GetInvoices().empty());

  // A range ending before the upload leaves it out.
  json early = Metadata("Subject1", 0, 200);
  // One second before the fixed time of the upload, so the upload just misses the range.
  early["range"]["to"] = "2026-03-12T09:59:59Z";
  ASSERT_TRUE(issued.UnmarshalJSON(Post("/api/invoice/metadata", early).body));
  EXPECT_TRUE(issued.GetInvoices().empty());

  // An unknown subject, a negative offset and a page size of zero are each refused, and so is a
  // range whose start lies after its end.
  EXPECT_EQ(Post("/api/invoice/metadata", Metadata("Subject9", 0, 200)).status, 400);
  EXPECT_EQ(Post("/api/invoice/metadata", Metadata("Subject2", -1, 200)).status, 400);
  EXPECT_EQ(Post("/api/invoice/metadata", Metadata("Subject2", 0, 0)).status, 400);
  json backwards = Metadata("Subject2", 0, 200);
  backwards["range"]["from"] = "2026-03-13T00:00:00Z";
  EXPECT_EQ(Post("/api/invoice/metadata", backwards).status, 400);
}

TEST(SandboxTruncationTest, LargeRangeSaysTruncatedWithMore) {
  SandboxConfig config;
  // Five is far below the number of seeded invoices, while the page size of 200 is above it. The
  // cut and HasMore therefore come from this limit and not from paging.
  config.truncate_after = 5;
  Sandbox sandbox(
      config,
      [] {
        return Timestamp{kNow, 0, 0, true};
      },
      [] { return 7ull; });
  ApiRequest request;
  request.method = "POST";
  request.target = "/api/invoice/metadata";
  request.authorization = "Basic " + Base64Encode("sandbox-key-id:sandbox-key");
  request.body = json{
      {"subjectType", "Subject2"},
      {"range", {{"from", "2025-01-01T00:00:00Z"}, {"to", "2026-03-12T00:00:00Z"}}},
      {"pageOffset", 0},
      {"pageSize", 200},
      {"sortAsc",
       true}}.dump();
  KsefInvoiceMetadataResponse page;
  ASSERT_TRUE(page.UnmarshalJSON(sandbox.Handle(request).body));
  EXPECT_EQ(page.GetInvoices().size(), 5u);
  EXPECT_TRUE(page.GetHasMore());
  EXPECT_TRUE(page.GetIsTruncated());
}

// Invoices arrive in Subject2 over time, and the youngest are listed before
// any package holds them.
TEST(SandboxArrivalTest, InvoicesArriveOverTimeAndThePackageLagsTheList) {
  SandboxConfig config;
  // Packages are ready at the first request, so `packaged` needs no polling.
  config.pending_polls = 0;
  config.arrive_every = 10;
  config.hold_back = 15;
  // The sandbox's clock reads this variable by reference, so raising it moves time forward without
  // waiting. It is declared before the sandbox so that it outlives it.
  int64_t now = kNow;
  uint64_t random = 9;
  Sandbox sandbox(
      config,
      [&now] {
        return Timestamp{now, 0, 0, true};
      },
      [&random] { return ++random; });
  auto call = [&](const std::string& method, const std::string& target, const json& body) {
    ApiRequest request;
    request.method = method;
    request.target = target;
    request.authorization = "Basic " + Base64Encode("sandbox-key-id:sandbox-key");
    // A null body stands for none and is sent as an empty string, as the GET request for the
    // package does.
    request.body = body.is_null() ? "" : body.dump();
    return sandbox.Handle(request);
  };
  // The range begins at the start of the sandbox, which leaves out the seeded invoices, so only
  // arrivals are counted.
  const json range = {{"from", "2026-03-12T10:00:00Z"}, {"to", "2026-03-12T11:00:00Z"}};
  auto listed = [&] {
    KsefInvoiceMetadataResponse page;
    EXPECT_TRUE(page.UnmarshalJSON(call("POST", "/api/invoice/metadata",
                                        {{"subjectType", "Subject2"},
                                         {"range", range},
                                         {"pageOffset", 0},
                                         {"pageSize", 200},
                                         {"sortAsc", true}})
                                       .body));
    std::vector<std::string> numbers;
    for (const KsefInvoiceMetadata& invoice : page.GetInvoices()) {
      numbers.push_back(invoice.GetKsefNumber());
    }
    return numbers;
  };
  // Requests a package and returns the number of invoices in it. Each call needs a new id, because
  // a repeated download id is refused.
  auto packaged = [&](const std::string& id) {
    EXPECT_EQ(
        call("POST", "/api/box/download/invoices",
             {{"downloadId", id}, {"notify", false}, {"subjectType", "Subject2"}, {"range", range}})
            .status,
        200);
    auto entries = ReadZip(call("GET", "/api/box/download/invoices/" + id, nullptr).body);
    EXPECT_TRUE(entries);
    return entries ? entries->size() - 1 : 0;  // without _metadata.json
  };
  EXPECT_EQ(listed().size(), 0u);
  // 25 / 10 gives two arrivals. Their ages are 15 and 5 seconds; only an age below 15 is held
  // back, so the older one is just old enough for the package.
  now += 25;  // two have arrived, at +10 and +20
  const std::vector<std::string> two = listed();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0], two[1]);
  EXPECT_EQ(packaged("d-1"), 1u);  // the one of +20 is held back
  // At 35 seconds a third has arrived at +30. The ages are now 25, 15 and 5, so the package holds
  // two.
  now += 10;
  EXPECT_EQ(listed().size(), 3u);
  EXPECT_EQ(listed()[1], two[1]);  // the same invoices, asked again
  EXPECT_EQ(packaged("d-2"), 2u);
}

TEST_F(SandboxTest, PackageHoldsMetadataAndEveryInvoiceOfTheRange) {
  const json request = {{"downloadId", "d-1"},
                        {"notify", false},
                        {"subjectType", "Subject2"},
                        {"range", Metadata("Subject2", 0, 0)["range"]}};
  ASSERT_EQ(Post("/api/box/download/invoices", request).body, R"({"result":true})");
  EXPECT_EQ(Post("/api/box/download/invoices", request).status, 409);
  const ApiResponse r = Status("/api/box/download/invoices/d-1");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.content_type, "application/zip");
  auto entries = ReadZip(r.body);
  ASSERT_TRUE(entries);
  // At least 30 received invoices plus the metadata entry.
  ASSERT_GE(entries->size(), 31u);
  EXPECT_EQ((*entries)[0].name, "_metadata.json");
  // nlohmann::json sorts its keys when parsing, so their order in the file can be checked only on
  // the raw text, as is done after the loop.
  const json metadata = json::parse((*entries)[0].data);
  const json& invoices = metadata.at("invoices");
  ASSERT_EQ(invoices.size(), entries->size() - 1);
  // Every key of the record's field list, whatever the sandbox fills.
  constexpr auto kKeys = cli::fields::Keys<cli::Invoice>();
  for (size_t i = 0; i < invoices.size(); ++i) {
    const json& inv = invoices[i];
    // The equal count together with the check of each key below means that the record has exactly
    // the listed keys, with none added.
    EXPECT_EQ(inv.size(), kKeys.size());
    for (const std::string_view key : kKeys) {
      EXPECT_TRUE(inv.contains(std::string(key))) << key;
    }
    // Entry 0 is the metadata, so invoice i is file i + 1. The files must come in the same order
    // as the records.
    const ZipEntry& file = (*entries)[i + 1];
    EXPECT_EQ(file.name, inv["ksefNumber"].get<std::string>() + ".xml");
    auto doc = ReadInvoice(file.data);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->number, inv["invoiceNumber"]);
    EXPECT_EQ(doc->seller.nip, inv["seller"]["nip"]);
    // Must be an array even when there are no third parties.
    EXPECT_TRUE(inv["thirdSubjects"].is_array());
  }
  // The keys come in their fixed order, not sorted.
  EXPECT_LT((*entries)[0].data.find("\"issueDate\""),
            (*entries)[0].data.find("\"acquisitionDate\""));
  EXPECT_EQ(Call("GET", "/api/box/download/invoices/none").status, 404);
}

TEST_F(SandboxTest, RenderingAnswersHtmlOrPdfAndRefusesBadInput) {
  const std::string invoice = Base64Encode(Invoice("R/1"));
  const auto visualize = [&](const std::string& data, const std::string& format,
                             const std::string& language) {
    return Post("/api/invoice/visualize", {{"offline", true},
                                           {"invoiceData", data},
                                           {"outputFormat", format},
                                           {"outputLanguage", language}});
  };
  // The same invoice is rendered in both languages, and the label of the seller shows which one
  // was used. The buyer's name also shows that Polish letters reach the HTML unchanged.
  ApiResponse html = visualize(invoice, "html", "en");
  ASSERT_EQ(html.status, 200) << html.body;
  EXPECT_EQ(html.content_type, "text/html; charset=utf-8");
  EXPECT_NE(html.body.find("Seller"), std::string::npos);
  EXPECT_NE(html.body.find("Kowalski i Wspólnicy"), std::string::npos);
  EXPECT_NE(visualize(invoice, "html", "pl").body.find("Sprzedawca"), std::string::npos);
  ApiResponse pdf = visualize(invoice, "pdf", "pl");
  ASSERT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.content_type, "application/pdf");
  EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u);

  // Each of these calls changes one argument of a valid request, so that a single check is
  // responsible for the refusal. The last data is valid base64 but holds an unclosed element, so
  // it gets as far as the XML reader.
  EXPECT_EQ(ErrorCode(visualize("not base64!", "pdf", "pl")), 400);
  EXPECT_EQ(ErrorCode(visualize(invoice, "xml", "pl")), 400);
  EXPECT_EQ(ErrorCode(visualize(invoice, "PDF", "pl")), 400);
  EXPECT_EQ(ErrorCode(visualize(invoice, "pdf", "de")), 400);
  EXPECT_EQ(ErrorCode(visualize(Base64Encode("<a>"), "pdf", "pl")), 400);

  // The UPO is written by WriteUpo and read back by the handler, so the two have to agree on the
  // format.
  UpoDoc upo;
  upo.session_id = "S-1";
  // The fields are set by position, so a change in the order of the document struct's members must
  // be repeated here.
  upo.documents.push_back({"5252873919", "5252873919-20260312-000000000001-2A", "R/1", "2026-03-02",
                           "2026-03-12T10:00:00Z", "2026-03-12T10:00:01Z", "x", "Online"});
  const auto upo_visualize = [&](const std::string& data, const std::string& format) {
    return Post("/api/invoice/upo/visualize",
                {{"upoData", data}, {"outputFormat", format}, {"outputLanguage", "pl"}});
  };
  ApiResponse upo_pdf = upo_visualize(Base64Encode(WriteUpo(upo)), "pdf");
  ASSERT_EQ(upo_pdf.status, 200) << upo_pdf.body;
  EXPECT_EQ(upo_pdf.content_type, "application/pdf");
  EXPECT_NE(upo_visualize(Base64Encode(WriteUpo(upo)), "html").body.find("5252873919-20260312"),
            std::string::npos);
  // The invoice is well-formed XML, which shows that the handler also checks the kind of document.
  EXPECT_EQ(upo_visualize(Base64Encode(Invoice("R/1")), "pdf").status, 400);  // not a UPO
  EXPECT_EQ(upo_visualize("@@", "pdf").status, 400);
}

// The code's link names the environment's host and the hash of the bytes as
// sent; the label under it is the KSeF number the request gives, unless the
// invoice is rendered as an offline one.
TEST_F(SandboxTest, RenderedInvoiceCarriesTheCodeOfItsEnvironmentAndBytes) {
  const std::string xml = Invoice("R/1");
  // Taken from the raw XML, not from its base64 form, since the handler hashes the bytes after
  // decoding.
  const std::string hash = InvoiceHash(xml);
  const std::string ksef_number = "5252873919-20260312-0123456789AB-CD";
  // The second case differs from the first only in the environment, which changes the host of the
  // link. The third differs in being offline, which changes the label but not the link. The issue
  // date 2026-03-02 appears in the link with the day first, as 02-03-2026.
  const struct {
    std::string env;
    bool offline;
    std::string link;
    std::string label;
  } kCases[] = {
      {"/api", false, "https://ksef.mf.gov.pl/client-app/invoice/5252873919/02-03-2026/" + hash,
       ksef_number},
      {"/api-test", false,
       "https://ksef-test.mf.gov.pl/client-app/invoice/5252873919/02-03-2026/" + hash, ksef_number},
      {"/api", true, "https://ksef.mf.gov.pl/client-app/invoice/5252873919/02-03-2026/" + hash,
       "OFFLINE"},
  };
  for (const auto& c : kCases) {
    json request = {{"offline", c.offline},
                    {"invoiceData", Base64Encode(xml)},
                    {"outputFormat", "html"},
                    {"outputLanguage", "pl"}};
    // An offline invoice is sent without a KSeF number, so the field is added only to the other
    // cases.
    if (!c.offline) {
      request["invoiceKsefNumber"] = ksef_number;
    }
    const ApiResponse html = Post(c.env + "/invoice/visualize", request);
    ASSERT_EQ(html.status, 200) << html.body;
    EXPECT_NE(html.body.find("<a href=\"" + c.link + "\">"), std::string::npos) << c.env;
    EXPECT_NE(html.body.find("<p class=\"label\">" + c.label + "</p>"), std::string::npos) << c.env;
  }
}

}  // namespace
}  // namespace quorvel::sandbox
