/*
 * Checks the CSV and JSON exports of invoices by saving real files into a temporary directory and
 * comparing their bytes. Most CSV cases go through a fixture helper that saves a list either in
 * the semicolon form for spreadsheets or in the comma form for programs and reads the file back;
 * cases that need other options call saveToCSV themselves. The JSON cases compare whole documents
 * or single fragments. The failure cases first put an earlier file at the path, so that a failed
 * save can be seen to leave it in place.
 */
#include "cli/export/metadata_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "cli/export/export_page.h"
#include "cli/files/atomic_file.h"
#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

// The row tests put this before their expected row, so a changed column shows up in all of them.
// There are thirteen columns and the seller name is the sixth, which is why rows with only that
// name begin with five separators.
constexpr char kStdHeader[] =
    "issue_date,invoice_number,ksef_number,invoice_type,seller_number,seller_name,buyer_number,"
    "buyer_name,currency,net_amount,vat_amount,gross_amount,invoicing_mode\r\n";
// The same columns after a UTF-8 byte order mark. The `i` that follows \xBF is no hex digit, so
// the escape ends there and the literal needs no split.
constexpr char kExcelHeader[] =
    "\xEF\xBB\xBFissue_date;invoice_number;ksef_number;invoice_type;seller_number;seller_name;"
    "buyer_number;buyer_name;currency;net_amount;vat_amount;gross_amount;invoicing_mode\r\n";

class MetadataExportTest : public ::testing::Test {
 protected:
  static std::string Read(const std::string& path) { return test::ReadFile(path); }

  // Each call saves over the same out.csv and returns its bytes. Both variants end records with CR
  // LF; only the spreadsheet one starts with a byte order mark. A failed save is reported with
  // EXPECT, since ASSERT cannot leave a function that returns a value.
  std::string Csv(const std::vector<Invoice>& invoices, bool excel) {
    const std::string path = dir_ + "/out.csv";
    Status saved = excel ? saveToCSV(path, invoices, true, true, U';', U',')
                         : saveToCSV(path, invoices, false, true, U',', U'.');
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    return Read(path);
  }

  test::TempDir tmp_;
  // Must stay below tmp_: members are initialised in the order of their declaration, and this one
  // reads tmp_.
  const std::string dir_ = tmp_.string();
};

// The amounts cover both shapes of a number: 1234.5 shows the decimal character of a variant, and
// 100 shows that a whole amount gets no fraction. Fields not set here keep their defaults.
Invoice Sample() {
  Invoice invoice;
  invoice.IssueDate = "2026-03-05";
  invoice.InvoiceNumber = "FV/1/2026";
  invoice.KsefNumber = "5265877635-20260305-0100001AF629-AF";
  invoice.InvoiceType = "VAT";
  invoice.Seller.Nip = "5265877635";
  invoice.Seller.Name = "ABC Sp. z o.o.";
  invoice.Buyer.Identifier.Type = "Nip";
  invoice.Buyer.Identifier.Value = "1234567890";
  invoice.Buyer.Name = "Kowalski";
  invoice.Currency = "PLN";
  invoice.NetAmount = 1234.5;
  invoice.VatAmount = 100;
  invoice.GrossAmount = 1334.5;
  invoice.InvoicingMode = "online";
  return invoice;
}

// With no invoices the header is still written, so a program that reads the file finds its
// columns.
TEST_F(MetadataExportTest, EmptyListIsHeaderOnly) {
  EXPECT_EQ(Csv({}, true), kExcelHeader);
  EXPECT_EQ(Csv({}, false), kStdHeader);
}

