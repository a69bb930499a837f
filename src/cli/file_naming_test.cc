/*
 * Pins exact results for shortening company names, cleaning text, parsing issue dates, building
 * file names and loading invoice metadata. Many tests run a table of inputs and wanted outputs
 * through one function and print the input when a row fails. The metadata tests share a fixture
 * that gives each test its own temporary directory; its Load helper writes a JSON text to a file
 * there and reads it back through loadMetadata. Error messages are mostly compared in full, so a
 * change of wording in the code has to be made here too.
 */
#include "cli/file_naming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace quorvel::cli {
namespace {

// The limits count bytes, which the non-ASCII rows make visible: six bytes hold three Polish,
// Greek or Cyrillic letters but two Japanese characters. In "Abcdeż" the sixth byte is the first
// half of "ż", so a lone \xC5 is expected.
TEST(ShortCompanyTest, DropsLegalFormsAndShortens) {
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"ABC Sp. z o.o.", "abc"},
      {"Kowalski i Wspólnicy Spółka Jawna", "kowals_i"},
      {"Przedsiębiorstwo Handlowe ABC Spółka z o.o.", "przeds_handlo"},
      {"ABC Spółka Komandytowo-Akcyjna", "abc"},
      {"Mimosa", "mimo"},
      {"S.A.", "seller"},
      {"", "seller"},
      {"  ---  ", "seller"},
      {"Żółty Kot Sp. z o.o.", "żół_kot"},
      {"Abcdeż Kot S.A.", "abcde\xC5_kot"},
      {"Supercalifragilistic S.A.", "supercalifra"},
      {"ŻÓŁW ŚĆIEŃ ĘĄ", "żół_śćie"},
      {"Ελληνική Εταιρεία", "ελλ_ετα"},
      {"ООО Ромашка", "ооо_ром"},
      {"株式会社 テスト", "株式_テス"},
      {"X sp. k.", "x"},
      {"Firma 123 sp. j.", "firma_123"},
      {"İstanbul", "istanbul"},  // İ lower-cases to one byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortCompany("seller", c.name), c.want) << c.name;
  }
}

TEST(ShortCompanyTest, FallbacksOfSellerAndBuyer) {
  Invoice invoice;
  invoice.Seller.Name = "S.A.";
  EXPECT_EQ(shortSeller(invoice), "seller");
  // The buyer's name has not been set yet, so this covers the empty name, while the seller above
  // covers a name that is nothing but a legal form.
  EXPECT_EQ(shortBuyer(invoice), "buyer");
  invoice.Buyer.Name = "Jan Kowalski";
  EXPECT_EQ(shortBuyer(invoice), "jan_kowals");
}

TEST(FileNameTextTest, Helpers) {
  // "²" is not a decimal digit and separates like punctuation, while the Arabic-Indic digit "٣" is
  // one and stays.
  EXPECT_EQ(cleanSeparators("  a--b\t\nc_d 1²3 ٣ "), "a b c d 1 3 ٣");
  EXPECT_EQ(cleanSeparators("\xFF"
                            "x"),
            "x");
  EXPECT_EQ(shortFromWords({"abcdefgh", "ij", "kl"}, 6, 2), "abcdef_ij");
  // The first letter takes two bytes, so the third byte is the first half of "ó".
  EXPECT_EQ(limitString("żółw", 3), "\xC5\xBC\xC3");
  EXPECT_EQ(limitString("ab", 12), "ab");
  EXPECT_EQ(toLowerUnicode("ŻÓŁĆŚŃĘĄ ΣΑ ДОМ \xFF"), "żółćśńęą σα дом \xEF\xBF\xBD");
}

