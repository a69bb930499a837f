#include "cli/export/export_page.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {
namespace {

TEST(ExportPageTest, ExportPageFillsAndFailsAsTheRecordDoes) {
  const std::string longEntry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/2026/03/000001/LONG",)"
      R"("ksefNumber":"5265877635-20260302-0100001AF629-AF","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"5265877635","name":"A seller with a long name","x":[1]},)"
      R"("buyer":{"identifier":"1234567890","name":"A buyer with a long name"},"currency":"EUR",)"
      R"("netAmount":100.5,"vatAmount":23.1,"grossAmount":123.6,)"
      R"("acquisitionDate":"2026-03-02T10:15:30.1234567+01:00","permanentStorageDate":null,)"
      R"("invoicingMode":"Offline","formCode":{"value":"FA"}})";
  auto page = [&](const std::string& number, const std::string& amount) {
    return R"({"hasMore":true,"isTruncated":false,"invoices":[)" + longEntry +
           R"(,{"invoiceType":"KOR","invoiceNumber":"F1","ksefNumber":)" + number +
           R"(,"issueDate":"2026-03-03","seller":{"identifier":"1","name":"S"},)"
           R"("buyer":{"identifier":"2","name":"B"},"Currency":"PLN","netAmount":)" +
           amount +
           R"(,"vatAmount":0,"grossAmount":1e2,"acquisitionDate":"2026-03-03T00:00:00Z",)"
           R"("permanentStorageDate":"2026-03-03T00:00:01Z","invoicingMode":"online"}]})";
  };
  const std::string cases[] = {
      page(R"("K1")", "1"),        // read in place
      page(R"("K1")", "-0"),       // read again for its -0
      page(R"("K\ud800")", "1"),   // repaired
      page(R"("K\ud800")", "-0"),  // repaired, read again for its -0
      page("1", "1"),              // a number for a text
      page(R"("K1")", R"("1")"),   // a text for a number
      R"({"hasMore":false,"isTruncated":true,"invoices":null})",
      R"({"hasMore":false,"isTruncated":"no","invoices":[]})",
      "[]",
  };
  for (const std::string& text : cases) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(text + (inPlace ? " (in place)" : ""));
      KsefInvoiceMetadataResponse record;
      ExportPage exported;
      Status expected = record.UnmarshalJSON(text);
      std::string own = text;
      own.shrink_to_fit();  // no room beyond it: reading in place must make some
      Status read = inPlace ? exported.UnmarshalJSONInPlace(own) : exported.UnmarshalJSON(text);
      own.assign(own.size(), 'x');  // the page keeps nothing of the text it read
      ASSERT_EQ(expected ? "" : expected.error().message, read ? "" : read.error().message);
      if (!read) {
        EXPECT_EQ(exported.size(), 0u);
        continue;
      }
      EXPECT_EQ(exported.HasMore(), record.GetHasMore());
      EXPECT_EQ(exported.IsTruncated(), record.GetIsTruncated());
      ASSERT_EQ(exported.size(), record.GetInvoices().size());
      for (const Timestamps times : {Timestamps::kFormat, Timestamps::kSkip}) {
        Invoice reused;
        for (size_t i = 0; i < exported.size(); ++i) {
          exported.Fill(i, times, &reused);
          EXPECT_TRUE(reused == toInvoice(record.GetInvoices()[i], times)) << i;
        }
      }
    }
  }
}

// A page's views point into its own texts: it moves, and is never copied.
static_assert(!std::is_copy_constructible_v<ExportPage> && !std::is_copy_assignable_v<ExportPage>);

TEST(ExportPageTest, AMovedPageKeepsItsTexts) {
  std::optional<ExportPage> first(std::in_place);
  ASSERT_TRUE(first->UnmarshalJSON(
      R"({"hasMore":false,"isTruncated":false,"invoices":[{"invoiceType":"VAT",)"
      R"("invoiceNumber":"FV/1","ksefNumber":"K1","issueDate":"2026-03-02","seller":)"
      R"({"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},"currency":"PLN",)"
      R"("netAmount":1,"vatAmount":0,"grossAmount":1,"acquisitionDate":"2026-03-02T00:00:00Z",)"
      R"("permanentStorageDate":"2026-03-02T00:00:00Z","invoicingMode":"online"}]})"));
  ExportPage moved = std::move(*first);
  first.reset();
  ASSERT_EQ(moved.size(), 1u);
  Invoice invoice;
  moved.Fill(0, Timestamps::kSkip, &invoice);
  EXPECT_EQ(invoice.KsefNumber, "K1");
  EXPECT_EQ(invoice.Seller.Name, "S");
}

}  // namespace
}  // namespace quorvel::cli
