/*
 * Turns an invoice into a DocView, a description of the page made of labelled fields, tables,
 * totals and an optional verification code, with all texts already in the chosen language.
 * InvoiceView drives the work: it picks one of two constant label tables and hands it to the
 * helpers that build the parties, the payment method and the code block. Amounts held as numbers
 * go through FormatAmount first and then share one text path with the amounts quoted from the
 * document, so both get the same separators. Optional values that are empty drop out together with
 * their labels.
 */
#include <fmt/format.h>

#include <algorithm>

#include "doc_view.h"

namespace quorvel::sandbox {
namespace {

// Both tables below fill this struct by position, and nearly every member has the same type. A
// member added or moved here has to be added or moved at the same place in both tables: a swap
// still compiles and shows the wrong label, and a missing last entry becomes a null pointer.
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
  const char* payment_method;
  // Indexed by the code minus one, so the entries must stay in code order.
  const char* payment_methods[7];  // FormaPlatnosci 1 to 7
  const char* vat_summary;
  const char* vat_amount;
  const char* gross_amount;
  const char* code_heading;
  const char* code_online;
  const char* code_offline;
  const char* no_code_nip;
  const char* no_code_date;
  const char* footer;
};

// Entries follow the member order of Labels. Adjacent string literals with no comma between them
// form a single entry, as in the offline note; a stray comma there would shift every label after
// it.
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
    "Forma płatności",
    {"gotówka", "karta", "bon", "czek", "kredyt", "przelew", "płatność mobilna"},
    "Podsumowanie według stawek VAT",
    "Kwota VAT",
    "Wartość brutto",
    "Kod weryfikacyjny KSeF (KOD I)",
    "Zeskanuj kod, aby sprawdzić fakturę w KSeF.",
    "Faktura wystawiona w trybie offline: kod pozwoli sprawdzić ją w KSeF, gdy zostanie tam "
    "przesłana.",
    "Brak kodu weryfikacyjnego: faktura nie podaje NIP sprzedawcy (10 cyfr).",
    "Brak kodu weryfikacyjnego: faktura nie podaje poprawnej daty wystawienia.",
    "Wizualizacja wygenerowana przez Quorvel Sandbox. Dokument testowy, bez mocy prawnej.",
};

// Same order as kPolish, entry for entry.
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
    "Payment method",
    {"cash", "card", "voucher", "cheque", "credit", "bank transfer", "mobile payment"},
    "VAT summary by rate",
    "VAT amount",
    "Gross amount",
    "KSeF verification code (CODE I)",
    "Scan the code to check the invoice in KSeF.",
    "Invoice issued in offline mode: the code will find it in KSeF once it has been sent there.",
    "No verification code: the invoice gives no seller's NIP (10 digits).",
    "No verification code: the invoice gives no valid issue date.",
    "Rendered by the Quorvel sandbox. Test document with no legal effect.",
};

// Keeps a label from appearing with nothing beside it.
void AddIfSet(std::vector<ViewField>* fields, const char* label, const std::string& value) {
  if (!value.empty()) {
    fields->push_back({label, value});
  }
}

// The address parts become one field: "ul. Długa 1" and "00-001 Warszawa" give "ul. Długa 1,
// 00-001 Warszawa". The country code is added only when it is not PL, so a domestic address
// doesn't repeat it.
ViewParty PartyView(const char* heading, const Party& party, const Labels& l) {
  ViewParty view;
  view.heading = heading;
  AddIfSet(&view.fields, l.name, party.name);
  AddIfSet(&view.fields, l.nip, party.nip);
  AddIfSet(&view.fields, l.other_id, party.other_id);
  std::string address = party.address_line1;
  if (!party.address_line2.empty()) {
    // The comma goes in only after existing text, so a party with just a second line or a country
    // doesn't start with ", ".
    address += address.empty() ? "" : ", ";
    address += party.address_line2;
  }
  if (!party.country_code.empty() && party.country_code != "PL") {
    address += address.empty() ? "" : ", ";
    address += party.country_code;
  }
  AddIfSet(&view.fields, l.address, address);
  return view;
}

// A decimal text as written in the document, with the language's decimal mark.
std::string DisplayDecimal(const std::string& text, Language language) {
  // Replaces each point without checking that the text is a number and without grouping thousands,
  // so malformed text stays recognisable.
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

// "23" as "23%", "0 WDT" as "0% WDT"; a rate in words ("zw", "np I") as written.
std::string DisplayRate(const std::string& rate) {
  // The end of the leading number. For "23" there is none and the sign is appended; for "0 WDT" it
  // is 1, so the sign goes between "0" and " WDT"; for "zw" it is 0 and the rate is returned
  // unchanged.
  const size_t end = rate.find_first_not_of("0123456789.");
  if (end == 0 || rate.empty()) {
    return rate;
  }
  if (end == std::string::npos) {
    return rate + "%";
  }
  // Only a space after the number counts as a rate with a suffix. Text such as "23%" is returned
  // as it stands and doesn't get a second sign.
  return rate[end] == ' ' ? rate.substr(0, end) + "%" + rate.substr(end) : rate;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `digits` with the language's separator between groups of three from the right.
std::string GroupThousands(std::string_view digits, Language language) {
  const char* group = language == Language::kPolish ? " " : ",";
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: in "27292" three remain at i = 2, which gives 27 and 292.
    // The i > 0 test prevents a separator in front of "123".
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += group;
    }
    out += digits[i];
  }
  return out;
}

