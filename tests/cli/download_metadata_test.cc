// Runs of the built program's metadata download against the fake service:
// the requests it sends, its output lines and the exported file, byte for byte.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Serves two purposes: the path each recorded request is compared with, and the route the
// endless-pages test registers its handler on.
const char kMetadataPath[] = "/api/invoice/metadata";

// The March 2026 range in Warsaw time: winter offset at the start, summer
// offset at the end.
const char kRange[] =
    R"("range":{"from":"2026-03-01T00:00:00+01:00","to":"2026-03-31T23:59:59+02:00"})";

// Builds the exact body expected for one page, trailing newline included. The test compares it as
// text, so key order and spacing matter, not just the JSON meaning. The page number counts pages,
// not rows: the second page of 200 is 1, not 200. kRange goes in as an argument, so its own braces
// need no doubling.
std::string pageRequest(int page) {
  return fmt::format(R"({{"pageOffset":{},"pageSize":200,{},"sortAsc":true,)"
                     R"("subjectType":"Subject2"}})"
                     "\n",
                     page, kRange);
}

// One entry of a metadata page as the service sends it, and what the three
// export forms make of it.
struct Entry {
  // The object as it stands in the service's "invoices" array, with no separator around it;
  // pageJson adds the commas.
  std::string json;
  // Semicolon-separated with a decimal comma. The closing CRLF is part of the string, so rows can
  // be joined as they are.
  std::string excelRow;
  // Comma-separated with a decimal point, also ending in CRLF.
  std::string stdRow;
  // Indented to its depth in the exported file but without a trailing comma or newline, because
  // those depend on the entry's position and expectedFile supplies them.
  std::string jsonBlock;
};

struct Fields {
  std::string issueDate = "2026-03-02";
  std::string permanentStorageDate;  // as exported
  std::string acquisitionDate;       // as exported
  std::string ksefNumber;
  std::string invoiceNumber;
  std::string sellerNip;
  std::string sellerName;
  std::string buyerId;
  std::string buyerName;
  std::string net, gross, vat;  // as JSON numbers
  std::string currency = "PLN";
  std::string invoicingMode = "Online";
  std::string invoiceType = "VAT";
};

// The export's JSON object of one invoice, texts given already escaped.
std::string jsonBlock(const Fields& f) {
  // The placeholders are filled by position, and the amounts run net, gross, vat here while the
  // CSV columns run net, vat, gross; swapping two arguments would still compile. Keys with a fixed
  // value, such as invoicingDate, formCode and invoiceHash, are ones the test answers never carry:
  // the export still writes them, as empty strings, false or an empty list.
  return fmt::format(
      "    {{\n"
      "      \"issueDate\": \"{}\",\n"
      "      \"permanentStorageDate\": \"{}\",\n"
      "      \"invoicingDate\": \"\",\n"
      "      \"acquisitionDate\": \"{}\",\n"
      "      \"ksefNumber\": \"{}\",\n"
      "      \"invoiceNumber\": \"{}\",\n"
      "      \"seller\": {{\n"
      "        \"nip\": \"{}\",\n"
      "        \"name\": \"{}\"\n"
      "      }},\n"
      "      \"buyer\": {{\n"
      "        \"identifier\": {{\n"
      "          \"type\": \"\",\n"
      "          \"value\": \"{}\"\n"
      "        }},\n"
      "        \"name\": \"{}\"\n"
      "      }},\n"
      "      \"netAmount\": {},\n"
      "      \"grossAmount\": {},\n"
      "      \"vatAmount\": {},\n"
      "      \"currency\": \"{}\",\n"
      "      \"invoicingMode\": \"{}\",\n"
      "      \"invoiceType\": \"{}\",\n"
      "      \"formCode\": {{\n"
      "        \"systemCode\": \"\",\n"
      "        \"schemaVersion\": \"\",\n"
      "        \"value\": \"\"\n"
      "      }},\n"
      "      \"isSelfInvoicing\": false,\n"
      "      \"hasAttachment\": false,\n"
      "      \"invoiceHash\": \"\",\n"
      "      \"thirdSubjects\": []\n"
      "    }}",
      f.issueDate, f.permanentStorageDate, f.acquisitionDate, f.ksefNumber, f.invoiceNumber,
      f.sellerNip, f.sellerName, f.buyerId, f.buyerName, f.net, f.gross, f.vat, f.currency,
      f.invoicingMode, f.invoiceType);
}

