// A DocView as A4 pages of PDF, set by Pango in DejaVu Sans on a cairo PDF
// surface: the font is embedded (a subset), so every letter of the text
// survives, and Pango breaks the lines.

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "doc_view.h"

namespace quorvel::sandbox {
namespace {

constexpr double kPageWidth = 595.28;  // A4 in points
constexpr double kPageHeight = 841.89;
constexpr double kLeft = 42;
constexpr double kRight = kPageWidth - 42;
constexpr double kWidth = kRight - kLeft;
constexpr double kTop = 48;
constexpr double kBottom = kPageHeight - 56;  // the footer lies below
// No block of text grows taller than this; longer texts end in an ellipsis.
constexpr double kTallestBlock = kBottom - kTop - 60;

// The size is in points, which Text turns into Pango units.
struct Style {
  double size;
  bool bold;
};
constexpr Style kTitle{16, true};
constexpr Style kHeading{11, true};
constexpr Style kLabel{9, true};
constexpr Style kBody{9, false};
constexpr Style kCell{8, false};
constexpr Style kHeaderCell{8, true};
constexpr Style kTotalLabel{10, false};
constexpr Style kTotalValue{10, true};
constexpr Style kSmall{7.5, false};

enum class Align { kStart, kEnd };

// Taking void* lets one deleter serve both PangoLayout and PangoContext, which are GObjects.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
// Two overloads, so that the same deleter fits the context and the surface, each released by its
// own cairo function.
struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

// `text` as Pango takes it: control characters as spaces, broken UTF-8 mended.
std::string Printable(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte UTF-8 characters are 0x80 or above, so this loop cannot damage them.
  // Newlines and tabs become spaces as well, which makes each text a single paragraph; the
  // one-line footer depends on that.
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = ' ';
    }
  }
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    // Returns a new string with invalid bytes replaced, which must be freed here. No NUL is left
    // after the loop above, so copying it as a C string loses nothing.
    gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
    out = valid;
    g_free(valid);
  }
  return out;
}

// Lays the document out on pages, top to bottom. While counting (`total_pages`
// 0) it only measures; drawing then numbers the pages "1 of total".
class Pages {
 public:
  // Holds pointers and a reference without owning them, so the cairo context, the Pango context
  // and the view must outlive this object.
  Pages(cairo_t* cr, PangoContext* context, const DocView& view, int total_pages)
      : cr_(cr), context_(context), view_(view), total_pages_(total_pages) {}

