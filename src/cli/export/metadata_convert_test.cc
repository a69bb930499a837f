/*
 * Checks how invoice metadata sent by the service becomes the program's own Invoice record, by two
 * routes that must agree. One reads an entry into the client library's record and converts it with
 * toInvoice; the other reads a whole page into ExportPage and fills an Invoice from an entry by
 * index. The library's record serves as the reference: the page must give equal invoices and the
 * same error messages. The remaining tests cover PeekPageFlags, which answers from the start of a
 * page's text, and the moving of a page whose views refer to its own texts.
 */
#include "cli/export/metadata_convert.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {
namespace {

// Both arguments are pasted into the JSON as raw tokens, so a timestamp must bring its own quotes
// and null can be passed bare. The unknown key "x" shows that extra members do not stop the read.
KsefInvoiceMetadata entryWithTimes(const std::string& acquisition, const std::string& storage) {
  KsefInvoiceMetadata entry;
  const std::string json =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"K1","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"5265877635","name":"ABC","address":"Długa 1"},)"
      R"("buyer":{"identifier":"1234567890","name":"Kowalski"},"currency":"EUR",)"
      R"("netAmount":100.5,"vatAmount":23.1,"grossAmount":123.6,"acquisitionDate":)" +
      acquisition + R"(,"permanentStorageDate":)" + storage +
      R"(,"invoicingMode":"Offline","x":1})";
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one. The message after << is evaluated only on failure, so error() is not called
  // on a successful read.
  Status read = entry.UnmarshalJSON(json);
  EXPECT_TRUE(read.has_value()) << read.error().message;
  return entry;
}

// Covers the plain mapping. The amounts can be compared exactly, because the JSON text and the C++
// literal name the same decimal and so give the same double.
TEST(MetadataConvertTest, FillsTheExportRecord) {
  Invoice invoice = toInvoice(entryWithTimes(R"("2026-03-02T10:15:30Z")", "null"));
  EXPECT_EQ(invoice.IssueDate, "2026-03-02");
  EXPECT_EQ(invoice.KsefNumber, "K1");
  EXPECT_EQ(invoice.InvoiceNumber, "FV/1/2026");
  EXPECT_EQ(invoice.Seller.Nip, "5265877635");
  EXPECT_EQ(invoice.Seller.Name, "ABC");
  EXPECT_EQ(invoice.Buyer.Identifier.Value, "1234567890");
  // The entry sends the buyer's identifier as a bare string with no type, so only Value is filled.
  EXPECT_EQ(invoice.Buyer.Identifier.Type, "");
  EXPECT_EQ(invoice.Buyer.Name, "Kowalski");
  EXPECT_EQ(invoice.NetAmount, 100.5);
  EXPECT_EQ(invoice.VatAmount, 23.1);
  EXPECT_EQ(invoice.GrossAmount, 123.6);
  EXPECT_EQ(invoice.Currency, "EUR");
  EXPECT_EQ(invoice.InvoicingMode, "Offline");
  EXPECT_EQ(invoice.InvoiceType, "VAT");
  // From here on the checked fields have no key in the JSON, so they must keep their empty or
  // false defaults.
  EXPECT_EQ(invoice.InvoicingDate, "");
  EXPECT_EQ(invoice.InvoiceHash, "");
  EXPECT_FALSE(invoice.IsSelfInvoicing);
  EXPECT_FALSE(invoice.HasAttachment);
  EXPECT_TRUE(invoice.ThirdSubjects.empty());
}

// Digits past the sixth are cut, not rounded: 23:59:59.9999999 on 31 December stays at .999999,
// where rounding would carry it into the next year. A missing fraction is padded to six zeros, Z
// is written as +00:00, and null becomes the first instant of year 1 instead of an empty text.
TEST(MetadataConvertTest, TimestampsKeepSixDigitsAndTheSentOffset) {
  struct Case {
    std::string sent;
    std::string exported;
  } cases[] = {
      {R"("2026-03-02T10:15:30.1234567+01:00")", "2026-03-02T10:15:30.123456+01:00"},
      {R"("2026-03-02T09:15:30.1234567Z")", "2026-03-02T09:15:30.123456+00:00"},
      {R"("2026-03-02T09:15:30.1234567+00:00")", "2026-03-02T09:15:30.123456+00:00"},
      {R"("2026-03-02T04:00:00-05:30")", "2026-03-02T04:00:00.000000-05:30"},
      {R"("2026-12-31T23:59:59.9999999+14:00")", "2026-12-31T23:59:59.999999+14:00"},
      {"null", "0001-01-01T00:00:00.000000+00:00"},
  };
  for (const Case& c : cases) {
    // The same token goes into both time fields, so each case checks that the two are formatted
    // alike.
    Invoice invoice = toInvoice(entryWithTimes(c.sent, c.sent));
    EXPECT_EQ(invoice.AcquisitionDate, c.exported) << c.sent;
    EXPECT_EQ(invoice.PermanentStorageDate, c.exported) << c.sent;
  }
}

// An export page gives what the library's record gives, whether it is read
// in place or through the library's reader (a -0, a string to mend), into
// one record reused from a long entry to a short one; and it fails as the
// record does.
TEST(MetadataConvertTest, ExportPageFillsAndFailsAsTheRecordDoes) {
  // This entry comes first in the page and has longer texts than the second, so anything Fill
  // fails to overwrite in the reused record shows up in the comparison. It also carries an unknown
  // array inside the seller and a null storage date.
  const std::string longEntry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/2026/03/000001/LONG",)"
      R"("ksefNumber":"5265877635-20260302-0100001AF629-AF","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"5265877635","name":"A seller with a long name","x":[1]},)"
      R"("buyer":{"identifier":"1234567890","name":"A buyer with a long name"},"currency":"EUR",)"
      R"("netAmount":100.5,"vatAmount":23.1,"grossAmount":123.6,)"
      R"("acquisitionDate":"2026-03-02T10:15:30.1234567+01:00","permanentStorageDate":null,)"
      R"("invoicingMode":"Offline","formCode":{"value":"FA"}})";
  // Builds a page of two entries; `number` and `amount` are raw JSON tokens for the second one, so
  // a case can put a value of the wrong type there. That entry also spells a key as "Currency" and
  // an amount as 1e2.
  auto page = [&](const std::string& number, const std::string& amount) {
    return R"({"hasMore":true,"isTruncated":false,"invoices":[)" + longEntry +
           R"(,{"invoiceType":"KOR","invoiceNumber":"F1","ksefNumber":)" + number +
           R"(,"issueDate":"2026-03-03","seller":{"identifier":"1","name":"S"},)"
           R"("buyer":{"identifier":"2","name":"B"},"Currency":"PLN","netAmount":)" +
           amount +
           R"(,"vatAmount":0,"grossAmount":1e2,"acquisitionDate":"2026-03-03T00:00:00Z",)"
           R"("permanentStorageDate":"2026-03-03T00:00:01Z","invoicingMode":"online"}]})";
  };
  // No expected result is listed, because the library's record decides for each text whether it
  // reads and with what message. The last three cases vary the page around the entries instead of
  // an entry.
  const std::string cases[] = {
      page(R"("K1")", "1"),        // read in place
      page(R"("K1")", "-0"),       // through the library's reader
      page(R"("K\ud800")", "1"),   // mended
      page(R"("K\ud800")", "-0"),  // mended, through the library's reader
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
      // Reading in place works on the caller's buffer, so each round gets a copy of its own and
      // the case text stays intact for the next.
      std::string own = text;
      own.shrink_to_fit();  // no room beyond it: reading in place must make some
      Status read = inPlace ? exported.UnmarshalJSONInPlace(own) : exported.UnmarshalJSON(text);
      own.assign(own.size(), 'x');  // the page keeps nothing of the text it read
      // Success counts as an empty message, so one comparison checks both that the two readers
      // agree on success and that they fail with the same words.
      ASSERT_EQ(expected ? "" : expected.error().message, read ? "" : read.error().message);
      if (!read) {
        // After a failed read the page must hold no entries, not the ones read before the error.
        EXPECT_EQ(exported.size(), 0u);
        continue;
      }
      EXPECT_EQ(exported.HasMore(), record.GetHasMore());
      EXPECT_EQ(exported.IsTruncated(), record.GetIsTruncated());
      ASSERT_EQ(exported.size(), record.GetInvoices().size());
      for (const Timestamps times : {Timestamps::kFormat, Timestamps::kSkip}) {
        // Declared outside the entry loop so that one record takes the long entry and then the
        // short one, but inside the loop over modes so that times formatted in the first pass
        // cannot linger into the kSkip pass.
        Invoice reused;
        for (size_t i = 0; i < exported.size(); ++i) {
          exported.Fill(i, times, &reused);
          EXPECT_TRUE(reused == toInvoice(record.GetInvoices()[i], times)) << i;
        }
      }
    }
  }
}