// A plain entry whose texts need no quoting or escaping anywhere.
Entry plainEntry(int i) {
  // These values feed the service's JSON, the CSV rows and the JSON block alike, so the three
  // expected forms cannot drift apart from the input.
  Fields f;
  // Distinct for each i, which makes a lost, repeated or reordered row show up. For i = 3 it gives
  // 5265877635-20260302-0000000A0003-03; the remainder keeps the last group at two hex digits when
  // i passes 255.
  f.ksefNumber = fmt::format("5265877635-20260302-{:012X}-{:02X}", 0xA0000 + i, i % 256);
  f.invoiceNumber = fmt::format("FV/{}/2026", i);
  f.sellerNip = "5265877635";
  f.sellerName = fmt::format("Firma {} Sp. z o.o.", i);
  f.buyerId = fmt::format("{:010}", 1000000000 + i);
  f.buyerName = fmt::format("Odbiorca {}", i);
  // Net and gross always end in .5 and vat is whole, and the three add up: i = 3 gives 3.5 + 3 =
  // 6.5. The decimal-comma replacement below relies on that ending.
  f.net = fmt::format("{}.5", i);
  f.vat = fmt::format("{}", i);
  f.gross = fmt::format("{}.5", 2 * i);
  // The service's time has seven fraction digits and the export six. The last one is cut, not
  // rounded: .1234567 becomes .123456, where rounding would give .123457. The remainder keeps the
  // minutes below 60.
  f.acquisitionDate = fmt::format("2026-03-02T10:{:02}:30.123456+01:00", i % 60);
  // The service sends this as 09:15:30Z; the export writes out the six fraction digits and spells
  // Z as +00:00.
  f.permanentStorageDate = "2026-03-02T09:15:30.000000+00:00";
  Entry e;
  // The buyer's address is sent here but appears in none of the expected forms, so the entry also
  // shows that an extra key does not disturb the decoding.
  e.json = fmt::format(
      R"({{"invoiceType":"VAT","invoiceNumber":"{}","ksefNumber":"{}","issueDate":"2026-03-02",)"
      R"("seller":{{"identifier":"5265877635","name":"{}"}},)"
      R"("buyer":{{"identifier":"{}","name":"{}","address":"ul. Polna 1"}},"currency":"PLN",)"
      R"("netAmount":{},"vatAmount":{},"grossAmount":{},)"
      R"("acquisitionDate":"2026-03-02T10:{:02}:30.1234567+01:00",)"
      R"("permanentStorageDate":"2026-03-02T09:15:30Z","invoicingMode":"Online"}})",
      f.invoiceNumber, f.ksefNumber, f.sellerName, f.buyerId, f.buyerName, f.net, f.vat, f.gross,
      i % 60);
  // The common starting point of both CSV rows: semicolons between the fields, decimal points in
  // the amounts.
  const std::string row =
      fmt::format("2026-03-02;{};{};VAT;5265877635;{};{};{};PLN;{};{};{};Online", f.invoiceNumber,
                  f.ksefNumber, f.sellerName, f.buyerId, f.buyerName, f.net, f.vat, f.gross);
  e.stdRow = row;
  // Replacing each semicolon is enough because no text of a plain entry contains a semicolon or a
  // comma. A name with either would need quoting, which this shortcut does not produce.
  for (char& c : e.stdRow) {
    c = c == ';' ? ',' : c;
  }
  e.excelRow = row;
  // Turns the decimal points of net and gross into commas. Both amounts are followed by a
  // semicolon, so ".5;" finds them and passes over the dots in "Sp. z o.o.". For i = 3,
  // "3.5;3;6.5;" becomes "3,5;3;6,5;". Searching again from the same position is fine, as the dot
  // there is already gone.
  for (size_t dot = e.excelRow.find(".5;"); dot != std::string::npos;
       dot = e.excelRow.find(".5;", dot)) {
    e.excelRow[dot] = ',';
  }
  // The line ends are added only now, after both rows have had their separators changed.
  e.stdRow += "\r\n";
  e.excelRow += "\r\n";
  e.jsonBlock = jsonBlock(f);
  return e;
}

