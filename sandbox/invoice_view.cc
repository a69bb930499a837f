/*
 * Turns an InvoiceDoc into a DocView, the titles, labelled fields and table rows that a renderer
 * can lay out without knowing about invoices. InvoiceView picks one of two constant label tables
 * by language and fills the view from title to notes. The helpers before it settle how one value
 * looks: whether an empty field is dropped, which decimal mark it gets and whether a percent sign
 * follows. No state is kept between calls, so the result depends on the arguments alone.
 */
#include <fmt/format.h>

#include "doc_view.h"

namespace quorvel::sandbox {
namespace {

// Both tables below fill this struct by position, so a new label must go in at the same place in
// the struct and in each table. A string left out would shift the later ones and leave the last
// pointer null.
struct Labels {
  const char* invoice;
  const char* corrective;
  const char* advance;
  const char* vat_invoice;
  const char* number;
  const char* issue_date;
  const char* place;
  const char* sale_date;
  const char* ksef_number;
  const char* no_ksef_number;
  const char* currency;
  const char* seller;
  const char* buyer;
  const char* nip;
  const char* other_id;
  const char* name;
  const char* address;
  const char* items;
  const char* ordinal;
  const char* description;
  const char* unit;
  const char* quantity;
  const char* unit_price;
  const char* net_amount;
  const char* vat_rate;
  const char* total_net;
  const char* total_vat;
  const char* total_gross;
  const char* payment_due;
  const char* bank_account;
  const char* footer;
};

constexpr Labels kPolish = {
    "Faktura",
    "Faktura korygująca",
    "Faktura zaliczkowa",
    "Faktura VAT",
    "Numer faktury",
    "Data wystawienia",
    "Miejsce wystawienia",
    "Data sprzedaży",
    "Numer KSeF",
    "brak (faktura wystawiona w trybie offline)",
    "Waluta",
    "Sprzedawca",
    "Nabywca",
    "NIP",
    "Identyfikator",
    "Nazwa",
    "Adres",
    "Pozycje faktury",
    "Lp.",
    "Nazwa towaru lub usługi",
    "J.m.",
    "Ilość",
    "Cena jedn. netto",
    "Wartość netto",
    "Stawka VAT",
    "Razem netto",
    "Razem VAT",
    "Do zapłaty (brutto)",
    "Termin płatności",
    "Rachunek bankowy",
    "Wizualizacja wygenerowana przez Quorvel Sandbox. Dokument testowy, bez mocy prawnej.",
};

constexpr Labels kEnglish = {
    "Invoice",
    "Corrective invoice",
    "Advance invoice",
    "VAT invoice",
    "Invoice number",
    "Issue date",
    "Place of issue",
    "Date of sale",
    "KSeF number",
    "none (invoice issued in offline mode)",
    "Currency",
    "Seller",
    "Buyer",
    "Tax ID (NIP)",
    "Identifier",
    "Name",
    "Address",
    "Invoice items",
    "No.",
    "Goods or services",
    "Unit",
    "Quantity",
    "Unit net price",
    "Net amount",
    "VAT rate",
    "Total net",
    "Total VAT",
    "Total due (gross)",
    "Payment due",
    "Bank account",
    "Rendered by the Quorvel sandbox. Test document with no legal effect.",
};

// An empty value adds no field at all, so the view has no label standing without a value.
void AddIfSet(std::vector<ViewField>* fields, const char* label, const std::string& value) {
  if (!value.empty()) {
    fields->push_back({label, value});
  }
}

ViewParty PartyView(const char* heading, const Party& party, const Labels& l) {
  ViewParty view;
  view.heading = heading;
  AddIfSet(&view.fields, l.name, party.name);
  AddIfSet(&view.fields, l.nip, party.nip);
  AddIfSet(&view.fields, l.other_id, party.other_id);
  // The address parts are joined by ", " with the separator added just when something already
  // stands before it. "ul. Prosta 1" and "00-001 Warszawa" give "ul. Prosta 1, 00-001 Warszawa"; a
  // missing first line leaves no leading comma.
  std::string address = party.address_line1;
  if (!party.address_line2.empty()) {
    address += address.empty() ? "" : ", ";
    address += party.address_line2;
  }
  // The country is shown for foreign parties; "PL" is left out as the usual case.
  if (!party.country_code.empty() && party.country_code != "PL") {
    address += address.empty() ? "" : ", ";
    address += party.country_code;
  }
  AddIfSet(&view.fields, l.address, address);
  return view;
}

// A decimal text as written in the document, with the language's decimal mark.
std::string DisplayDecimal(const std::string& text, Language language) {
  std::string out = text;
  if (language == Language::kPolish) {
    for (char& c : out) {
      if (c == '.') {
        c = ',';
      }
    }
  }
  return out;
}

std::string DisplayRate(const std::string& rate) {
  // Only a rate made of digits and dots gets the sign: "23" becomes "23%", while a rate with any
  // letter or blank in it stays as written.
  if (!rate.empty() && rate.find_first_not_of("0123456789.") == std::string::npos) {
    return rate + "%";
  }
  return rate;
}

}  // namespace

std::optional<Language> LanguageFromCode(std::string_view code) {
  if (code == "pl") {
    return Language::kPolish;
  }
  if (code == "en") {
    return Language::kEnglish;
  }
  return std::nullopt;
}

// Groups the digits before the decimal mark in threes. It relies on FormatAmount ending in a mark
// and two decimals, since it cuts the last three characters off by position. For "-1234.50" the
// digits are "1234"; at i = 1 three digits remain, so the separator goes in there, giving
// "-1,234.50" in English and a comma as the decimal mark in Polish.
std::string DisplayAmount(double amount, Language language) {
  const std::string plain = FormatAmount(amount);  // "-1234.50"
  const bool negative = !plain.empty() && plain[0] == '-';
  const std::string digits = plain.substr(negative ? 1 : 0, plain.size() - 3 - (negative ? 1 : 0));
  const char* group = language == Language::kPolish ? " " : ",";
  std::string out = negative ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // The test on i keeps a separator from leading the number: "123" has three digits left at i =
    // 0 too.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += group;
    }
    out += digits[i];
  }
  out += language == Language::kPolish ? ',' : '.';
  out += plain.substr(plain.size() - 2);
  return out;
}

