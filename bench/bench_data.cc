/*
 * Builds synthetic invoices from an index and writes them in the forms the benchmarks exchange:
 * metadata pages, XML documents, ZIP packages, and rendering and upload messages. MakeInvoice
 * seeds a generator from the index and fills a BenchInvoice, and the formatting functions turn
 * that record into text without drawing anything random themselves. Since nothing is cached
 * between calls, page and package builders simply make an invoice again from its index when they
 * need it. The sequence of draws decides the data, so adding, removing or moving a draw changes
 * the values drawn after it. The upload answer works the other way round and reads its values back
 * out of the XML.
 */
#include "bench_data.h"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <memory>
#include <string_view>

#include "cli/export/metadata_writer.h"
#include "client/base64.h"
#include "client/json_writer.h"
#include "client/model_ksef_invoice_visualize_request.h"
#include "invoice_intake.h"
#include "ksef_number.h"
#include "xml_escape.h"
#include "zip_archive.h"

namespace quorvel::bench {
namespace {

// Every package entry carries this time (2026-03-01), so a package is the same
// bytes on every run.
constexpr time_t kPackageTime = 1772352000;

// splitmix64: a fixed, fast, well-spread sequence from any seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  // The state advances by an odd constant, so it passes through all 2^64 values before repeating.
  // The wrap-around is intended and well defined because the type is unsigned.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. `n` must not be zero, as the remainder would be undefined.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // The result is a view of the text, not of the array. It stays valid after a temporary array is
  // gone, as in ServiceTime, because the arrays passed here hold string literals.
  template <size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& items) {
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

// In this and the following tables the size is written out. Too few entries would still compile,
// leaving empty views at the end for Pick to return, and a changed size also changes what existing
// draws select.
constexpr std::array<std::string_view, 24> kFirstNames = {
    "Jan",      "Łukasz",   "Józef",    "Małgorzata", "Krzysztof", "Agnieszka",
    "Wojciech", "Grażyna",  "Zdzisław", "Bożena",     "Michał",    "Paweł",
    "Ewa",      "Żaneta",   "Ścibor",   "Jędrzej",    "Urszula",   "Mirosław",
    "Teresa",   "Bolesław", "Dorota",   "Przemysław", "Jolanta",   "Stanisław"};

constexpr std::array<std::string_view, 32> kSurnames = {
    "Kowalski",   "Wiśniewski", "Wójcik",     "Kamińska",   "Lewandowski", "Zieliński",
    "Szymański",  "Woźniak",    "Dąbrowski",  "Kozłowski",  "Jankowski",   "Mazur",
    "Krawczyk",   "Piotrowski", "Grabowski",  "Nowakowski", "Pawłowski",   "Michalski",
    "Król",       "Wieczorek",  "Jabłoński",  "Wróbel",     "Nowak",       "Majewski",
    "Olszewski",  "Stępień",    "Malinowski", "Górski",     "Żak",         "Gołębiowski",
    "Ślusarczyk", "Łęcki"};

constexpr std::array<std::string_view, 28> kTrades = {"Przedsiębiorstwo Handlowo-Usługowe",
                                                      "Zakład Usług Remontowych",
                                                      "Hurtownia Spożywcza",
                                                      "Biuro Rachunkowe",
                                                      "Usługi Transportowe",
                                                      "Piekarnia",
                                                      "Drukarnia",
                                                      "Pracownia Projektowa",
                                                      "Serwis Komputerowy",
                                                      "Kancelaria Radcy Prawnego",
                                                      "Gospodarstwo Ogrodnicze",
                                                      "Materiały Budowlane",
                                                      "Żegluga Śródlądowa",
                                                      "Łączność i Sieci",
                                                      "Ośrodek Szkoleniowy",
                                                      "Źródło Technologii",
                                                      "Budownictwo Ogólne",
                                                      "Stolarnia",
                                                      "Apteka",
                                                      "Zakład Mięsny",
                                                      "Studio Reklamy",
                                                      "Systemy Grzewcze",
                                                      "Chłodnictwo",
                                                      "Wytwórnia Pasz",
                                                      "Centrum Medyczne",
                                                      "Przetwórstwo Owoców",
                                                      "Auto-Części",
                                                      "Handel Hurtowy i Detaliczny"};

constexpr std::array<std::string_view, 20> kBrands = {
    "Żuraw",    "Sokół",  "Orzeł",  "Bór",   "Świt",  "Dąb",    "Łoś",
    "Mazowsze", "Polmex", "Ćma",    "Wisła", "Tatry", "Bałtyk", "Podhale",
    "Jantar",   "Słońce", "Źrebię", "Gęś",   "Róża",  "Kłos"};

constexpr std::array<std::string_view, 14> kLegalForms = {"Sp. z o.o.",
                                                          "sp. z o.o.",
                                                          "S.A.",
                                                          "sp.j.",
                                                          "Sp. j.",
                                                          "spółka komandytowa",
                                                          "Sp. k.",
                                                          "spółka z ograniczoną odpowiedzialnością",
                                                          "Spółka Akcyjna",
                                                          "spółka jawna",
                                                          "SPÓŁKA Z O.O.",
                                                          "sp. z o.o. sp.k.",
                                                          "Spółka Komandytowo-Akcyjna",
                                                          "s.c."};

constexpr std::array<std::string_view, 30> kCities = {
    "Warszawa",    "Kraków",        "Łódź",         "Wrocław",   "Poznań",   "Gdańsk",
    "Szczecin",    "Bydgoszcz",     "Lublin",       "Białystok", "Katowice", "Gdynia",
    "Częstochowa", "Radom",         "Toruń",        "Rzeszów",   "Kielce",   "Gliwice",
    "Olsztyn",     "Bielsko-Biała", "Zielona Góra", "Płock",     "Elbląg",   "Opole",
    "Wałbrzych",   "Włocławek",     "Tarnów",       "Świdnica",  "Łomża",    "Żory"};

constexpr std::array<std::string_view, 16> kStreets = {
    "Długa",      "Krótka",      "Piękna",          "Świętokrzyska",      "Żelazna",  "Łąkowa",
    "Kościuszki", "Mickiewicza", "Słowackiego",     "Wrocławska",         "Ogrodowa", "Źródlana",
    "Ślężna",     "Grunwaldzka", "Żwirki i Wigury", "Aleje Jerozolimskie"};

// Several names hold quotes, an ampersand or angle brackets, so documents built from them depend
// on the escaping in Element to stay well-formed.
constexpr std::array<std::string_view, 18> kGoods = {
    "Usługa transportowa na trasie Łódź – Gdańsk",
    "Cement portlandzki CEM I 42,5R, worek 25 kg",
    "Licencja oprogramowania księgowego (12 miesięcy)",
    "Wynajem rusztowania – stawka dzienna",
    "Pieczywo mieszane, dostawa poranna",
    "Przegląd techniczny instalacji chłodniczej",
    "Papier biurowy A4 80 g/m², ryza 500 ark.",
    "Usługa doradztwa podatkowego – marzec",
    "Kabel YDY 3x2,5 mm² żo 450/750V",
    "Farba akrylowa biała matowa 10 l",
    "Szkolenie BHP dla pracowników",
    "Drzwi wewnętrzne dębowe 80 cm \"Klasyk\"",
    "Serwis gwarancyjny & naprawa pogwarancyjna",
    "Obsługa księgowa spółki; pakiet rozszerzony",
    "Olej napędowy ON, litr",
    "Projekt wnętrz – etap I (koncepcja)",
    "Jabłka deserowe kl. I, skrzynka 15 kg",
    "Usługa sprzątania biura <do 200 m²>"};

constexpr std::array<std::string_view, 5> kUnits = {"szt.", "kg", "godz.", "usł.", "l"};
// 23 is listed twice so that it is drawn for half of the lines on average, and 8 and 5 for a
// quarter each.
constexpr std::array<int, 4> kVatRates = {23, 23, 8, 5};

// Ten digits with a correct check digit (weights 6 5 7 2 3 4 5 6 7).
std::string MakeNip(Random& random) {
  static constexpr int kWeights[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  // Repeats until the weighted sum leaves a remainder that fits in one digit. The digits 123456788
  // sum to 223, and 223 % 11 is 3, giving 1234567883. The digits 123456789 sum to 230, which
  // leaves 10, so nine new digits are drawn.
  for (;;) {
    std::string nip;
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
      // The first digit is drawn from 1 to 9, so the number never starts with zero.
      int digit =
          i == 0 ? 1 + static_cast<int>(random.Below(9)) : static_cast<int>(random.Below(10));
      sum += digit * kWeights[i];
      nip += static_cast<char>('0' + digit);
    }
    if (sum % 11 != 10) {
      return nip + static_cast<char>('0' + sum % 11);
    }
  }
}

std::string CompanyName(Random& random) {
  std::string name;
  // Draws 0 and 1 share the sole trader form and 5 to 9 fall to the default, so about half of the
  // names are plain brand, trade and legal form. The rarer forms put commas, quotes and semicolons
  // into names.
  switch (random.Below(10)) {
    case 0:  // sole trader: trade and owner
    case 1:
      name = fmt::format("{} {} {}", random.Pick(kTrades), random.Pick(kFirstNames),
                         random.Pick(kSurnames));
      break;
    case 2:
      name = fmt::format("{} {} {}", random.Pick(kFirstNames), random.Pick(kSurnames),
                         random.Pick(kTrades));
      break;
    case 3:  // partners, with a comma
      name = fmt::format("{}, {} i Wspólnicy {}", random.Pick(kSurnames), random.Pick(kSurnames),
                         random.Pick(kLegalForms));
      break;
    case 4:  // a brand in quotes
      name = fmt::format("{} \"{}\" {}", random.Pick(kTrades), random.Pick(kBrands),
                         random.Pick(kLegalForms));
      break;
    case 5:  // a branch after a semicolon
      name = fmt::format("{} {} {}; Oddział {}", random.Pick(kBrands), random.Pick(kTrades),
                         random.Pick(kLegalForms), random.Pick(kCities));
      break;
    default:
      name = fmt::format("{} {} {}", random.Pick(kBrands), random.Pick(kTrades),
                         random.Pick(kLegalForms));
      break;
  }
  return name;
}

// Companies come from a fixed pool, so a seller issues many invoices.
BenchParty Company(uint64_t id) {
  // A company has its own generator, so its details depend on `id` alone and not on the invoice
  // that asks for it. The XOR is one-to-one, so different ids keep different seeds, and company n
  // is not seeded like invoice n.
  Random random(id ^ 0xC0FFEEull);
  BenchParty party;
  party.nip = MakeNip(random);
  party.name = CompanyName(random);
  party.street = fmt::format("ul. {} {}/{}", random.Pick(kStreets), 1 + random.Below(120),
                             1 + random.Below(40));
  // The padding keeps the postal code and its space at exactly seven characters, as in "00-238
  // Warszawa". InvoiceXml relies on this width to cut out the city name.
  party.city =
      fmt::format("{:02}-{:03} {}", random.Below(100), random.Below(1000), random.Pick(kCities));
  return party;
}

// An RFC 3339 time on the given day: 1 to 7 fraction digits, and +01:00,
// +02:00 or Z.
std::string ServiceTime(Random& random, int month, int day) {
  int hour = static_cast<int>(random.Below(24));
  int minute = static_cast<int>(random.Below(60));
  int second = static_cast<int>(random.Below(60));
  int digits = 1 + static_cast<int>(random.Below(7));
  // Pads to seven digits before cutting, so leading zeros survive and there are always enough
  // digits to cut from. A draw of 1234 becomes "0001234", and with `digits` at 5 the fraction is
  // "00012".
  std::string fraction = fmt::format("{:07}", random.Below(10'000'000)).substr(0, digits);
  std::string_view offset = random.Pick(std::array<std::string_view, 3>{"+01:00", "+02:00", "Z"});
  return fmt::format("2026-{:02}-{:02}T{:02}:{:02}:{:02}.{}{}", month, day, hour, minute, second,
                     fraction, offset);
}

// Works on whole cents to avoid rounding. The sign is handled apart because -5 / 100 is 0 and
// would lose it: -5 gives "-0.05", and 123456 gives "1234.56".
std::string Amount(int64_t cents) {
  const char* sign = cents < 0 ? "-" : "";
  int64_t magnitude = cents < 0 ? -cents : cents;
  return fmt::format("{}{}.{:02}", sign, magnitude / 100, magnitude % 100);
}

// Escapes `text` but writes `indent` and `name` as they are, so those two must already be valid
// markup.
void Element(std::string* out, std::string_view indent, std::string_view name,
             std::string_view text) {
  fmt::format_to(std::back_inserter(*out), "{}<{}>", indent, name);
  *out += sandbox::EscapeXml(text);
  fmt::format_to(std::back_inserter(*out), "</{}>\n", name);
}

// Writes one party block under `tag`. Seller and buyer share the layout, except that `buyer` adds
// the JST and GV elements after the contact details.
void Party(std::string* out, std::string_view tag, const BenchParty& party, bool buyer) {
  fmt::format_to(std::back_inserter(*out), "  <{}>\n    <DaneIdentyfikacyjne>\n", tag);
  Element(out, "      ", "NIP", party.nip);
  Element(out, "      ", "Nazwa", party.name);
  *out += "    </DaneIdentyfikacyjne>\n    <Adres>\n";
  Element(out, "      ", "KodKraju", "PL");
  Element(out, "      ", "AdresL1", party.street);
  Element(out, "      ", "AdresL2", party.city);
  *out += "    </Adres>\n    <DaneKontaktowe>\n";
  Element(out, "      ", "Email", fmt::format("biuro@firma{}.pl", party.nip.substr(0, 6)));
  // The phone number reuses the first nine digits of the NIP, so it needs no draw and stays the
  // same for a company: 1234567883 gives "+48 123 456 788".
  Element(out, "      ", "Telefon",
          fmt::format("+48 {} {} {}", party.nip.substr(0, 3), party.nip.substr(3, 3),
                      party.nip.substr(6, 3)));
  *out += "    </DaneKontaktowe>\n";
  if (buyer) {
    Element(out, "    ", "JST", "2");
    Element(out, "    ", "GV", "2");
  }
  fmt::format_to(std::back_inserter(*out), "  </{}>\n", tag);
}

}  // namespace

BenchInvoice MakeInvoice(size_t index) {
  Random random(index);
  BenchInvoice invoice;
  // The month follows from the index, not from a draw, so consecutive invoices cycle through
  // January, February and March: index 4 falls in February. MetadataRequestBody asks for this same
  // quarter.
  const int month = 1 + static_cast<int>(index % 3);
  // Stopping at 28 keeps the date valid in February too.
  const int day = 1 + static_cast<int>(random.Below(28));
  invoice.seller = Company(random.Below(1500));
  // Buyer ids start at 100000 and seller ids stay below 1500, so the two pools never share an id.
  invoice.buyer = Company(100'000 + random.Below(4000));
  invoice.issueDate = fmt::format("2026-{:02}-{:02}", month, day);
  // Each form contains index + 1, so two different indices cannot get the same invoice number,
  // whichever forms they draw.
  switch (random.Below(4)) {
    case 0:
      invoice.invoiceNumber = fmt::format("FV/{}/2026", index + 1);
      break;
    case 1:
      invoice.invoiceNumber = fmt::format("FV/{}/{:02}/2026", index + 1, month);
      break;
    case 2:
      invoice.invoiceNumber = fmt::format("F/2026/{:02}/{:06}", month, index + 1);
      break;
    default:
      invoice.invoiceNumber = fmt::format("FA {}/2026", index + 1);
      break;
  }
  invoice.ksefNumber = sandbox::MakeKsefNumber(invoice.seller.nip, 2026, month, day, random.Next());
  invoice.currency = random.Below(8) == 0 ? "EUR" : "PLN";
  invoice.invoicingMode = random.Below(20) == 0 ? "offline" : "online";
  const size_t lineCount = 3 + random.Below(5);
  for (size_t i = 0; i < lineCount; ++i) {
    BenchLine line;
    line.name = random.Pick(kGoods);
    line.unit = random.Pick(kUnits);
    line.quantity = 1 + static_cast<int>(random.Below(40));
    line.unitPriceCents = 99 + static_cast<int64_t>(random.Below(250'000));
    line.vatRate = kVatRates[random.Below(kVatRates.size())];
    const int64_t net = line.unitPriceCents * line.quantity;
    invoice.netCents += net;
    // VAT is rounded half up to a whole cent for each line and then summed. A net of 1010 cents at
    // 5 % gives (5050 + 50) / 100 = 51. InvoiceXml must round the same way, or its totals per rate
    // would not add up to the gross amount.
    invoice.vatCents += (net * line.vatRate + 50) / 100;
    invoice.lines.push_back(std::move(line));
  }
  invoice.grossCents = invoice.netCents + invoice.vatCents;
  // The two times share the invoice's day but are drawn separately, so either one may be the
  // earlier.
  invoice.acquisitionDate = ServiceTime(random, month, day);
  invoice.permanentStorageDate = ServiceTime(random, month, day);
  return invoice;
}

void AppendMetadataEntry(std::string* out, const BenchInvoice& invoice) {
  // Writes the key unescaped, so keys must be plain text. The value goes through AppendJsonString,
  // which has to supply its quotes, as none are added here. Commas between members are left to the
  // caller.
  auto text = [out](std::string_view key, std::string_view value) {
    *out += '"';
    *out += key;
    *out += "\":";
    AppendJsonString(out, value);
  };
  auto contractor = [&](std::string_view key, const BenchParty& party) {
    *out += '"';
    *out += key;
    *out += "\":{";
    text("identifier", party.nip);
    *out += ',';
    text("name", party.name);
    *out += ',';
    text("address", party.street + ", " + party.city);
    *out += '}';
  };
  *out += '{';
  text("invoiceType", "VAT");
  *out += ',';
  text("invoiceNumber", invoice.invoiceNumber);
  *out += ',';
  text("ksefNumber", invoice.ksefNumber);
  *out += ',';
  text("issueDate", invoice.issueDate);
  *out += ',';
  text("invoicingDate", invoice.acquisitionDate);
  *out += ',';
  contractor("seller", invoice.seller);
  *out += ',';
  contractor("buyer", invoice.buyer);
  *out += ',';
  text("currency", invoice.currency);
  // Amounts go out without quotes, as JSON numbers. This piece brings its own comma at both ends,
  // so none is added before or after it.
  fmt::format_to(std::back_inserter(*out), ",\"netAmount\":{},\"vatAmount\":{},\"grossAmount\":{},",
                 Amount(invoice.netCents), Amount(invoice.vatCents), Amount(invoice.grossCents));
  text("acquisitionDate", invoice.acquisitionDate);
  *out += ',';
  text("permanentStorageDate", invoice.permanentStorageDate);
  *out += ',';
  text("invoicingMode", invoice.invoicingMode);
  // What the service sends beyond what the program reads.
  *out += ",\"formCode\":{\"systemCode\":\"FA (3)\",\"schemaVersion\":\"1-0E\",\"value\":\"FA\"},";
  *out += "\"isSelfInvoicing\":false,\"hasAttachment\":false,";
  // Encodes the first 32 characters of the KSeF number and not a digest of the document. The 32
  // bytes give 44 base64 characters, as a SHA-256 digest would. PackageRecord computes the same
  // value, so both forms of an invoice agree.
  text("invoiceHash", Base64Encode(invoice.ksefNumber.substr(0, 32)));
  *out += ",\"thirdSubjects\":[]}";
}

// Pages count from zero. With 250 entries and a page size of 100, page 1 covers 100 to 199 and
// reports more, while page 2 covers 200 to 249 and does not. A page past the end has `end` equal
// to `begin`, so it comes out as a valid answer with an empty list.
std::string MetadataPage(size_t total, size_t page, size_t pageSize) {
  const size_t begin = page * pageSize;
  const size_t end = begin >= total ? begin : std::min(total, begin + pageSize);
  std::string out = fmt::format(
      "{{\"hasMore\":{},\"isTruncated\":false,\"permanentStorageDate\":\"2026-04-01T00:00:00Z\","
      "\"invoices\":[",
      end < total ? "true" : "false");
  // Reserves about 1000 bytes per entry to save repeated growth. It is an estimate, and longer
  // entries still fit.
  out.reserve(out.size() + (end - begin) * 1000);
  for (size_t i = begin; i < end; ++i) {
    if (i > begin) {
      out += ',';
    }
    AppendMetadataEntry(&out, MakeInvoice(i));
  }
  out += "]}";
  return out;
}

std::vector<std::string> MetadataPages(size_t total, size_t pageSize) {
  std::vector<std::string> pages;
  // Rounds up, so 250 entries at 100 a page need (250 + 99) / 100 = 3 pages. No entries still give
  // one page, with an empty list. `pageSize` must not be zero.
  size_t count = total == 0 ? 1 : (total + pageSize - 1) / pageSize;
  pages.reserve(count);
  for (size_t page = 0; page < count; ++page) {
    pages.push_back(MetadataPage(total, page, pageSize));
  }
  return pages;
}

std::string MetadataRequestBody(size_t page, size_t pageSize) {
  // Doubled braces are how fmt writes a literal brace. `page` goes in as the page number, not as a
  // count of entries to skip.
  return fmt::format(
      "{{\"subjectType\":\"Subject2\",\"range\":{{\"from\":\"2026-01-01T00:00:00+01:00\","
      "\"to\":\"2026-03-31T23:59:59+02:00\"}},\"pageOffset\":{},\"pageSize\":{},"
      "\"sortAsc\":true}}\n",
      page, pageSize);
}

// Appends fixed markup and escaped values to one string in document order. It reads the lines
// twice: first for the totals per VAT rate, which come before the lines in the document, then to
// write the lines themselves.
std::string InvoiceXml(const BenchInvoice& invoice) {
  std::string out;
  out.reserve(6000);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Faktura xmlns:etd=\"http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2022/01/05/eD/"
      "DefinicjeTypy/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">\n"
      "  <Naglowek>\n"
      "    <KodFormularza kodSystemowy=\"FA (3)\" wersjaSchemy=\"1-0E\">FA</KodFormularza>\n"
      "    <WariantFormularza>3</WariantFormularza>\n";
  Element(&out, "    ", "DataWytworzeniaFa", invoice.issueDate + "T08:00:00Z");
  Element(&out, "    ", "SystemInfo", "Program Fakturujący 4.2");
  out += "  </Naglowek>\n";
  // The seller has to come before the buyer, because UploadStatusAnswer takes the first NIP in the
  // document as the seller's.
  Party(&out, "Podmiot1", invoice.seller, false);
  Party(&out, "Podmiot2", invoice.buyer, true);
  out += "  <Fa>\n";
  Element(&out, "    ", "KodWaluty", invoice.currency);
  Element(&out, "    ", "P_1", invoice.issueDate);
  // Skips the seven characters of postal code and space, so "00-238 Warszawa" gives "Warszawa".
  Element(&out, "    ", "P_1M", invoice.seller.city.substr(7));
  Element(&out, "    ", "P_2", invoice.invoiceNumber);
  Element(&out, "    ", "P_6", invoice.issueDate);
  int64_t net[3] = {0, 0, 0};  // 23 %, 8 %, 5 %
  int64_t vat[3] = {0, 0, 0};
  for (const BenchLine& line : invoice.lines) {
    // A rate other than 23 or 8 lands in the last slot, so a new entry in kVatRates would need a
    // slot of its own here.
    int slot = line.vatRate == 23 ? 0 : line.vatRate == 8 ? 1 : 2;
    int64_t amount = line.unitPriceCents * line.quantity;
    net[slot] += amount;
    vat[slot] += (amount * line.vatRate + 50) / 100;
  }
  for (int slot = 0; slot < 3; ++slot) {
    // Rates without lines are left out. An invoice with lines at 23 % and 5 % gets P_13_1, P_14_1,
    // P_13_3 and P_14_3, and no elements ending in 2.
    if (net[slot] != 0) {
      Element(&out, "    ", fmt::format("P_13_{}", slot + 1), Amount(net[slot]));
      Element(&out, "    ", fmt::format("P_14_{}", slot + 1), Amount(vat[slot]));
    }
  }
  Element(&out, "    ", "P_15", Amount(invoice.grossCents));
  out +=
      "    <Adnotacje>\n      <P_16>2</P_16>\n      <P_17>2</P_17>\n      <P_18>2</P_18>\n"
      "      <P_18A>2</P_18A>\n      <Zwolnienie>\n        <P_19N>1</P_19N>\n      </Zwolnienie>\n"
      "      <NoweSrodkiTransportu>\n        <P_22N>1</P_22N>\n      </NoweSrodkiTransportu>\n"
      "      <P_23>2</P_23>\n      <PMarzy>\n        <P_PMarzyN>1</P_PMarzyN>\n      </PMarzy>\n"
      "    </Adnotacje>\n    <RodzajFaktury>VAT</RodzajFaktury>\n";
  int number = 1;
  for (const BenchLine& line : invoice.lines) {
    out += "    <FaWiersz>\n";
    Element(&out, "      ", "NrWierszaFa", std::to_string(number));
    // Joins the twelve characters from position 20 of the KSeF number to the line number, which
    // makes the id differ from line to line. A number shaped like the one in UploadStatusAnswer
    // gives "0100001AF629-0001".
    Element(&out, "      ", "UU_ID",
            fmt::format("{}-{:04}", invoice.ksefNumber.substr(20, 12), number));
    Element(&out, "      ", "P_7", line.name);
    Element(&out, "      ", "P_8A", line.unit);
    Element(&out, "      ", "P_8B", std::to_string(line.quantity));
    Element(&out, "      ", "P_9A", Amount(line.unitPriceCents));
    Element(&out, "      ", "P_11", Amount(line.unitPriceCents * line.quantity));
    Element(&out, "      ", "P_12", std::to_string(line.vatRate));
    out += "    </FaWiersz>\n";
    ++number;
  }
  out += "    <Platnosc>\n      <TerminPlatnosci>\n";
  Element(&out, "        ", "Termin", invoice.issueDate);
  out += "      </TerminPlatnosci>\n      <FormaPlatnosci>6</FormaPlatnosci>\n";
  out += "      <RachunekBankowy>\n";
  Element(&out, "        ", "NrRB", "PL61109010140000071219812874");
  Element(&out, "        ", "NazwaBanku", "Bank Spółdzielczy w Łodzi");
  out += "      </RachunekBankowy>\n    </Platnosc>\n  </Fa>\n  <Stopka>\n    <Informacje>\n";
  Element(&out, "      ", "StopkaFaktury",
          "Dziękujemy za terminową zapłatę. Reklamacje przyjmujemy w ciągu 14 dni.");
  out += "    </Informacje>\n    <Rejestry>\n";
  // Both register numbers are cut from the NIP, so they stay the same for a seller. 1234567883
  // gives the KRS 0000012345 and the REGON 234567883.
  Element(&out, "      ", "KRS", fmt::format("00000{}", invoice.seller.nip.substr(0, 5)));
  Element(&out, "      ", "REGON", invoice.seller.nip.substr(1, 9));
  out += "    </Rejestry>\n  </Stopka>\n</Faktura>\n";
  return out;
}

cli::Invoice PackageRecord(const BenchInvoice& invoice) {
  cli::Invoice record;
  record.IssueDate = invoice.issueDate;
  record.PermanentStorageDate = invoice.permanentStorageDate;
  // The acquisition time serves as the invoicing date as well, matching what AppendMetadataEntry
  // writes.
  record.InvoicingDate = invoice.acquisitionDate;
  record.AcquisitionDate = invoice.acquisitionDate;
  record.KsefNumber = invoice.ksefNumber;
  record.InvoiceNumber = invoice.invoiceNumber;
  record.Seller = {invoice.seller.nip, invoice.seller.name};
  record.Buyer = {{"Nip", invoice.buyer.nip}, invoice.buyer.name};
  // The cast comes before the division, since dividing the integers would drop the cents: 123456
  // becomes 1234.56.
  record.NetAmount = static_cast<double>(invoice.netCents) / 100;
  record.GrossAmount = static_cast<double>(invoice.grossCents) / 100;
  record.VatAmount = static_cast<double>(invoice.vatCents) / 100;
  record.Currency = invoice.currency;
  record.InvoicingMode = invoice.invoicingMode;
  record.InvoiceType = "VAT";
  record.FormCode = {"FA (3)", "1-0E", "FA"};
  record.InvoiceHash = Base64Encode(invoice.ksefNumber.substr(0, 32));
  return record;
}

namespace {

// Turns a count into the list 0 to count - 1, so the overloads taking a count share one
// implementation with those taking indices. Zero gives an empty list.
std::vector<size_t> FirstIndices(size_t count) {
  std::vector<size_t> indices(count);
  for (size_t i = 0; i < count; ++i) {
    indices[i] = i;
  }
  return indices;
}

}  // namespace

Result<std::string> PackageMetadataJson(size_t count) {
  return PackageMetadataJson(FirstIndices(count));
}

Result<std::string> PackageMetadataJson(const std::vector<size_t>& indices) {
  std::string out;
  JsonWriter w(&out, 2);
  w.BeginObject();
  w.Key("invoices");
  w.BeginArray();
  for (size_t i : indices) {
    // Stops at the first record that cannot be written and returns its error, dropping the text
    // built so far.
    if (Status status = cli::WriteFields(w, PackageRecord(MakeInvoice(i))); !status) {
      return status.error();
    }
  }
  w.EndArray();
  w.EndObject();
  return out;
}

Result<std::string> BuildPackage(size_t count) { return BuildPackage(FirstIndices(count)); }

// The indices should be distinct, because a repeated one would put two entries of the same name
// into the archive.
Result<std::string> BuildPackage(const std::vector<size_t>& indices) {
  Result<std::string> metadata = PackageMetadataJson(indices);
  if (!metadata) {
    return metadata.error();
  }
  std::vector<sandbox::ZipEntry> entries;
  entries.reserve(indices.size() + 1);
  entries.push_back({"_metadata.json", std::move(*metadata), ""});
  for (size_t i : indices) {
    // Makes the invoice a second time, after PackageMetadataJson did so for the metadata. The two
    // agree because MakeInvoice depends on the index alone, and the document's file name therefore
    // matches the KSeF number listed in `_metadata.json`.
    BenchInvoice invoice = MakeInvoice(i);
    entries.push_back({invoice.ksefNumber + ".xml", InvoiceXml(invoice), ""});
  }
  return sandbox::BuildZip(entries, kPackageTime);
}

std::string RenderRequestBody(const BenchInvoice& invoice, const std::string& format,
                              const std::string& lang) {
  KsefInvoiceVisualizeRequest request =
      NewKsefInvoiceVisualizeRequest(false, Base64Encode(InvoiceXml(invoice)), format, lang);
  request.SetInvoiceKsefNumber(invoice.ksefNumber);
  Result<std::string> json = request.MarshalJSON();
  // A failure to build the JSON shows up as an empty string, not as an error, so a caller that
  // cares has to test for it.
  return json ? *json + "\n" : std::string();
}

const std::string& SmallPdf() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Initialisation of a local static is thread-safe in C++.
  static const std::string pdf = [] {
    // The object at position i becomes object i + 1, and references such as "4 0 R" depend on that
    // order. /Length 42 is the byte count of the drawing commands between the stream and endstream
    // lines, so it has to change along with them.
    const std::string_view objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 42 >>\nstream\nBT /F1 18 Tf 72 770 Td (Faktura VAT) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::size(objects); ++i) {
      // The offset is taken before the object is appended, because the xref table points at the
      // object's first byte. The first one is 9, the length of the header line.
      offsets.push_back(out.size());
      out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", std::size(objects) + 1);
    for (size_t offset : offsets) {
      // An xref entry must be exactly 20 bytes long, which is why a space stands before the
      // newline.
      out += fmt::format("{:010} 00000 n \n", offset);
    }
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       std::size(objects) + 1, xref);
    return out;
  }();
  return pdf;
}

namespace {

// The text of the first element `name` of `xml`, or "".
std::string FirstText(const std::string& xml, const std::string& name) {
  // The closing bracket is part of the search, so "P_1" does not match P_1M or P_15. An element
  // written with attributes is not found.
  const size_t start = xml.find("<" + name + ">");
  if (start == std::string::npos) {
    return "";
  }
  // The 2 stands for the angle brackets around the name.
  const size_t from = start + name.size() + 2;
  const size_t end = xml.find('<', from);
  // The text comes back still escaped, so UploadStatusAnswer can put it into another XML document
  // as it is.
  return end == std::string::npos ? "" : xml.substr(from, end - from);
}

}  // namespace

std::string UploadRequestBody(const std::string& uploadId, const std::string& xml) {
  // `uploadId` is inserted unescaped, so it must hold no quotes, backslashes or control
  // characters. The document needs no escaping, as base64 uses none of these.
  return R"({"invoiceData":")" + Base64Encode(xml) + R"(","notify":false,"offline":false,)" +
         R"("upo":true,"uploadId":")" + uploadId + "\"}";
}

std::string UploadStatusAnswer(const std::string& uploadId, const std::string& xml) {
  const std::string nip = FirstText(xml, "NIP");
  // Everything after the NIP is constant, so the answer depends on nothing but its arguments, and
  // uploads from one seller get the same number.
  const std::string ksefNumber = nip + "-20260315-0100001AF629-AF";
  const std::string upo =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Potwierdzenie xmlns=\"http://upo.schematy.mf.gov.pl/KSeF/v4-3\"><Dokument>"
      "<NipSprzedawcy>" +
      nip + "</NipSprzedawcy><NumerKSeFDokumentu>" + ksefNumber +
      "</NumerKSeFDokumentu><NumerFaktury>" + FirstText(xml, "P_2") +
      "</NumerFaktury><DataWystawieniaFaktury>" + FirstText(xml, "P_1") +
      "</DataWystawieniaFaktury><SkrotDokumentu>" + sandbox::DocumentDigest(xml) +
      "</SkrotDokumentu></Dokument></Potwierdzenie>\n";
  return R"({"uploadId":")" + uploadId +
         R"(","sessionId":"20260315-SE-1A2B3C4D5E-0F","invoiceInfo":{"status":{"code":200,)"
         R"("description":"Dokument został przetworzony"},"ksefNumber":")" +
         ksefNumber + R"("},"upo":")" + Base64Encode(upo) + "\"}";
}