// Entries whose texts, amounts and times exercise quoting, escaping,
// separators and the timestamp form.
std::vector<Entry> trickyEntries() {
  // The expected rows are written out by hand here, unlike in plainEntry, since quoting and number
  // forms differ between the variants and deriving them would repeat the logic under test.
  std::vector<Entry> entries;
  {
    Fields f;
    f.ksefNumber = "1111111111-20260302-000000000001-01";
    f.invoiceNumber = "FV/A\\u0026B/1";
    f.sellerNip = "1111111111";
    // The semicolon forces quotes in the excel row only; in the std row it is an ordinary
    // character.
    f.sellerName = "Alfa; Beta \\u0026 Syn \\u003cHurt\\u003e";
    f.buyerId = "2222222222";
    // The leading space and the inner quotes bring quoting in both CSV variants, with each inner
    // quote doubled. The Polish letters stay unescaped in JSON too.
    f.buyerName = " Spacja \\\"Cudzysłów\\\"";
    f.net = "1234.5";
    // Needs all 17 significant digits to survive a round trip through a double; an export that
    // rounded to fewer would write 0.3.
    f.gross = "0.30000000000000004";
    f.vat = "-0.5";
    f.acquisitionDate = "2026-03-02T10:15:30.123456+01:00";
    f.permanentStorageDate = "2026-03-02T09:15:30.123456+00:00";
    Entry e;
    e.json =
        R"({"invoiceType":"VAT","invoiceNumber":"FV/A&B/1","ksefNumber":"1111111111-20260302-000000000001-01",)"
        R"("issueDate":"2026-03-02","seller":{"identifier":"1111111111","name":"Alfa; Beta & Syn <Hurt>"},)"
        R"("buyer":{"identifier":"2222222222","name":" Spacja \"Cudzysłów\""},"currency":"PLN",)"
        R"("netAmount":1234.5,"vatAmount":-0.5,"grossAmount":0.30000000000000004,)"
        R"("acquisitionDate":"2026-03-02T10:15:30.1234567+01:00",)"
        R"("permanentStorageDate":"2026-03-02T09:15:30.1234567Z","invoicingMode":"Online"})";
    e.excelRow =
        "2026-03-02;FV/A&B/1;1111111111-20260302-000000000001-01;VAT;1111111111;"
        "\"Alfa; Beta & Syn <Hurt>\";2222222222;\" Spacja \"\"Cudzysłów\"\"\";PLN;"
        "1234,5;-0,5;0,30000000000000004;Online\r\n";
    e.stdRow =
        "2026-03-02,FV/A&B/1,1111111111-20260302-000000000001-01,VAT,1111111111,"
        "Alfa; Beta & Syn <Hurt>,2222222222,\" Spacja \"\"Cudzysłów\"\"\",PLN,"
        "1234.5,-0.5,0.30000000000000004,Online\r\n";
    e.jsonBlock = jsonBlock(f);
    entries.push_back(e);
  }
  {
    Fields f;
    f.issueDate = "2026-03-03";
    f.ksefNumber = "1111111111-20260303-000000000002-02";
    f.invoiceNumber = "2/2026";
    f.sellerNip = "1111111111";
    // The counterpart of the semicolon above: a comma calls for quotes in the std row and none in
    // the excel row.
    f.sellerName = "Gamma, s.c.";
    // An empty identifier leaves an empty, unquoted CSV field, seen as two separators in a row.
    f.buyerId = "";
    // In JSON the line break stays an escaped \n. In both CSV variants the field is quoted and the
    // single LF comes out as CRLF.
    f.buyerName = "Linia 1\\nLinia 2";
    f.net = "100";
    // The service sends 1e21. JSON writes it as 1e+21, while CSV uses no exponent and spells out a
    // 1 with 21 zeros.
    f.gross = "1e+21";
    // JSON keeps the exponent; the CSV rows write 0.00000015, with a comma instead of the point in
    // the excel one.
    f.vat = "1.5e-7";
    f.currency = "EUR";
    f.invoicingMode = "Offline";
    f.invoiceType = "KOR";
    // The offset is kept as received and not converted to the Warsaw zone the program runs in. The
    // missing fraction is filled with six zeros.
    f.acquisitionDate = "2026-03-03T08:00:00.000000-05:30";
    // The service sends null for this time, and the JSON export shows it as the first instant of
    // year 1.
    f.permanentStorageDate = "0001-01-01T00:00:00.000000+00:00";
    Entry e;
    e.json =
        R"({"invoiceType":"KOR","invoiceNumber":"2/2026","ksefNumber":"1111111111-20260303-000000000002-02",)"
        R"("issueDate":"2026-03-03","seller":{"identifier":"1111111111","name":"Gamma, s.c."},)"
        R"("buyer":{"identifier":"","name":"Linia 1\nLinia 2"},"currency":"EUR",)"
        R"("netAmount":100,"vatAmount":1.5e-7,"grossAmount":1e21,)"
        R"("acquisitionDate":"2026-03-03T08:00:00-05:30",)"
        R"("permanentStorageDate":null,"invoicingMode":"Offline"})";
    e.excelRow =
        "2026-03-03;2/2026;1111111111-20260303-000000000002-02;KOR;1111111111;Gamma, s.c.;;"
        "\"Linia 1\r\nLinia 2\";EUR;100;0,00000015;1000000000000000000000;Offline\r\n";
    e.stdRow =
        "2026-03-03,2/2026,1111111111-20260303-000000000002-02,KOR,1111111111,"
        "\"Gamma, s.c.\",,\"Linia 1\r\nLinia 2\",EUR,100,0.00000015,"
        "1000000000000000000000,Offline\r\n";
    e.jsonBlock = jsonBlock(f);
    entries.push_back(e);
  }
  return entries;
}

