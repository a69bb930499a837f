/*
 * Pins the exact JSON text that the request records produce, so a renamed key, a changed order or
 * a field that appears unasked breaks a test. The records are made with the builder functions,
 * given optional fields by setter where needed, and marshalled through one helper. Two further
 * tests cover absent optional fields and a time that cannot be written.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/model_box_download_invoices_request.h"
#include "client/model_box_upload_batch_request.h"
#include "client/model_box_upload_invoice_request.h"
#include "client/model_ksef_invoice_metadata_request.h"
#include "client/model_ksef_invoice_query_start_range.h"
#include "client/model_ksef_invoice_visualize_request.h"
#include "client/model_ksef_upo_visualize_request.h"

namespace quorvel {
namespace {

// The date and time are the local reading at `offset`, which is in seconds: midnight with 3600 is
// written as "00:00:00+01:00", not shifted.
Timestamp Local(int64_t year, int month, int day, int hour, int minute, int second,
                int32_t offset) {
  return Timestamp::FromCivil(CivilTime{year, month, day, hour, minute, second, 0}, offset);
}

template <class R>
std::string Wire(const R& record) {
  // EXPECT is used because ASSERT needs a function returning void. On failure the error text is
  // logged and "" is returned, so the caller's comparison fails as well.
  auto text = record.MarshalJSON();
  EXPECT_TRUE(text) << text.error().message;
  return text ? *text : "";
}

TEST(RequestRecordsTest, GoldenWireText) {
  const std::string id = "1b4e28ba-2d11-4c2b-9f6e-0e9b7c1a2f3d";
  // The two ends have different offsets, so writing both with one offset, or turning them into
  // UTC, would change the expected text.
  const auto range = NewKsefInvoiceQueryStartRange(Local(2026, 3, 1, 0, 0, 0, 3600),
                                                   Local(2026, 3, 31, 23, 59, 59, 7200));

  auto invoice = NewBoxUploadInvoiceRequest(id, false, false, "PEZha3R1cmEvPg==");
  // Before SetUpo is called there is no "upo" key at all. Both flags are false and still written,
  // because they are required.
  EXPECT_EQ(Wire(invoice), R"({"invoiceData":"PEZha3R1cmEvPg==","notify":false,"offline":false,)"
                           R"("uploadId":")" +
                               id + R"("})");
  // Byte order puts "uploadId" before "upo": 'l' < 'o'.
  invoice.SetUpo(true);
  EXPECT_EQ(Wire(invoice), R"({"invoiceData":"PEZha3R1cmEvPg==","notify":false,"offline":false,)"
                           R"("uploadId":")" +
                               id + R"(","upo":true})");

  auto batch = NewBoxUploadBatchRequest(id, false, false, KsefInvoiceVersion("v3"));
  batch.SetUpo(true);
  // The version is written as a bare string, not as a nested object.
  EXPECT_EQ(Wire(batch), R"({"invoiceVersion":"v3","notify":false,"offline":false,)"
                         R"("uploadId":")" +
                             id + R"(","upo":true})");

  EXPECT_EQ(Wire(range),
            R"({"from":"2026-03-01T00:00:00+01:00","to":"2026-03-31T23:59:59+02:00"})");

  // 3 and 200 differ, so swapped page arguments would show in the text.
  const auto metadata = NewKsefInvoiceMetadataRequest("Subject2", range, 3, 200, true);
  EXPECT_EQ(Wire(metadata),
            R"({"pageOffset":3,"pageSize":200,"range":{"from":"2026-03-01T00:00:00+01:00",)"
            R"("to":"2026-03-31T23:59:59+02:00"},"sortAsc":true,"subjectType":"Subject2"})");

  const auto download = NewBoxDownloadInvoicesRequest(id, false, "Subject1", range);
  // The nested range has the same text as when it is marshalled alone.
  EXPECT_EQ(Wire(download), R"({"downloadId":")" + id +
                                R"(","notify":false,"range":{"from":"2026-03-01T00:00:00+01:00",)"
                                R"("to":"2026-03-31T23:59:59+02:00"},"subjectType":"Subject1"})");

  auto visualize = NewKsefInvoiceVisualizeRequest(true, "PD94bWw/Pg==", "pdf", "pl");
  // The '/' in the base64 text is written without an escape.
  EXPECT_EQ(Wire(visualize), R"({"invoiceData":"PD94bWw/Pg==","offline":true,)"
                             R"("outputFormat":"pdf","outputLanguage":"pl"})");
  // Setting a field again replaces its value, and false is still written.
  visualize.SetOffline(false);
  visualize.SetInvoiceKsefNumber("5555555555-20260301-0100A1B2C3D4-E5");
  visualize.SetTemplateName("default");
  // The optional keys take their sorted places, whatever the order of the setter calls:
  // "invoiceData" comes before "invoiceKsefNumber" because 'D' < 'K'.
  EXPECT_EQ(
      Wire(visualize),
      R"({"invoiceData":"PD94bWw/Pg==","invoiceKsefNumber":"5555555555-20260301-0100A1B2C3D4-E5",)"
      R"("offline":false,"outputFormat":"pdf","outputLanguage":"pl","templateName":"default"})");

  const auto upo = NewKsefUpoVisualizeRequest("PFVQTy8+", "xml", "en");
  // The '+' also goes out as it is, and "xml" passes unchecked.
  EXPECT_EQ(Wire(upo), R"({"outputFormat":"xml","outputLanguage":"en","upoData":"PFVQTy8+"})");
}

TEST(RequestRecordsTest, ConstructorsLeaveOptionalFieldsAbsent) {
  const auto invoice = NewBoxUploadInvoiceRequest("id", true, true, "data");
  EXPECT_FALSE(invoice.HasUpo());
  // The null pointer is what tells an absent flag from one set to false; GetUpo alone gives false
  // in both cases.
  EXPECT_EQ(invoice.GetUpoOk(), nullptr);
  EXPECT_FALSE(invoice.GetUpo());
  EXPECT_TRUE(invoice.AdditionalProperties.empty());
  const auto visualize = NewKsefInvoiceVisualizeRequest(false, "d", "html", "en");
  EXPECT_FALSE(visualize.HasTemplateName());
  EXPECT_FALSE(visualize.HasInvoiceKsefNumber());
  // An absent string reads as "", so HasInvoiceKsefNumber is needed to tell the difference.
  EXPECT_EQ(visualize.GetInvoiceKsefNumber(), "");
}

TEST(RequestRecordsTest, TimeTheWireCannotCarryFailsTheWholeRecord) {
  // Year 10000 is one above the limit. Making the timestamp and the range succeeds, so the error
  // can only come from marshalling.
  const auto range = NewKsefInvoiceQueryStartRange(Local(10000, 1, 1, 0, 0, 0, 0), Timestamp{});
  const auto request = NewKsefInvoiceMetadataRequest("Subject2", range, 0, 200, true);
  auto text = request.MarshalJSON();
  // The bad time sits one record deeper, yet the outer call fails as a whole and gives no partial
  // text. The message arrives without a field name added.
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "time year outside of range [0,9999]");
}

}  // namespace
}  // namespace quorvel
