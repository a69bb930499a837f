/*
 * Checks the lenient and the strict way of making a version, and how a version behaves inside a
 * record. The cases show that unknown text is replaced on reading, but sent unchanged when the
 * caller sets it.
 */
#include "client/model_ksef_invoice_version.h"

#include <gtest/gtest.h>

#include "client/model_box_upload_batch_request.h"

namespace quorvel {
namespace {

TEST(KsefInvoiceVersionTest, UnknownTextAndNullReadAsTheOpenDefault) {
  struct Case {
    const char* json;
    const char* value;
  } const cases[] = {
      {R"("v3")", "v3"},
      {R"("v2")", "v2"},
      {R"("v4")", "unknown_default_open_api"},
      {R"("V3")", "unknown_default_open_api"},
      {R"("")", "unknown_default_open_api"},
      {"null", "unknown_default_open_api"},
      {R"("unknown_default_open_api")", "unknown_default_open_api"},
  };
  for (const auto& c : cases) {
    // Starting from v2 makes a read that changes nothing fail in the cases that expect another
    // value.
    KsefInvoiceVersion version(KsefInvoiceVersion::kV2);
    ASSERT_TRUE(version.UnmarshalJSON(c.json)) << c.json;
    EXPECT_EQ(version.value(), c.value) << c.json;
    // The replacement text is itself an allowed value, so a version is valid after any successful
    // read here.
    EXPECT_TRUE(version.IsValid());
  }
  KsefInvoiceVersion version(KsefInvoiceVersion::kV3);
  // A number, an array and an unterminated string must all fail, and the check after them shows
  // that the earlier v3 is kept.
  EXPECT_FALSE(version.UnmarshalJSON("3"));
  EXPECT_FALSE(version.UnmarshalJSON("[\"v3\"]"));
  EXPECT_FALSE(version.UnmarshalJSON("\"v3"));
  EXPECT_EQ(version.value(), "v3");
}

TEST(KsefInvoiceVersionTest, InsideARecord) {
  BoxUploadBatchRequest request;
  ASSERT_TRUE(request.UnmarshalJSON(
      R"({"uploadId":"u","offline":false,"notify":true,"invoiceVersion":"v9"})"));
  // "v9" does not make the whole record fail; it only loses its text.
  EXPECT_EQ(request.GetInvoiceVersion().value(), "unknown_default_open_api");
  EXPECT_TRUE(request.GetNotify());
  EXPECT_FALSE(request.HasUpo());
  // The original "v9" is not kept for writing: the replacement goes out. The keys come in byte
  // order and the absent "upo" is left out.
  EXPECT_EQ(request.MarshalJSON().value_or(""),
            R"({"invoiceVersion":"unknown_default_open_api","notify":true,"offline":false,)"
            R"("uploadId":"u"})");
  // A wrong JSON kind does fail the record, with a message that names the field.
  EXPECT_EQ(
      request.UnmarshalJSON(R"({"uploadId":"u","offline":false,"notify":true,"invoiceVersion":3})")
          .error()
          .message,
      R"(invalid value for "invoiceVersion": expected a string, got number)");
  // Written without a check: the caller's text goes out as it is.
  request.SetInvoiceVersion(KsefInvoiceVersion("v7"));
  EXPECT_NE(request.MarshalJSON().value_or("").find(R"("invoiceVersion":"v7")"), std::string::npos);
}

TEST(KsefInvoiceVersionTest, FromValueAcceptsOnlyAllowedValues) {
  auto v3 = NewKsefInvoiceVersionFromValue("v3");
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3->value(), "v3");
  ASSERT_TRUE(v3->Ptr().has_value());
  // "v4" is refused here, although reading it from JSON succeeds.
  auto bad = NewKsefInvoiceVersionFromValue("v4");
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error().message,
      R"(invalid value "v4" for KsefInvoiceVersion: valid values are [v2 v3 unknown_default_open_api])");
  // The constructor accepts any text, so only IsValid tells that this one is unknown.
  EXPECT_FALSE(KsefInvoiceVersion("v4").IsValid());
}

}  // namespace
}  // namespace quorvel