// Takes the half-open range [begin, end) of entries, where end may not exceed their number. With
// begin equal to end the list is empty, which is how the empty pages are made. The flags are
// independent of the rows, so a page can claim that more follows whatever it holds.
std::string pageJson(const std::vector<Entry>& entries, size_t begin, size_t end, bool hasMore,
                     bool truncated) {
  std::string json =
      fmt::format(R"({{"hasMore":{},"isTruncated":{},"invoices":[)", hasMore, truncated);
  for (size_t i = begin; i < end; ++i) {
    json += (i > begin ? "," : "") + entries[i].json;
  }
  return json + "]}";
}

// A format string, not finished text: {0} stands for the separator, filled in with a semicolon or
// a comma by expectedFile.
const char kCsvHeader[] =
    "issue_date{0}invoice_number{0}ksef_number{0}invoice_type{0}seller_number{0}seller_name{0}"
    "buyer_number{0}buyer_name{0}currency{0}net_amount{0}vat_amount{0}gross_amount{0}"
    "invoicing_mode\r\n";

// Joins the ready-made pieces of the entries into the whole file for "excel", "std" or "json".
// With no entries, JSON closes the list on the same line and CSV consists of the header row alone.
// The JSON form ends without a newline.
std::string expectedFile(const std::string& format, const std::vector<Entry>& entries) {
  std::string out;
  if (format == "json") {
    out = "{\n  \"invoices\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
      out += (i > 0 ? ",\n" : "\n") + entries[i].jsonBlock;
    }
    return out + (entries.empty() ? "]\n}" : "\n  ]\n}");
  }
  const bool excel = format == "excel";
  // The excel variant starts with a UTF-8 byte order mark; the std variant has none.
  out = excel ? "\xEF\xBB\xBF" : "";
  out += fmt::format(fmt::runtime(kCsvHeader), excel ? ';' : ',');
  for (const Entry& e : entries) {
    out += excel ? e.excelRow : e.stdRow;
  }
  return out;
}

class DownloadMetadataTest : public ::testing::Test {
 protected:
  // The export format's command-line words: "excel" and "std" are CSV variants.
  static std::vector<std::string> formatWords(const std::string& format) {
    // JSON takes no variant word; for the CSV forms the format name itself is passed on as the
    // variant.
    if (format == "json") {
      return {"--format", "json"};
    }
    return {"--format", "csv", "--csv-variant", format};
  }

  // With `noThread`, the program can start no thread: every new thread's
  // stack is larger than the address space allows.
  RunResult run(std::vector<std::string> extra, bool noThread = false) {
    std::vector<std::string> args = {"--download-metadata", "--key-id", "id", "--key", "secret"};
    args.insert(args.end(), extra.begin(), extra.end());
    CliSetup setup;
    setup.env = {{"QUORVEL_SERVICE_URL", service_.BaseURL()}, {"TZ", "Europe/Warsaw"}};
    if (noThread) {
      setup.addressSpace = rlim_t{2} << 30;
      setup.stackSize = rlim_t{4} << 30;
    }
    return StartCli(args, setup).Wait();
  }

  // Uses the two days that kRange spells out: the start of March 1 at +01:00 and the last second
  // of March 31 at +02:00, the clocks having changed on March 29.
  RunResult runMarch(const std::string& format, const fs::path& out) {
    std::vector<std::string> args = {"--range-from", "2026-03-01", "--range-to",
                                     "2026-03-31",   "--out-file", out.string()};
    for (const std::string& word : formatWords(format)) {
      args.push_back(word);
    }
    return run(args);
  }

  // GoogleTest builds a new fixture for each test, so the request count and the directory start
  // empty. Inside one test they carry over from run to run, which is why the loops remember an
  // earlier count or use one file name per format.
  FakeService service_;
  TempDir dir_;
};