// 1234.5 becomes 1234,5 beside semicolons and needs no quotes there, because the comma is not the
// separator of that variant.
TEST_F(MetadataExportTest, RowsInBothVariants) {
  EXPECT_EQ(Csv({Sample()}, true),
            std::string(kExcelHeader) +
                "2026-03-05;FV/1/2026;5265877635-20260305-0100001AF629-AF;VAT;5265877635;"
                "ABC Sp. z o.o.;1234567890;Kowalski;PLN;1234,5;100;1334,5;online\r\n");
  EXPECT_EQ(Csv({Sample()}, false),
            std::string(kStdHeader) +
                "2026-03-05,FV/1/2026,5265877635-20260305-0100001AF629-AF,VAT,5265877635,"
                "ABC Sp. z o.o.,1234567890,Kowalski,PLN,1234.5,100,1334.5,online\r\n");
}

// A field is quoted if it holds the variant's separator, a quote or a line break, if it starts
// with white space (also outside ASCII), or if it is exactly `\.`. With CR LF records a line feed
// inside quotes is written as CR LF, and a lone carriage return is dropped but still brings the
// quotes: "a\rb" comes out as "ab" in quotes.
TEST_F(MetadataExportTest, QuotesOnlyWhatNeedsIt) {
  // Some literals are split after an escape, as "\x1C" "fs", because f and b are hex digits and
  // would otherwise be taken into the escape.
  const struct {
    std::string name;
    std::string excel;
    std::string std;
  } cases[] = {
      {"A;B", "\"A;B\"", "A;B"},
      {"A,B", "A,B", "\"A,B\""},
      {" lead", "\" lead\"", "\" lead\""},
      {"mid dle", "mid dle", "mid dle"},
      {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\"", "\"\xC2\xA0nbsp\""},
      {"\xE3\x80\x80ideographic", "\"\xE3\x80\x80ideographic\"", "\"\xE3\x80\x80ideographic\""},
      {"\x1C"
       "fs",
       "\x1C"
       "fs",
       "\x1C"
       "fs"},  // not white space
      {"say \"x\"", "\"say \"\"x\"\"\"", "\"say \"\"x\"\"\""},
      {"a\nb", "\"a\r\nb\"", "\"a\r\nb\""},
      {"a\r\nb", "\"a\r\nb\"", "\"a\r\nb\""},
      {"a\rb", "\"ab\"", "\"ab\""},
      {"\\.", "\"\\.\"", "\"\\.\""},
      {"\\.x", "\\.x", "\\.x"},
      {"A&B", "A&B", "A&B"},
      {"\xFF"
       "bad",
       "\xFF"
       "bad",
       "\xFF"
       "bad"},
  };
  // Only the seller name is set, so the rest of the row is fixed: empty buyer number, buyer name
  // and currency after it, three zero amounts and an empty mode.
  for (const auto& c : cases) {
    Invoice invoice;
    invoice.Seller.Name = c.name;
    EXPECT_EQ(Csv({invoice}, true),
              std::string(kExcelHeader) + ";;;;;" + c.excel + ";;;;0;0;0;\r\n")
        << c.name;
    EXPECT_EQ(Csv({invoice}, false), std::string(kStdHeader) + ",,,,," + c.std + ",,,,0,0,0,\r\n")
        << c.name;
  }
  // The same wherever in a longer field the byte that decides falls, for
  // fields read byte by byte, in words and in wider blocks.
  for (const size_t length : {7, 8, 13, 16, 19, 33}) {
    for (size_t at = 0; at < length; ++at) {
      // The bar is the control case: it separates fields in neither variant, so it must not bring
      // quotes in either.
      for (const char special : {';', ',', '"', '|'}) {
        Invoice invoice;
        invoice.Seller.Name = std::string(length, 'x');
        invoice.Seller.Name[at] = special;
        std::string quoted = invoice.Seller.Name;
        // A quote inside a field is doubled where it stands: for length 7 and position 2, xx"xxxx
        // becomes xx""xxxx before the outer quotes are added.
        if (special == '"') {
          quoted.insert(at, 1, '"');
        }
        quoted = "\"" + quoted + "\"";
        // The two variants mirror each other: a comma leaves the field plain here and quotes it in
        // the next line, and a semicolon does the reverse.
        const std::string excel = special == ',' || special == '|' ? invoice.Seller.Name : quoted;
        const std::string std = special == ';' || special == '|' ? invoice.Seller.Name : quoted;
        EXPECT_EQ(Csv({invoice}, true),
                  std::string(kExcelHeader) + ";;;;;" + excel + ";;;;0;0;0;\r\n")
            << invoice.Seller.Name;
        EXPECT_EQ(Csv({invoice}, false), std::string(kStdHeader) + ",,,,," + std + ",,,,0,0,0,\r\n")
            << invoice.Seller.Name;
      }
    }
  }
}

