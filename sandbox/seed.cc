/*
 * Builds the sandbox's demo data: a fictitious buyer account, a starting set of received invoices,
 * and further invoices modelled on existing ones. A fixed supplier table and a generator with a
 * constant seed drive the starting set, so the same count repeats the same draws and only the
 * dates move with the given day. Each invoice is filled in, totalled, written out as XML and then
 * given its acquisition time and KSeF number, and the set is finally sorted by acquisition time.
 * Because all draws come from one shared sequence, adding, removing or reordering a draw changes
 * everything generated after it.
 */
#include "seed.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "ksef_number.h"

namespace quorvel::sandbox {
namespace {

// The pointers refer to string literals, so copying an item copies no text and nothing has to be
// freed.
struct CatalogItem {
  const char* description;
  const char* unit;
  // Net price of one unit in hundredths of a złoty; euro invoices convert it while the lines are
  // built.
  int64_t price_cents;
  const char* vat_rate;
};

// Each supplier needs at least one catalog item, because the catalog size is used as a divisor and
// as the bound of a draw.
struct Supplier {
  const char* name;
  int64_t nip_base;  // first nine digits; the check digit is computed
  const char* street;
  const char* city;  // postal code and town
  const char* place;
  const char* number_format;  // {seq}, {mm}, {yyyy}, {yy}
  const char* currency;       // PLN, EUR, or "" for both
  std::vector<CatalogItem> catalog;
};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. A supplier's position feeds its invoice numbers, its bank account and the supplier
// choice, so inserting or reordering entries changes the generated data.
const std::vector<Supplier>& Suppliers() {
  static const std::vector<Supplier> kSuppliers = {
      {"Przedsiębiorstwo Handlowe Wisła Sp. z o.o.",
       676248913,
       "ul. Długa 12",
       "31-147 Kraków",
       "Kraków",
       "FV/{seq}/{mm}/{yyyy}",
       "PLN",
       {{"Segregator A4 75 mm, niebieski", "szt.", 1249, "23"},
        {"Długopis żelowy 0,5 mm, opakowanie 12 szt.", "op.", 3190, "23"},
        {"Koperty C4 z paskiem, opakowanie 250 szt.", "op.", 8900, "23"}}},
      {"Mazowieckie Hurtownie Papieru S.A.",
       113256471,
       "ul. Jagiellońska 55",
       "03-301 Warszawa",
       "Warszawa",
       "{yyyy}/{mm}/{seq:04}",
       "PLN",
       {{"Papier ksero A4 80 g/m², karton 5 ryz", "karton", 11500, "23"},
        {"Papier ksero A3 80 g/m², ryza", "ryza", 4390, "23"},
        {"Dostawa na paletach, strefa Warszawa", "usł.", 15000, "23"}}},
      {"Kowalski i Wspólnicy Spółka Jawna",
       778143265,
       "ul. Półwiejska 5",
       "61-885 Poznań",
       "Poznań",
       "FV {seq}/{yyyy}",
       "PLN",
       {{"Doradztwo podatkowe — konsultacja", "godz.", 35000, "23"},
        {"Przygotowanie opinii w sprawie cen transferowych", "usł.", 480000, "23"}}},
      {"Nowak Transport spółka komandytowa",
       725198340,
       "ul. Rokicińska 164",
       "92-412 Łódź",
       "Łódź",
       "T/{seq}/{mm}/{yy}",
       "",
       {{"Transport krajowy Łódź–Gdańsk, plandeka 24 t", "kurs", 285000, "23"},
        {"Transport międzynarodowy Łódź–Berlin", "kurs", 420000, "23"},
        {"Postój pojazdu ponad limit", "godz.", 9000, "23"}}},
      {"Jan Wiśniewski Usługi Informatyczne",
       586177402,
       "ul. Świętojańska 43/2",
       "81-391 Gdynia",
       "Gdynia",
       "{seq}/{mm}/{yyyy}",
       "PLN",
       {{"Administracja serwerami — abonament miesięczny", "mies.", 180000, "23"},
        {"Wdrożenie kopii zapasowych w chmurze", "usł.", 250000, "23"},
        {"Wsparcie techniczne poza abonamentem", "godz.", 16000, "23"}}},
      {"Biuro Rachunkowe Anna Zielińska",
       712044319,
       "ul. Narutowicza 31",
       "20-016 Lublin",
       "Lublin",
       "BR/{seq}/{yyyy}",
       "PLN",
       {{"Prowadzenie ksiąg rachunkowych za miesiąc", "mies.", 120000, "23"},
        {"Obsługa kadrowo-płacowa, 1 pracownik", "os.", 8000, "23"}}},
      {"Żółty Kot Sp. z o.o.",
       897176548,
       "ul. Kuźnicza 19",
       "50-138 Wrocław",
       "Wrocław",
       "ZK/{seq}/{mm}/{yyyy}",
       "PLN",
       {{"Catering — zestaw lunchowy", "szt.", 3800, "8"},
        {"Kawa i ciastka na spotkanie, 10 osób", "zest.", 21000, "8"}}},
      {"Polskie Centrum Logistyki S.A.",
       631265890,
       "ul. Portowa 8",
       "44-100 Gliwice",
       "Gliwice",
       "PCL/{yyyy}/{seq:05}",
       "",
       {{"Magazynowanie, miejsce paletowe", "mies.", 4500, "23"},
        {"Kompletacja zamówień", "szt.", 350, "23"},
        {"Obsługa celna przesyłki", "usł.", 39000, "23"}}},
      {"Drukarnia Łódzka Kamińscy Sp.j.",
       727281937,
       "ul. Piotrkowska 230",
       "90-369 Łódź",
       "Łódź",
       "DL-{seq}-{yy}",
       "PLN",
       {{"Wizytówki dwustronne, 500 szt.", "nakł.", 14900, "23"},
        {"Katalog produktów A4, 32 strony, 1000 egz.", "nakł.", 690000, "23"},
        {"Ulotki A5, 5000 szt.", "nakł.", 52000, "23"}}},
      {"Elektro-Serwis Lewandowski i Syn Spółka Jawna",
       554118260,
       "ul. Grunwaldzka 71",
       "85-236 Bydgoszcz",
       "Bydgoszcz",
       "ES/{seq}/{yyyy}",
       "PLN",
       {{"Przegląd instalacji elektrycznej", "usł.", 65000, "23"},
        {"Wymiana opraw oświetleniowych LED", "szt.", 18500, "23"}}},
      {"Gdańskie Zakłady Mechaniczne S.A.",
       583201775,
       "ul. Na Ostrowiu 15",
       "80-873 Gdańsk",
       "Gdańsk",
       "GZM/{seq}/{yyyy}",
       "EUR",
       {{"Wał napędowy, rysunek GZM-4471", "szt.", 124000, "23"},
        {"Łożysko stożkowe 32212", "szt.", 8900, "23"},
        {"Obróbka CNC według zlecenia", "godz.", 6500, "23"}}},
      {"Kwiaciarnia Różany Ogród Małgorzata Dąbrowska",
       879154026,
       "ul. Szeroka 27",
       "87-100 Toruń",
       "Toruń",
       "{seq}/{yyyy}",
       "PLN",
       {{"Kompozycja kwiatowa na recepcję", "szt.", 18000, "8"},
        {"Wiązanka okolicznościowa", "szt.", 12000, "8"}}},
      {"Szkoła Językowa Lingua Sp. z o.o. sp.k.",
       634277810,
       "ul. Mariacka 3",
       "40-014 Katowice",
       "Katowice",
       "LNG/{mm}/{seq}/{yyyy}",
       "PLN",
       {{"Kurs języka angielskiego dla firm, grupa 4 os.", "godz.", 24000, "23"},
        {"Test poziomujący", "os.", 9000, "23"}}},
      {"Okręgowa Spółdzielnia Mleczarska Łąkowa",
       542079913,
       "ul. Kombatantów 4",
       "15-110 Białystok",
       "Białystok",
       "OSM/{seq}/{yy}",
       "PLN",
       {{"Mleko 3,2% UHT, karton 12 × 1 l", "karton", 3960, "5"},
        {"Masło ekstra 200 g", "szt.", 749, "5"},
        {"Ser gouda w bloku", "kg", 2890, "5"}}},
      {"Baltic Software House Sp. z o.o.",
       851314742,
       "al. Wojska Polskiego 1",
       "70-470 Szczecin",
       "Szczecin",
       "BSH/{yyyy}/{mm}/{seq}",
       "EUR",
       {{"Rozwój aplikacji — sprint dwutygodniowy", "sprint", 1250000, "23"},
        {"Utrzymanie systemu, SLA 99,9%", "mies.", 320000, "23"}}},
      {"Hotel Pod Wawelem Spółka z ograniczoną odpowiedzialnością",
       675002819,
       "ul. Grodzka 40",
       "31-044 Kraków",
       "Kraków",
       "H/{seq}/{mm}/{yyyy}",
       "PLN",
       {{"Nocleg w pokoju jednoosobowym ze śniadaniem", "doba", 42000, "8"},
        {"Wynajem sali konferencyjnej", "dzień", 150000, "23"}}},
      {"Zakład Stolarski Piotr Wójcik",
       736101582,
       "ul. Krupówki 60",
       "34-500 Zakopane",
       "Zakopane",
       "ZS {seq}/{yyyy}",
       "PLN",
       {{"Biurko dębowe na wymiar", "szt.", 340000, "23"},
        {"Regał na dokumenty, sosna", "szt.", 89000, "23"}}},
      {"Kancelaria Radcy Prawnego Tomasz Kaczmarek",
       754235067,
       "ul. Krakowska 22",
       "45-075 Opole",
       "Opole",
       "KRP/{seq}/{yyyy}",
       "PLN",
       {{"Obsługa prawna — ryczałt miesięczny", "mies.", 250000, "23"},
        {"Sporządzenie umowy handlowej", "usł.", 120000, "23"}}},
      {"Mimosa Kosmetyki S.A.",
       813409276,
       "ul. Hetmańska 120",
       "35-078 Rzeszów",
       "Rzeszów",
       "MK/{seq}/{mm}/{yyyy}",
       "",
       {{"Mydło w płynie 5 l", "szt.", 3290, "23"}, {"Krem do rąk 100 ml", "szt.", 1190, "23"}}},
      {"Green Energy Polska prosta spółka akcyjna",
       739395440,
       "ul. Kościuszki 44",
       "10-503 Olsztyn",
       "Olsztyn",
       "GEP/{yyyy}/{seq}",
       "PLN",
       {{"Przegląd instalacji fotowoltaicznej 50 kWp", "usł.", 180000, "8"},
        {"Mycie paneli fotowoltaicznych", "m²", 450, "23"}}},
      {"Auto-Części Mazur Spółka Komandytowo-Akcyjna",
       657288104,
       "ul. Zagnańska 27",
       "25-558 Kielce",
       "Kielce",
       "ACM/{seq}/{mm}/{yy}",
       "PLN",
       {{"Klocki hamulcowe, komplet", "kpl.", 21900, "23"},
        {"Olej silnikowy 5W-30, 5 l", "szt.", 16900, "23"},
        {"Wymiana rozrządu", "usł.", 95000, "23"}}},
  };
  return kSuppliers;
}

// splitmix64: a small generator whose sequence never changes between builds.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value from 0 to bound - 1. The bound must be positive: zero would divide by zero, and
  // a negative one would turn into a huge unsigned number.
  int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }

