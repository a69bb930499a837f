/*
 * Builds small invoices and a UPO in memory, turns them into views, and checks either the views'
 * cells or the HTML rendered from them. The invoice tests start from one sample and change a copy;
 * totals are derived from the lines, so they are computed again after lines are added. The amount
 * and account formatters are first tested alone on tables of texts, then seen again through the
 * cells of a view. The verification code is checked by reading the drawn modules back from the
 * page and comparing them with the code itself.
 */
#include "doc_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

namespace quorvel::sandbox {
namespace {

// One line of 1.5 at 1000.00 and 23% gives 1500.00 net, 345.00 VAT and 1845.00 gross, the total
// the HTML test looks for. The ampersand and angle brackets are there to exercise escaping, and
// the buyer has a foreign identifier in place of a NIP.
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

TEST(DocViewTest, AmountsFollowTheLanguage) {
  EXPECT_EQ(DisplayAmount(27292.28, Language::kPolish), "27 292,28");
  EXPECT_EQ(DisplayAmount(27292.28, Language::kEnglish), "27,292.28");
  EXPECT_EQ(DisplayAmount(1234567.5, Language::kEnglish), "1,234,567.50");
  // The minus must survive although the whole part is zero, and one decimal is padded to two.
  EXPECT_EQ(DisplayAmount(-0.5, Language::kPolish), "-0,50");
  EXPECT_EQ(DisplayAmount(999, Language::kPolish), "999,00");
}

TEST(DocViewTest, InvoiceHtmlHasPartiesItemsTotalsAndEscapesText) {
  const std::string pl = RenderHtml(InvoiceView(Sample(), "", Language::kPolish));
  for (const char* text :
       {"<html lang=\"pl\">", "Sprzedawca", "Nabywca", "Razem netto", "1 845,00 PLN", "1,5",
        "A&amp;B &lt;Sp. z o.o.&gt;", "Usługa &lt;script&gt;", "ATU73456789", "trybie offline"}) {
    EXPECT_NE(pl.find(text), std::string::npos) << text;
  }
  // Finding the escaped text is not enough: this shows that no other place on the page prints the
  // same text raw.
  EXPECT_EQ(pl.find("<script>"), std::string::npos);
  const std::string en =
      RenderHtml(InvoiceView(Sample(), "5252873919-20260302-0123456789AB-CD", Language::kEnglish));
  for (const char* text : {"<html lang=\"en\">", "Seller", "Buyer", "Total due (gross)",
                           "1,845.00 PLN", "5252873919-20260302-0123456789AB-CD"}) {
    EXPECT_NE(en.find(text), std::string::npos) << text;
  }
}

// Unlike DisplayAmount, which would give 1,234,567.50, the text form keeps one decimal for
// 1234567.5, adds none to 999 and keeps all eight digits of 0.12345678.
TEST(DocViewTest, DocumentAmountsAreGroupedLikeTheTotals) {
  const struct {
    const char* text;
    const char* polish;
    const char* english;
  } kCases[] = {
      {"1500.00", "1 500,00", "1,500.00"},
      {"1234567.5", "1 234 567,5", "1,234,567.5"},  // the decimals as written
      {"0.12345678", "0,12345678", "0.12345678"},
      {"-27292.28", "-27 292,28", "-27,292.28"},
      {"999", "999", "999"},
      {"100000", "100 000", "100,000"},
      // Not a decimal text: only the mark changes.
      {"1.5e3", "1,5e3", "1.5e3"},
      {"1e5", "1e5", "1e5"},
      {"", "", ""},
      {".5", ",5", ".5"},
      {"5.", "5,", "5."},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DisplayDecimalAmount(c.text, Language::kPolish), c.polish) << c.text;
    EXPECT_EQ(DisplayDecimalAmount(c.text, Language::kEnglish), c.english) << c.text;
  }
}

// A bare 26-digit number splits into two digits and six groups of four, while with PL in front its
// 28 characters make seven full groups. An IBAN of 22 characters ends in a group of two. Spaces
// are dropped before grouping, so a text already grouped comes out unchanged; dashes are not, and
// one digit too few leaves the text alone.
TEST(DocViewTest, AccountNumbersComeInGroupsOfFour) {
  const struct {
    const char* text;
    const char* shown;
  } kCases[] = {
      {"61109010140000071219812874", "61 1090 1014 0000 0712 1981 2874"},
      {"61 1090 1014 0000 0712 1981 2874", "61 1090 1014 0000 0712 1981 2874"},
      {"PL61109010140000071219812874", "PL61 1090 1014 0000 0712 1981 2874"},
      {"DE89370400440532013000", "DE89 3704 0044 0532 0130 00"},
      // Neither a Polish number nor an IBAN: as written.
      {"6110901014000007121981287", "6110901014000007121981287"},
      {"61-1090-1014-0000-0712-1981-2874", "61-1090-1014-0000-0712-1981-2874"},
      {"123456789", "123456789"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DisplayAccount(c.text), c.shown) << c.text;
  }
}

TEST(DocViewTest, InvoiceShowsRatesPaymentAndGroupedLineAmounts) {
  InvoiceDoc doc = Sample();
  doc.lines.push_back({"Cukier", "kg", "1000", "12.50", "12500.00", "5"});
  doc.lines.push_back({"Zwolnione", "szt.", "1", "50.00", "50.00", "zw"});
  doc.bank_account = "61109010140000071219812874";
  // Sample has already computed totals for its single line. The second call must replace them, not
  // add to them: the 23% row below still shows 345.00 of VAT.
  ComputeTotals(&doc);
  const struct {
    const char* method;
    const char* polish;
    const char* english;
  } kMethods[] = {
      {"1", "gotówka", "cash"},
      {"6", "przelew", "bank transfer"},
      {"7", "płatność mobilna", "mobile payment"},
      {"9", "9", "9"},  // not a code: as written
  };
  for (const auto& m : kMethods) {
    doc.payment_method = m.method;
    for (const auto& [language, method] :
         {std::pair{Language::kPolish, m.polish}, std::pair{Language::kEnglish, m.english}}) {
      const DocView view = InvoiceView(doc, "", language);
      // Finds a total by its label, not its position. The "(none)" it returns for a missing label
      // turns up as a readable mismatch.
      const auto field = [&](const std::string& label) {
        for (const ViewField& f : view.totals) {
          if (f.label == label) {
            return f.value;
          }
        }
        return std::string("(none)");
      };
      const bool pl = language == Language::kPolish;
      EXPECT_EQ(field(pl ? "Forma płatności" : "Payment method"), method);
      EXPECT_EQ(field(pl ? "Rachunek bankowy" : "Bank account"),
                "61 1090 1014 0000 0712 1981 2874");
      // An ASSERT, because the lines below index into the rows and would read past the end if one
      // were missing.
      ASSERT_EQ(view.rows.size(), 3u);
      EXPECT_EQ(view.rows[1][4], pl ? "12,50" : "12.50");
      EXPECT_EQ(view.rows[1][5], pl ? "12 500,00" : "12,500.00");
      EXPECT_EQ(view.rows[1][3], "1000");  // a quantity, not an amount
      ASSERT_EQ(view.tables.size(), 1u);
      // One row for each rate, as rate, net, VAT and gross: 5% of 12500.00 is 625.00, which makes
      // 13125.00. The exempt rate zw has no percent sign and no VAT.
      const std::vector<std::vector<std::string>> rates = {
          {"23%", pl ? "1 500,00" : "1,500.00", pl ? "345,00" : "345.00",
           pl ? "1 845,00" : "1,845.00"},
          {"5%", pl ? "12 500,00" : "12,500.00", pl ? "625,00" : "625.00",
           pl ? "13 125,00" : "13,125.00"},
          {"zw", pl ? "50,00" : "50.00", pl ? "0,00" : "0.00", pl ? "50,00" : "50.00"},
      };
      EXPECT_EQ(view.tables[0].rows, rates);
    }
  }
  // Without a method code, the free description appears under the same label.
  doc.payment_method = "";
  doc.payment_description = "kompensata";
  const DocView other = InvoiceView(doc, "", Language::kPolish);
  EXPECT_NE(RenderHtml(other).find("<th>Forma płatności</th><td>kompensata</td>"),
            std::string::npos);
}

// The modules of the SVG image in the page, read back from its path.
std::vector<std::vector<bool>> SvgModules(const std::string& html, int size) {
  std::vector<std::vector<bool>> modules(size, std::vector<bool>(size));
  // Each dark run is a closed rectangle one module high: "M4 4h7v1h-7z" starts at 4,4 and darkens
  // the first seven modules of the top row.
  const std::regex run(R"(M(\d+) (\d+)h(\d+)v1h-(\d+)z)");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), run); it != std::sregex_iterator();
       ++it) {
    // The image leaves four light modules on each side, so drawn coordinates are four more than
    // the code's. A run inside that margin gives a negative index, which at() rejects by throwing.
    const int x = std::stoi((*it)[1]) - 4;  // the quiet zone
    const int y = std::stoi((*it)[2]) - 4;
    const int length = std::stoi((*it)[3]);
    // The stroke back must be as long as the stroke out, or the shape is not a rectangle.
    EXPECT_EQ(length, std::stoi((*it)[4]));
    for (int i = 0; i < length; ++i) {
      EXPECT_FALSE(modules.at(y).at(x + i)) << "drawn twice";
      modules.at(y).at(x + i) = true;
    }
  }
  return modules;
}