// The method of payment in words; a code outside the table as written.
std::string PaymentMethod(const InvoiceDoc& doc, const Labels& l) {
  const std::string& code = doc.payment_method;
  // The size test comes first so that code[0] is read only when it exists, and so that "12" isn't
  // taken for method 1.
  if (code.size() == 1 && code[0] >= '1' && code[0] <= '7') {
    return l.payment_methods[code[0] - '1'];
  }
  // The free-text description is used only when there is no code; a code wins even if both are
  // set. With neither, the result is empty and the caller omits the field.
  return code.empty() ? doc.payment_description : code;
}

// Has three outcomes: no block at all for a null code, a heading with an explanatory note when the
// link could not be built, or the complete block with QR code and link.
std::optional<ViewCode> CodeView(const VerificationCode* code, std::string_view ksef_number,
                                 const Labels& l) {
  if (!code) {
    return std::nullopt;
  }
  ViewCode view;
  view.heading = l.code_heading;
  // Both gap cases return before the QR code, link and label are set, so the view holds the reason
  // alone.
  switch (code->gap) {
    case LinkGap::kSellerNip:
      view.note = l.no_code_nip;
      return view;
    case LinkGap::kIssueDate:
      view.note = l.no_code_date;
      return view;
    case LinkGap::kNone:
      break;
  }
  view.qr = code->qr;
  view.link = code->link;
  // Without a KSeF number the label reads OFFLINE, and the note changes to match. Both depend on
  // the same test and should change together.
  view.label = ksef_number.empty() ? "OFFLINE" : std::string(ksef_number);
  view.note = ksef_number.empty() ? l.code_offline : l.code_online;
  return view;
}

}  // namespace

// Matches the exact lower-case codes; "PL" or "en-GB" gives no language, and the caller decides
// what to do then.
std::optional<Language> LanguageFromCode(std::string_view code) {
  if (code == "pl") {
    return Language::kPolish;
  }
  if (code == "en") {
    return Language::kEnglish;
  }
  return std::nullopt;
}

// For 1234.5 the text "1234.50" becomes "1,234.50" in English; in Polish the decimal mark is a
// comma.
std::string DisplayAmount(double amount, Language language) {
  return DisplayDecimalAmount(FormatAmount(amount), language);  // "-1234.50"
}

// Formats text that is an optional minus, digits, and optionally a point with more digits. Other
// text, such as "12.", ".5" or "1e5", is not grouped and only has its points replaced for Polish.
std::string DisplayDecimalAmount(std::string_view text, Language language) {
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t point = text.find('.');
  // For "-1234.50" sign is 1 and point is 5, so the length is 4 and whole is "1234". The
  // subtraction can't wrap: when sign is 1 the first character is the minus, so a point is at
  // index 1 or later.
  const std::string_view whole =
      text.substr(sign, point == std::string_view::npos ? point : point - sign);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // A second point lands in decimals and fails the digit test there, so "1.2.3" is not a number.
  // The empty checks are needed because all_of is true for an empty range.
  const bool number =
      !whole.empty() && std::all_of(whole.begin(), whole.end(), IsDigit) &&
      (point == std::string_view::npos ||
       (!decimals.empty() && std::all_of(decimals.begin(), decimals.end(), IsDigit)));
  if (!number) {
    return DisplayDecimal(std::string(text), language);
  }
  std::string out = sign ? "-" : "";
  out += GroupThousands(whole, language);
  if (point != std::string_view::npos) {
    out += language == Language::kPolish ? ',' : '.';
    out += decimals;
  }
  return out;
}

