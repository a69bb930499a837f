/*
 * Converts invoices between XML and InvoiceDoc and works out their totals. ReadInvoice takes the
 * amounts as the document states them, while ComputeTotals derives them from the lines.
 * WriteInvoice also recalculates the amounts per rate from the lines, but takes the gross total
 * from the doc, so ComputeTotals has to run first on a doc whose lines were set or changed in
 * code. All three rest on kRateSlots, which ties a line's VAT rate to its amount elements and
 * fixes their order.
 */
#include "invoice_doc.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "append_format.h"
#include "xml_escape.h"
#include "xml_tree.h"

namespace quorvel::sandbox {
namespace {

constexpr std::string_view kNamespace = "http://crd.gov.pl/wzor/2025/06/25/13775/";

Party ReadParty(const xmlNode* subject) {
  Party party;
  const xmlNode* ids = Child(subject, "DaneIdentyfikacyjne");
  party.nip = Text(Child(ids, "NIP"));
  if (party.nip.empty()) {
    // Without a NIP, the EU prefix and number are joined, so "DE" and "123" give "DE123"; NrID is
    // read only when both are empty.
    std::string eu = Text(Child(ids, "KodUE")) + Text(Child(ids, "NrVatUE"));
    party.other_id = eu.empty() ? Text(Child(ids, "NrID")) : eu;
  }
  party.name = Text(Child(ids, "Nazwa"));
  const xmlNode* address = Child(subject, "Adres");
  party.country_code = Text(Child(address, "KodKraju"));
  party.address_line1 = Text(Child(address, "AdresL1"));
  party.address_line2 = Text(Child(address, "AdresL2"));
  return party;
}

// Exactly one form of identification is written: the NIP if there is one, else other_id with the
// country of the address, else BrakID.
void AppendParty(std::string* out, std::string_view element, const Party& party) {
  fmt::format_to(std::back_inserter(*out), "  <{}>\n    <DaneIdentyfikacyjne>\n", element);
  if (!party.nip.empty()) {
    fmt::format_to(std::back_inserter(*out), "      <NIP>{}</NIP>\n", EscapeXml(party.nip));
  } else if (!party.other_id.empty()) {
    fmt::format_to(std::back_inserter(*out),
                   "      <KodKraju>{}</KodKraju>\n      <NrID>{}</NrID>\n",
                   EscapeXml(party.country_code), EscapeXml(party.other_id));
  } else {
    *out += "      <BrakID>1</BrakID>\n";
  }
  fmt::format_to(std::back_inserter(*out),
                 "      <Nazwa>{}</Nazwa>\n    </DaneIdentyfikacyjne>\n    <Adres>\n"
                 "      <KodKraju>{}</KodKraju>\n      <AdresL1>{}</AdresL1>\n",
                 EscapeXml(party.name), EscapeXml(party.country_code),
                 EscapeXml(party.address_line1));
  if (!party.address_line2.empty()) {
    fmt::format_to(std::back_inserter(*out), "      <AdresL2>{}</AdresL2>\n",
                   EscapeXml(party.address_line2));
  }
  *out += "    </Adres>\n";
  if (element == "Podmiot2") {
    *out += "    <JST>2</JST>\n    <GV>2</GV>\n";
  }
  fmt::format_to(std::back_inserter(*out), "  </{}>\n", element);
}

// The amount elements of the document by VAT rate, in document order; the
// rates of one element follow each other, the first of them its usual one.
struct RateSlot {
  std::string_view rate;  // as a line's P_12 gives it
  std::string_view net_element;
  std::string_view vat_element;  // empty when the rate carries no VAT
  double percent;
};

// Both the order and the grouping carry meaning. Totals are sorted by their position here,
// OpensGroup compares neighbours, and the first entry serves for unknown rates. A new rate must go
// next to the others of its net element, or that element would be read twice.
constexpr RateSlot kRateSlots[] = {
    {"23", "P_13_1", "P_14_1", 23}, {"22", "P_13_1", "P_14_1", 22}, {"8", "P_13_2", "P_14_2", 8},
    {"7", "P_13_2", "P_14_2", 7},   {"5", "P_13_3", "P_14_3", 5},   {"4", "P_13_4", "P_14_4", 4},
    {"3", "P_13_4", "P_14_4", 3},   {"OSS", "P_13_5", "P_14_5", 0}, {"0", "P_13_6_1", "", 0},
    {"0 KR", "P_13_6_1", "", 0},    {"0 WDT", "P_13_6_2", "", 0},   {"0 EX", "P_13_6_3", "", 0},
    {"zw", "P_13_7", "", 0},        {"np", "P_13_8", "", 0},        {"np I", "P_13_8", "", 0},
    {"np II", "P_13_9", "", 0},     {"oo", "P_13_10", "", 0},       {"marża", "P_13_11", "", 0},
};

// Whether `slot` is the first of the rates that share its net element.
bool OpensGroup(const RateSlot& slot) {
  // Needs a reference into the table itself, not a copy, as it steps back to the entry before. The
  // test for the first entry comes first because nothing precedes it. "23" opens P_13_1, "22" does
  // not.
  return &slot == kRateSlots || (&slot - 1)->net_element != slot.net_element;
}

// The slot of a line's rate; nothing for a rate the table does not know.
const RateSlot* FindSlot(std::string_view rate) {
  for (const RateSlot& slot : kRateSlots) {
    if (slot.rate == rate) {
      return &slot;
    }
  }
  return nullptr;
}

// An unknown rate counts as the basic one.
const RateSlot& SlotOf(std::string_view rate) {
  // A line at "19", say, is counted under P_13_1 at 23 percent.
  const RateSlot* slot = FindSlot(rate);
  return slot ? *slot : kRateSlots[0];
}

// One amount group; `slot` is that of the first line in the group and supplies its name and
// percentage.
struct SlotTotal {
  const RateSlot* slot;
  double net;
  double vat;
};

// Net and VAT per rate, in the order the rates first appear.
std::vector<SlotTotal> TotalsByRate(const InvoiceDoc& doc) {
  std::vector<SlotTotal> totals;
  for (const InvoiceLine& line : doc.lines) {
    const RateSlot* slot = &SlotOf(line.vat_rate);
    // Matched by element and not by rate, so lines at "np" and "np I" add up in one P_13_8 total.
    auto it = std::find_if(totals.begin(), totals.end(), [slot](const SlotTotal& t) {
      return t.slot->net_element == slot->net_element;
    });
    if (it == totals.end()) {
      totals.push_back({slot, 0, 0});
      // push_back may have moved the elements, so the iterator is taken afresh.
      it = totals.end() - 1;
    }
    it->net += ParseAmount(line.net_amount);
  }
  // VAT is taken on the rounded group sum, not line by line: three lines of 0.10 at 23 percent
  // give 0.30 net and 0.07 VAT, where rounding per line would give 0.06.
  for (SlotTotal& t : totals) {
    t.net = ParseAmount(FormatAmount(t.net));
    t.vat = ParseAmount(FormatAmount(t.net * t.slot->percent / 100.0));
  }
  return totals;
}

// The amounts per rate that the document states; a group is named by the
// first line whose rate falls in it, else by its usual rate.
std::vector<RateTotal> ReadRateTotals(const xmlNode* fa, const std::vector<InvoiceLine>& lines) {
  std::vector<RateTotal> totals;
  for (const RateSlot& group : kRateSlots) {
    // Just the first rate of a group looks its element up; otherwise P_13_1 would be counted for
    // "23" and again for "22".
    const xmlNode* net = OpensGroup(group) ? Child(fa, group.net_element) : nullptr;
    if (!net) {
      continue;
    }
    RateTotal total{std::string(group.rate), ParseAmount(Text(net)), 0};
    for (const InvoiceLine& line : lines) {
      // FindSlot and not SlotOf: a line with an unknown rate must not give its name to the basic
      // group. With P_13_2 present, a line at "7" names the total "7"; with no matching line it is
      // "8".
      const RateSlot* slot = FindSlot(line.vat_rate);
      if (slot && slot->net_element == group.net_element) {
        total.rate = slot->rate;
        break;
      }
    }
    if (!group.vat_element.empty()) {
      total.vat = ParseAmount(Text(Child(fa, group.vat_element)));
    }
    totals.push_back(std::move(total));
  }
  return totals;
}

// Sum of the amounts of `totals`, to the cent.
double SumOf(const std::vector<RateTotal>& totals, double RateTotal::*amount) {
  double sum = 0;
  for (const RateTotal& t : totals) {
    sum += t.*amount;
  }
  // Rounding removes the binary residue of the additions, so 0.1 and 0.2 make the same value as a
  // parsed "0.30".
  return ParseAmount(FormatAmount(sum));
}

}  // namespace

// Replaces whatever totals the doc held, so it can be called again after the lines change.
void ComputeTotals(InvoiceDoc* doc) {
  std::vector<SlotTotal> totals = TotalsByRate(*doc);
  // The slots point into one array, so comparing the pointers compares table positions.
  std::sort(totals.begin(), totals.end(), [](const SlotTotal& a, const SlotTotal& b) {
    return a.slot < b.slot;  // table order is document order
  });
  doc->rate_totals.clear();
  doc->net_total = 0;
  doc->vat_total = 0;
  for (const SlotTotal& t : totals) {
    doc->rate_totals.push_back({std::string(t.slot->rate), t.net, t.vat});
    doc->net_total += t.net;
    doc->vat_total += t.vat;
  }
  // Gross is the sum of the two rounded totals: 150.00 net and 27.00 VAT give 177.00.
  doc->net_total = ParseAmount(FormatAmount(doc->net_total));
  doc->vat_total = ParseAmount(FormatAmount(doc->vat_total));
  doc->gross_total = ParseAmount(FormatAmount(doc->net_total + doc->vat_total));
}

// 0.125 is 12.5 cents and gives "0.13"; -0.125 gives "-0.13".
std::string FormatAmount(double amount) {
  // Rounds half away from zero on the cent, as invoices do.
  const double cents = std::round(amount * 100.0);
  // Adding 0.0 turns a negative zero into a plain one: -0.001 rounds to -0 cents and would
  // otherwise print as "-0.00".
  return fmt::format("{:.2f}", cents / 100.0 + 0.0);
}

// The whole text must be a plain decimal with a point, whatever the locale. "12,50", "1 000",
// "1e3", a leading space or empty text all give 0, so a caller cannot tell an unreadable amount
// from a zero. The finite check is there because from_chars also accepts "inf" and "nan".
double ParseAmount(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
    return 0;
  }
  return value;
}

