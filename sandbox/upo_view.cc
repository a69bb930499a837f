/*
 * Turns a receipt into a page description: a title, a summary of label and value pairs, one table
 * row per document, and notes. The labels come from one of two constant tables, chosen once at the
 * start of UpoView. Document fields without a column go to the notes, where the ordinal ties them
 * to their row.
 */
#include <fmt/format.h>

#include "doc_view.h"

namespace quorvel::sandbox {
namespace {

// Both tables below fill this struct by position, so a field added, removed or moved here needs
// the same change in each of them; two swapped strings compile unnoticed.
struct Labels {
  const char* title;
  const char* receiver;
  const char* session;
  const char* context;
  const char* auth_digest;
  const char* structure;
  const char* form_code;
  const char* documents;
  const char* ordinal;
  const char* ksef_number;
  const char* invoice_number;
  const char* seller_nip;
  const char* issue_date;
  const char* sent_at;
  const char* numbered_at;
  const char* mode;
  const char* digest;
  const char* count;
  const char* footer;
};

constexpr Labels kPolish = {
    "Urzędowe Poświadczenie Odbioru (UPO)",
    "Podmiot przyjmujący",
    "Numer referencyjny sesji",
    "Kontekst (NIP)",
    "Skrót dokumentu uwierzytelniającego",
    "Struktura logiczna",
    "Kod formularza",
    "Potwierdzone dokumenty",
    "Lp.",
    "Numer KSeF",
    "Numer faktury",
    "NIP sprzedawcy",
    "Data wystawienia",
    "Data przesłania",
    "Data nadania numeru KSeF",
    "Tryb",
    "Skrót dokumentu",
    "Liczba dokumentów",
    "Wizualizacja wygenerowana przez Quorvel Sandbox. Dokument testowy, bez mocy prawnej.",
};

constexpr Labels kEnglish = {
    "Official Receipt Confirmation (UPO)",
    "Receiving entity",
    "Session reference number",
    "Context (NIP)",
    "Authentication document digest",
    "Logical structure",
    "Form code",
    "Confirmed documents",
    "No.",
    "KSeF number",
    "Invoice number",
    "Seller NIP",
    "Issue date",
    "Sent at",
    "KSeF number assigned at",
    "Mode",
    "Document digest",
    "Number of documents",
    "Rendered by the Quorvel sandbox. Test document with no legal effect.",
};

// "2025-09-16 11:02:42" from an RFC 3339 time; the full text goes into the notes.
std::string ShortTime(const std::string& rfc3339) {
  // Index 18 is the last digit of the seconds, hence the minimum of 19. Text of another shape
  // comes back unchanged.
  if (rfc3339.size() < 19 || rfc3339[10] != 'T') {
    return rfc3339;
  }
  // 2025-09-16T11:02:42.5+02:00 gives 2025-09-16 11:02:42; the fraction and offset are cut without
  // converting the time zone.
  return rfc3339.substr(0, 10) + " " + rfc3339.substr(11, 8);
}

}  // namespace

DocView UpoView(const UpoDoc& upo, Language language) {
  // Any value other than kPolish selects English.
  const Labels& l = language == Language::kPolish ? kPolish : kEnglish;
  DocView view;
  view.language = language;
  view.title = l.title;
  view.summary = {{l.receiver, upo.receiver},
                  {l.session, upo.session_id},
                  {l.context, upo.context_nip},
                  {l.auth_digest, upo.auth_digest},
                  {l.structure, upo.structure},
                  {l.form_code, upo.form_code},
                  {l.count, std::to_string(upo.documents.size())}};
  view.table_title = l.documents;
  // Weights in points of the PDF page, so that a KSeF number fits on one line.
  // (The seller's NIP opens the KSeF number; it goes into the notes.)
  view.columns = {{l.ordinal, true, 20},          {l.ksef_number, false, 190},
                  {l.invoice_number, false, 120}, {l.issue_date, false, 55},
                  {l.numbered_at, false, 92},     {l.mode, false, 34}};
  int ordinal = 0;
  for (const UpoEntry& d : upo.documents) {
    ++ordinal;
    // The six cells must stay in the order of the six entries of view.columns.
    view.rows.push_back({std::to_string(ordinal), d.ksef_number, d.invoice_number, d.issue_date,
                         ShortTime(d.numbered_at), d.mode});
    view.notes.push_back(fmt::format("{} {}: {}; {}: {}; {}: {}; {}: {}", l.digest, ordinal,
                                     d.digest, l.seller_nip, d.seller_nip, l.sent_at, d.sent_at,
                                     l.numbered_at, d.numbered_at));
  }
  // Added after the loop, so it stays the last note, and the sole one when the receipt has no
  // documents.
  view.notes.emplace_back(l.footer);
  return view;
}

}  // namespace quorvel::sandbox