  // A block of `text` broken into lines no wider than `width`; on one line
  // when `width` is 0.
  LayoutPtr Text(std::string_view text, Style style, double width = 0,
                 Align align = Align::kStart) const {
    LayoutPtr layout(pango_layout_new(context_));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, "DejaVu Sans");
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Pango counts in 1/1024 of a point, so 7.5 points become 7680.
    pango_font_description_set_size(font, static_cast<int>(style.size * PANGO_SCALE));
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    const std::string printable = Printable(text);
    // Pango copies the text, so `printable` may go out of scope while the layout lives on.
    pango_layout_set_text(layout.get(), printable.data(), static_cast<int>(printable.size()));
    // No "fi" or "ff" ligatures: copied or extracted text reads as it was written.
    PangoAttrList* attributes = pango_attr_list_new();
    // The list takes over the attribute, and the layout keeps its own reference to the list, so
    // the unref below releases just ours.
    pango_attr_list_insert(attributes, pango_attr_font_features_new("liga=0, clig=0"));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
    if (width > 0) {
      pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
      // Lines break between words where possible and inside a word that is wider than the block,
      // such as a long identifier in a narrow table cell.
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
      // The height limit works only together with ellipsizing. It comes to 677.89 points, so one
      // block fits on an empty page however long its text is.
      pango_layout_set_height(layout.get(), static_cast<int>(kTallestBlock * PANGO_SCALE));
      pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    pango_layout_set_alignment(layout.get(),
                               align == Align::kEnd ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    return layout;
  }

  static double Width(const LayoutPtr& layout) { return Extent(layout).width; }
  static double Height(const LayoutPtr& layout) { return Extent(layout).height; }

  // Draws `layout` with its top left corner at (x, y).
  void Show(const LayoutPtr& layout, double x, double y) const {
    if (drawing()) {
      cairo_move_to(cr_, x, y);
      pango_cairo_show_layout(cr_, layout.get());
    }
  }
  // Draws `layout` as Show does, as a link to `uri` that a viewer opens.
  // `uri` must hold no quote or backslash.
  void ShowLink(const LayoutPtr& layout, double x, double y, const std::string& uri) const {
    if (drawing()) {
      const std::string attributes = "uri='" + uri + "'";
      cairo_tag_begin(cr_, CAIRO_TAG_LINK, attributes.c_str());
      Show(layout, x, y);
      cairo_tag_end(cr_, CAIRO_TAG_LINK);
    }
  }
  void Line(double x1, double y1, double x2, double y2, double width) const {
    if (drawing()) {
      cairo_set_line_width(cr_, width);
      cairo_move_to(cr_, x1, y1);
      cairo_line_to(cr_, x2, y2);
      cairo_stroke(cr_);
    }
  }
  // A rectangle in `gray`, from 0 (black) to 1 (white).
  void Fill(double x, double y, double width, double height, double gray) const {
    if (drawing()) {
      cairo_set_source_rgb(cr_, gray, gray, gray);
      cairo_rectangle(cr_, x, y, width, height);
      cairo_fill(cr_);
      cairo_set_source_rgb(cr_, 0, 0, 0);
    }
  }

  // The dark modules of `qr` as squares of `module` points from (x, y): each
  // run of them in a row is one rectangle, and all are filled as one path,
  // so that no seam shows between neighbours.
  void Code(const QrCode& qr, double x, double y, double module) const {
    if (!drawing()) {
      return;
    }
    qr.ForEachDarkRun([&](int column, int row, int length) {
      cairo_rectangle(cr_, x + column * module, y + row * module, length * module, module);
    });
    cairo_fill(cr_);
  }

  // Starts a new page unless `height` more points fit on this one; a page
  // that holds nothing yet takes whatever comes.
  bool Ensure(double height) {
    // With y at 780, a block of 10 points would end at 790, past kBottom at 785.89, and moves to a
    // new page. The second condition prevents an empty page before a block that fits nowhere. The
    // result tells the table when to repeat its header.
    if (y_ + height > kBottom && y_ > kTop) {
      NewPage();
      return true;
    }
    return false;
  }
  // Moves down without a check against the page end; the next Ensure does that, so blocks call
  // Ensure before they read y().
  void Skip(double points) { y_ += points; }
  double y() const { return y_; }

  void NewPage() {
    EndPage();
    y_ = kTop;
  }
  // Ends the last page; the number of pages.
  int Finish() {
    EndPage();
    return pages_;
  }

 private:
  bool drawing() const { return total_pages_ > 0; }

  struct Size {
    double width;
    double height;
  };
  static Size Extent(const LayoutPtr& layout) {
    PangoRectangle logical{};
    // The logical extent includes the full line height, so an empty text still takes up a line and
    // rows keep their height.
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE,
            static_cast<double>(logical.height) / PANGO_SCALE};
  }

  void EndPage() {
    // Counted in both passes and before the footer is written, so the first page is number 1 and
    // the counting pass arrives at the same total.
    ++pages_;
    if (!drawing()) {
      return;
    }
    const std::string number = view_.language == Language::kPolish
                                   ? fmt::format("Strona {} z {}", pages_, total_pages_)
                                   : fmt::format("Page {} of {}", pages_, total_pages_);
    constexpr double kRule = kPageHeight - 40;
    Line(kLeft, kRule, kRight, kRule, 0.4);
    const LayoutPtr right = Text(number, kSmall);
    // The page number is measured first because the title to its left gets what remains of the
    // width, less a gap of 20 points.
    const double number_width = Width(right);
    Show(right, kRight - number_width, kRule + 3);
    LayoutPtr left = Text(view_.title, kSmall, kWidth - number_width - 20);
    // A negative height counts lines instead of points and replaces the limit set by Text, so a
    // long title ends in an ellipsis rather than wrapping below the page.
    pango_layout_set_height(left.get(), -1);  // one line
    Show(left, kLeft, kRule + 3);
    // Emits the page and leaves a blank one for what is drawn next.
    cairo_show_page(cr_);
  }

