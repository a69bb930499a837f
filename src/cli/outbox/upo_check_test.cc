/*
 * Checks the receipt comparison on one small invoice and a receipt built to match it. Upo() writes
 * the matching receipt and can swap one piece of text, so each case differs from a good receipt in
 * a single place.
 */
#include "cli/outbox/upo_check.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cli {
namespace {

// Its NIP, P_1 and P_2 must agree with the values written out in Upo(), or the matching case
// fails.
constexpr std::string_view kInvoice =
    "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">"
    "<Podmiot1><DaneIdentyfikacyjne><NIP>5265877635</NIP></DaneIdentyfikacyjne></Podmiot1>"
    "<Fa><P_1>2025-06-16</P_1><P_2>FV/1</P_2></Fa></Faktura>";
constexpr std::string_view kKsefNumber = "5265877635-20250616-0100001AF629-AF";

// The UPO of kInvoice, with `from` replaced by `to`.
std::string Upo(std::string_view from = "", std::string_view to = "") {
  Result<Sha256Digest> digest = Sha256Of(kInvoice);
  std::string upo =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Potwierdzenie xmlns=\"http://upo.schematy.mf.gov.pl/KSeF/v4-3\">\n<Dokument>\n"
      "<NipSprzedawcy>5265877635</NipSprzedawcy>\n<NumerKSeFDokumentu>" +
      std::string(kKsefNumber) +
      "</NumerKSeFDokumentu>\n<NumerFaktury>FV/1</NumerFaktury>\n"
      "<DataWystawieniaFaktury>2025-06-16</DataWystawieniaFaktury>\n"
      "<SkrotDokumentu>\n  " +
      (digest ? Sha256Base64(*digest) : "") +
      "\n</SkrotDokumentu>\n</Dokument>\n</Potwierdzenie>\n";
  if (!from.empty()) {
    // Only the first occurrence is replaced, and `from` must occur: otherwise find gives npos and
    // replace throws.
    upo.replace(upo.find(from), from.size(), to);
  }
  return upo;
}

// A newline with two spaces occurs only before the digest, so that case puts AAAA in front of it.
// Renaming the first "SkrotDokumentu>" changes the opening tag alone, which leaves the closing tag
// without a partner. The seller case includes the tag because the KSeF number begins with the same
// NIP.
TEST(UpoCheckTest, NamesTheFieldThatDiffers) {
  const struct {
    std::string name;
    std::string upo;
    std::string error;  // empty: matches
  } cases[] = {
      {"the receipt of the invoice", Upo(), ""},
      {"another digest", Upo("\n  ", "\n  AAAA"), "SkrotDokumentu"},
      {"not well-formed", Upo("SkrotDokumentu>\n", "Skrot>\n"), "not a UPO document"},
      {"another seller", Upo("<NipSprzedawcy>5265877635", "<NipSprzedawcy>7352765225"),
       "NipSprzedawcy"},
      {"another number", Upo("FV/1<", "FV/2<"), "NumerFaktury"},
      {"another date", Upo("2025-06-16<", "2025-06-17<"), "DataWystawieniaFaktury"},
      {"another KSeF number", Upo("0100001AF629", "0100001AF628"), "NumerKSeFDokumentu"},
      {"another namespace", Upo("upo.schematy.mf.gov.pl", "example.com"), "not a UPO document"},
      {"not XML", "UPO", "not a UPO document"},
  };
  Result<Sha256Digest> digest = Sha256Of(kInvoice);
  ASSERT_TRUE(digest);
  InvoiceInfo status;
  status.SetKsefNumber(std::string(kKsefNumber));
  const std::string_view invoice = kInvoice;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status checked = checkUpo(c.upo, *digest, &invoice, status);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, "UPO does not match the invoice sent: " + c.error);
    }
  }
}

TEST(UpoCheckTest, ChecksOnlyTheDigestWithoutTheInvoice) {
  Result<Sha256Digest> digest = Sha256Of(kInvoice);
  ASSERT_TRUE(digest);
  // The changed invoice number passes, as there is no invoice to compare it with, and the empty
  // status adds no KSeF number.
  EXPECT_TRUE(checkUpo(Upo("FV/1<", "FV/2<"), *digest, nullptr, InvoiceInfo()));
  EXPECT_FALSE(checkUpo(Upo("\n  ", "\n  AAAA"), *digest, nullptr, InvoiceInfo()));
}

}  // namespace
}  // namespace quorvel::cli
