// The chosen uploads that the sandbox makes slow, or answers with a UPO of
// the wrong digest.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "client/base64.h"
#include "client/model_box_upload_invoice_status_response.h"
#include "invoice_intake.h"
#include "sandbox.h"
#include "sandbox_options.h"

namespace quorvel::sandbox {
namespace {

// The same number gives the same bytes, so a test can call this again to work out the digest of
// what it uploaded earlier.
std::string Invoice(const std::string& number) {
  return "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\"><Podmiot1>"
         "<DaneIdentyfikacyjne><NIP>5252873919</NIP><Nazwa>Demo</Nazwa></DaneIdentyfikacyjne>"
         "</Podmiot1><Fa><P_1>2026-03-02</P_1><P_2>" +
         number + "</P_2></Fa></Faktura>";
}

// Drives a sandbox in process through Handle, with a fixed clock and a counter in place of random
// numbers, so that nothing here depends on the day or on chance.
class UploadFaultsTest : public ::testing::Test {
 protected:
  UploadFaultsTest()
      : sandbox_(
            Config(), [] { return Timestamp{}; }, [this] { return ++random_; }) {}

  static SandboxConfig Config() {
    SandboxConfig config;
    config.key_id = "id";
    config.key = "key";
    // Zero lets an ordinary upload answer its first status query, so a 425 in these tests comes
    // from the slow setting.
    config.pending_polls = 0;
    // Uploads are numbered from 1 as they arrive: the second is slow, the first and third carry a
    // wrong digest, and the fourth is left as it is.
    config.slow_uploads = {2};
    config.slow_polls = 3;
    config.wrong_digest_uploads = {1, 3};
    return config;
  }
  ApiResponse Call(const std::string& method, const std::string& target, std::string body = "") {
    ApiRequest request;
    request.method = method;
    request.target = target;
    request.authorization = "Basic " + Base64Encode("id:key");
    request.body = std::move(body);
    return sandbox_.Handle(request);
  }
  void Upload(const std::string& id, const std::string& xml) {
    const nlohmann::json body = {{"uploadId", id},
                                 {"offline", false},
                                 {"notify", false},
                                 {"upo", true},
                                 {"invoiceData", Base64Encode(xml)}};
    ASSERT_EQ(Call("POST", "/api/box/upload/invoice", body.dump()).status, 200);
  }
  // The SkrotDokumentu of the UPO of a finished upload.
  std::string DigestInUpo(const std::string& id) {
    const ApiResponse answer = Call("GET", "/api/box/upload/invoice/" + id);
    EXPECT_EQ(answer.status, 200) << answer.body;
    BoxUploadInvoiceStatusResponse status;
    EXPECT_TRUE(status.UnmarshalJSON(answer.body));
    // The UPO travels as base64 inside the JSON answer. If it cannot be decoded, or has no such
    // element, the result is an empty string.
    Result<std::string> upo = Base64Decode(status.GetUpo());
    std::smatch match;
    const std::string text = upo ? *upo : "";
    return std::regex_search(text, match, std::regex("<SkrotDokumentu>([^<]*)<")) ? match[1].str()
                                                                                  : "";
  }

  // Must stay above sandbox_: members are initialised in this order, and the sandbox is given a
  // lambda that increments this one.
  uint64_t random_ = 0x77;
  Sandbox sandbox_;
};

TEST_F(UploadFaultsTest, TheChosenUploadsAreSlowOrCarryAnotherDigest) {
  // The order matters, since the sandbox chooses by arrival. The digit at index 3 names the
  // upload, so "FV/2" arrives second and becomes "u-2".
  for (const char* number : {"FV/1", "FV/2", "FV/3", "FV/4"}) {
    Upload(std::string("u-") + number[3], Invoice(number));
  }
  EXPECT_NE(DigestInUpo("u-1"), DocumentDigest(Invoice("FV/1")));
  EXPECT_NE(DigestInUpo("u-3"), DocumentDigest(Invoice("FV/3")));
  EXPECT_EQ(DigestInUpo("u-4"), DocumentDigest(Invoice("FV/4")));
  // With slow_polls at 3, polls 0, 1 and 2 get 425; the fourth query, made by DigestInUpo below,
  // finds the upload finished, with the right digest.
  for (int poll = 0; poll < Config().slow_polls; ++poll) {
    EXPECT_EQ(Call("GET", "/api/box/upload/invoice/u-2").status, 425) << poll;
  }
  EXPECT_EQ(DigestInUpo("u-2"), DocumentDigest(Invoice("FV/2")));
}

TEST(UploadFaultsOptionsTest, ChoosesUploadsByNumber) {
  auto set = ParseSandboxOptions(
      {"--slow-upload", "2", "--slow-upload", "5", "--wrong-upo-digest", "1", "--slow-polls", "4"});
  ASSERT_TRUE(set) << set.error().message;
  // Repeating the option adds to the list, in the order given.
  EXPECT_EQ(set->config.slow_uploads, (std::vector<int64_t>{2, 5}));
  EXPECT_EQ(set->config.wrong_digest_uploads, (std::vector<int64_t>{1}));
  EXPECT_EQ(set->config.slow_polls, 4);
  EXPECT_EQ(ParseSandboxOptions({})->config.slow_polls, 30);
  EXPECT_FALSE(ParseSandboxOptions({"--slow-polls", "1001"}));
  // Uploads are counted from 1, so 0 names none and is refused like text that is no number.
  for (const char* bad : {"0", "x", ""}) {
    EXPECT_FALSE(ParseSandboxOptions({"--slow-upload", bad})) << bad;
    EXPECT_FALSE(ParseSandboxOptions({"--wrong-upo-digest", bad})) << bad;
  }
}

}  // namespace
}  // namespace quorvel::sandbox
