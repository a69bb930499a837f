/*
 * Pins the exact names that file_naming produces, from the text helpers up to whole invoice names,
 * then the suffixes of UniqueNames and the agreement of the --file-name option with kNamePatterns.
 * Most tests run a table of inputs and wanted results through one function and print the input
 * when a row fails. The expected values count bytes, not characters, so a change to a limit or to
 * the order of the steps shows up here.
 */
#include "cli/files/file_naming.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "cli/command_line/options.h"

namespace quorvel::cli {
namespace {

// One word may keep 12 bytes, two words 6 bytes each. Polish, Greek and Cyrillic letters beyond
// ASCII take two bytes, so "żółty" keeps three letters; the Japanese ones take three, so two
// remain. In "Abcdeż" the sixth byte is the first half of "ż", and the broken half is expected in
// the result.
TEST(ShortCompanyTest, DropsLegalFormsAndShortens) {
  // "S.A." and "---" leave no word and so give the fallback, while "Mimosa" shows that an ending
  // is cut even inside a word.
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
  // The buyer's name has not been set yet, so this is the case of an empty name.
  EXPECT_EQ(shortBuyer(invoice), "buyer");
  invoice.Buyer.Name = "Jan Kowalski";
  EXPECT_EQ(shortBuyer(invoice), "jan_kowals");
}

TEST(FileNameTextTest, Helpers) {
  // The third word is dropped, and "ij" is short enough to stay whole.
  EXPECT_EQ(shortFromWords({"abcdefgh", "ij", "kl"}, 6, 2), "abcdef_ij");
  // Three bytes are the whole of "ż" and the first byte of "ó".
  EXPECT_EQ(limitString("żółw", 3), "\xC5\xBC\xC3");
  EXPECT_EQ(limitString("ab", 12), "ab");
}

TEST(FileNameTextTest, Sanitize) {
  // A lone space turns into "_" before trimming and survives, whereas U+2003 is trimmed and leaves
  // "file". The control character row is split into several literals because the "d" and "e" after
  // an escape would be read as more of its hex digits.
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

// One invoice goes through every pattern. The seller shortens to "abc" and the buyer to
// "kowals_i", and the slashes of the invoice number come out as "_".
TEST(NewFileNameTest, Patterns) {
  Invoice invoice;
  invoice.KsefNumber = "5265877635-20260305-0100001AF629-AF";
  invoice.IssueDate = "2026-03-05";
  invoice.InvoiceNumber = "FV/1/2026";
  invoice.Seller.Name = "ABC Sp. z o.o.";
  invoice.Buyer.Name = "Kowalski i Wspólnicy Spółka Jawna";
  const struct {
    std::string pattern;
    std::string format;
    std::string want;
  } cases[] = {
      {"ksefnum", "xml", "5265877635-20260305-0100001AF629-AF.xml"},
      {"ksefnum", "pdf", "5265877635-20260305-0100001AF629-AF.pdf"},
      {"yyyy-mm-ksefnum", "xml", "2026-03-5265877635-20260305-0100001AF629-AF.xml"},
      {"seller-num", "xml", "abc-FV_1_2026.xml"},
      {"yyyy-mm-seller-num", "pdf", "2026-03-abc-FV_1_2026.pdf"},
      {"buyer-num", "html", "kowals_i-FV_1_2026.html"},
      {"yyyy-mm-buyer-num", "xml", "2026-03-kowals_i-FV_1_2026.xml"},
  };
  for (const auto& c : cases) {
    Result<std::string> name = newFileName(c.pattern, c.format, invoice);
    ASSERT_TRUE(name) << c.pattern;
    EXPECT_EQ(*name, c.want);
  }
  invoice.InvoiceNumber = "1:2?3";
  EXPECT_EQ(*newFileName("seller-num", "xml", invoice), "abc-1_2_3.xml");
  // Whatever the metadata says, the result is one plain file name.
  invoice.InvoiceNumber = "/../../etc/x";
  // Each "/" becomes "_", but the points stay: only points at the very end of a name are trimmed,
  // and here ".xml" follows.
  EXPECT_EQ(*newFileName("seller-num", "xml", invoice), "abc-_.._.._etc_x.xml");
}

// The month "3" lacks its leading zero. Patterns that never print the date must fail as well,
// since newFileName parses it first.
TEST(NewFileNameTest, BadIssueDateFailsEveryPattern) {
  Invoice invoice;
  invoice.IssueDate = "2026-3-5";
  for (const char* pattern : {"ksefnum", "yyyy-mm-ksefnum", "seller-num", "yyyy-mm-seller-num",
                              "buyer-num", "yyyy-mm-buyer-num"}) {
    Result<std::string> name = newFileName(pattern, "xml", invoice);
    ASSERT_FALSE(name) << pattern;
    // The message gives the layout as a Go reference date, in which "01" stands for a two-digit
    // month.
    EXPECT_EQ(name.error().message,
              R"(parsing time "2026-3-5" as "2006-01-02": cannot parse "3-5" as "01")");
  }
}

// The option's accepted values and its usage line come from the one table.
// Names wanted in turn, with the names held by others: each gets the first
// free suffix from the last one its wanted name got on.
TEST(UniqueNamesTest, EachNameOnceWithTheFirstFreeSuffix) {
  // "a.xml-held" equals no wanted or suffixed name below, so it must block nothing: held names are
  // compared whole.
  const std::set<std::string> held = {"a.xml-held", "b-3.xml", "c.xml"};
  const auto isHeld = [&](const std::string& name) { return held.count(name) > 0; };
  UniqueNames names;
  names.Give("given.xml");
  // The order of the steps matters. "a-4.xml" is asked for by itself, so the fourth "a.xml" has to
  // pass over it to "a-5.xml". "a-2.xml" was already handed out as a suffixed form, so wanting it
  // gives "a-2-2.xml".
  const std::pair<std::string, std::string> steps[] = {
      {"a.xml", "a.xml"},           {"a.xml", "a-2.xml"},   {"a.xml", "a-3.xml"},
      {"b.xml", "b.xml"},           {"b.xml", "b-2.xml"},   {"b.xml", "b-4.xml"},
      {"c.xml", "c-2.xml"},         {"a-4.xml", "a-4.xml"}, {"a.xml", "a-5.xml"},
      {"given.xml", "given-2.xml"}, {"noext", "noext"},     {"noext", "noext-2"},
      {"a-2.xml", "a-2-2.xml"},     {".hidden", ".hidden"}, {".hidden", ".hidden-2"},
  };
  for (const auto& [wanted, want] : steps) {
    EXPECT_EQ(names.GiveFree(wanted, isHeld), want) << wanted;
  }
}

// Many files wanting one name: every file costs about one look-up, however
// many had that name before it.
TEST(UniqueNamesTest, ManyFilesWantingOneNameCostALookUpEach) {
  constexpr int kFiles = 2000;
  size_t lookUps = 0;
  const auto isHeld = [&](const std::string&) {
    ++lookUps;
    return false;
  };
  UniqueNames names;
  std::set<std::string> got;
  for (int i = 0; i < kFiles; ++i) {
    got.insert(names.GiveFree("abc-FV_1.xml", isHeld));
  }
  EXPECT_EQ(got.size(), size_t{kFiles});
  // The first file takes the plain name and the second "-2", so file 2000 ends on "-2000".
  EXPECT_EQ(got.count("abc-FV_1-2000.xml"), 1u);
  // Counts calls of isHeld only. A wanted name already given is turned down before isHeld is
  // asked, so each file makes one call, 2000 in all, within the bound of 4000.
  EXPECT_LE(lookUps, size_t{2} * kFiles);
}

TEST(NamePatternTest, OptionTakesEveryPatternAndUsageNamesIt) {
  const OptionSpec* option = FindOption("--file-name");
  ASSERT_NE(option, nullptr);
  // Stops the test on a mismatch, as the loop below uses one index for both lists.
  ASSERT_EQ(option->accepted.size(), std::size(kNamePatterns));
  for (size_t i = 0; i < option->accepted.size(); ++i) {
    EXPECT_EQ(option->accepted[i], kNamePatterns[i].name);
    const std::string name(kNamePatterns[i].name);
    // The mark after the name keeps a longer word that merely begins with it from counting.
    EXPECT_TRUE(option->description.find(name + ",") != std::string_view::npos ||
                option->description.find(name + ";") != std::string_view::npos)
        << name;
  }
}

}  // namespace
}  // namespace quorvel::cli
