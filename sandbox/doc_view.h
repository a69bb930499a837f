#ifndef QUORVEL_SANDBOX_DOC_VIEW_H_
#define QUORVEL_SANDBOX_DOC_VIEW_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"
#include "invoice_doc.h"
#include "upo_doc.h"
#include "verification_code.h"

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

/// A table after the document's main one, such as the VAT summary.
struct ViewTable {
  std::string title;
  std::vector<ViewColumn> columns;
  std::vector<std::vector<std::string>> rows;
};

/// A verification code and what is printed with it.
struct ViewCode {
  std::string heading;
  QrCode qr;          // no modules when there is no code; `note` says why
  std::string label;  // under the code: the KSeF number, or "OFFLINE"
  std::string link;   // the link the code holds, printed under it
  std::string note;
};

/// A rendered document before it becomes HTML or PDF: a title, a summary,
/// the parties side by side, the main table and those after it, totals, a
/// verification code and closing notes. Every text is UTF-8 and in the
/// document's language.
struct DocView {
  Language language = Language::kPolish;
  std::string title;
  std::vector<ViewField> summary;
  std::vector<ViewParty> parties;
  std::string table_title;
  std::vector<ViewColumn> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<ViewTable> tables;  // after the main table
  std::vector<ViewField> totals;
  std::optional<ViewCode> code;
  std::vector<std::string> notes;
};

/// The view of an invoice; `ksef_number` empty for an invoice that has none
/// yet (issued offline). With `code`, the view shows the verification code.
DocView InvoiceView(const InvoiceDoc& doc, std::string_view ksef_number, Language language,
                    const VerificationCode* code = nullptr);

/// The view of a UPO.
DocView UpoView(const UpoDoc& upo, Language language);

/// An amount for people: "27 292,28" in Polish, "27,292.28" in English.
std::string DisplayAmount(double amount, Language language);

/// A decimal text of the document ("2499.00", "0.12345") grouped and marked
/// as DisplayAmount does, its decimals as written; any other text with the
/// language's decimal mark.
std::string DisplayDecimalAmount(std::string_view text, Language language);

/// A Polish account number (26 digits) or an IBAN in groups of four, as
/// printed on paper: "61 1090 1014 0000 0712 1981 2874",
/// "DE89 3704 0044 0532 0130 00"; spaces in the text are ignored. Any other
/// text as written.
std::string DisplayAccount(std::string_view account);

std::string RenderHtml(const DocView& view);
/// A4 pages with the fonts embedded; fails only when cairo does.
Result<std::string> RenderPdf(const DocView& view);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_DOC_VIEW_H_