// Fails only when the XML cannot be parsed. `parsed` owns the tree that the node pointers below
// refer to, so the doc keeps copies of the texts and no nodes.
Result<InvoiceDoc> ReadInvoice(std::string_view xml) {
  auto parsed = ParseXml(xml);
  if (!parsed) {
    return parsed.error();
  }
  const xmlNode* root = xmlDocGetRootElement(parsed->get());
  InvoiceDoc doc;
  const xmlNode* form = Path(root, {"Naglowek", "KodFormularza"});
  if (form) {
    auto attribute = [form](const char* name) {
      // xmlGetProp returns an allocated copy, or null for a missing attribute; the copy must be
      // released with xmlFree once the string is made.
      xmlChar* raw = xmlGetProp(form, reinterpret_cast<const xmlChar*>(name));
      std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
      xmlFree(raw);
      return value;
    };
    doc.system_code = attribute("kodSystemowy");
    doc.schema_version = attribute("wersjaSchemy");
    doc.form_value = Text(form);
  }
  doc.seller = ReadParty(Child(root, "Podmiot1"));
  doc.buyer = ReadParty(Child(root, "Podmiot2"));
  // The invoice number is the first P_2 anywhere, wherever a producer put it.
  const xmlNode* number = IsElement(root, "P_2") ? root : Descendant(root, "P_2");
  // Tells a missing number from an empty one, as `number` alone would not.
  doc.has_number = number != nullptr;
  doc.number = Text(number);

  const xmlNode* fa = Child(root, "Fa");
  doc.currency = Text(Child(fa, "KodWaluty"));
  doc.issue_date = Text(Child(fa, "P_1"));
  doc.place = Text(Child(fa, "P_1M"));
  doc.sale_date = Text(Child(fa, "P_6"));
  doc.kind = Text(Child(fa, "RodzajFaktury"));
  // The stated gross amount is kept as it is and may differ from the net and VAT totals summed
  // below.
  doc.gross_total = ParseAmount(Text(Child(fa, "P_15")));
  if (fa) {
    // The children of Fa also include its other elements and the whitespace between them, hence
    // the test on each node.
    for (const xmlNode* row = fa->children; row; row = row->next) {
      if (!IsElement(row, "FaWiersz")) {
        continue;
      }
      InvoiceLine line;
      line.description = Text(Child(row, "P_7"));
      line.unit = Text(Child(row, "P_8A"));
      line.quantity = Text(Child(row, "P_8B"));
      line.unit_price = Text(Child(row, "P_9A"));
      line.net_amount = Text(Child(row, "P_11"));
      line.vat_rate = Text(Child(row, "P_12"));
      doc.lines.push_back(std::move(line));
    }
  }
  // Has to follow the loop above, since the groups take their names from the lines.
  doc.rate_totals = ReadRateTotals(fa, doc.lines);
  doc.net_total = SumOf(doc.rate_totals, &RateTotal::net);
  doc.vat_total = SumOf(doc.rate_totals, &RateTotal::vat);
  const xmlNode* payment = Child(fa, "Platnosc");
  doc.payment_due = Text(Path(payment, {"TerminPlatnosci", "Termin"}));
  doc.payment_method = Text(Child(payment, "FormaPlatnosci"));
  doc.payment_description = Text(Child(payment, "OpisPlatnosci"));
  doc.bank_account = Text(Path(payment, {"RachunekBankowy", "NrRB"}));
  return doc;
}