// A plain space turns into "_" before the trimming and so survives as a name, while U+2003 is
// trimmed away and leaves "file". Some literals are split because a hex escape would swallow a
// following "d" or "e" as another digit.
TEST(FileNameTextTest, Sanitize) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"FV/1/2026", "FV_1_2026"},
      {"a:b?c*d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i"},
      {"a b\tc\x7F"
       "d\xC2\x85"
       "e",
       "a_b_c_d_e"},
      {"abcde\xC5_kot", "abcde\xEF\xBF\xBD_kot"},
      {"\xC2\xA0name.\xE3\x80\x80", "name"},
      {"name...", "name"},
      {"..", "file"},
      {"", "file"},
      {" ", "_"},
      {"\xE2\x80\x83", "file"},
      {"zażółć.pdf", "zażółć.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeFileName(c.in), c.want) << c.in;
  }
}

TEST(NewFileNameTest, Patterns) {
  Invoice invoice;
  invoice.KsefNumber = "5265877635-20260305-0100001AF629-AF";
  invoice.IssueDate = "2026-03-05";
  // The slashes would split the name into directories; the wanted names have "_" in their place.
  invoice.InvoiceNumber = "FV/1/2026";
  invoice.Seller.Name = "ABC Sp. z o.o.";
  invoice.Buyer.Name = "Kowalski i Wspólnicy Spółka Jawna";
  const std::string path = "out//dir/" + invoice.KsefNumber + ".xml";
  const struct {
    std::string pattern;
    std::string format;
    std::string want;
  } cases[] = {
      {"ksefnum", "xml", "out/dir/5265877635-20260305-0100001AF629-AF.xml"},
      {"ksefnum", "pdf", "out/dir/5265877635-20260305-0100001AF629-AF.pdf"},
      {"yyyy-mm-ksefnum", "xml", "out/dir/2026-03-5265877635-20260305-0100001AF629-AF.xml"},
      {"seller-num", "xml", "out/dir/abc-FV_1_2026.xml"},
      {"yyyy-mm-seller-num", "pdf", "out/dir/2026-03-abc-FV_1_2026.pdf"},
      {"buyer-num", "html", "out/dir/kowals_i-FV_1_2026.html"},
      {"yyyy-mm-buyer-num", "xml", "out/dir/2026-03-kowals_i-FV_1_2026.xml"},
  };
  for (const auto& c : cases) {
    Result<std::string> name = newFileName(c.pattern, c.format, path, invoice);
    ASSERT_TRUE(name) << c.pattern;
    EXPECT_EQ(*name, c.want);
  }
  invoice.InvoiceNumber = "1:2?3";
  EXPECT_EQ(*newFileName("seller-num", "xml", "/a.xml", invoice), "/abc-1_2_3.xml");
  EXPECT_EQ(*newFileName("seller-num", "xml", "a.xml", invoice), "abc-1_2_3.xml");
  invoice.InvoiceNumber = "/../../etc/x";
  EXPECT_EQ(*newFileName("seller-num", "xml", "d/a.xml", invoice), "d/abc-_.._.._etc_x.xml");
}

TEST(NewFileNameTest, BadIssueDateFailsEveryPattern) {
  Invoice invoice;
  // Month and day lack their leading zeros, so parsing stops at the month.
  invoice.IssueDate = "2026-3-5";
  for (const char* pattern : {"ksefnum", "yyyy-mm-ksefnum", "seller-num", "yyyy-mm-seller-num",
                              "buyer-num", "yyyy-mm-buyer-num"}) {
    Result<std::string> name = newFileName(pattern, "xml", "d/x.xml", invoice);
    ASSERT_FALSE(name) << pattern;
    EXPECT_EQ(name.error().message,
              R"(parsing time "2026-3-5" as "2006-01-02": cannot parse "3-5" as "01")");
  }
}

