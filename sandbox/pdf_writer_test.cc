/*
 * Builds small documents in memory and compares the finished bytes, the text conversion and the
 * width measure with fixed values. The structural check moves through a document as a reader does:
 * from startxref at the end to the cross-reference table, then from its entries to the objects.
 * Stream lengths are checked separately, by jumping from a stream header to where its end marker
 * must stand.
 */
#include "pdf_writer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "win_ansi.h"

namespace quorvel::sandbox {
namespace {

// Checks what a reader relies on: the header, every cross-reference offset
// pointing at its object, startxref pointing at the table, stream lengths.
void ExpectSoundStructure(const std::string& pdf, size_t want_objects) {
  // A failed ASSERT leaves just this helper and the calling test goes on. They guard the steps
  // that would otherwise parse or index from a wrong position.
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  ASSERT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  const size_t startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  // The marker "startxref\n" is 10 characters long, and stoul stops at the newline after the
  // number.
  const size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::smatch m;
  const std::string table = pdf.substr(xref);
  ASSERT_TRUE(std::regex_search(table, m, std::regex(R"(^xref\n0 (\d+)\n)")));
  const size_t count = std::stoul(m[1]);
  // The table also counts object 0, the free entry checked next, hence the extra one.
  EXPECT_EQ(count, want_objects + 1);
  const size_t entries = xref + m.length(0);
  EXPECT_EQ(pdf.compare(entries, 20, "0000000000 65535 f \n"), 0);
  for (size_t i = 1; i < count; ++i) {
    // Entries have a fixed 20 bytes, so entry 3 starts 60 bytes after the free entry.
    const std::string entry = pdf.substr(entries + 20 * i, 20);
    ASSERT_TRUE(std::regex_match(entry, std::regex(R"(\d{10} 00000 n \n)"))) << entry;
    const size_t offset = std::stoul(entry.substr(0, 10));
    // The 6 is the length of " 0 obj"; object 12 therefore compares 8 characters.
    EXPECT_EQ(pdf.compare(offset, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0)
        << "object " << i;
  }
  EXPECT_NE(table.find("/Size " + std::to_string(count)), std::string::npos);
  const std::regex stream(R"(<< /Length (\d+) >>\nstream\n)");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), stream); it != std::sregex_iterator();
       ++it) {
    const size_t begin = static_cast<size_t>(it->position(0) + it->length(0));
    const size_t length = std::stoul((*it)[1]);
    EXPECT_EQ(pdf.compare(begin + length, 11, "\nendstream\n"), 0);
  }
}

TEST(PdfWriterTest, PagesHaveSoundStructure) {
  PdfWriter empty("nothing");
  // One page gives 5 + 2 * 1 = 7 objects, the same sum as for three pages below.
  ExpectSoundStructure(empty.Finish(), 7);  // one blank page

  PdfWriter pdf("Faktura (próba) \\ test");
  pdf.Text(40, 800, PdfFont::kBold, 16, "Faktura VAT (nr 1)");
  pdf.Line(40, 790, 550, 790, 0.5);
  pdf.NewPage();
  pdf.FillRect(40, 700, 100, 20, 0.9);
  pdf.Text(40, 800, PdfFont::kRegular, 10, "Strona 2");
  pdf.NewPage();
  // Text() started the first page by itself, and the two NewPage() calls add the others.
  EXPECT_EQ(pdf.page_count(), 3u);
  const std::string bytes = pdf.Finish();
  ExpectSoundStructure(bytes, 5 + 2 * 3);
  EXPECT_NE(bytes.find("/Count 3"), std::string::npos);
  EXPECT_NE(bytes.find("(Faktura VAT \\(nr 1\\)) Tj"), std::string::npos);
  // The literal is split after \xF3 because the "ba" that follows would be read as more hex
  // digits.
  EXPECT_NE(bytes.find("/Title (Faktura \\(pr\xF3"
                       "ba\\) \\\\ test)"),
            std::string::npos);
  EXPECT_NE(bytes.find("/BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding"), std::string::npos);
}

TEST(WinAnsiTest, KeepsWhatTheCodePageHasAndTransliteratesTheRest) {
  EXPECT_EQ(ToWinAnsi("Zażółć gęślą jaźń"),
            "Zaz\xF3"
            "lc gesla jazn");
  EXPECT_EQ(ToWinAnsi("ŻÓŁW Ą Ę Ś Ć Ń Ź"), "Z\xD3LW A E S C N Z");
  EXPECT_EQ(ToWinAnsi("100 € – „cytat”"),
            "100 \x80 \x96 \x84"
            "cytat\x94");
  EXPECT_EQ(ToWinAnsi("Müller Straße"),
            "M\xFCller Stra\xDF"
            "e");
  EXPECT_EQ(ToWinAnsi("a\tb\nc"), "a b c");
  EXPECT_EQ(ToWinAnsi("日本"), "??");
  // A lead byte without its continuation costs one question mark and leaves the following space
  // intact.
  EXPECT_EQ(ToWinAnsi("bad \xC3 end \xFF"), "bad ? end ?");
  EXPECT_EQ(ToWinAnsi("\xE2\x82"), "??");  // cut short
}

TEST(PdfWriterTest, WidthsFollowTheFontMetrics) {
  EXPECT_DOUBLE_EQ(TextWidth("", PdfFont::kRegular, 10), 0);
  // Two glyphs of 222 thousandths at size 10 give 2 * 0.222 * 10 = 4.44; bold uses 278.
  EXPECT_DOUBLE_EQ(TextWidth("ii", PdfFont::kRegular, 10), 4.44);
  EXPECT_DOUBLE_EQ(TextWidth("ii", PdfFont::kBold, 10), 5.56);
  EXPECT_DOUBLE_EQ(TextWidth("W", PdfFont::kRegular, 1000), 944);
  EXPECT_DOUBLE_EQ(TextWidth("ł", PdfFont::kRegular, 10), TextWidth("l", PdfFont::kRegular, 10));
}

}  // namespace
}  // namespace quorvel::sandbox