// The flags peeked from a page's first members: known only where nothing on
// the way could make the page's reader see them otherwise, and then what the
// full read gives whenever it succeeds.
TEST(MetadataConvertTest, PeekedFlagsAreKnownOnlyWhereTheFullReadAgrees) {
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"F1","ksefNumber":"K1","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},)"
      R"("currency":"PLN","netAmount":1,"vatAmount":0,"grossAmount":1,)"
      R"("acquisitionDate":"2026-03-02T00:00:00Z","permanentStorageDate":null,)"
      R"("invoicingMode":"Online"})";
  // `flags` is what the peek must return, in the order hasMore, isTruncated, empty; nullopt means
  // it must decline to answer. The third is true when "invoices" is missing, null or [], and false
  // once the array holds an entry. Whitespace, unknown keys with simple values and a changed order
  // of the two flags do not prevent an answer.
  struct Case {
    std::string json;
    std::optional<PageFlags> flags;
  } cases[] = {
      {R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry + "]}",
       PageFlags{true, false, false}},
      {" {\n\t\"hasMore\" : false ,\r\n \"isTruncated\":true, \"invoices\": [ ] } ",
       PageFlags{false, true, true}},
      {R"({"permanentStorageDate":"2026-04-01T00:00:00Z","x":"a\"}{[","y":-1.5e3,"z":null,)"
       R"("isTruncated":false,"hasMore":true,"invoices":[)" +
           entry + "]}",
       PageFlags{true, false, false}},
      {R"({"hasMore":true,"isTruncated":false})", PageFlags{true, false, true}},
      {R"({"hasMore":true,"isTruncated":false,"invoices":null})", PageFlags{true, false, true}},
      {R"({"invoices":[],"hasMore":true,"isTruncated":false})", PageFlags{true, false, true}},
      // The flags after the entries: not read.
      {R"({"invoices":[)" + entry + R"(],"hasMore":true,"isTruncated":false})", std::nullopt},
      {R"({"hasMore":true,"invoices":[)" + entry + R"(],"isTruncated":false})", std::nullopt},
      // Keys the reader may match otherwise, repeated keys, odd values.
      {R"({"HasMore":true,"isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"has\u004dore":true,"isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"hasMore":true,"isTruncated":false,"INVOICES":[],"invoices":[]})", std::nullopt},
      {R"({"hasMore":true,"hasMore":false,"isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"hasMore":1,"isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"hasMore":"true","isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"hasMore":true,"isTruncated":false,"invoices":{}})", std::nullopt},
      {R"({"x":{},"hasMore":true,"isTruncated":false,"invoices":[]})", std::nullopt},
      {"{\"sp\xC3\xB3\xC5\x82ka\":1,\"hasMore\":true,\"isTruncated\":false,\"invoices\":[]}",
       std::nullopt},
      // Not a page, or cut short.
      {"", std::nullopt},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
      {"\xEF\xBB\xBF{\"hasMore\":true,\"isTruncated\":false}", std::nullopt},
      {R"({"hasMore":true,"isTruncated":fals)", std::nullopt},
      {R"({"hasMore":true,"isTruncated":false)", std::nullopt},
      {R"({"hasMore":true,"isTruncated":false,"x":"abc)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<PageFlags> peeked = PeekPageFlags(c.json);
    // Has to be an ASSERT: the lines below dereference both optionals, which is only valid when
    // both hold a value.
    ASSERT_EQ(peeked.has_value(), c.flags.has_value());
    if (!peeked) {
      continue;
    }
    EXPECT_EQ(peeked->hasMore, c.flags->hasMore);
    EXPECT_EQ(peeked->isTruncated, c.flags->isTruncated);
    EXPECT_EQ(peeked->empty, c.flags->empty);
    ExportPage page;
    // Agreement is checked only when the full read succeeds, since the peek does not judge the
    // rest of the page and may answer for one that the reader refuses.
    if (page.UnmarshalJSON(c.json)) {
      EXPECT_EQ(peeked->hasMore, page.HasMore());
      EXPECT_EQ(peeked->isTruncated, page.IsTruncated());
      EXPECT_EQ(peeked->empty, page.size() == 0);
    }
  }
}