// Groups an account number for reading. Spaces are removed first, so the grouping in the source
// doesn't matter; a number of unknown form is returned with its own spacing.
std::string DisplayAccount(std::string_view account) {
  std::string compact;
  for (char c : account) {
    if (c != ' ') {
      compact += c;
    }
  }
  auto alphanumeric = [](char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const bool nrb = compact.size() == 26 && std::all_of(compact.begin(), compact.end(), IsDigit);
  // The length test must precede the indexing of the first four characters. This checks the shape
  // alone, two letters, two digits and then letters or digits; the check digits are not verified.
  const bool iban = compact.size() >= 15 && compact.size() <= 34 && letter(compact[0]) &&
                    letter(compact[1]) && IsDigit(compact[2]) && IsDigit(compact[3]) &&
                    std::all_of(compact.begin(), compact.end(), alphanumeric);
  if (!nrb && !iban) {
    return std::string(account);
  }
  // A Polish number is an IBAN without its "PL": its groups start two in.
  const size_t first = nrb ? 2 : 4;
  // "61109010140000071219812874" has 26 digits, so the first group is "61" and the rest follows in
  // fours: "61 1090 1014 0000 0712 1981 2874". For an IBAN, substr shortens the last group if
  // fewer than four characters remain.
  std::string out = compact.substr(0, first);
  for (size_t i = first; i < compact.size(); i += 4) {
    out += ' ';
    out += compact.substr(i, 4);
  }
  return out;
}

// An empty ksef_number means an invoice issued offline, and a null code means a view with no
// verification block. The two are independent: an offline invoice can still carry a code.
DocView InvoiceView(const InvoiceDoc& doc, std::string_view ksef_number, Language language,
                    const VerificationCode* code) {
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
    // An unlisted or empty kind gets the plain title instead of an error.
    view.title = l.invoice;
  }
  if (!doc.number.empty()) {
    view.title += " " + doc.number;
  }
  AddIfSet(&view.summary, l.number, doc.number);
  // Pushed directly, not through AddIfSet, because a missing KSeF number is itself information and
  // is spelled out in words.
  view.summary.push_back(
      {l.ksef_number, ksef_number.empty() ? l.no_ksef_number : std::string(ksef_number)});
  AddIfSet(&view.summary, l.issue_date, doc.issue_date);
  AddIfSet(&view.summary, l.place, doc.place);
  AddIfSet(&view.summary, l.sale_date, doc.sale_date);
  AddIfSet(&view.summary, l.currency, doc.currency);

  view.parties.push_back(PartyView(l.seller, doc.seller, l));
  view.parties.push_back(PartyView(l.buyer, doc.buyer, l));

  view.table_title = l.items;
  // The cells of each row below must follow this column order; nothing ties them together except
  // position.
  view.columns = {{l.ordinal, true, 0.5},  {l.description, false, 4.6}, {l.unit, false, 0.9},
                  {l.quantity, true, 1.3}, {l.unit_price, true, 1.6},   {l.net_amount, true, 1.7},
                  {l.vat_rate, true, 1.1}};
  int ordinal = 0;
  for (const InvoiceLine& line : doc.lines) {
    // The ordinal is counted here from 1, since InvoiceLine carries no number of its own. The
    // quantity is not grouped, so in English "1000" stays "1000" while a price of "1000.00"
    // becomes "1,000.00".
    view.rows.push_back(
        {std::to_string(++ordinal), line.description, line.unit,
         DisplayDecimal(line.quantity, language), DisplayDecimalAmount(line.unit_price, language),
         DisplayDecimalAmount(line.net_amount, language), DisplayRate(line.vat_rate)});
  }
  if (!doc.rate_totals.empty()) {
    ViewTable rates{l.vat_summary,
                    {{l.vat_rate, true, 1.1},
                     {l.net_amount, true, 1.7},
                     {l.vat_amount, true, 1.7},
                     {l.gross_amount, true, 1.7}},
                    {}};
    for (const RateTotal& t : doc.rate_totals) {
      // The gross is derived here because RateTotal holds just net and VAT: 200.20 and 46.05 give
      // 246.25.
      rates.rows.push_back({DisplayRate(t.rate), DisplayAmount(t.net, language),
                            DisplayAmount(t.vat, language),
                            DisplayAmount(t.net + t.vat, language)});
    }
    view.tables.push_back(std::move(rates));
  }

  // Carries its own leading space, so an invoice without a currency gets no trailing blank after
  // its amounts.
  const std::string currency = doc.currency.empty() ? "" : " " + doc.currency;
  // Taken from the document's own totals, not added up from the rate table, so the two can differ
  // if the document states them so.
  view.totals = {{l.total_net, DisplayAmount(doc.net_total, language) + currency},
                 {l.total_vat, DisplayAmount(doc.vat_total, language) + currency},
                 {l.total_gross, DisplayAmount(doc.gross_total, language) + currency}};
  AddIfSet(&view.totals, l.payment_method, PaymentMethod(doc, l));
  AddIfSet(&view.totals, l.payment_due, doc.payment_due);
  // DisplayAccount returns an empty account unchanged, so the field is still omitted when there is
  // none.
  AddIfSet(&view.totals, l.bank_account, DisplayAccount(doc.bank_account));
  view.code = CodeView(code, ksef_number, l);
  view.notes.emplace_back(l.footer);
  return view;
}

}  // namespace quorvel::sandbox
