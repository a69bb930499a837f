// The rendered PDF read back the way a user's viewer reads it, through
// pdftotext (poppler-utils). The tests skip when it is not installed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>

#include "doc_view.h"
#include "support/temp_dir.h"

namespace quorvel::sandbox {
namespace {

// The shell's exit status decides: it is nonzero when the command cannot be found.
bool HavePdfToText() { return std::system("pdftotext -v >/dev/null 2>&1") == 0; }

// What `pdftotext <options>` prints for `pdf`: the pages' text, each page
// ended by a form feed.
std::string PdfToText(const std::string& pdf, const std::string& options = "") {
  const test::TempDir dir;
  const std::string file = dir.Write("doc.pdf", pdf);
  std::string text;
  // The closing "-" sends the text to standard output, where popen reads it. `options` goes to the
  // shell unquoted, so it may hold several flags.
  const std::string command = "pdftotext -enc UTF-8 " + options + " " + file + " -";
  if (FILE* out = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) {
      text.append(buffer, n);
    }
    // The loop above has read to the end of the output, so pclose only waits for the exit status,
    // and a PDF that pdftotext rejects fails the test here.
    EXPECT_EQ(pclose(out), 0) << command;
  }
  return text;
}

// Cuts the text at its form feeds: "a\fb\f" gives "a" and "b". An empty page still counts as an
// empty string, while text after the last form feed is left out.
std::vector<std::string> Pages(const std::string& text) {
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t end = text.find('\f'); end != std::string::npos; end = text.find('\f', start)) {
    pages.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pages;
}

std::string Render(const DocView& view) {
  Result<std::string> pdf = RenderPdf(view);
  EXPECT_TRUE(pdf.has_value()) << pdf.error().message;
  // The failure is already recorded above; the empty string lets the test run on instead of
  // reading a missing value.
  return pdf ? *pdf : "";
}

InvoiceDoc PolishInvoice() {
  InvoiceDoc doc;
  doc.number = "FV/ŁÓDŹ/7/2026";
  doc.issue_date = "2026-03-02";
  doc.currency = "PLN";
  doc.seller = {"5252873919",
                "",
                "Przedsiębiorstwo Handlowe Wisła Sp. z o.o.",
                "PL",
                "ul. Marszałkowska 84/92",
                "00-514 Warszawa"};
  doc.buyer = {"7010001454",   "", "ŻÓŁTA ŁÓDŹ Śnieżka Ćwiek", "PL", "ul. Źródlana 5",
               "80-001 Gdańsk"};
  doc.lines = {{"Zażółć gęślą jaźń", "usł.", "1.5", "1000.00", "1500.00", "23"},
               {"ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "szt.", "2", "10.00", "20.00", "8"},
               {"Konfiguracja offline", "szt.", "1", "0.00", "0.00", "23"}};
  // The lines come to 1520.00 net. 1500.00 at 23% adds 345.00 and 20.00 at 8% adds 1.60, so the
  // gross is 1866.60, which the first test looks for as "1 866,60 PLN". A test that changes the
  // lines has to compute the totals again.
  ComputeTotals(&doc);
  return doc;
}

TEST(PdfPagesTest, PolishLettersSurviveInBothLanguages) {
  if (!HavePdfToText()) {
    GTEST_SKIP() << "pdftotext not installed (package poppler-utils)";
  }
  const std::string pl = PdfToText(Render(InvoiceView(PolishInvoice(), "", Language::kPolish)));
  // Each string must come out on one line to be found, since a wrapped one would have a line break
  // in place of a space.
  for (const char* text :
       {"Faktura VAT FV/ŁÓDŹ/7/2026", "Przedsiębiorstwo Handlowe Wisła Sp. z o.o.",
        "ul. Marszałkowska 84/92", "ŻÓŁTA ŁÓDŹ Śnieżka Ćwiek", "Zażółć gęślą jaźń",
        "ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "Ilość", "Do zapłaty (brutto)", "1 866,60 PLN", "Strona 1 z 1",
        "Konfiguracja offline"}) {
    EXPECT_NE(pl.find(text), std::string::npos) << text << "\n" << pl;
  }
  const std::string en = PdfToText(Render(InvoiceView(PolishInvoice(), "", Language::kEnglish)));
  // The labels and the footer change with the language, while names and addresses from the invoice
  // stay in Polish.
  for (const char* text :
       {"Total due (gross)", "Quantity", "Wisła", "Marszałkowska", "Page 1 of 1"}) {
    EXPECT_NE(en.find(text), std::string::npos) << text << "\n" << en;
  }

  UpoDoc upo;
  upo.receiver = "Quorvel Sandbox";
  upo.session_id = "20260312-SE-0000000001-0000000002-03";
  upo.documents.push_back({"5252873919", "5252873919-20260312-000000000001-2A", "FV/ŁÓDŹ/7/2026",
                           "2026-03-02", "2026-03-12T10:00:00Z", "2026-03-12T10:00:01Z",
                           "abc=", "Online"});
  const std::string upo_text = PdfToText(Render(UpoView(upo, Language::kPolish)));
  for (const char* text : {"Urzędowe Poświadczenie Odbioru (UPO)", "FV/ŁÓDŹ/7/2026"}) {
    EXPECT_NE(upo_text.find(text), std::string::npos) << text << "\n" << upo_text;
  }
}

TEST(PdfPagesTest, LongTextWrapsInsideThePage) {
  if (!HavePdfToText()) {
    GTEST_SKIP() << "pdftotext not installed (package poppler-utils)";
  }
  InvoiceDoc doc = PolishInvoice();
  std::string long_name;
  for (int i = 0; i < 40; ++i) {
    long_name += "Świadczenie usług doradczych " + std::to_string(i) + " ";
  }
  // The last word shows that the text was wrapped to its end and not cut off with an ellipsis.
  // "Gdańsk" does the same for the address below.
  doc.lines[0].description = long_name + "koniec";
  // Only a break inside the word can keep this name within its column.
  doc.seller.name = std::string(300, 'W');  // no space to break at
  doc.buyer.address_line1 = long_name + "Gdańsk";
  ComputeTotals(&doc);
  // With -bbox pdftotext prints XHTML with the box of each word, in points from the top left of
  // the page.
  const std::string xhtml = PdfToText(Render(InvoiceView(doc, "", Language::kPolish)), "-bbox");
  const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re");
  size_t words = 0;
  for (auto it = std::sregex_iterator(xhtml.begin(), xhtml.end(), word);
       it != std::sregex_iterator(); ++it, ++words) {
    const double x_min = std::stod((*it)[1]);
    const double y_min = std::stod((*it)[2]);
    const double x_max = std::stod((*it)[3]);
    const double y_max = std::stod((*it)[4]);
    // The renderer sets text between 42 and 553.28 points across and starts at 48 from the top, so
    // these bounds leave a little slack. The lower bound has to admit the footer, whose text
    // starts at about 805.
    EXPECT_GE(x_min, 40) << it->str();
    EXPECT_LE(x_max, 555) << it->str();
    EXPECT_GE(y_min, 40) << it->str();
    EXPECT_LE(y_max, 830) << it->str();
  }
  // Keeps the test from passing when the pattern matches nothing. The two long texts alone give 2
  // * 40 * 4 = 320 words.
  EXPECT_GT(words, 300u);
  EXPECT_NE(xhtml.find(">koniec</word>"), std::string::npos);
  EXPECT_NE(xhtml.find(">Gdańsk</word>"), std::string::npos);
}

TEST(PdfPagesTest, TwoHundredItemsBreakOverPagesWithTheHeaderOnEach) {
  if (!HavePdfToText()) {
    GTEST_SKIP() << "pdftotext not installed (package poppler-utils)";
  }
  InvoiceDoc doc = PolishInvoice();
  doc.lines.clear();
  for (int i = 1; i <= 200; ++i) {
    doc.lines.push_back({"Pozycja " + std::to_string(i), "szt.", "1", "1.00", "1.00", "23"});
  }
  ComputeTotals(&doc);
  const std::string pdf = Render(InvoiceView(doc, "", Language::kPolish));
  // rfind from position 0 can match only at the very start, so this tests the prefix.
  EXPECT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);

  const std::vector<std::string> pages = Pages(PdfToText(pdf));
  // Stops the test here if pages are missing, because pages.back() below needs at least one.
  ASSERT_GE(pages.size(), 4u);  // some 50 rows to a page
  std::set<int> items;
  const std::regex item(R"(Pozycja (\d+)\b)");
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::string& page = pages[p];
    const std::string number =
        "Strona " + std::to_string(p + 1) + " z " + std::to_string(pages.size());
    EXPECT_NE(page.find(number), std::string::npos) << number;
    // The last page may hold only totals and notes, so the table header is required just where
    // rows appear.
    const bool has_rows = std::regex_search(page, item);
    if (has_rows) {
      EXPECT_NE(page.find("Nazwa towaru lub usługi"), std::string::npos) << "page " << p + 1;
    }
    for (auto it = std::sregex_iterator(page.begin(), page.end(), item);
         it != std::sregex_iterator(); ++it) {
      // insert reports false for a number already seen, which catches a row drawn on both sides of
      // a page break.
      EXPECT_TRUE(items.insert(std::stoi((*it)[1])).second) << it->str() << " twice";
    }
  }
  // 200 different whole numbers with 1 as the smallest and 200 as the largest can only be 1 to
  // 200, so no row is lost.
  EXPECT_EQ(items.size(), 200u);
  EXPECT_EQ(*items.begin(), 1);
  EXPECT_EQ(*items.rbegin(), 200);
  EXPECT_NE(pages.back().find("Do zapłaty (brutto)"), std::string::npos);
}