  cairo_t* cr_;
  PangoContext* context_;
  const DocView& view_;
  int total_pages_;
  int pages_ = 0;
  double y_ = kTop;
};

void DrawTitle(Pages* pages, const std::string& title) {
  const LayoutPtr layout = pages->Text(title, kTitle, kWidth);
  pages->Ensure(Pages::Height(layout));
  pages->Show(layout, kLeft, pages->y());
  // The height is added after drawing, so the block starts where Ensure left the position.
  pages->Skip(Pages::Height(layout) + 10);
}

void DrawSummary(Pages* pages, const std::vector<ViewField>& fields) {
  constexpr double kLabelWidth = 170;
  for (const ViewField& field : fields) {
    // The label gets 8 points less than its column, which keeps a gap before the value.
    const LayoutPtr label = pages->Text(field.label, kLabel, kLabelWidth - 8);
    const LayoutPtr value = pages->Text(field.value, kBody, kWidth - kLabelWidth);
    // A label or a value may wrap, so the taller one sets the row and the next field starts below
    // both.
    const double height = std::max(Pages::Height(label), Pages::Height(value)) + 2;
    pages->Ensure(height);
    pages->Show(label, kLeft, pages->y());
    pages->Show(value, kLeft + kLabelWidth, pages->y());
    pages->Skip(height);
  }
}

// The parties side by side, one field of each to a row, so that a long
// address breaks over pages like any other row.
void DrawParties(Pages* pages, const std::vector<ViewParty>& parties) {
  if (parties.empty()) {
    return;
  }
  constexpr double kGap = 20;
  const double count = static_cast<double>(parties.size());
  // For two parties this is (511.28 - 20) / 2 = 245.64 points, so the second column starts at 42 +
  // 265.64 = 307.64.
  const double column = (kWidth - kGap * (count - 1)) / count;
  auto left = [&](size_t p) { return kLeft + static_cast<double>(p) * (column + kGap); };

  pages->Skip(14);
  std::vector<LayoutPtr> headings;
  double height = 0;
  // All headings are measured before any is drawn, since the rule under them must lie at one
  // height for every column.
  for (const ViewParty& party : parties) {
    headings.push_back(pages->Text(party.heading, kHeading, column));
    height = std::max(height, Pages::Height(headings.back()));
  }
  pages->Ensure(height + 40);  // the headings with a first row under them
  for (size_t p = 0; p < parties.size(); ++p) {
    pages->Show(headings[p], left(p), pages->y());
    pages->Line(left(p), pages->y() + height + 2, left(p) + column, pages->y() + height + 2, 0.8);
  }
  pages->Skip(height + 5);

  // The party with the most fields sets the number of rows; a shorter one gets empty cells, so the
  // columns stay in step.
  size_t rows = 0;
  for (const ViewParty& party : parties) {
    rows = std::max(rows, party.fields.size());
  }
  for (size_t r = 0; r < rows; ++r) {
    std::vector<LayoutPtr> cells;
    double row_height = 0;
    for (const ViewParty& party : parties) {
      const std::string text =
          r < party.fields.size() ? party.fields[r].label + ": " + party.fields[r].value : "";
      cells.push_back(pages->Text(text, kBody, column));
      row_height = std::max(row_height, Pages::Height(cells.back()));
    }
    // One row is kept together, but a page may break between rows; the headings are not repeated
    // after such a break.
    pages->Ensure(row_height);
    for (size_t p = 0; p < parties.size(); ++p) {
      pages->Show(cells[p], left(p), pages->y());
    }
    pages->Skip(row_height + 1);
  }
}

// The table's rows, with the header again at the top of every page it runs onto.
class Table {
 public:
  // Shares the full width by weight: 4.6 out of a sum of 11.7 gives about 201 of 511.28 points. A
  // sum of zero is replaced by 1 to avoid the division by zero. The columns are kept by reference
  // and must outlive the table.
  Table(Pages* pages, const std::vector<ViewColumn>& columns) : pages_(pages), columns_(columns) {
    double total = 0;
    for (const ViewColumn& c : columns) {
      total += c.weight;
    }
    double x = kLeft;
    for (const ViewColumn& c : columns) {
      const double width = kWidth * c.weight / (total > 0 ? total : 1);
      lefts_.push_back(x);
      widths_.push_back(width);
      x += width;
    }
  }