// The variant opened in a spreadsheet must not hand it a formula that a
// third party wrote into a name; the variant for programs stays byte for byte.
TEST_F(MetadataExportTest, SpreadsheetVariantKeepsTextsThatLookLikeFormulasText) {
  // A leading =, +, -, @, tab or carriage return gets an apostrophe before the need for quotes is
  // decided. So "\t=1" no longer starts with white space and goes unquoted, while "\r=1" is still
  // quoted for its carriage return, which is then dropped. After a leading space or a letter the =
  // brings no apostrophe.
  const struct {
    std::string name;
    std::string guarded;
    std::string std;
  } cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\"",
       "\"=HYPERLINK(\"\"http://x\"\")\""},
      {"+48 22", "'+48 22", "+48 22"},
      {"-2+3", "'-2+3", "-2+3"},
      {"@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
      {"\t=1", "'\t=1", "\"\t=1\""},
      {"\r=1", "\"'=1\"", "\"=1\""},
      {"a=b", "a=b", "a=b"},
      {"'quoted", "'quoted", "'quoted"},
      {" =1", "\" =1\"", "\" =1\""},
  };
  const std::string path = dir_ + "/out.csv";
  for (const auto& c : cases) {
    Invoice invoice;
    invoice.Seller.Name = c.name;
    invoice.VatAmount = -0.5;  // an amount is a number, never guarded
    // The last argument turns the guard on. Csv does not pass it, so the file is saved and read
    // here directly.
    ASSERT_TRUE(saveToCSV(path, {invoice}, true, true, U';', U',', true));
    EXPECT_EQ(Read(path), std::string(kExcelHeader) + ";;;;;" + c.guarded + ";;;;0;-0,5;0;\r\n")
        << c.name;
    EXPECT_EQ(Csv({invoice}, false),
              std::string(kStdHeader) + ",,,,," + c.std + ",,,,0,-0.5,0,\r\n")
        << c.name;
  }
  // Every text column is guarded, not only the names.
  Invoice every;
  // Each text carries the number of its column, so a swapped or unguarded one is easy to find in
  // the row. Column 6, the seller name, is left empty because the cases above cover it; columns 10
  // to 12 are the amounts.
  every.IssueDate = "=1";
  every.InvoiceNumber = "=2";
  every.KsefNumber = "=3";
  every.InvoiceType = "=4";
  every.Seller.Nip = "=5";
  every.Buyer.Identifier.Value = "=7";
  every.Buyer.Name = "=8";
  every.Currency = "=9";
  every.InvoicingMode = "=13";
  ASSERT_TRUE(saveToCSV(path, {every}, true, true, U';', U',', true));
  EXPECT_EQ(Read(path),
            std::string(kExcelHeader) + "'=1;'=2;'=3;'=4;'=5;;'=7;'=8;'=9;0;0;0;'=13\r\n");
}