// A page as pdftoppm rasters it in shades of gray, one byte a pixel.
struct Gray {
  int width = 0;
  int height = 0;
  std::string pixels;

  // Points outside the image count as light, so callers may probe past its edges. The pixels lie
  // row by row, and the cast to unsigned char matters where char is signed: a light 200 would
  // otherwise read as -56 and pass for dark.
  bool Dark(double x, double y) const {
    const int column = static_cast<int>(x);
    const int row = static_cast<int>(y);
    return column >= 0 && row >= 0 && column < width && row < height &&
           static_cast<unsigned char>(pixels[static_cast<size_t>(row) * width + column]) < 128;
  }
};

Gray Raster(const std::string& pdf, int dpi) {
  const test::TempDir dir;
  const std::string file = dir.Write("doc.pdf", pdf);
  const std::string command = "pdftoppm -gray -r " + std::to_string(dpi) + " -f 1 -l 1 " + file +
                              " " + (dir / "page").string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string pgm = dir.Read("page-1.pgm");
  Gray gray;
  int max = 0;
  int header = 0;
  // %n stores how many characters the header took and does not add to the count returned, so
  // success is 3. A maximum of 255 means one byte a pixel, as Dark expects.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &gray.width, &gray.height, &max, &header) != 3 ||
      max != 255) {
    ADD_FAILURE() << "not an 8-bit PGM: " << pgm.substr(0, 20);
    return {};
  }
  gray.pixels = pgm.substr(header + 1);  // one white-space byte after the header
  // Dark checks its indexes against width and height alone, so the pixel data must be exactly that
  // large.
  EXPECT_EQ(gray.pixels.size(), static_cast<size_t>(gray.width) * gray.height);
  return gray;
}