  void Header() {
    std::vector<std::string> cells;
    for (const ViewColumn& c : columns_) {
      cells.push_back(c.header);
    }
    Row(cells, /*header=*/true);
  }

  // Measures every cell before placing any, because the tallest one sets the row's height and so
  // decides whether the page breaks. A row with too few cells is filled up with empty ones, and
  // cells beyond the last column are ignored.
  void Row(const std::vector<std::string>& cells, bool header = false) {
    constexpr double kPad = 3;
    std::vector<LayoutPtr> layouts;
    double tallest = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
      layouts.push_back(pages_->Text(i < cells.size() ? cells[i] : std::string(),
                                     header ? kHeaderCell : kCell, widths_[i] - 2 * kPad,
                                     columns_[i].numeric ? Align::kEnd : Align::kStart));
      tallest = std::max(tallest, Pages::Height(layouts.back()));
    }
    const double height = tallest + 2 * kPad;
    // A row that opened a new page first puts the header there, by way of this same method; the
    // flag stops the header from calling itself again. The tallest possible row takes 683.89 of
    // the 737.89 points of a page, which leaves 54 for that header.
    if (pages_->Ensure(height) && !header) {
      Header();
    }
    // Read after Ensure and Header, since both may have moved the position.
    const double top = pages_->y();
    if (header) {
      // The background goes first, as anything painted before it would be covered.
      pages_->Fill(kLeft, top, kWidth, height, 0.9);
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
      pages_->Show(layouts[i], lefts_[i] + kPad, top + kPad);
    }
    pages_->Line(kLeft, top + height, kRight, top + height, 0.4);
    pages_->Skip(height);
  }

 private:
  Pages* pages_;
  const std::vector<ViewColumn>& columns_;
  std::vector<double> lefts_;
  std::vector<double> widths_;
};

void DrawTable(Pages* pages, const std::string& title_text, const std::vector<ViewColumn>& columns,
               const std::vector<std::vector<std::string>>& rows) {
  if (columns.empty()) {
    return;
  }
  pages->Skip(14);
  const LayoutPtr title = pages->Text(title_text, kHeading, kWidth);
  pages->Ensure(Pages::Height(title) + 50);  // the title, the header and a first row
  pages->Show(title, kLeft, pages->y());
  pages->Skip(Pages::Height(title) + 4);
  Table table(pages, columns);
  table.Header();
  for (const auto& row : rows) {
    table.Row(row);
  }
}

void DrawTotals(Pages* pages, const std::vector<ViewField>& totals) {
  pages->Skip(8);
  for (const ViewField& f : totals) {
    // Laid out without a width, so amounts and labels stay on one line and their real width can be
    // used to align them.
    const LayoutPtr value = pages->Text(f.value, kTotalValue);
    const LayoutPtr label = pages->Text(f.label, kTotalLabel);
    const double height = std::max(Pages::Height(value), Pages::Height(label)) + 2;
    pages->Ensure(height);
    const double value_width = Pages::Width(value);
    pages->Show(value, kRight - value_width, pages->y());
    // Labels end 12 points left of a value column at least 150 points wide. Values up to that
    // width therefore share one label edge, at 553.28 - 150 - 12 = 391.28; a wider value pushes
    // its own label further left.
    pages->Show(label, kRight - std::max(value_width, 150.0) - 12 - Pages::Width(label),
                pages->y());
    pages->Skip(height);
  }
}