TEST_F(MetadataExportTest, LineFeedRecordsAndUnusualSeparators) {
  Invoice invoice;
  invoice.Seller.Name = "a\r\nb|c";
  invoice.NetAmount = 0.5;
  const std::string path = dir_ + "/out.csv";
  // The bar is separator and decimal character at once, so 0.5 becomes 0|5 and has to be quoted to
  // stay one field. These records end with a bare line feed, and the CR LF inside the name is kept
  // as it is.
  ASSERT_TRUE(saveToCSV(path, {invoice}, false, false, U'|', U'|'));
  const std::string text = Read(path);
  // The first line feed ends the header, so what follows it is the invoice's row alone.
  EXPECT_EQ(text.substr(text.find('\n') + 1), "|||||\"a\r\nb|c\"||||\"0|5\"|0|0|\n");

  // Both characters take two bytes in UTF-8, so they must be written whole. The bar in the name no
  // longer matters here, but its line break still brings the quotes.
  ASSERT_TRUE(saveToCSV(path, {invoice}, false, true, U'§', U'·'));
  const std::string wide = Read(path);
  EXPECT_EQ(wide.substr(wide.find('\n') + 1), "§§§§§\"a\r\nb|c\"§§§§0·5§0§0§\r\n");

  // A separator that an amount's text may hold quotes the amounts that do.
  const struct {
    char32_t separator;
    double amount;
    std::string field;
  } amounts[] = {
      {U'-', -1.5, "\"-1.5\""},      {U'-', 1.5, "1.5"},     {U'a', std::nan(""), "\"NaN\""},
      {U'I', -INFINITY, "\"-Inf\""}, {U'5', 1.5, "\"1.5\""}, {U'+', 2, "2"},
  };
  // What counts is the written text of the amount: with - as separator, -1.5 is quoted and 1.5 is
  // not; `a` occurs in NaN and `I` in -Inf. 2 is written without a plus sign, so + quotes nothing.
  for (const auto& c : amounts) {
    Invoice plain;
    plain.NetAmount = c.amount;
    ASSERT_TRUE(saveToCSV(path, {plain}, false, false, c.separator, U'.'));
    const std::string row = Read(path).substr(Read(path).find('\n') + 1);
    const std::string separator(1, static_cast<char>(c.separator));
    // The net amount is the tenth column, hence nine separators before it. The two zeros are the
    // VAT and gross amounts, and the empty mode follows the last separator.
    EXPECT_EQ(row, std::string(9, static_cast<char>(c.separator)) + c.field + separator + "0" +
                       separator + "0" + separator + "\n")
        << c.field;
  }
}

