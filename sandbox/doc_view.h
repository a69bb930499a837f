#ifndef QUORVEL_SANDBOX_DOC_VIEW_H_
#define QUORVEL_SANDBOX_DOC_VIEW_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"
#include "invoice_doc.h"
#include "upo_doc.h"

namespace quorvel::sandbox {

enum class Language { kPolish, kEnglish };

/// "pl" or "en"; nothing for any other text.
std::optional<Language> LanguageFromCode(std::string_view code);

struct ViewField {
  std::string label;
  std::string value;
};

struct ViewParty {
  std::string heading;
  std::vector<ViewField> fields;
};

struct ViewColumn {
  std::string header;
  bool numeric = false;  // right-aligned
  double weight = 1;     // share of the table's width
};

/// A rendered document before it becomes HTML or PDF: a title, a summary,
/// the parties side by side, one table, totals and closing notes. Every text
/// is UTF-8 and in the document's language.
struct DocView {
  Language language = Language::kPolish;
  std::string title;
  std::vector<ViewField> summary;
  std::vector<ViewParty> parties;
  std::string table_title;
  std::vector<ViewColumn> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<ViewField> totals;
  std::vector<std::string> notes;
};

/// The view of an invoice; `ksef_number` empty for an invoice that has none yet.
DocView InvoiceView(const InvoiceDoc& doc, std::string_view ksef_number, Language language);

/// The view of a UPO.
DocView UpoView(const UpoDoc& upo, Language language);

/// An amount for people: "27 292,28" in Polish, "27,292.28" in English.
std::string DisplayAmount(double amount, Language language);

std::string RenderHtml(const DocView& view);
/// A4 pages with the fonts embedded; fails only when cairo does.
Result<std::string> RenderPdf(const DocView& view);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_DOC_VIEW_H_
