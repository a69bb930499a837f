/*
 * Builds a PDF 1.4 file in memory. Drawing calls append operators to the content string of the
 * current page, and Finish wraps those strings in numbered objects followed by the cross-reference
 * table that locates them. TextWidth and Text convert their input with the same ToWinAnsi, so a
 * measured width belongs to the bytes that are drawn. Coordinates are in points from the bottom
 * left corner.
 */
#include "pdf_writer.h"

#include <fmt/format.h>

#include "win_ansi.h"

namespace quorvel::sandbox {
namespace {

// Advance widths (1/1000 em) of the printable ASCII characters, from the
// font metrics of Helvetica and Helvetica-Bold.
constexpr short kRegularWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
constexpr short kBoldWidths[95] = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

double WinAnsiWidth(std::string_view bytes, PdfFont font, double size) {
  // Both tables start at the space, so a byte's entry is its value minus 32: A is 65, entry 33,
  // with 667 in regular and 722 in bold. Two regular digits at size 8 measure 2 * 556 * 8 / 1000 =
  // 8.896 points.
  const short* widths = font == PdfFont::kBold ? kBoldWidths : kRegularWidths;
  double units = 0;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Letters with diacritics are about as wide as their base letters.
    units += b >= 32 && b < 127 ? widths[b - 32] : (font == PdfFont::kBold ? 611 : 556);
  }
  return units * size / 1000.0;
}

// A PDF literal string: parentheses and backslashes escaped, bytes kept.
std::string Literal(std::string_view bytes) {
  std::string out = "(";
  for (char c : bytes) {
    // An unescaped parenthesis or backslash could end the string early or change its bytes: a(b)
    // becomes (a\(b\)).
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += ')';
  return out;
}

}  // namespace

double TextWidth(std::string_view text, PdfFont font, double size) {
  return WinAnsiWidth(ToWinAnsi(text), font, size);
}

void PdfWriter::NewPage() {
  pages_.emplace_back();
  current_ = pages_.size() - 1;
}

std::string& PdfWriter::Page() {
  // Lets drawing start without a NewPage call by opening the first page on demand.
  if (pages_.empty()) {
    NewPage();
  }
  return pages_[current_];
}

void PdfWriter::Text(double x, double y, PdfFont font, double size, std::string_view text) {
  // F1 and F2 must match the font names in each page's resources in Finish. Tm sets an absolute
  // position, so no text depends on the one before it.
  fmt::format_to(std::back_inserter(Page()), "BT /{} {:.1f} Tf 1 0 0 1 {:.2f} {:.2f} Tm {} Tj ET\n",
                 font == PdfFont::kBold ? "F2" : "F1", size, x, y, Literal(ToWinAnsi(text)));
}

void PdfWriter::Line(double x1, double y1, double x2, double y2, double width) {
  fmt::format_to(std::back_inserter(Page()), "{:.2f} w {:.2f} {:.2f} m {:.2f} {:.2f} l S\n", width,
                 x1, y1, x2, y2);
}

void PdfWriter::FillRect(double x, double y, double width, double height, double gray) {
  // Sets the fill back to black afterwards, or later text would come out in this gray.
  fmt::format_to(std::back_inserter(Page()), "{:.2f} g {:.2f} {:.2f} {:.2f} {:.2f} re f 0 g\n",
                 gray, x, y, width, height);
}

std::string PdfWriter::Finish() const {
  // Objects: 1 catalog, 2 page tree, 3 and 4 fonts, 5 info, then a page and
  // its content stream for each page.
  const size_t page_count = pages_.empty() ? 1 : pages_.size();
  // Two pages make 9 objects: the pages are 6 and 8, their content streams 7 and 9. Offsets are
  // indexed by object number, so slot 0 stays unused.
  const size_t object_count = 5 + 2 * page_count;
  std::vector<size_t> offsets(object_count + 1, 0);
  // The comment line with four bytes above 127 tells other programs that the file is binary.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Call it right before writing the object, as it records the current length of the output as the
  // object's byte offset.
  auto begin_object = [&](size_t number) {
    offsets[number] = out.size();
    fmt::format_to(std::back_inserter(out), "{} 0 obj\n", number);
  };

  begin_object(1);
  out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  begin_object(2);
  out += "<< /Type /Pages /Kids [";
  for (size_t i = 0; i < page_count; ++i) {
    fmt::format_to(std::back_inserter(out), "{}{} 0 R", i == 0 ? "" : " ", 6 + 2 * i);
  }
  fmt::format_to(std::back_inserter(out), "] /Count {} >>\nendobj\n", page_count);
  begin_object(3);
  out +=
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\n"
      "endobj\n";
  begin_object(4);
  out +=
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>\n"
      "endobj\n";
  begin_object(5);
  fmt::format_to(std::back_inserter(out), "<< /Title {} /Producer (Quorvel sandbox) >>\nendobj\n",
                 Literal(ToWinAnsi(title_)));

  static const std::string kEmpty;
  for (size_t i = 0; i < page_count; ++i) {
    const size_t page = 6 + 2 * i;
    // A document with no pages still gets one, with an empty content stream.
    const std::string& content = pages_.empty() ? kEmpty : pages_[i];
    begin_object(page);
    fmt::format_to(std::back_inserter(out),
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.2f} {:.2f}] /Resources << /Font "
                   "<< /F1 3 0 R /F2 4 0 R >> >> /Contents {} 0 R >>\nendobj\n",
                   kPageWidth, kPageHeight, page + 1);
    begin_object(page + 1);
    // The length covers only the content, without the line break added before endstream.
    fmt::format_to(std::back_inserter(out), "<< /Length {} >>\nstream\n", content.size());
    out += content;
    out += "\nendstream\nendobj\n";
  }

  // Taken before the table is written, because startxref must point at the word xref.
  const size_t xref = out.size();
  // Every cross-reference entry is exactly 20 bytes, ending in space and LF.
  fmt::format_to(std::back_inserter(out), "xref\n0 {}\n0000000000 65535 f \n", object_count + 1);
  for (size_t i = 1; i <= object_count; ++i) {
    fmt::format_to(std::back_inserter(out), "{:010} 00000 n \n", offsets[i]);
  }
  // Size counts the free entry 0 as well, so nine objects give 10.
  fmt::format_to(std::back_inserter(out),
                 "trailer\n<< /Size {} /Root 1 0 R /Info 5 0 R >>\nstartxref\n{}\n%%EOF\n",
                 object_count + 1, xref);
  return out;
}

}  // namespace quorvel::sandbox
