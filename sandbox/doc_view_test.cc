/*
 * Builds documents in memory, turns them into views and looks for expected texts in the HTML. The
 * invoice sample carries markup characters and non-ASCII letters so that one rendering exercises
 * both escaping and UTF-8. The PDF renderer is not exercised here.
 */
#include "doc_view.h"

#include <gtest/gtest.h>

namespace quorvel::sandbox {
namespace {

// One line of 1500.00 at 23% gives 345.00 of tax and the 1845.00 gross that the tests look for in
// both languages. The buyer has no NIP, only a foreign VAT number.
InvoiceDoc Sample() {
  InvoiceDoc doc;
  doc.number = "FV/7/2026";
  doc.issue_date = "2026-03-02";
  doc.currency = "PLN";
  doc.seller = {"5252873919", "", "A&B <Sp. z o.o.>", "PL", "ul. Długa 1", "00-001 Warszawa"};
  doc.buyer = {"", "ATU73456789", "Wiener GmbH", "AT", "Ring 1", "1010 Wien"};
  doc.lines = {{"Usługa <script>", "usł.", "1.5", "1000.00", "1500.00", "23"}};
  ComputeTotals(&doc);
  return doc;
}

// The values cover two separators in one number, padding to two decimals, a minus sign in front of
// a zero whole part, and 999, which is too short to group.
TEST(DocViewTest, AmountsFollowTheLanguage) {
  EXPECT_EQ(DisplayAmount(27292.28, Language::kPolish), "27 292,28");
  EXPECT_EQ(DisplayAmount(27292.28, Language::kEnglish), "27,292.28");
  EXPECT_EQ(DisplayAmount(1234567.5, Language::kEnglish), "1,234,567.50");
  EXPECT_EQ(DisplayAmount(-0.5, Language::kPolish), "-0,50");
  EXPECT_EQ(DisplayAmount(999, Language::kPolish), "999,00");
}

TEST(DocViewTest, InvoiceHtmlHasPartiesItemsTotalsAndEscapesText) {
  // The empty KSeF number is what makes the view mention offline mode.
  const std::string pl = RenderHtml(InvoiceView(Sample(), "", Language::kPolish));
  for (const char* text :
       {"<html lang=\"pl\">", "Sprzedawca", "Nabywca", "Razem netto", "1 845,00 PLN", "1,5",
        "A&amp;B &lt;Sp. z o.o.&gt;", "Usługa &lt;script&gt;", "ATU73456789", "trybie offline"}) {
    EXPECT_NE(pl.find(text), std::string::npos) << text;
  }
  // Finding the escaped form is not enough, as a raw copy could appear elsewhere in the page.
  EXPECT_EQ(pl.find("<script>"), std::string::npos);
  const std::string en =
      RenderHtml(InvoiceView(Sample(), "5252873919-20260302-0123456789AB-CD", Language::kEnglish));
  for (const char* text : {"<html lang=\"en\">", "Seller", "Buyer", "Total due (gross)",
                           "1,845.00 PLN", "5252873919-20260302-0123456789AB-CD"}) {
    EXPECT_NE(en.find(text), std::string::npos) << text;
  }
}

// Two documents differing only in invoice number show that each gets its own row, in order.
TEST(DocViewTest, UpoViewListsEveryDocument) {
  UpoDoc upo;
  upo.receiver = "Quorvel Sandbox";
  upo.session_id = "20260312-SE-0000000001-0000000002-03";
  upo.documents.push_back({"5252873919", "5252873919-20260312-000000000001-2A", "FV/1",
                           "2026-03-02", "2026-03-12T10:00:00Z", "2026-03-12T10:00:01Z",
                           "abc=", "Online"});
  upo.documents.push_back(upo.documents[0]);
  upo.documents[1].invoice_number = "FV/2";
  const DocView view = UpoView(upo, Language::kEnglish);
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[1][2], "FV/2");
  // Column 4 shows the later of the two timestamps, with the T and the Z removed.
  EXPECT_EQ(view.rows[0][4], "2026-03-12 10:00:01");
  const std::string html = RenderHtml(view);
  EXPECT_NE(html.find("Official Receipt Confirmation (UPO)"), std::string::npos);
  EXPECT_NE(html.find(upo.session_id), std::string::npos);
}

}  // namespace
}  // namespace quorvel::sandbox