// Amounts are written with as many digits as it takes to read the same double back, and without an
// exponent: 1.5e-7 gives 0.00000015 and 1e21 all its 22 digits. The second column differs only in
// the decimal character, so whole numbers and +Inf are the same in both.
TEST_F(MetadataExportTest, FormatFloat) {
  const struct {
    double value;
    std::string point;
    std::string comma;
  } cases[] = {
      {1234.5, "1234.5", "1234,5"},
      {100, "100", "100"},
      {0.1 + 0.2, "0.30000000000000004", "0,30000000000000004"},
      {1.5e-7, "0.00000015", "0,00000015"},
      {1e21, "1000000000000000000000", "1000000000000000000000"},
      {-0.5, "-0.5", "-0,5"},
      {0, "0", "0"},
      {std::numeric_limits<double>::infinity(), "+Inf", "+Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFloat(U'.', c.value), c.point);
    EXPECT_EQ(formatFloat(U',', c.value), c.comma);
  }
  // The decimal character may lie outside ASCII; this one takes two bytes in UTF-8.
  EXPECT_EQ(formatFloat(U'٫', 2.5), "2٫5");
}

// The service's amount -0 is written -0, like -0.0, in every format.
TEST_F(MetadataExportTest, NegativeZeroFromTheServiceKeepsItsSign) {
  for (const std::string amount : {"-0", "-0.0"}) {
    SCOPED_TRACE(amount);
    ExportPage page;
    // The invoice comes through ExportPage and not through loadMetadata, because the metadata
    // reader takes the integer -0 as plain 0. Here both spellings must arrive as a negative zero.
    Status read = page.UnmarshalJSON(
        R"({"hasMore":false,"isTruncated":false,"invoices":[{"invoiceType":"VAT",)"
        R"("invoiceNumber":"FV/1/2026","ksefNumber":"K1","issueDate":"2026-03-05",)"
        R"("seller":{"identifier":"5265877635","name":"ABC"},"buyer":{"identifier":"1",)"
        R"("name":"B"},"currency":"PLN","netAmount":)" +
        amount + R"(,"vatAmount":)" + amount + R"(,"grossAmount":)" + amount +
        R"(,"acquisitionDate":"2026-03-05T10:00:00Z",)"
        R"("permanentStorageDate":"2026-03-05T10:05:00Z","invoicingMode":"online"}]})");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(page.size(), 1u);
    std::vector<Invoice> invoices(1);
    page.Fill(0, Timestamps::kFormat, &invoices[0]);
    EXPECT_NE(Csv(invoices, true).find(";PLN;-0;-0;-0;online\r\n"), std::string::npos);
    EXPECT_NE(Csv(invoices, false).find(",PLN,-0,-0,-0,online\r\n"), std::string::npos);
    const std::string path = dir_ + "/out.json";
    ASSERT_TRUE(saveToJSON(path, invoices));
    const std::string json = Read(path);
    for (const char* key : {"netAmount", "grossAmount", "vatAmount"}) {
      // The comma in the pattern matters: it rejects -0.0, so both spellings must be written as
      // the same -0.
      EXPECT_NE(json.find("\"" + std::string(key) + "\": -0,"), std::string::npos) << json;
    }
  }
}

// An empty list is written as [] on one line, neither null nor left out, and the text ends without
// a line break.
TEST_F(MetadataExportTest, JsonEmptyList) {
  const std::string path = dir_ + "/out.json";
  ASSERT_TRUE(saveToJSON(path, {}));
  EXPECT_EQ(Read(path), "{\n  \"invoices\": []\n}");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. What remains must be 0644 less the bits of the
  // umask, so the test holds under whatever umask it is run with.
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~ProcessUmask());
}

// Compares the whole text, so an added, renamed or moved key fails here. The JSON has the gross
// amount before the VAT amount, while the CSV columns have them the other way round.
TEST_F(MetadataExportTest, JsonHasEveryKeyInOrder) {
  Invoice invoice = Sample();
  invoice.Seller.Name = "A&B <x> \"q\"\n\xE2\x80\xA8\xFF";
  // JSON allows an exponent, so this is written 1e+21 and the next amount 1.5e-7, unlike the plain
  // digits in CSV.
  invoice.NetAmount = 1e21;
  invoice.VatAmount = 1.5e-7;
  invoice.IsSelfInvoicing = true;
  ThirdSubjects subject;
  subject.Identifier.Type = "Nip";
  subject.Identifier.Value = "1";
  subject.Name = "Ż";
  subject.Role = -2;
  // Has nothing but a third subject, to show that empty texts, zeros and false are written out and
  // not omitted.
  Invoice second;
  second.ThirdSubjects = {subject};
  const std::string path = dir_ + "/out.json";
  ASSERT_TRUE(saveToJSON(path, {invoice, second}));
  EXPECT_EQ(Read(path), R"({
  "invoices": [
    {
      "issueDate": "2026-03-05",
      "permanentStorageDate": "",
      "invoicingDate": "",
      "acquisitionDate": "",
      "ksefNumber": "5265877635-20260305-0100001AF629-AF",
      "invoiceNumber": "FV/1/2026",
      "seller": {
        "nip": "5265877635",
        "name": "A\u0026B \u003cx\u003e \"q\"\n\u2028\ufffd"
      },
      "buyer": {
        "identifier": {
          "type": "Nip",
          "value": "1234567890"
        },
        "name": "Kowalski"
      },
      "netAmount": 1e+21,
      "grossAmount": 1334.5,
      "vatAmount": 1.5e-7,
      "currency": "PLN",
      "invoicingMode": "online",
      "invoiceType": "VAT",
      "formCode": {
        "systemCode": "",
        "schemaVersion": "",
        "value": ""
      },
      "isSelfInvoicing": true,
      "hasAttachment": false,
      "invoiceHash": "",
      "thirdSubjects": []
    },
    {
      "issueDate": "",
      "permanentStorageDate": "",
      "invoicingDate": "",
      "acquisitionDate": "",
      "ksefNumber": "",
      "invoiceNumber": "",
      "seller": {
        "nip": "",
        "name": ""
      },
      "buyer": {
        "identifier": {
          "type": "",
          "value": ""
        },
        "name": ""
      },
      "netAmount": 0,
      "grossAmount": 0,
      "vatAmount": 0,
      "currency": "",
      "invoicingMode": "",
      "invoiceType": "",
      "formCode": {
        "systemCode": "",
        "schemaVersion": "",
        "value": ""
      },
      "isSelfInvoicing": false,
      "hasAttachment": false,
      "invoiceHash": "",
      "thirdSubjects": [
        {
          "identifier": {
            "type": "Nip",
            "value": "1"
          },
          "name": "Ż",
          "role": -2
        }
      ]
    }
  ]
})");
}