std::string WriteInvoice(const InvoiceDoc& doc) {
  std::string out;
  Append(&out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Faktura xmlns=\"{}\">\n", kNamespace);
  // The creation time is the issue date at a fixed hour and not the clock's, so equal docs give
  // equal text.
  Append(&out,
         "  <Naglowek>\n    <KodFormularza kodSystemowy=\"{}\" "
         "wersjaSchemy=\"{}\">{}</KodFormularza>\n"
         "    <WariantFormularza>3</WariantFormularza>\n"
         "    <DataWytworzeniaFa>{}T08:00:00Z</DataWytworzeniaFa>\n"
         "    <SystemInfo>Quorvel sandbox</SystemInfo>\n  </Naglowek>\n",
         EscapeXml(doc.system_code), EscapeXml(doc.schema_version), EscapeXml(doc.form_value),
         EscapeXml(doc.issue_date));
  AppendParty(&out, "Podmiot1", doc.seller);
  AppendParty(&out, "Podmiot2", doc.buyer);
  Append(&out, "  <Fa>\n    <KodWaluty>{}</KodWaluty>\n    <P_1>{}</P_1>\n",
         EscapeXml(doc.currency), EscapeXml(doc.issue_date));
  // Optional elements are left out when empty, not written without content.
  if (!doc.place.empty()) {
    Append(&out, "    <P_1M>{}</P_1M>\n", EscapeXml(doc.place));
  }
  Append(&out, "    <P_2>{}</P_2>\n", EscapeXml(doc.number));
  if (!doc.sale_date.empty()) {
    Append(&out, "    <P_6>{}</P_6>\n", EscapeXml(doc.sale_date));
  }
  // Recalculated from the lines; doc.rate_totals is not used here.
  std::vector<SlotTotal> totals = TotalsByRate(doc);
  std::sort(totals.begin(), totals.end(), [](const SlotTotal& a, const SlotTotal& b) {
    return a.slot < b.slot;  // table order is document order
  });
  for (const SlotTotal& t : totals) {
    // The VAT element directly follows its net element. Lines of 100.00 at "8" and 50.00 at "23"
    // give P_13_1 50.00, P_14_1 11.50, P_13_2 100.00 and P_14_2 8.00.
    Append(&out, "    <{0}>{1}</{0}>\n", t.slot->net_element, FormatAmount(t.net));
    if (!t.slot->vat_element.empty()) {
      Append(&out, "    <{0}>{1}</{0}>\n", t.slot->vat_element, FormatAmount(t.vat));
    }
  }
  Append(&out, "    <P_15>{}</P_15>\n", FormatAmount(doc.gross_total));
  // This block is the same for every invoice; nothing in the doc changes it.
  out +=
      "    <Adnotacje>\n      <P_16>2</P_16>\n      <P_17>2</P_17>\n      <P_18>2</P_18>\n"
      "      <P_18A>2</P_18A>\n      <Zwolnienie>\n        <P_19N>1</P_19N>\n      </Zwolnienie>\n"
      "      <NoweSrodkiTransportu>\n        <P_22N>1</P_22N>\n      </NoweSrodkiTransportu>\n"
      "      <P_23>2</P_23>\n      <PMarzy>\n        <P_PMarzyN>1</P_PMarzyN>\n      </PMarzy>\n"
      "    </Adnotacje>\n";
  Append(&out, "    <RodzajFaktury>{}</RodzajFaktury>\n", EscapeXml(doc.kind));
  int ordinal = 0;
  for (const InvoiceLine& line : doc.lines) {
    Append(&out,
           "    <FaWiersz>\n      <NrWierszaFa>{}</NrWierszaFa>\n      <P_7>{}</P_7>\n"
           "      <P_8A>{}</P_8A>\n      <P_8B>{}</P_8B>\n      <P_9A>{}</P_9A>\n"
           "      <P_11>{}</P_11>\n      <P_12>{}</P_12>\n    </FaWiersz>\n",
           ++ordinal, EscapeXml(line.description), EscapeXml(line.unit), EscapeXml(line.quantity),
           EscapeXml(line.unit_price), EscapeXml(line.net_amount), EscapeXml(line.vat_rate));
  }
  // A due date, a method or an account is enough to open the block. FormaPlatnosci is then written
  // in any case, as "6" when the doc names no method.
  if (!doc.payment_due.empty() || !doc.payment_method.empty() || !doc.bank_account.empty()) {
    out += "    <Platnosc>\n";
    if (!doc.payment_due.empty()) {
      Append(&out,
             "      <TerminPlatnosci>\n        <Termin>{}</Termin>\n      </TerminPlatnosci>\n",
             EscapeXml(doc.payment_due));
    }
    Append(&out, "      <FormaPlatnosci>{}</FormaPlatnosci>\n",
           doc.payment_method.empty() ? "6" : EscapeXml(doc.payment_method));
    if (!doc.bank_account.empty()) {
      Append(&out, "      <RachunekBankowy>\n        <NrRB>{}</NrRB>\n      </RachunekBankowy>\n",
             EscapeXml(doc.bank_account));
    }
    out += "    </Platnosc>\n";
  }
  out += "  </Fa>\n</Faktura>\n";
  return out;
}

}  // namespace quorvel::sandbox