// The rows follow the parser from left to right: year, separator, day, ranges, extra text. In the
// last row the input ends in the single byte 0xC5, while the raw string of the wanted message
// spells it as the four characters \xc5.
TEST(NewFileNameTest, DateParserMessages) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"(parsing time "" as "2006-01-02": cannot parse "" as "2006")"},
      {"26-03-05", R"(parsing time "26-03-05" as "2006-01-02": cannot parse "26-03-05" as "2006")"},
      {"2026/03/05", R"(parsing time "2026/03/05" as "2006-01-02": cannot parse "/03/05" as "-")"},
      {"2026-03-5", R"(parsing time "2026-03-5" as "2006-01-02": cannot parse "5" as "02")"},
      {"2026-13-05", R"(parsing time "2026-13-05": month out of range)"},
      {"2026-02-29", R"(parsing time "2026-02-29": day out of range)"},
      {"2026-03-00", R"(parsing time "2026-03-00": day out of range)"},
      {"2026-03-05T", R"(parsing time "2026-03-05T": extra text: "T")"},
      {"2026-03-0\xC5",
       R"(parsing time "2026-03-0\xc5" as "2006-01-02": cannot parse "0\xc5" as "02")"},
  };
  for (const auto& c : cases) {
    Result<IssueDate> date = parseIssueDate(c.in);
    // Stops the test when the date parses, because the next line reads the error.
    ASSERT_FALSE(date) << c.in;
    EXPECT_EQ(date.error().message, c.want);
  }
  // The counterpart of the rejected "2026-02-29": the same day passes in a leap year.
  Result<IssueDate> leap = parseIssueDate("2024-02-29");
  ASSERT_TRUE(leap);
  // Packs the three fields into one number, so a single comparison checks them all.
  EXPECT_EQ(leap->year * 10000 + leap->month * 100 + leap->day, 20240229);
}

class LoadMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/load_metadata_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/_metadata.json";
  }
  void TearDown() override {
    // The file goes first, since rmdir removes only an empty directory. In a test that wrote no
    // file the unlink fails without effect.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  Result<std::map<std::string, Invoice>> Load(const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadMetadata opens it. A further call in the same test truncates the file and
    // starts anew.
    std::ofstream(path_, std::ios::binary) << text;
    return loadMetadata(path_);
  }

  std::string dir_;
  std::string path_;
};

TEST_F(LoadMetadataTest, ReadsKeysExactlyThenWithoutCase) {
  Result<std::map<std::string, Invoice>> invoices = Load(R"({
    "invoices": [
      {"ksefNumber": "K1", "issueDate": "2026-03-05", "seller": {"name": "first"}},
      {"KSEFNUMBER": "K2", "SELLER": {"Name": "ABC"}, "buyer": {"identifier": {"value": "9"}},
       "netAmount": 1.5, "role": 7, "extra": {"deep": [1, 2, {"x": null}]},
       "thirdSubjects": [{"name": "T", "role": -3}], "isSelfInvoicing": true},
      {"ksefNumber": "K1", "issueDate": "2026-04-01", "invoiceNumber": null},
      {"\u212AsefNumber": "K3", "ksefnumber": "K4"}
    ],
    "unknown": 1
  })");
  ASSERT_TRUE(invoices) << invoices.error().message;
  // Four entries but three distinct numbers, since K1 occurs twice.
  ASSERT_EQ(invoices->size(), 3u);
  EXPECT_EQ(invoices->at("K1").IssueDate, "2026-04-01");  // the later entry wins
  // The later K1 entry has no seller and the name is empty, so the entries are replaced whole and
  // not merged.
  EXPECT_EQ(invoices->at("K1").Seller.Name, "");
  const Invoice& k2 = invoices->at("K2");
  EXPECT_EQ(k2.Seller.Name, "ABC");
  EXPECT_EQ(k2.Buyer.Identifier.Value, "9");
  // 1.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(k2.NetAmount, 1.5);
  EXPECT_TRUE(k2.IsSelfInvoicing);
  ASSERT_EQ(k2.ThirdSubjects.size(), 1u);
  EXPECT_EQ(k2.ThirdSubjects[0].Role, -3);
  EXPECT_EQ(invoices->count("K4"), 1u);  // Kelvin sign folds to k; the later key wins
}

