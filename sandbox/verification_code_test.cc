/*
 * Checks the verification link and its QR code against known hashes, a table of good and bad
 * invoices, and libqrencode itself. The documents carry only the two fields that the link needs,
 * and the bytes to hash are passed separately, so they need not be a real invoice.
 */
#include "verification_code.h"

#include <gtest/gtest.h>
#include <qrencode.h>

namespace quorvel::sandbox {
namespace {

TEST(VerificationCodeTest, HashIsSha256InBase64UrlWithoutPadding) {
  // Both digests hold "+" or "/" in plain base64, and end in "=".
  EXPECT_EQ(InvoiceHash("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  EXPECT_EQ(InvoiceHash(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
}

InvoiceDoc Doc(std::string nip, std::string issue_date) {
  InvoiceDoc doc;
  doc.seller.nip = std::move(nip);
  doc.issue_date = std::move(issue_date);
  return doc;
}

TEST(VerificationCodeTest, LinkNamesTheSellerTheDayAndTheHash) {
  // The valid rows include 29 February 2024, a leap day, against the refused 29 February 2026. The
  // row with "+026" has the right length and dashes, and a plain number parser would take it, so
  // it shows that each place must hold a digit.
  const struct {
    std::string_view host;
    std::string nip;
    std::string date;
    std::string link;  // empty: no link
    LinkGap gap;
  } kCases[] = {
      {kProductionHost, "5252873919", "2026-03-05",
       "https://ksef.mf.gov.pl/client-app/invoice/5252873919/05-03-2026/"
       "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0",
       LinkGap::kNone},
      {kTestHost, "5252873919", "2024-02-29",
       "https://ksef-test.mf.gov.pl/client-app/invoice/5252873919/29-02-2024/"
       "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0",
       LinkGap::kNone},
      // The seller's NIP as ten digits, nothing else.
      {kProductionHost, "", "2026-03-05", "", LinkGap::kSellerNip},
      {kProductionHost, "525-287-39-19", "2026-03-05", "", LinkGap::kSellerNip},
      {kProductionHost, "PL5252873919", "2026-03-05", "", LinkGap::kSellerNip},
      {kProductionHost, "525287391", "2026-03-05", "", LinkGap::kSellerNip},
      {kProductionHost, "5252873919/x", "2026-03-05", "", LinkGap::kSellerNip},
      // A day of the calendar, written yyyy-mm-dd.
      {kProductionHost, "5252873919", "", "", LinkGap::kIssueDate},
      {kProductionHost, "5252873919", "2026-02-29", "", LinkGap::kIssueDate},
      {kProductionHost, "5252873919", "2026-13-01", "", LinkGap::kIssueDate},
      {kProductionHost, "5252873919", "2026-00-10", "", LinkGap::kIssueDate},
      {kProductionHost, "5252873919", "2026-03-00", "", LinkGap::kIssueDate},
      {kProductionHost, "5252873919", "05-03-2026", "", LinkGap::kIssueDate},
      {kProductionHost, "5252873919", "2026-3-5", "", LinkGap::kIssueDate},
      {kProductionHost, "5252873919", "2026-03-05T10:00:00", "", LinkGap::kIssueDate},
      {kProductionHost, "5252873919", "+026-03-05", "", LinkGap::kIssueDate},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.nip + " " + c.date);
    auto code = MakeVerificationCode(c.host, Doc(c.nip, c.date), "abc");
    // An invoice without a link is still a success; only a failure to encode would stop here.
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(code->link, c.link);
    EXPECT_EQ(code->gap, c.gap);
    // Link and QR code come together: both present, or both empty.
    EXPECT_EQ(code->qr.size > 0, !c.link.empty());
  }
}

TEST(VerificationCodeTest, CodeHoldsTheLinkModuleForModule) {
  auto code = MakeVerificationCode(kTestHost, Doc("5252873919", "2026-03-05"), "<Faktura/>");
  ASSERT_TRUE(code) << code.error().message;
  // Encoded with the same arguments as EncodeQr uses; another level, mode or case setting could
  // give different modules.
  QRcode* expected = QRcode_encodeString(code->link.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_NE(expected, nullptr);
  // Must hold before the loops, because Dark does not check its coordinates against the size.
  ASSERT_EQ(code->qr.size, expected->width);
  EXPECT_EQ((code->qr.size - 17) % 4, 0);  // a QR code's size: 17 plus 4 a version
  for (int y = 0; y < expected->width; ++y) {
    for (int x = 0; x < expected->width; ++x) {
      // The low bit of libqrencode's byte is the colour; the other bits describe the module's role
      // and are masked off.
      ASSERT_EQ(code->qr.Dark(x, y), (expected->data[y * expected->width + x] & 1) != 0)
          << "module " << x << "," << y;
    }
  }
  QRcode_free(expected);
  // The finder pattern's corner, in the top left, is dark; the separator beside it light.
  EXPECT_TRUE(code->qr.Dark(0, 0));
  // The finder pattern covers columns 0 to 6, so column 7 is the separator.
  EXPECT_FALSE(code->qr.Dark(7, 0));
}

}  // namespace
}  // namespace quorvel::sandbox