// A page's views point into its own texts: it moves, and is never copied.
static_assert(!std::is_copy_constructible_v<ExportPage> && !std::is_copy_assignable_v<ExportPage>);

// The page sits in an optional so that the test can end its lifetime at a chosen moment.
TEST(MetadataConvertTest, AMovedPageKeepsItsTexts) {
  std::optional<ExportPage> first(std::in_place);
  ASSERT_TRUE(first->UnmarshalJSON(
      R"({"hasMore":false,"isTruncated":false,"invoices":[{"invoiceType":"VAT",)"
      R"("invoiceNumber":"FV/1","ksefNumber":"K1","issueDate":"2026-03-02","seller":)"
      R"({"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},"currency":"PLN",)"
      R"("netAmount":1,"vatAmount":0,"grossAmount":1,"acquisitionDate":"2026-03-02T00:00:00Z",)"
      R"("permanentStorageDate":"2026-03-02T00:00:00Z","invoicingMode":"online"}]})"));
  ExportPage moved = std::move(*first);
  // Destroys the moved-from page before the new one is used. Views that still pointed into the old
  // object would now dangle, instead of passing because the old texts happened to be there.
  first.reset();
  ASSERT_EQ(moved.size(), 1u);
  Invoice invoice;
  // The times play no part here, so they are skipped; the texts read back below are what the move
  // must have kept.
  moved.Fill(0, Timestamps::kSkip, &invoice);
  EXPECT_EQ(invoice.KsefNumber, "K1");
  EXPECT_EQ(invoice.Seller.Name, "S");
}

}  // namespace
}  // namespace quorvel::cli
