/*
 * Lays out a document view as PDF pages and returns the finished bytes. RenderPdf draws title,
 * summary, parties, table, totals and notes in that order, and all of them share one Layout, whose
 * cursor moves down the page and starts a new one when space runs out. Text is wrapped and
 * measured before it is drawn, so that a block's height is known when room for it is requested.
 * Footers come in a second pass over the pages, because the page total is known only once the body
 * is complete.
 */
#include <fmt/format.h>

#include <algorithm>

#include "doc_view.h"
#include "pdf_writer.h"

namespace quorvel::sandbox {
namespace {

// All measures are in points, and y grows upwards from the bottom edge as PDF has it. Body space
// is kept above kBottom, which leaves the footer rule at 40 and the footer text at 30 clear.
constexpr double kLeft = 42;
constexpr double kRight = PdfWriter::kPageWidth - 42;
constexpr double kWidth = kRight - kLeft;
constexpr double kTop = PdfWriter::kPageHeight - 48;
constexpr double kBottom = 56;

// Byte length of the UTF-8 character that starts with `lead`.
size_t CharLength(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  // The result is at least 1, even for a stray continuation byte, so a loop that steps by it moves
  // forward. The letter Ł starts with 0xC5 and gives 2.
  return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// Lines of `text` no wider than `width`: broken at spaces, and inside a word
// only when the word alone is too wide.
std::vector<std::string> Wrap(std::string_view text, PdfFont font, double size, double width) {
  std::vector<std::string> lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size()) {
    // Runs of spaces collapse, and words are joined again by a single one.
    while (pos < text.size() && text[pos] == ' ') {
      ++pos;
    }
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string word(text.substr(pos, end - pos));
    pos = end;
    // Empty only when the text ended in spaces, and then the outer loop ends too.
    if (word.empty()) {
      continue;
    }
    std::string joined = line;
    if (!joined.empty()) {
      joined += ' ';
    }
    joined += word;
    if (TextWidth(joined, font, size) <= width) {
      line = joined;
      continue;
    }
    if (!line.empty()) {
      lines.push_back(line);
      line.clear();
    }
    // Cuts off the longest prefix that fits until the rest fits on a line. With width 100, a run
    // of regular W at 9 points is cut after 11 letters: 11 take 93.5 points and 12 would take 102.
    // The rest becomes the current line, so following words can join it.
    while (TextWidth(word, font, size) > width) {
      size_t cut = 0;
      while (cut < word.size()) {
        // The step covers whole UTF-8 characters, so none is split between lines. The min guards
        // against a last character whose bytes are incomplete.
        const size_t next = std::min(word.size(), cut + CharLength(word[cut]));
        // The first character is taken even if it is too wide alone. Otherwise cut would stay 0
        // and the outer loop would never end.
        if (cut > 0 && TextWidth(word.substr(0, next), font, size) > width) {
          break;
        }
        cut = next;
      }
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    line = word;
  }
  // Empty text still yields one empty line, so callers get at least one row.
  if (!line.empty() || lines.empty()) {
    lines.push_back(line);
  }
  return lines;
}

// The drawing cursor: y_ is the height down to which the current page is used. The constructor
// opens the first page, so a Layout always has one to draw on. It only borrows the writer, which
// has to outlive it.
class Layout {
 public:
  explicit Layout(PdfWriter* pdf) : pdf_(pdf) { NewPage(); }

  void NewPage() {
    pdf_->NewPage();
    y_ = kTop;
  }
  // Starts a new page unless `height` more points fit on this one.
  bool Ensure(double height) {
    // A block that ends exactly at kBottom still fits.
    if (y_ - height < kBottom) {
      NewPage();
      return true;
    }
    return false;
  }
  // Does not check for the page end, so call Ensure for the space first. Text is drawn after the
  // skip, because its y is the baseline.
  void Skip(double points) { y_ -= points; }
  double y() const { return y_; }
  PdfWriter* pdf() const { return pdf_; }

 private:
  PdfWriter* pdf_;
  double y_ = kTop;
};

void DrawTitle(Layout* layout, const std::string& title) {
  for (const std::string& line : Wrap(title, PdfFont::kBold, 16, kWidth)) {
    // 16 points down to the baseline and 4 below it make up the 20 asked for.
    layout->Ensure(20);
    layout->Skip(16);
    layout->pdf()->Text(kLeft, layout->y(), PdfFont::kBold, 16, line);
    layout->Skip(4);
  }
  layout->Skip(8);
}

void DrawSummary(Layout* layout, const std::vector<ViewField>& fields) {
  constexpr double kLabelWidth = 170;
  for (const ViewField& field : fields) {
    // Wrapped 8 points narrower than the label column to keep a gap before the value.
    const auto labels = Wrap(field.label, PdfFont::kBold, 9, kLabelWidth - 8);
    const auto values = Wrap(field.value, PdfFont::kRegular, 9, kWidth - kLabelWidth);
    const size_t rows = std::max(labels.size(), values.size());
    // Asks for all rows at once so that label and value stay together. A one-line label with a
    // three-line value needs 36 points.
    layout->Ensure(12.0 * static_cast<double>(rows));
    for (size_t i = 0; i < rows; ++i) {
      layout->Skip(12);
      if (i < labels.size()) {
        layout->pdf()->Text(kLeft, layout->y(), PdfFont::kBold, 9, labels[i]);
      }
      if (i < values.size()) {
        layout->pdf()->Text(kLeft + kLabelWidth, layout->y(), PdfFont::kRegular, 9, values[i]);
      }
    }
  }
}

void DrawParties(Layout* layout, const std::vector<ViewParty>& parties) {
  // Without this return, size() - 1 would wrap around and the column width would divide by zero.
  if (parties.empty()) {
    return;
  }
  constexpr double kGap = 20;
  const double column = (kWidth - kGap * static_cast<double>(parties.size() - 1)) /
                        static_cast<double>(parties.size());
  // Every party is wrapped before anything is drawn, since the page check needs the tallest block.
  std::vector<std::vector<std::string>> blocks;
  size_t tallest = 0;
  for (const ViewParty& party : parties) {
    std::vector<std::string> lines;
    for (const ViewField& f : party.fields) {
      for (std::string& line : Wrap(f.label + ": " + f.value, PdfFont::kRegular, 9, column)) {
        lines.push_back(std::move(line));
      }
    }
    tallest = std::max(tallest, lines.size());
    blocks.push_back(std::move(lines));
  }
  layout->Skip(10);
  layout->Ensure(22 + 12.0 * static_cast<double>(tallest));
  layout->Skip(14);
  const double heading_y = layout->y();
  for (size_t p = 0; p < parties.size(); ++p) {
    const double x = kLeft + static_cast<double>(p) * (column + kGap);
    layout->pdf()->Text(x, heading_y, PdfFont::kBold, 11, parties[p].heading);
    layout->pdf()->Line(x, heading_y - 4, x + column, heading_y - 4, 0.8);
    // Each column starts again from the heading with its own y. The shared cursor moves once,
    // after the loop, past the tallest block.
    double y = heading_y - 4;
    for (const std::string& line : blocks[p]) {
      y -= 12;
      layout->pdf()->Text(x, y, PdfFont::kRegular, 9, line);
    }
  }
  layout->Skip(4 + 12.0 * static_cast<double>(tallest));
}

// Draws table rows in columns that share the text width by weight: weights 1 and 3 give a quarter
// and three quarters. It keeps a reference to the column list, which must outlive it.
class TableDrawer {
 public:
  TableDrawer(Layout* layout, const std::vector<ViewColumn>& columns)
      : layout_(layout), columns_(columns) {
    double total = 0;
    for (const ViewColumn& c : columns) {
      total += c.weight;
    }
    double x = kLeft;
    for (const ViewColumn& c : columns) {
      const double w = kWidth * c.weight / (total > 0 ? total : 1);
      lefts_.push_back(x);
      widths_.push_back(w);
      x += w;
    }
  }

  void Header() {
    std::vector<std::string> cells;
    for (const ViewColumn& c : columns_) {
      cells.push_back(c.header);
    }
    Row(cells, PdfFont::kBold, 0.9, /*header=*/true);
  }

  void Row(const std::vector<std::string>& cells, PdfFont font = PdfFont::kRegular,
           double shade = 1, bool header = false) {
    constexpr double kSize = 8;
    constexpr double kLine = 10;
    std::vector<std::vector<std::string>> wrapped;
    size_t rows = 1;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const std::string& text = i < cells.size() ? cells[i] : kEmpty;
      // Leaves 3 points of padding on each side of the cell.
      wrapped.push_back(Wrap(text, font, kSize, widths_[i] - 6));
      rows = std::max(rows, wrapped.back().size());
    }
    const double height = kLine * static_cast<double>(rows) + 6;
    // Repeats the headings when this row opened a new page. The header flag stops Header, which
    // itself calls Row, from recursing. This has to come before `top` is read, because the
    // headings move the cursor.
    if (layout_->Ensure(height) && !header) {
      Header();
    }
    PdfWriter* pdf = layout_->pdf();
    const double top = layout_->y();
    // The shading goes first, as later drawing covers earlier drawing in PDF.
    if (shade < 1) {
      pdf->FillRect(kLeft, top - height, kWidth, height, shade);
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
      double y = top - 3;
      for (const std::string& line : wrapped[i]) {
        y -= kLine;
        // Numeric cells end 3 points before the right edge of their column, so each line's own
        // width is subtracted.
        const double x = columns_[i].numeric
                             ? lefts_[i] + widths_[i] - 3 - TextWidth(line, font, kSize)
                             : lefts_[i] + 3;
        pdf->Text(x, y + 2, font, kSize, line);
      }
    }
    pdf->Line(kLeft, top - height, kRight, top - height, 0.4);
    layout_->Skip(height);
  }

 private:
  static inline const std::string kEmpty;
  Layout* layout_;
  const std::vector<ViewColumn>& columns_;
  std::vector<double> lefts_;
  std::vector<double> widths_;
};

void DrawTotals(Layout* layout, const std::vector<ViewField>& totals) {
  layout->Skip(8);
  for (const ViewField& f : totals) {
    layout->Ensure(14);
    layout->Skip(14);
    const double value_width = TextWidth(f.value, PdfFont::kBold, 10);
    layout->pdf()->Text(kRight - value_width, layout->y(), PdfFont::kBold, 10, f.value);
    const double label_width = TextWidth(f.label, PdfFont::kRegular, 10);
    // Labels end 12 points left of a value column at least 150 wide, so they line up until a value
    // is wider than that.
    layout->pdf()->Text(kRight - std::max(value_width, 150.0) - 12 - label_width, layout->y(),
                        PdfFont::kRegular, 10, f.label);
  }
}

void DrawNotes(Layout* layout, const std::vector<std::string>& notes) {
  layout->Skip(14);
  for (const std::string& note : notes) {
    for (const std::string& line : Wrap(note, PdfFont::kRegular, 7.5, kWidth)) {
      // Checked line by line, so a long note can continue on the next page.
      layout->Ensure(10);
      layout->Skip(10);
      layout->pdf()->Text(kLeft, layout->y(), PdfFont::kRegular, 7.5, line);
    }
  }
}

}  // namespace

std::string RenderPdf(const DocView& view) {
  PdfWriter pdf(view.title);
  Layout layout(&pdf);
  DrawTitle(&layout, view.title);
  DrawSummary(&layout, view.summary);
  DrawParties(&layout, view.parties);
  if (!view.columns.empty()) {
    layout.Skip(14);
    // Keeps the table title with its headings: 18 points for the title and 16 for a one-line
    // header row fit in the 40.
    layout.Ensure(40);
    layout.Skip(12);
    pdf.Text(kLeft, layout.y(), PdfFont::kBold, 11, view.table_title);
    layout.Skip(6);
    TableDrawer table(&layout, view.columns);
    table.Header();
    for (const auto& row : view.rows) {
      table.Row(row);
    }
  }
  DrawTotals(&layout, view.totals);
  DrawNotes(&layout, view.notes);

  const size_t pages = pdf.page_count();
  // Goes back over every page, now that the total is fixed, and draws below kBottom.
  for (size_t i = 0; i < pages; ++i) {
    pdf.SelectPage(i);
    const std::string number = view.language == Language::kPolish
                                   ? fmt::format("Strona {} z {}", i + 1, pages)
                                   : fmt::format("Page {} of {}", i + 1, pages);
    pdf.Line(kLeft, 40, kRight, 40, 0.4);
    pdf.Text(kRight - TextWidth(number, PdfFont::kRegular, 7.5), 30, PdfFont::kRegular, 7.5,
             number);
    pdf.Text(kLeft, 30, PdfFont::kRegular, 7.5, view.title);
  }
  return pdf.Finish();
}

}  // namespace quorvel::sandbox
