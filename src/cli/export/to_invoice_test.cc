/*
 * Checks toInvoice on entries read from JSON, so the library's reader and the conversion are
 * exercised together. One test goes through the fields of the record, the other through the text
 * of the two timestamps.
 */
#include "cli/export/to_invoice.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cli {
namespace {

// Both arguments are spliced in as raw JSON, so a time must bring its own quotes while null goes
// in bare. The members "address" and "x" have no counterpart in what fillInvoice copies.
KsefInvoiceMetadata entryWithTimes(const std::string& acquisition, const std::string& storage) {
  KsefInvoiceMetadata entry;
  const std::string json =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"K1","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"5265877635","name":"ABC","address":"Długa 1"},)"
      R"("buyer":{"identifier":"1234567890","name":"Kowalski"},"currency":"EUR",)"
      R"("netAmount":100.5,"vatAmount":23.1,"grossAmount":123.6,"acquisitionDate":)" +
      acquisition + R"(,"permanentStorageDate":)" + storage +
      R"(,"invoicingMode":"Offline","x":1})";
  Status read = entry.UnmarshalJSON(json);
  EXPECT_TRUE(read.has_value()) << read.error().message;
  return entry;
}

TEST(ToInvoiceTest, FillsTheExportRecord) {
  Invoice invoice = toInvoice(entryWithTimes(R"("2026-03-02T10:15:30Z")", "null"));
  EXPECT_EQ(invoice.IssueDate, "2026-03-02");
  EXPECT_EQ(invoice.KsefNumber, "K1");
  EXPECT_EQ(invoice.InvoiceNumber, "FV/1/2026");
  EXPECT_EQ(invoice.Seller.Nip, "5265877635");
  EXPECT_EQ(invoice.Seller.Name, "ABC");
  EXPECT_EQ(invoice.Buyer.Identifier.Value, "1234567890");
  // Only the identifier's Value is filled from the entry, so Type keeps its initial empty string.
  EXPECT_EQ(invoice.Buyer.Identifier.Type, "");
  EXPECT_EQ(invoice.Buyer.Name, "Kowalski");
  // Exact comparison works because the amounts are copied without arithmetic.
  EXPECT_EQ(invoice.NetAmount, 100.5);
  EXPECT_EQ(invoice.VatAmount, 23.1);
  EXPECT_EQ(invoice.GrossAmount, 123.6);
  EXPECT_EQ(invoice.Currency, "EUR");
  EXPECT_EQ(invoice.InvoicingMode, "Offline");
  EXPECT_EQ(invoice.InvoiceType, "VAT");
  // From here on come fields that fillInvoice does not touch; they must still hold the values of a
  // fresh Invoice.
  EXPECT_EQ(invoice.InvoicingDate, "");
  EXPECT_EQ(invoice.InvoiceHash, "");
  EXPECT_FALSE(invoice.IsSelfInvoicing);
  EXPECT_FALSE(invoice.HasAttachment);
  EXPECT_TRUE(invoice.ThirdSubjects.empty());
}

TEST(ToInvoiceTest, TimestampsKeepSixDigitsAndTheSentOffset) {
  // Digits past the sixth are cut, not rounded: .1234567 gives .123456, and rounding .9999999
  // would carry the fifth case into the next year. A missing fraction is padded with zeros, Z is
  // written as +00:00, and null becomes the first instant of year 1 rather than an empty string.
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
    // The same text goes in for both times, so each case covers both fields.
    Invoice invoice = toInvoice(entryWithTimes(c.sent, c.sent));
    EXPECT_EQ(invoice.AcquisitionDate, c.exported) << c.sent;
    EXPECT_EQ(invoice.PermanentStorageDate, c.exported) << c.sent;
  }
}

// An export page gives what the library's record gives, whether it is read
// in place or through the library's reader (a -0, a string to mend), into
// one record reused from a long entry to a short one; and it fails as the
// record does.
}  // namespace
}  // namespace quorvel::cli