 private:
  uint64_t state_;
};

// Finds the check digit by trying 0 to 9 against IsValidNip instead of calculating it. When no
// digit fits, it moves on to the next base, so the result may not start with the digits passed in.
// The base must have at most nine digits, since the check digit is written at index 9.
std::string NipFromBase(int64_t base) {
  for (;; ++base) {
    std::string nip = fmt::format("{:09}0", base);
    for (char check = '0'; check <= '9'; ++check) {
      nip[9] = check;
      if (IsValidNip(nip)) {
        return nip;
      }
    }
  }
}

// Turns a count of days since 1970-01-01 into YYYY-MM-DD, so day 0 gives 1970-01-01.
std::string DateText(int64_t days) {
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

}  // namespace

Party SandboxAccount() {
  Party account;
  account.nip = NipFromBase(525287391);
  account.name = "Quorvel Demo Sp. z o.o.";
  account.country_code = "PL";
  account.address_line1 = "ul. Marszałkowska 84/92";
  account.address_line2 = "00-514 Warszawa";
  return account;
}

// Here today is a day number, not a timestamp. A count of zero gives an empty list; a negative
// count is not allowed, as it would become an enormous size in reserve. Since the days are drawn
// first, a different count also changes every draw that follows them.
std::vector<StoredInvoice> SeedReceivedInvoices(int64_t today, int count) {
  Random random(20260101);
  const auto& suppliers = Suppliers();
  const Party buyer = SandboxAccount();
  // Invoices issued so far per supplier, indexed like the supplier table, which keeps each
  // supplier's numbering consecutive.
  std::vector<int> sequence(suppliers.size(), 0);
  // Acquisition days spread over the 85 days before today, so that a range
  // starting on the first day of the month three months back holds them all.
  std::vector<int64_t> days_back;
  days_back.reserve(count);
  for (int i = 0; i < count; ++i) {
    days_back.push_back(1 + random.Below(85));
  }
  // Sorting through reverse iterators leaves the largest value first, so invoices are created from
  // the oldest day to the newest and sequence numbers grow with the acquisition day.
  std::sort(days_back.rbegin(), days_back.rend());

  std::vector<StoredInvoice> invoices;
  invoices.reserve(count);
  for (int i = 0; i < count; ++i) {
    // The first pass steps through the table by 8. With 21 suppliers, 8 shares no factor with the
    // size, so the order 0, 8, 16, 3, 11 and so on reaches each supplier once before any repeats.
    // A table size that is even would break this. Later invoices pick a supplier at random.
    const size_t s = i < static_cast<int>(suppliers.size())
                         ? static_cast<size_t>(i * 8) % suppliers.size()
                         : static_cast<size_t>(random.Below(static_cast<int>(suppliers.size())));
    const Supplier& supplier = suppliers[s];
    const int64_t acquired_day = today - days_back[i];
    // The issue date falls zero to two days before acquisition, so it can reach back 87 days from
    // today even though acquisition stops at 85.
    const int64_t issued_day = acquired_day - random.Below(3);
    int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(issued_day, &year, &month, &day);

    StoredInvoice stored;
    InvoiceDoc& doc = stored.doc;
    // The pattern is table data, so fmt checks it only at run time and throws on an unknown
    // placeholder. The month arrives as padded text, while seq stays an integer so that {seq:04}
    // works. The supplier at index 3 starts at 100 + 51 + 1 = 152.
    doc.number = fmt::format(fmt::runtime(supplier.number_format),
                             fmt::arg("seq", 100 + 17 * static_cast<int>(s) + ++sequence[s]),
                             fmt::arg("mm", fmt::format("{:02}", month)), fmt::arg("yyyy", year),
                             fmt::arg("yy", year % 100));
    doc.has_number = true;
    doc.issue_date = DateText(issued_day);
    doc.sale_date = doc.issue_date;
    doc.place = supplier.place;
    // A supplier without a fixed currency draws one, with EUR one time in three. Suppliers with a
    // fixed currency use up no draw here.
    doc.currency = *supplier.currency ? supplier.currency : (random.Below(3) == 0 ? "EUR" : "PLN");
    doc.seller.nip = NipFromBase(supplier.nip_base);
    doc.seller.name = supplier.name;
    doc.seller.country_code = "PL";
    doc.seller.address_line1 = supplier.street;
    doc.seller.address_line2 = supplier.city;
    doc.buyer = buyer;
    doc.payment_due = DateText(issued_day + 14);
    // Yields 26 digits (2 + 4 + 4 + 4 + 12) from the supplier's index and base alone, so all
    // invoices of one supplier show the same account.
    doc.bank_account = fmt::format("{:02}1020{:04}0000{:012}", 10 + s, 1000 + s * 37,
                                   supplier.nip_base * 7 % 1000000000000);
    // One to three lines, but never more than the catalog holds, so the loop below cannot repeat
    // an item within an invoice.
    const int lines =
        1 + random.Below(static_cast<int>(std::min<size_t>(supplier.catalog.size(), 3)));
    for (int l = 0; l < lines; ++l) {
      // The starting item rotates with the invoice index: invoice 4 with a three-item catalog
      // starts at item 1, then takes 2 and 0.
      const CatalogItem& item =
          supplier.catalog[(static_cast<size_t>(i) + l) % supplier.catalog.size()];
      // Items priced above 1000.00 are bought one or two at a time, cheaper ones up to twelve.
      const int quantity = 1 + random.Below(item.price_cents > 100000 ? 2 : 12);
      // Prices drift a little from invoice to invoice.
      int64_t price = item.price_cents + item.price_cents * random.Below(9) / 100;
      // Divides by 4.30 in whole cents and drops the remainder: 285000 becomes 66279.
      if (doc.currency == "EUR") {
        price = price * 100 / 430;
      }
      InvoiceLine line;
      line.description = item.description;
      line.unit = item.unit;
      line.quantity = std::to_string(quantity);
      line.unit_price = FormatAmount(static_cast<double>(price) / 100.0);
      // Multiplies the already rounded integer price, so the net amount agrees with the printed
      // unit price times quantity.
      line.net_amount = FormatAmount(static_cast<double>(price * quantity) / 100.0);
      line.vat_rate = item.vat_rate;
      doc.lines.push_back(std::move(line));
    }
    // Totals have to be filled in before the XML is written, because the XML is a snapshot and
    // later changes to doc would not reach it.
    ComputeTotals(&doc);
    stored.xml = WriteInvoice(doc);

    // Places acquisition between 07:00:00 and 16:59:59 UTC.
    const int seconds = 7 * 3600 + random.Below(10 * 3600);
    stored.acquisition.unix_seconds = acquired_day * 86400 + seconds;
    // Whole milliseconds only, from 0 to 999.
    stored.acquisition.nanos = random.Below(1000) * 1000000;
    stored.acquisition.offset_seconds = 0;
    stored.acquisition.zulu = true;
    stored.permanent_storage = stored.acquisition;
    // Permanent storage follows acquisition by one to five seconds, so it is never earlier.
    stored.permanent_storage.unix_seconds += 1 + random.Below(5);
    int64_t a_year = 0;
    int a_month = 0, a_day = 0;
    CivilFromDays(acquired_day, &a_year, &a_month, &a_day);
    // The KSeF number carries the acquisition day, not the issue date, and takes its random part
    // from the shared sequence.
    stored.ksef_number = MakeKsefNumber(doc.seller.nip, a_year, a_month, a_day, random.Next());
    invoices.push_back(std::move(stored));
  }
  // Days are already in order, but invoices of the same day got random times, so a final sort by
  // acquisition is needed. Swapping the arguments of After gives oldest first, and equal times
  // keep their creation order.
  std::stable_sort(invoices.begin(), invoices.end(),
                   [](const StoredInvoice& a, const StoredInvoice& b) {
                     return After(b.acquisition, a.acquisition);
                   });
  return invoices;
}