TEST_F(DownloadMetadataTest, ThreePagesGiveOneFileInTheServicesOrder) {
  std::vector<Entry> entries = trickyEntries();
  // Two tricky entries and 415 plain ones make 417, split below into pages of 200, 200 and 17
  // rows.
  for (int i = static_cast<int>(entries.size()); i < 417; ++i) {
    entries.push_back(plainEntry(i));
  }
  for (const std::string format : {"excel", "std", "json"}) {
    SCOPED_TRACE(format);
    service_.Enqueue(FakeService::Json(200, pageJson(entries, 0, 200, true, false)));
    service_.Enqueue(FakeService::Json(200, pageJson(entries, 200, 400, true, false)));
    service_.Enqueue(FakeService::Json(200, pageJson(entries, 400, 417, false, false)));
    // The service goes on counting across the three formats, so this run's requests are those
    // recorded from here on.
    const size_t before = service_.RequestCount();
    const fs::path out = dir_ / ("metadata." + format);

    const RunResult result = runMarch(format, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    // Progress is two fixed dots plus one for each page requested: three pages give five.
    EXPECT_EQ(result.out,
              "Time range:           2026-03-01 - 2026-03-31\n"
              "Subject type:         Subject2\n"
              "Downloading metadata.....\n"
              "Metadata saved to:    " +
                  out.string() +
                  "\n"
                  "Done\n");
    EXPECT_EQ(ReadFile(out), expectedFile(format, entries));

    const std::vector<RecordedRequest> requests = service_.Requests();
    // Must stop the test on a mismatch, since the loop below indexes the recorded requests by this
    // count.
    ASSERT_EQ(requests.size() - before, 3u);
    for (int page = 0; page < 3; ++page) {
      const auto& request = requests[before + page];
      EXPECT_EQ(request.method, "POST");
      EXPECT_EQ(request.path, kMetadataPath);
      EXPECT_EQ(request.body, pageRequest(page));
    }
  }
}

TEST_F(DownloadMetadataTest, AnEmptyRangeIsSavedAsAnEmptyList) {
  for (const std::string format : {"excel", "std", "json"}) {
    SCOPED_TRACE(format);
    // One answer suffices: an empty list with hasMore false ends the run normally and still
    // produces a file.
    service_.Enqueue(
        FakeService::Json(200, R"({"hasMore":false,"isTruncated":false,"invoices":[]})"));
    const fs::path out = dir_ / ("empty." + format);
    const RunResult result = runMarch(format, out);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "Time range:           2026-03-01 - 2026-03-31\n"
              "Subject type:         Subject2\n"
              "Downloading metadata...\n"
              "Metadata saved to:    " +
                  out.string() +
                  "\n"
                  "Done\n");
    EXPECT_EQ(ReadFile(out), expectedFile(format, {}));
  }
}

// A seller chooses the name a buyer's export shows: in the variant made for a
// spreadsheet it cannot become a formula there; the one for programs keeps it.
TEST_F(DownloadMetadataTest, TextsThatLookLikeFormulasStayTextInTheExcelVariant) {
  Entry entry = plainEntry(1);
  const std::string name = "Firma 1 Sp. z o.o.";
  entry.json.replace(entry.json.find(name), name.size(), "=1+2");
  const std::string formula = "-2+HYPERLINK(1)";
  entry.json.replace(entry.json.find("FV/1/2026"), 9, formula);
  for (const std::string format : {"excel", "std"}) {
    SCOPED_TRACE(format);
    service_.Enqueue(FakeService::Json(200, pageJson({entry}, 0, 1, false, false)));
    const fs::path out = dir_ / "formula.csv";
    const RunResult result = runMarch(format, out);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string row = format == "excel" ? entry.excelRow : entry.stdRow;
    const std::string guard = format == "excel" ? "'" : "";
    row.replace(row.find(name), name.size(), guard + "=1+2");
    row.replace(row.find("FV/1/2026"), 9, guard + formula);
    Entry expected = entry;
    expected.excelRow = expected.stdRow = row;
    EXPECT_EQ(ReadFile(out), expectedFile(format, {expected}));
  }
}

