/*
 * Renders a DocView as one HTML page that carries its style sheet and QR image inline, so it needs
 * no other file. RenderHtml works from top to bottom on a single string, and the helpers append
 * their fragments to it: field tables, item tables and the code section. Texts taken from the view
 * pass through EscapeXml on the way in. The class names written by the helpers are the ones that
 * kStyle selects on, so the two must change together.
 */
#include "append_format.h"
#include "doc_view.h"
#include "xml_escape.h"

namespace quorvel::sandbox {
namespace {

// Goes into the page as a format argument, not as part of the format string, so its braces need no
// doubling. The nth-child(3) rule enlarges the third row of the totals table, which ties it to the
// order of the view's totals. The text must not contain a closing parenthesis followed directly by
// a double quote, as that ends the raw string.
constexpr std::string_view kStyle = R"(
body { font-family: "Helvetica Neue", Arial, sans-serif; color: #1d2330; margin: 0; background: #f3f4f7; }
main { max-width: 60rem; margin: 2rem auto; background: #fff; padding: 2rem 2.5rem; box-shadow: 0 1px 4px rgba(0,0,0,.15); }
h1 { font-size: 1.6rem; margin: 0 0 1rem; }
h2 { font-size: 1.1rem; margin: 1.5rem 0 .5rem; border-bottom: 2px solid #2b5797; padding-bottom: .2rem; }
table { border-collapse: collapse; width: 100%; }
.summary th, .party th { text-align: left; font-weight: 600; padding: .15rem 1rem .15rem 0; white-space: nowrap; vertical-align: top; width: 1%; }
.summary td, .party td { padding: .15rem 0; word-break: break-word; }
.parties { display: flex; gap: 2rem; }
.parties section { flex: 1; }
.items th { background: #e8ecf3; text-align: left; padding: .4rem; font-size: .9rem; }
.items td { border-bottom: 1px solid #dde1e8; padding: .4rem; vertical-align: top; }
.items .num { text-align: right; white-space: nowrap; }
.totals { width: auto; margin: 1rem 0 0 auto; }
.totals th { text-align: right; padding: .2rem 1rem; font-weight: 600; }
.totals td { text-align: right; padding: .2rem 0; white-space: nowrap; }
.totals tr:nth-child(3) td, .totals tr:nth-child(3) th { font-size: 1.15rem; }
.code { margin-top: 1.5rem; }
.code svg { width: 10rem; height: 10rem; display: block; }
.code .label { font-weight: 600; margin: .3rem 0 .1rem; }
.code .link { font-size: .8rem; margin: 0 0 .3rem; word-break: break-all; }
footer { margin-top: 2rem; font-size: .8rem; color: #5a6170; }
footer p { margin: .2rem 0; word-break: break-all; }
)";

// `css_class` is written unescaped, so pass a literal and not text from a document.
void AppendFields(std::string* out, const char* css_class, const std::vector<ViewField>& fields) {
  Append(out, "<table class=\"{}\">\n", css_class);
  for (const ViewField& f : fields) {
    Append(out, "<tr><th>{}</th><td>{}</td></tr>\n", EscapeXml(f.label), EscapeXml(f.value));
  }
  *out += "</table>\n";
}

void AppendTable(std::string* out, const std::string& title, const std::vector<ViewColumn>& columns,
                 const std::vector<std::vector<std::string>>& rows) {
  Append(out, "<h2>{}</h2>\n<table class=\"items\">\n<thead><tr>", EscapeXml(title));
  for (const ViewColumn& column : columns) {
    // The attribute brings its own leading space, so a column that is not numeric gives a plain
    // <th>.
    Append(out, "<th{}>{}</th>", column.numeric ? " class=\"num\"" : "", EscapeXml(column.header));
  }
  *out += "</tr></thead>\n<tbody>\n";
  for (const auto& row : rows) {
    *out += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      // A row may have more cells than there are columns; the bounds check leaves the surplus
      // cells unaligned instead of reading past the end.
      const bool numeric = i < columns.size() && columns[i].numeric;
      Append(out, "<td{}>{}</td>", numeric ? " class=\"num\"" : "", EscapeXml(row[i]));
    }
    *out += "</tr>\n";
  }
  *out += "</tbody>\n</table>\n";
}

// The code as an SVG image: one unit a module, a quiet zone of four around
// it, each run of dark modules in a row one rectangle of the path.
void AppendQr(std::string* out, const QrCode& qr, const std::string& text) {
  // The quiet zone counts on both sides: a code of 25 modules gets a view box of 33 by 33. The
  // runs below are shifted by the same four units.
  constexpr int kQuiet = 4;
  Append(out,
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {0} {0}\" "
         "shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"{1}\">"
         "<rect width=\"{0}\" height=\"{0}\" fill=\"#fff\"/><path fill=\"#000\" d=\"",
         qr.size + 2 * kQuiet, EscapeXml(text));
  // A run of 7 at (0, 0) becomes "M4 4h7v1h-7z": start at the corner, 7 right, 1 down, 7 back,
  // close.
  qr.ForEachDarkRun([out](int x, int y, int length) {
    Append(out, "M{} {}h{}v1h-{}z", x + kQuiet, y + kQuiet, length, length);
  });
  *out += "\"/></svg>\n";
}

void AppendCode(std::string* out, const ViewCode& code) {
  Append(out, "<section class=\"code\">\n<h2>{}</h2>\n", EscapeXml(code.heading));
  // Size 0 means that there is no code to draw; the section then holds just its heading and note.
  if (code.qr.size > 0) {
    AppendQr(out, code.qr, code.link);
    Append(out, "<p class=\"label\">{}</p>\n<p class=\"link\"><a href=\"{}\">{}</a></p>\n",
           EscapeXml(code.label), EscapeXml(code.link), EscapeXml(code.link));
  }
  Append(out, "<p>{}</p>\n</section>\n", EscapeXml(code.note));
}

}  // namespace

std::string RenderHtml(const DocView& view) {
  std::string out;
  Append(&out,
         "<!DOCTYPE html>\n<html lang=\"{}\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n<main>\n<h1>{}</h1>\n",
         view.language == Language::kPolish ? "pl" : "en", EscapeXml(view.title), kStyle,
         EscapeXml(view.title));
  AppendFields(&out, "summary", view.summary);
  if (!view.parties.empty()) {
    out += "<div class=\"parties\">\n";
    for (const ViewParty& party : view.parties) {
      Append(&out, "<section>\n<h2>{}</h2>\n", EscapeXml(party.heading));
      AppendFields(&out, "party", party.fields);
      out += "</section>\n";
    }
    out += "</div>\n";
  }
  // The main table is written even without rows, unlike the parties and totals, which are left out
  // when empty.
  AppendTable(&out, view.table_title, view.columns, view.rows);
  for (const ViewTable& table : view.tables) {
    AppendTable(&out, table.title, table.columns, table.rows);
  }
  if (!view.totals.empty()) {
    AppendFields(&out, "totals", view.totals);
  }
  if (view.code) {
    AppendCode(&out, *view.code);
  }
  out += "<footer>\n";
  for (const std::string& note : view.notes) {
    Append(&out, "<p>{}</p>\n", EscapeXml(note));
  }
  out += "</footer>\n</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace quorvel::sandbox