// Makes a new invoice from a copy of model, keeping its parties, lines, amounts and bank account
// while replacing the number, dates, XML, timestamps and KSeF number. The caller supplies the time
// and the random value, so the seeding sequence is not involved.
StoredInvoice ArrivedInvoice(const StoredInvoice& model, int64_t n, const Timestamp& at,
                             uint64_t random) {
  StoredInvoice stored = model;
  // Division truncates toward zero, so times before 1970 need one day less: -1 second gives 0 from
  // the division and -1 after the correction.
  const int64_t day = at.unix_seconds / 86400 - (at.unix_seconds % 86400 < 0 ? 1 : 0);
  // Uniqueness rests on n: the same model with the same n gives the same number again. A model
  // numbered FV/101/03/2026 with n = 2 becomes FV/101/03/2026/A2.
  stored.doc.number = model.doc.number + "/A" + std::to_string(n);
  stored.doc.issue_date = DateText(day);
  stored.doc.sale_date = stored.doc.issue_date;
  stored.doc.payment_due = DateText(day + 14);
  // The copied XML still describes the model, so it must be written again once the number and
  // dates are set.
  stored.xml = WriteInvoice(stored.doc);
  stored.acquisition = at;
  // Only the presentation changes to UTC; unix_seconds already fixes the instant and stays as
  // given.
  stored.acquisition.offset_seconds = 0;
  stored.acquisition.zulu = true;
  stored.permanent_storage = stored.acquisition;
  stored.permanent_storage.unix_seconds += 1;
  int64_t year = 0;
  int month = 0;
  int d = 0;
  CivilFromDays(day, &year, &month, &d);
  stored.ksef_number = MakeKsefNumber(stored.doc.seller.nip, year, month, d, random);
  return stored;
}

}  // namespace quorvel::sandbox