// What the page answers make of a run: saved, or stopped with the message and
// no file (an existing file stays as it was).
TEST_F(DownloadMetadataTest, PageAnswersThatEndTheRun) {
  const std::vector<Entry> entries = {plainEntry(1), plainEntry(2), plainEntry(3)};
  const std::string missingCurrency =
      R"({"hasMore":false,"isTruncated":false,"invoices":[)" +
      std::string(
          R"({"invoiceType":"VAT","invoiceNumber":"1","ksefNumber":"K","issueDate":"2026-03-02",)"
          R"("seller":{"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},)"
          R"("netAmount":1,"vatAmount":0,"grossAmount":1,"acquisitionDate":null,)"
          R"("permanentStorageDate":null,"invoicingMode":"Online"}]})");
  struct Case {
    std::string name;
    std::vector<CannedAnswer> answers;
    std::string dots;     // what follows "Downloading metadata.."
    std::string error;    // empty: saved
    size_t savedEntries;  // of `entries`
  } cases[] = {
      {"truncated with more pages",
       {FakeService::Json(200, pageJson(entries, 0, 2, true, false)),
        FakeService::Json(200, pageJson(entries, 2, 3, true, true))},
       "..",
       "time range is too big, try again with smaller one",
       0},
      {"truncated on the last page",
       {FakeService::Json(200, pageJson(entries, 0, 2, true, false)),
        FakeService::Json(200, pageJson(entries, 2, 3, false, true))},
       "..\n",
       "",
       3},
      {"a page that does not decode",
       {FakeService::Json(200, pageJson(entries, 0, 2, true, false)),
        FakeService::Json(200, missingCurrency)},
       "..",
       "5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format",
       0},
      {"a service error",
       {FakeService::Json(400,
                          R"({"error":{"code":21405,"description":"Błąd walidacji\u001b[31m"}})")},
       ".",
       "Błąd walidacji\\x1b[31m (code: 21405)",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "metadata.csv";
    std::ofstream(out, std::ios::binary) << "old content";
    for (const CannedAnswer& answer : c.answers) {
      service_.Enqueue(answer);
    }
    const RunResult result = runMarch("excel", out);
    const std::string head =
        "Time range:           2026-03-01 - 2026-03-31\n"
        "Subject type:         Subject2\n"
        "Downloading metadata.." +
        c.dots;
    if (c.error.empty()) {
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, head + "Metadata saved to:    " + out.string() + "\nDone\n");
      EXPECT_EQ(ReadFile(out),
                expectedFile("excel", std::vector<Entry>(entries.begin(),
                                                         entries.begin() + c.savedEntries)));
    } else {
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_EQ(result.err, "ERR: " + c.error + "\n");
      EXPECT_EQ(result.out, head + "\n");  // the row ended before the ERR line
      EXPECT_EQ(ReadFile(out), "old content");
    }
    EXPECT_EQ(dir_.Names().size(), 1u) << "no temporary file left";
  }
}

