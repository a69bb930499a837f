/*
 * Reads sample answers into the response records through UnmarshalJSON and checks the getters, the
 * Has methods and the error texts. One shared invoice sample feeds the page tests, either whole or
 * with a member cut out, so each failure case differs from a good answer in one place. The tests
 * cover complete answers, required keys missing at several depths, and a value of the wrong type.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/model_box_download_invoices_response.h"
#include "client/model_box_upload_batch_response.h"
#include "client/model_box_upload_batch_status_response.h"
#include "client/model_box_upload_invoice_response.h"
#include "client/model_box_upload_invoice_status_response.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel {
namespace {

// One complete invoice object, spliced into larger texts below. The buyer has no address while the
// seller has one, so the same party shape is read with and without it.
constexpr char kInvoice[] =
    R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"5555555555-20260301-0100A1B2C3D4-E5",)"
    R"("issueDate":"2026-03-01","seller":{"identifier":"5555555555","name":"Sprzedawca Sp. z o.o.",)"
    R"("address":"ul. Prosta 1, Warszawa"},"buyer":{"identifier":"1111111111","name":"Nabywca"},)"
    R"("currency":"PLN","netAmount":100,"vatAmount":23,"grossAmount":123.45,)"
    R"("acquisitionDate":"2026-03-01T10:00:00.123+01:00","permanentStorageDate":"2026-03-01T10:05:00Z",)"
    R"("invoicingMode":"online"})";

// Cuts out the first exact occurrence of `member`. The caller includes a neighbouring comma in it,
// so that what remains is still valid JSON and the read fails on the missing key, not on syntax.
std::string Without(std::string json, const std::string& member) {
  const size_t at = json.find(member);
  EXPECT_NE(at, std::string::npos) << member;
  json.erase(at, member.size());
  return json;
}

// Reads into a fresh record and returns the error message, or an empty string on success, so a
// case that wrongly succeeds shows up as a mismatch in the table.
template <class R>
std::string ReadError(const std::string& json) {
  R record;
  Status status = record.UnmarshalJSON(json);
  return status ? "" : status.error().message;
}

TEST(AnswerRecordsTest, MetadataPageReadsWhole) {
  KsefInvoiceMetadataResponse page;
  ASSERT_TRUE(
      page.UnmarshalJSON(std::string(R"({"hasMore":true,"isTruncated":false,"invoices":[)") +
                         kInvoice + "," + kInvoice + "]}"));
  EXPECT_TRUE(page.GetHasMore());
  EXPECT_FALSE(page.GetIsTruncated());
  // The page's own date is absent here although both invoices carry one of the same name, so the
  // levels are not mixed up.
  EXPECT_FALSE(page.HasPermanentStorageDate());
  ASSERT_EQ(page.GetInvoices().size(), 2u);
  const KsefInvoiceMetadata& invoice = page.GetInvoices()[0];
  EXPECT_EQ(invoice.GetKsefNumber(), "5555555555-20260301-0100A1B2C3D4-E5");
  EXPECT_EQ(invoice.GetSeller().GetIdentifier(), "5555555555");
  EXPECT_EQ(invoice.GetSeller().GetAddress(), "ul. Prosta 1, Warszawa");
  EXPECT_FALSE(invoice.GetBuyer().HasAddress());
  EXPECT_EQ(invoice.GetGrossAmount(), 123.45);
  EXPECT_EQ(invoice.GetNetAmount(), 100.0);
  // The +01:00 offset is 3600 seconds, and the fraction .123 is 123000000 nanoseconds.
  EXPECT_EQ(invoice.GetAcquisitionDate().offset_seconds, 3600);
  EXPECT_EQ(invoice.GetAcquisitionDate().nanos, 123000000);
  // The Z suffix is remembered as such, apart from the numeric offset.
  EXPECT_TRUE(invoice.GetPermanentStorageDate().zulu);

  KsefInvoiceMetadataResponse empty;
  ASSERT_TRUE(empty.UnmarshalJSON(R"({"hasMore":false,"isTruncated":false,"invoices":[]})"));
  // An empty list still counts as given, so the pointer getter must not return null.
  ASSERT_NE(empty.GetInvoicesOk(), nullptr);
  EXPECT_TRUE(empty.GetInvoices().empty());
  EXPECT_FALSE(empty.HasPermanentStorageDate());
}

TEST(AnswerRecordsTest, MissingRequiredKeyAtAnyDepth) {
  // The well-formed page from which the first group of cases removes one member each.
  const std::string page =
      std::string(R"({"hasMore":false,"isTruncated":false,"invoices":[)") + kInvoice + "]}";
  const std::string status = R"({"uploadId":"u","sessionId":"s","upo":"PFVQTy8+","invoiceInfo":)"
                             R"({"status":{"code":200,"description":"ok"},"ksefNumber":"k"}})";
  struct Case {
    // The bare key name, without a path, even when the key is missing inside a list entry or a
    // nested object.
    std::string message;  // of the missing key
    // Filled while the table is built, so every read has run before the first comparison. A null,
    // as the whole answer or as a list entry, is reported like an object lacking its required key,
    // and "Result" doesn't stand in for "result", since key case matters.
    std::string error;
  } const cases[] = {
      {"invoices", ReadError<KsefInvoiceMetadataResponse>(
                       Without(page, R"(,"invoices":[)" + std::string(kInvoice) + "]"))},
      {"currency", ReadError<KsefInvoiceMetadataResponse>(Without(page, R"("currency":"PLN",)"))},
      {"permanentStorageDate", ReadError<KsefInvoiceMetadataResponse>(Without(
                                   page, R"(,"permanentStorageDate":"2026-03-01T10:05:00Z")"))},
      {"name", ReadError<KsefInvoiceMetadataResponse>(Without(page, R"(,"name":"Nabywca")"))},
      {"invoiceInfo",
       ReadError<BoxUploadInvoiceStatusResponse>(R"({"uploadId":"u","sessionId":"s"})")},
      {"code", ReadError<BoxUploadInvoiceStatusResponse>(Without(status, R"("code":200,)"))},
      {"sessionId",
       ReadError<BoxUploadInvoiceStatusResponse>(Without(status, R"("sessionId":"s",)"))},
      {"description",
       ReadError<BoxUploadBatchStatusResponse>(
           R"({"uploadId":"u","sessionId":"s","invoiceInfo":[)"
           R"({"status":{"code":200,"description":"ok"}},{"status":{"code":415}}]})")},
      {"status", ReadError<BoxUploadBatchStatusResponse>(
                     R"({"uploadId":"u","sessionId":"s","invoiceInfo":[null]})")},
      {"result", ReadError<BoxUploadInvoiceResponse>("{}")},
      {"result", ReadError<BoxUploadBatchResponse>(R"({"Result":true})")},
      {"result", ReadError<BoxDownloadInvoicesResponse>("null")},
  };
  for (const auto& c : cases) {
    // The full message is compared, so its fixed wording is part of what callers can rely on.
    EXPECT_EQ(c.error, "no value given for required property " + c.message);
  }
}

TEST(AnswerRecordsTest, StatusAnswersReadWhole) {
  BoxUploadInvoiceStatusResponse single;
  ASSERT_TRUE(single.UnmarshalJSON(
      R"({"uploadId":"u","sessionId":"s","upo":"PFVQTy8+","invoiceInfo":)"
      R"({"status":{"code":200,"description":"ok","extensions":[{"key":"k","value":"v"}]},)"
      R"("ordinal":1,"invoiceNumber":"FV/1","ksefNumber":"k1","invoicingMode":"online",)"
      R"("acquisitionDate":"2026-03-01T10:00:00Z"}})"));
  // The text comes back exactly as it was sent, with no decoding.
  EXPECT_EQ(single.GetUpo(), "PFVQTy8+");
  const InvoiceInfo& info = single.GetInvoiceInfo();
  EXPECT_EQ(info.GetStatus().GetCode(), 200);
  ASSERT_EQ(info.GetStatus().GetExtensions().size(), 1u);
  EXPECT_EQ(info.GetStatus().GetExtensions()[0].GetValue(), "v");
  EXPECT_EQ(info.GetInvoiceNumber(), "FV/1");
  EXPECT_EQ(info.GetKsefNumber(), "k1");
  EXPECT_TRUE(info.HasAcquisitionDate());
  EXPECT_FALSE(info.HasPermanentStorageDate());
  // Reading a date that was not given yields a zero timestamp, so Has is what tells it from a
  // given one.
  EXPECT_TRUE(info.GetPermanentStorageDate().IsZero());

  BoxUploadBatchStatusResponse batch;
  ASSERT_TRUE(batch.UnmarshalJSON(
      R"({"uploadId":"u","sessionId":"s","invoiceInfo":[{"status":{"code":200,"description":"a"}},)"
      R"({"status":{"code":440,"description":"b","details":"dup"}}]})"));
  ASSERT_EQ(batch.GetInvoiceInfo().size(), 2u);
  // Checks the second entry, which has details while the first has none, so entries keep their
  // order and their own members.
  EXPECT_EQ(batch.GetInvoiceInfo()[1].GetStatus().GetDetails(), "dup");
  // `upo` may be left out without failing the read.
  EXPECT_FALSE(batch.HasUpo());

  BoxUploadInvoiceResponse accepted;
  ASSERT_TRUE(accepted.UnmarshalJSON(R"({"result":false})"));
  EXPECT_FALSE(accepted.GetResult());
  // The same record is read again, and the new value replaces the false from before.
  ASSERT_TRUE(accepted.UnmarshalJSON(R"({"result":true})"));
  EXPECT_TRUE(accepted.GetResult());
  // A string is not accepted for a boolean, even one that spells "true".
  EXPECT_FALSE(accepted.UnmarshalJSON(R"({"result":"true"})"));
  // After the failed read the record still holds the value from the last good one.
  EXPECT_TRUE(accepted.GetResult());
}

}  // namespace
}  // namespace quorvel