TEST(DocViewTest, InvoiceCarriesItsVerificationCode) {
  const InvoiceDoc doc = Sample();
  auto code = MakeVerificationCode(kProductionHost, doc, "<Faktura/>");
  ASSERT_TRUE(code) << code.error().message;
  // The link is made of the seller's NIP, the issue date turned round (2026-03-02 becomes
  // 02-03-2026) and the hash of the XML passed along with the document.
  const std::string link = "https://ksef.mf.gov.pl/client-app/invoice/5252873919/02-03-2026/" +
                           InvoiceHash("<Faktura/>");
  ASSERT_EQ(code->link, link);

  const std::string ksef_number = "5252873919-20260302-0123456789AB-CD";
  const std::string online = RenderHtml(InvoiceView(doc, ksef_number, Language::kEnglish, &*code));
  for (const std::string& text :
       {std::string("<h2>KSeF verification code (CODE I)</h2>"),
        "<p class=\"label\">" + ksef_number + "</p>", fmt::format("<a href=\"{0}\">{0}</a>", link),
        std::string("Scan the code")}) {
    EXPECT_NE(online.find(text), std::string::npos) << text;
  }
  const std::vector<std::vector<bool>> modules = SvgModules(online, code->qr.size);
  // Every module is compared, light ones too, so both a missing and a stray one fail. The grid is
  // indexed by row first, while Dark takes the column first.
  for (int y = 0; y < code->qr.size; ++y) {
    for (int x = 0; x < code->qr.size; ++x) {
      ASSERT_EQ(modules[y][x], code->qr.Dark(x, y)) << "module " << x << "," << y;
    }
  }
  // The four light modules on either side add eight to the width and height.
  EXPECT_NE(online.find(fmt::format("viewBox=\"0 0 {0} {0}\"", code->qr.size + 8)),
            std::string::npos);

  // The same code with an empty KSeF number: the image stays, but the label under it becomes
  // OFFLINE.
  const std::string offline = RenderHtml(InvoiceView(doc, "", Language::kPolish, &*code));
  for (const char* text : {"<p class=\"label\">OFFLINE</p>", "trybie offline: kod", "<svg"}) {
    EXPECT_NE(offline.find(text), std::string::npos) << text;
  }

  // Without the seller's NIP there is no code, and the page says why.
  InvoiceDoc foreign = doc;
  foreign.seller.nip.clear();
  foreign.seller.other_id = "ATU73456789";
  auto none = MakeVerificationCode(kProductionHost, foreign, "<Faktura/>");
  // A missing NIP is not an error: the call succeeds with a code that draws nothing, and the view
  // prints the reason instead.
  ASSERT_TRUE(none);
  const std::string missing = RenderHtml(InvoiceView(foreign, "", Language::kPolish, &*none));
  EXPECT_NE(missing.find("Brak kodu weryfikacyjnego: faktura nie podaje NIP sprzedawcy"),
            std::string::npos);
  EXPECT_EQ(missing.find("<svg"), std::string::npos);
  EXPECT_EQ(missing.find("client-app"), std::string::npos);
}

TEST(DocViewTest, UpoViewListsEveryDocument) {
  UpoDoc upo;
  upo.receiver = "Quorvel Sandbox";
  upo.session_id = "20260312-SE-0000000001-0000000002-03";
  upo.documents.push_back({"5252873919", "5252873919-20260312-000000000001-2A", "FV/1",
                           "2026-03-02", "2026-03-12T10:00:00Z", "2026-03-12T10:00:01Z",
                           "abc=", "Online"});
  // The copy differs only in its invoice number, so finding FV/2 in the second row shows that each
  // row is filled from its own document.
  upo.documents.push_back(upo.documents[0]);
  upo.documents[1].invoice_number = "FV/2";
  const DocView view = UpoView(upo, Language::kEnglish);
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[1][2], "FV/2");
  // The later of the document's two times, one second after the first, shown without the T and the
  // Z.
  EXPECT_EQ(view.rows[0][4], "2026-03-12 10:00:01");
  const std::string html = RenderHtml(view);
  EXPECT_NE(html.find("Official Receipt Confirmation (UPO)"), std::string::npos);
  EXPECT_NE(html.find(upo.session_id), std::string::npos);
}

}  // namespace
}  // namespace quorvel::sandbox