DocView InvoiceView(const InvoiceDoc& doc, std::string_view ksef_number, Language language) {
  const Labels& l = language == Language::kPolish ? kPolish : kEnglish;
  DocView view;
  view.language = language;
  if (doc.kind == "VAT") {
    view.title = l.vat_invoice;
  } else if (doc.kind == "KOR" || doc.kind == "KOR_ZAL" || doc.kind == "KOR_ROZ") {
    view.title = l.corrective;
  } else if (doc.kind == "ZAL") {
    view.title = l.advance;
  } else {
    view.title = l.invoice;
  }
  if (!doc.number.empty()) {
    view.title += " " + doc.number;
  }
  AddIfSet(&view.summary, l.number, doc.number);
  // Unlike its neighbours this field is present even without a value, because a missing number is
  // itself worth telling the reader.
  view.summary.push_back(
      {l.ksef_number, ksef_number.empty() ? l.no_ksef_number : std::string(ksef_number)});
  AddIfSet(&view.summary, l.issue_date, doc.issue_date);
  AddIfSet(&view.summary, l.place, doc.place);
  AddIfSet(&view.summary, l.sale_date, doc.sale_date);
  AddIfSet(&view.summary, l.currency, doc.currency);

  view.parties.push_back(PartyView(l.seller, doc.seller, l));
  view.parties.push_back(PartyView(l.buyer, doc.buyer, l));

  view.table_title = l.items;
  // Each column has a header, whether it is numeric (set to the right) and a relative width. The
  // weights are shares of their sum, not points. The rows below must list their cells in this same
  // order.
  view.columns = {{l.ordinal, true, 0.5},  {l.description, false, 4.6}, {l.unit, false, 0.9},
                  {l.quantity, true, 1.3}, {l.unit_price, true, 1.6},   {l.net_amount, true, 1.7},
                  {l.vat_rate, true, 1.1}};
  int ordinal = 0;
  for (const InvoiceLine& line : doc.lines) {
    // Line values keep the digits written in the document, with no rounding or grouping; just the
    // decimal mark follows the language.
    view.rows.push_back({std::to_string(++ordinal), line.description, line.unit,
                         DisplayDecimal(line.quantity, language),
                         DisplayDecimal(line.unit_price, language),
                         DisplayDecimal(line.net_amount, language), DisplayRate(line.vat_rate)});
  }

  // The blank belongs to the suffix, so an invoice without a currency gets totals with no trailing
  // space.
  const std::string currency = doc.currency.empty() ? "" : " " + doc.currency;
  view.totals = {{l.total_net, DisplayAmount(doc.net_total, language) + currency},
                 {l.total_vat, DisplayAmount(doc.vat_total, language) + currency},
                 {l.total_gross, DisplayAmount(doc.gross_total, language) + currency}};
  AddIfSet(&view.totals, l.payment_due, doc.payment_due);
  AddIfSet(&view.totals, l.bank_account, doc.bank_account);
  view.notes.emplace_back(l.footer);
  return view;
}

}  // namespace quorvel::sandbox