// Each page is asked for once the page before has been parsed and its flags
// say that more follow: the requests are those of one page after the other,
// whether the flags come before the entries or after them, and so are the
// dots. A page that does not decode ends the run with its message; when its
// flags read and the entries are read whole on the writing thread (no retry,
// no trace: the request path prints nothing), the few pages asked for
// beyond it meanwhile are dropped; with retries the thread that asks reads
// each page whole, and asks for none beyond it. The retry notices of that
// thread come in their place among the dots, through the program's one
// output. The same when no thread can be started, and the pages are asked
// for on the writing thread, none beyond a page that fails.
TEST_F(DownloadMetadataTest, PagesAreAskedForOneAfterTheOther) {
  std::vector<Entry> entries;
  for (int i = 0; i < 5; ++i) {
    entries.push_back(plainEntry(i));
  }
  auto flagsLast = [&](size_t begin, size_t end, bool hasMore) {
    std::string json = R"({"invoices":[)";
    for (size_t i = begin; i < end; ++i) {
      json += (i > begin ? "," : "") + entries[i].json;
    }
    return json + fmt::format(R"(],"isTruncated":false,"hasMore":{}}})", hasMore);
  };
  const std::string undecodable =
      R"({"hasMore":true,"isTruncated":false,"invoices":[{"invoiceType":"VAT"}]})";
  CannedAnswer busy = FakeService::ServiceError(503, 503, "Busy");
  busy.headers.emplace_back("Retry-After", "0");
  const auto page = [](const std::string& json) { return FakeService::Json(200, json); };
  const std::string head =
      "Time range:           2026-03-01 - 2026-03-31\n"
      "Subject type:         Subject2\n"
      "Downloading metadata..";
  struct Case {
    std::string name;
    std::vector<CannedAnswer> answers;
    std::vector<std::string> options;
    std::string progress;  // what follows `head`
    std::string error;     // empty: saved
    std::vector<int> pagesAsked;
    size_t mayAskBeyond = 0;  // the pages after them that may be asked for as well
  } cases[] = {
      {"flags after the entries",
       {page(flagsLast(0, 2, true)), page(flagsLast(2, 4, true)), page(flagsLast(4, 5, false))},
       {},
       "...\n",
       "",
       {0, 1, 2}},
      {"a page that does not decode",
       {page(pageJson(entries, 0, 2, true, false)), page(undecodable)},
       {},
       "..\n",
       "5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format",
       {0, 1},
       3},
      {"a page that does not decode, with retries",
       {page(pageJson(entries, 0, 2, true, false)), page(undecodable)},
       {"--retry", "1"},
       "..\n",
       "5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format",
       {0, 1}},
      {"a page asked for again",
       {page(pageJson(entries, 0, 2, true, false)), busy,
        page(pageJson(entries, 2, 4, true, false)), page(pageJson(entries, 4, 5, false, false))},
       {"--retry", "2"},
       "..\nRetrying in 0 s: 503 Service Unavailable (retry 1 of 2)\n.\n",
       "",
       {0, 1, 1, 2}},
  };
  for (const bool noThread : {false, true}) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (noThread) {
      continue;  // the sanitizer reserves more address space than the limit allows
    }
#endif
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (noThread ? ", no thread" : ""));
      for (const CannedAnswer& answer : c.answers) {
        service_.Enqueue(answer);
      }
      const size_t before = service_.RequestCount();
      const fs::path out = dir_ / "metadata.csv";
      std::vector<std::string> args = {"--range-from",  "2026-03-01", "--range-to", "2026-03-31",
                                       "--out-file",    out.string(), "--format",   "csv",
                                       "--csv-variant", "excel"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const RunResult result = run(args, noThread);
      if (c.error.empty()) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out,
                  head + c.progress + "Metadata saved to:    " + out.string() + "\nDone\n");
        EXPECT_EQ(ReadFile(out), expectedFile("excel", entries));
      } else {
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "ERR: " + c.error + "\n");
        EXPECT_EQ(result.out, head + c.progress);  // the row ended before the ERR line
        EXPECT_FALSE(fs::exists(out));
      }
      const std::vector<RecordedRequest> requests = service_.Requests();
      const size_t asked = requests.size() - before;
      ASSERT_GE(asked, c.pagesAsked.size());
      ASSERT_LE(asked, c.pagesAsked.size() + (noThread ? 0 : c.mayAskBeyond));
      for (size_t i = 0; i < asked; ++i) {
        const int expected =
            i < c.pagesAsked.size()
                ? c.pagesAsked[i]
                : c.pagesAsked.back() + static_cast<int>(i - c.pagesAsked.size()) + 1;
        EXPECT_EQ(requests[before + i].body, pageRequest(expected)) << i;
      }
      fs::remove(out);
    }
  }
}

// The file is written while the pages come; a target that cannot be made
// stops the run before the first request.
TEST_F(DownloadMetadataTest, AnUnwritableTargetFailsBeforeTheFirstRequest) {
  for (const std::string format : {"std", "json"}) {
    SCOPED_TRACE(format);
    const size_t before = service_.RequestCount();
    // The parent directory is never created, so opening the target has to fail.
    const fs::path out = dir_ / "missing" / "metadata.out";

    const RunResult result = runMarch(format, out);
    EXPECT_EQ(result.exitCode, 2);
    // The range and subject are already printed, but the "Downloading metadata" line is not.
    EXPECT_EQ(result.out,
              "Time range:           2026-03-01 - 2026-03-31\n"
              "Subject type:         Subject2\n");
    // The two writers word the same failure differently: "write file" for JSON and "create file"
    // for CSV.
    EXPECT_EQ(result.err, "ERR: " + std::string(format == "json" ? "write file" : "create file") +
                              ": open " + out.string() + ": no such file or directory\n");
    EXPECT_EQ(service_.RequestCount(), before);
  }
}

// A service that keeps promising more but sends nothing is given up on after
// 100 empty pages in a row; empty pages between full ones do not count.
TEST_F(DownloadMetadataTest, EndlessEmptyPagesStopTheRun) {
  const std::vector<Entry> entries = {plainEntry(1)};
  const std::string empty = pageJson(entries, 0, 0, true, false);
  for (int i = 0; i < 99; ++i) {
    service_.Enqueue(FakeService::Json(200, empty));
  }
  service_.Enqueue(FakeService::Json(200, pageJson(entries, 0, 1, true, false)));
  // Bounded here too, so that a run that never gives up fails instead of hanging.
  auto served = std::make_shared<int>(0);  // the handler is copied per request
  service_.On("POST", kMetadataPath, [empty, served](const auto&) {
    return ++*served < 1000 ? FakeService::Json(200, empty)
                            : FakeService::ServiceError(500, 1, "endless");
  });
  const fs::path out = dir_ / "metadata.csv";
  std::ofstream(out, std::ios::binary) << "old content";

  const RunResult result = runMarch("excel", out);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "ERR: the service sent 100 empty pages in a row, each saying more would follow; "
            "giving up\n");
  EXPECT_EQ(result.out,
            "Time range:           2026-03-01 - 2026-03-31\n"
            "Subject type:         Subject2\n"
            "Downloading metadata.." +
                std::string(200, '.') + "\n");
  EXPECT_EQ(service_.RequestCount(), 200u);
  EXPECT_EQ(ReadFile(out), "old content");
  EXPECT_EQ(dir_.Names().size(), 1u);
}