std::string LargeInvoiceXml(size_t atMost) {
  BenchInvoice invoice = MakeInvoice(0);
  // A copy is needed, because the loop below overwrites the invoice's own lines while measuring.
  const std::vector<BenchLine> lines = invoice.lines;
  // The longest line sets how many fit, then lines go until the next would not.
  size_t longest = 0;
  for (const BenchLine& line : lines) {
    invoice.lines = {line};
    // Measures the document with the line once and then twice. The difference is the cost of one
    // more line, as the parts around the lines cancel out.
    const size_t one = InvoiceXml(invoice).size();
    invoice.lines = {line, line};
    longest = std::max(longest, InvoiceXml(invoice).size() - one);
  }
  invoice.lines.clear();
  const size_t base = InvoiceXml(invoice).size();
  // With 100000 allowed, a base of 2500 and a longest line of 400, this gives 97500 / 400 = 243
  // lines. The comparison also keeps the unsigned subtraction from wrapping. Below that limit one
  // line is still written, so the result can then be larger than `atMost`.
  const size_t count = atMost > base + longest ? (atMost - base) / longest : 1;
  for (size_t i = 0; i < count; ++i) {
    // Repeats the original lines in turn. MakeInvoice gives at least three, so the remainder is
    // never taken by zero.
    invoice.lines.push_back(lines[i % lines.size()]);
  }
  return InvoiceXml(invoice);
}

}  // namespace quorvel::bench