TEST_F(LoadMetadataTest, InvalidUtf8InTextsReadsAsReplacementCharacter) {
  Result<std::map<std::string, Invoice>> invoices =
      Load("{\"invoices\": [{\"ksefNumber\": \"K\", \"seller\": {\"name\": \"A\xFF\"}}]}");
  ASSERT_TRUE(invoices) << invoices.error().message;
  // The invalid byte does not fail the load; it is read as the three bytes of U+FFFD.
  EXPECT_EQ(invoices->at("K").Seller.Name, "A\xEF\xBF\xBD");
}

// A top-level null counts as no invoices, unlike "[]", which the Failures test expects to be
// rejected.
TEST_F(LoadMetadataTest, EmptyAndNull) {
  Result<std::map<std::string, Invoice>> empty = Load("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  Result<std::map<std::string, Invoice>> null = Load("null");
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->empty());
}

// Each message names the path to the bad value with indexes from zero, so the second invoice is
// invoices[1]. 2147483648 is one above the largest 32-bit signed integer, and the texts "true" and
// "1" are not converted to a boolean or a number.
TEST_F(LoadMetadataTest, Failures) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({"invoices": [{"ksefNumber": 5}]})",
       R"(invalid value for "invoices[0].ksefNumber": expected a string)"},
      {R"({"invoices": [{}, {"thirdSubjects": [{"role": 1.5}]}]})",
       R"(invalid value for "invoices[1].thirdSubjects[0].role": expected a 32-bit integer)"},
      {R"({"invoices": [{"thirdSubjects": [{"role": 2147483648}]}]})",
       R"(invalid value for "invoices[0].thirdSubjects[0].role": expected a 32-bit integer)"},
      {R"({"invoices": [{"isSelfInvoicing": "true"}]})",
       R"(invalid value for "invoices[0].isSelfInvoicing": expected a boolean)"},
      {R"({"invoices": [{"netAmount": "1"}]})",
       R"(invalid value for "invoices[0].netAmount": expected a number)"},
      {R"({"invoices": {}})", R"(invalid value for "invoices": expected an array)"},
      {R"({"invoices": [{"seller": []}]})",
       R"(invalid value for "invoices[0].seller": expected an object)"},
      {"[]", "invalid metadata: expected an object"},
  };
  for (const auto& c : cases) {
    Result<std::map<std::string, Invoice>> invoices = Load(c.text);
    ASSERT_FALSE(invoices) << c.text;
    EXPECT_EQ(invoices.error().message, c.want);
  }
  // Texts that fail in the JSON parser itself: empty, cut short, a stray bracket, and a number too
  // large for a double.
  for (const std::string text : {"", "{", "{\"invoices\": [}", "{\"a\": 1e400}"}) {
    Result<std::map<std::string, Invoice>> invoices = Load(text);
    ASSERT_FALSE(invoices) << text;
    // The wording is left open here; the check is that the JSON library's own exception prefix
    // does not reach the user.
    EXPECT_EQ(invoices.error().message.find("[json.exception"), std::string::npos);
  }
}

TEST_F(LoadMetadataTest, DeepNestingFailsOrIsSkippedWithoutCrashing) {
  // 200000 nested arrays could exhaust the stack of a parser that recurses once per level.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  Result<std::map<std::string, Invoice>> invoices = Load("{\"x\": " + deep + "}");
  // Failing and skipping the unknown key are both accepted; what counts is that the call returns.
  if (invoices) {
    EXPECT_TRUE(invoices->empty());
  }
}

TEST_F(LoadMetadataTest, MissingFileNamesThePath) {
  Result<std::map<std::string, Invoice>> invoices = loadMetadata(dir_ + "/none.json");
  ASSERT_FALSE(invoices);
  EXPECT_EQ(invoices.error().message, "open " + dir_ + "/none.json: no such file or directory");
}

}  // namespace
}  // namespace quorvel::cli