// The next page is asked for while the rows of the last one are still being
// written: here the target is a FIFO that nobody reads until the second
// request has come, so a run that asked for one page after the other would
// stay blocked on its first page.
TEST_F(DownloadMetadataTest, TheNextPageIsAskedForWhileAPageIsWritten) {
  std::vector<Entry> entries;
  for (int i = 0; i < 310; ++i) {  // page 1 alone fills the FIFO several times over
    entries.push_back(plainEntry(i));
  }
  // The page holds 300 rows although the program asks for 200; the fake service sends what was
  // queued, whatever size the request names.
  service_.Enqueue(FakeService::Json(200, pageJson(entries, 0, 300, true, false)));
  service_.Enqueue(FakeService::Json(200, pageJson(entries, 300, 310, false, false)));
  const fs::path fifo = dir_ / "metadata.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const size_t before = service_.RequestCount();

  CliSetup setup;
  setup.env = {{"QUORVEL_SERVICE_URL", service_.BaseURL()}, {"TZ", "Europe/Warsaw"}};
  // Started in the background because the test itself has to read the FIFO while the program runs.
  BackgroundCli cli = StartCli(
      {"--download-metadata", "--key-id", "id", "--key", "secret", "--range-from", "2026-03-01",
       "--range-to", "2026-03-31", "--out-file", fifo.string(), "--format", "json"},
      setup);
  ASSERT_TRUE(cli.started());
  // Opening a FIFO for reading waits until the other side opens it for writing, so from here on
  // the program has its target open.
  const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Nothing is read in this loop, which keeps the program stuck writing page 1. The time limit
  // turns a missing second request into a failed check instead of an endless wait.
  while (service_.RequestCount() - before < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Not an ASSERT: the test has to go on, empty the FIFO and collect the program even when this
  // fails.
  EXPECT_EQ(service_.RequestCount() - before, 2u) << "the second page waited for the first";

  std::string written;
  char chunk[65536];
  // Reads until the writer closes its end and read returns 0. This has to come before Wait, since
  // a program blocked on a full FIFO would never exit.
  for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) {
    written.append(chunk, static_cast<size_t>(n));
  }
  close(reader);
  const RunResult result = cli.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "Time range:           2026-03-01 - 2026-03-31\n"
            "Subject type:         Subject2\n"
            "Downloading metadata....\n"
            "Metadata saved to:    " +
                fifo.string() + "\nDone\n");
  EXPECT_EQ(written, expectedFile("json", entries));
}

// Each check fails before anything is sent, the first failing one reported.
TEST_F(DownloadMetadataTest, OptionChecksInTheirOrder) {
  const std::string out = (dir_ / "m.csv").string();
  // Several cases break more than one rule to pin the order: the empty key is reported before the
  // absent range, the reversed range and the bad format before the absent output file. The case
  // without --format shows that the default is xml, which this command refuses.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--key", "", "--format", "csv"}, "required parameters are missing (env, key-id or key)"},
      {{"--range-from", "2026-03-01", "--format", "csv", "--out-file", out},
       "time range not specified"},
      {{"--range-to", "2026-03-31", "--format", "csv", "--out-file", out},
       "time range not specified"},
      {{"--range-from", "2026-03-31", "--range-to", "2026-03-01", "--format", "csv"},
       "invalid time range"},
      {{"--range-from", "2026-03-01", "--range-to", "2026-03-31"},
       "unsupported output format: xml"},
      {{"--range-from", "2026-03-01", "--range-to", "2026-03-31", "--format", "pdf", "--out-file",
        out},
       "unsupported output format: pdf"},
      {{"--range-from", "2026-03-01", "--range-to", "2026-03-31", "--format", "json"},
       "output file not specified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult result = run(c.args);
    EXPECT_EQ(result.exitCode, 2);
    // Even the time range line is missing, so the checks come before any output.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ERR: " + c.error + "\n");
  }
  // No earlier count is needed: this test's service has seen no other runs, and none of these may
  // reach it.
  EXPECT_EQ(service_.RequestCount(), 0u);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace quorvel::test