TEST_F(MetadataExportTest, FailuresKeepTheOldFile) {
  const std::string path = dir_ + "/out.json";
  ASSERT_TRUE(WriteFileAtomically(path, "old", 0644));

  // NaN has no form in JSON, so the save must fail before it touches the file.
  Invoice bad;
  bad.GrossAmount = std::numeric_limits<double>::quiet_NaN();
  Status json = saveToJSON(path, {bad});
  ASSERT_FALSE(json);
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(json.error().message.rfind("marshal JSON: ", 0), 0u) << json.error().message;

  // A quote cannot also be the separator. The list is empty, so the error comes from the header.
  Status csv = saveToCSV(path, {}, true, true, U'"', U'.');
  ASSERT_FALSE(csv);
  EXPECT_EQ(csv.error().message, "write header: csv: invalid field or comment delimiter");
  // Both failed saves aimed at this path, so one check covers them.
  EXPECT_EQ(Read(path), "old");

  Status missing = saveToCSV(dir_ + "/no/out.csv", {}, true, true, U';', U',');
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "create file: open " + dir_ + "/no/out.csv: no such file or directory");
  Status json_missing = saveToJSON(dir_ + "/no/out.json", {});
  ASSERT_FALSE(json_missing);
  EXPECT_EQ(json_missing.error().message,
            "write file: open " + dir_ + "/no/out.json: no such file or directory");
}

// A write that fails midway (here: the file size limit) is reported for the
// record that met it, and the earlier file stays as it was.
TEST_F(MetadataExportTest, WriteFailureReportsTheRowAndKeepsTheOldFile) {
  const std::string path = dir_ + "/out.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old", 0644));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The size limit applies to a whole process, so it is set in a child, which sends its result
  // back through the pipe.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process. Once it is ignored, the write over the limit
    // returns an error instead, which is what the test needs.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // A row of Sample takes 137 bytes, so 20000 of them come to about 2.7 million, far over the
    // limit of 100000.
    Status saved = saveToCSV(path, std::vector<Invoice>(20000, Sample()), true, true, U';', U',');
    const std::string message = saved ? "ok" : saved.error().message;
    (void)!write(pipe_fds[1], message.data(), message.size());
    // Leaves at once, without returning into the test runner or flushing stdio buffers copied from
    // the parent.
    _exit(0);
  }
  // The parent must close its own write end, or the read loop below would never see the end of the
  // pipe.
  close(pipe_fds[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) {
    message.append(buf, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(message, "write row: write " + path + ": file too large");
  EXPECT_EQ(Read(path), "old");
}

}  // namespace
}  // namespace quorvel::cli