// The heading, the code with its label and link under it, and the note, all
// on one page. Four modules of white on every side of the code keep it
// readable.
void DrawCode(Pages* pages, const ViewCode& code) {
  constexpr double kModule = 2;  // points: about 3.5 cm for a link's code
  constexpr double kQuiet = 4 * kModule;
  pages->Skip(14);
  const LayoutPtr heading = pages->Text(code.heading, kHeading, kWidth);
  const LayoutPtr label = pages->Text(code.label, kLabel, kWidth);
  const LayoutPtr link = pages->Text(code.link, kSmall, kWidth);
  const LayoutPtr note = pages->Text(code.note, kSmall, kWidth);
  const bool has_code = code.qr.size > 0;
  const double side = has_code ? code.qr.size * kModule : 0;
  const double under = has_code ? Pages::Height(label) + Pages::Height(link) + 4 : 0;
  pages->Ensure(Pages::Height(heading) + 4 + (has_code ? 2 * kQuiet + side : 0) + under +
                Pages::Height(note));
  pages->Show(heading, kLeft, pages->y());
  pages->Skip(Pages::Height(heading) + 4);
  if (has_code) {
    pages->Skip(kQuiet);
    pages->Code(code.qr, kLeft + kQuiet, pages->y(), kModule);
    pages->Skip(side + kQuiet);
    pages->Show(label, kLeft, pages->y());
    pages->Skip(Pages::Height(label) + 2);
    pages->ShowLink(link, kLeft, pages->y(), code.link);  // made of digits, letters, - _ / : .
    pages->Skip(Pages::Height(link) + 2);
  }
  pages->Show(note, kLeft, pages->y());
  pages->Skip(Pages::Height(note));
}

void DrawNotes(Pages* pages, const std::vector<std::string>& notes) {
  pages->Skip(14);
  for (const std::string& note : notes) {
    const LayoutPtr layout = pages->Text(note, kSmall, kWidth);
    // Each note is kept whole, so a break can fall between two notes but not inside one.
    pages->Ensure(Pages::Height(layout));
    pages->Show(layout, kLeft, pages->y());
    pages->Skip(Pages::Height(layout) + 2);
  }
}

int Draw(cairo_t* cr, PangoContext* context, const DocView& view, int total_pages) {
  Pages pages(cr, context, view, total_pages);
  DrawTitle(&pages, view.title);
  DrawSummary(&pages, view.summary);
  DrawParties(&pages, view.parties);
  DrawTable(&pages, view.table_title, view.columns, view.rows);
  for (const ViewTable& table : view.tables) {
    DrawTable(&pages, table.title, table.columns, table.rows);
  }
  DrawTotals(&pages, view.totals);
  if (view.code) {
    DrawCode(&pages, *view.code);
  }
  DrawNotes(&pages, view.notes);
  return pages.Finish();
}

// Called by cairo for each piece of output, with the target string as `closure`. A failure status
// reaches RenderPdf through the surface's status.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {  // nothing may unwind through cairo
    return CAIRO_STATUS_NO_MEMORY;
  }
}

}  // namespace

Result<std::string> RenderPdf(const DocView& view) {
  // Declared before the surface so that it is destroyed after it: cairo holds its address and may
  // write to it until the surface is finished.
  std::string out;
  std::unique_ptr<cairo_surface_t, CairoDestroy> surface(
      cairo_pdf_surface_create_for_stream(AppendBytes, &out, kPageWidth, kPageHeight));
  cairo_pdf_surface_restrict_to_version(surface.get(), CAIRO_PDF_VERSION_1_4);
  const std::string title = Printable(view.title);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "quorvel-sandbox");
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));

  // Points as Pango's unit and outline metrics, so that what is measured is
  // what is drawn.
  std::unique_ptr<PangoContext, GObjectUnref> context(pango_cairo_create_context(cr.get()));
  pango_cairo_context_set_resolution(context.get(), 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);

  // The counting run draws nothing and shows no page, so it can use the real context and leave the
  // output untouched.
  const int total_pages = Draw(cr.get(), context.get(), view, 0);
  Draw(cr.get(), context.get(), view, total_pages);
  // Writes the rest of the PDF, so `out` is complete only from here on. The checks come afterwards
  // to catch errors from this step too.
  cairo_surface_finish(surface.get());
  // Drawing errors stick to the context and output errors to the surface, so both are asked. Cairo
  // ignores calls after an error, which is why one check at the end is enough.
  if (const cairo_status_t status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) {
    return Fail(fmt::format("render PDF: {}", cairo_status_to_string(status)));
  }
  if (const cairo_status_t status = cairo_surface_status(surface.get());
      status != CAIRO_STATUS_SUCCESS) {
    return Fail(fmt::format("render PDF: {}", cairo_status_to_string(status)));
  }
  return out;
}

}  // namespace quorvel::sandbox