// Whether a finder pattern (a dark ring, a light ring and a dark 3 by 3
// core) of modules `module` pixels wide has its top left corner at (x, y).
bool FinderAt(const Gray& page, double x, double y, double module) {
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      // The distance from the centre module, counted in rings: 0 and 1 form the dark core, 2 the
      // light ring and 3 the dark border. Row 1, column 3 gives max(2, 0) = 2, so it must be
      // light. Sampling at module centres keeps clear of blurred edges.
      const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
      if (page.Dark(x + (c + 0.5) * module, y + (r + 0.5) * module) != (ring != 2)) {
        return false;
      }
    }
  }
  return true;
}

TEST(PdfPagesTest, VerificationCodeIsDrawnModuleForModuleWithItsLinkUnderIt) {
  if (!HavePdfToText() || std::system("pdftoppm -v >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftotext or pdftoppm not installed (package poppler-utils)";
  }
  InvoiceDoc doc = PolishInvoice();
  doc.payment_method = "6";
  doc.bank_account = "61109010140000071219812874";
  auto code = MakeVerificationCode(kTestHost, doc, "<Faktura>bajty</Faktura>");
  ASSERT_TRUE(code) << code.error().message;
  ASSERT_GT(code->qr.size, 0);
  const std::string ksef_number = "5252873919-20260302-0123456789AB-CD";
  const std::string pdf = Render(InvoiceView(doc, ksef_number, Language::kPolish, &*code));

  const std::string text = PdfToText(pdf);
  for (const std::string& wanted :
       {code->link, ksef_number, std::string("Kod weryfikacyjny KSeF (KOD I)"),
        std::string("Podsumowanie według stawek VAT"), std::string("1 500,00"),
        std::string("Forma płatności"), std::string("przelew"),
        std::string("61 1090 1014 0000 0712 1981 2874")}) {
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
  }
  EXPECT_NE(PdfToText(Render(InvoiceView(doc, "", Language::kEnglish, &*code))).find("OFFLINE"),
            std::string::npos);
  // PDF 1.4 has no object streams, so the link's target stands in the file as plain bytes and can
  // be searched for directly.
  EXPECT_NE(pdf.find("/URI (" + code->link + ")"), std::string::npos) << "the link opens";

  // Found by its top left finder pattern, the code shows every module of
  // the link's code: light where it is light, dark where it is dark.
  const Gray page = Raster(pdf, 144);
  std::optional<std::pair<double, double>> corner;
  double module = 0;
  for (int y = 0; y < page.height && !corner; ++y) {
    for (int x = 0; x < page.width && !corner; ++x) {
      // Only a dark pixel with light to its left and above it can be the corner sought. The scan
      // runs row by row from the left, so the top left pattern is met before the top right one.
      if (!page.Dark(x, y) || page.Dark(x - 1, y) || page.Dark(x, y - 1)) {
        continue;
      }
      int run = 0;
      while (page.Dark(x + run, y)) {
        ++run;
      }
      // A finder pattern's top edge is seven dark modules, so a run of 28 pixels gives modules of
      // 4. Runs under 14, less than 2 pixels a module, are too small to sample, and FinderAt
      // rejects letters and rules.
      if (run >= 14 && FinderAt(page, x, y, run / 7.0)) {
        corner.emplace(x, y);
        module = run / 7.0;
      }
    }
  }
  ASSERT_TRUE(corner) << "no finder pattern on the page";
  for (int r = 0; r < code->qr.size; ++r) {
    for (int c = 0; c < code->qr.size; ++c) {
      // The fatal form stops at the first wrong module instead of reporting hundreds. With modules
      // of 4 pixels, column 3 is sampled 3.5 * 4 = 14 pixels right of the corner.
      ASSERT_EQ(page.Dark(corner->first + (c + 0.5) * module, corner->second + (r + 0.5) * module),
                code->qr.Dark(c, r))
          << "module " << c << "," << r;
    }
  }
  // Four modules of white around it.
  for (int i = -4; i < code->qr.size + 4; ++i) {
    // Samples the outermost and innermost white lines above and to the left, the innermost below
    // and the outermost to the right. `i` also runs through the corners of the margin.
    for (const auto& [c, r] :
         {std::pair{i, -4}, std::pair{i, -1}, std::pair{-4, i}, std::pair{-1, i},
          std::pair{i, code->qr.size}, std::pair{code->qr.size + 3, i}}) {
      EXPECT_FALSE(
          page.Dark(corner->first + (c + 0.5) * module, corner->second + (r + 0.5) * module))
          << "quiet zone " << c << "," << r;
    }
  }
}

}  // namespace
}  // namespace quorvel::sandbox
