/*
 * Pins down what the invoice checks report by starting from one short invoice that passes and
 * breaking it in one or two places per case. The edits are plain text substitutions, so a
 * finding's expected line and path can be read off the base invoice and the edit. Each edited
 * invoice goes through the checker, its findings are rendered as text, and the complete list is
 * compared, so an additional or reordered finding fails a case just as a missing one does.
 * Problems and warnings have a table each; the NIP check digit is tried on its own.
 */
#include "cli/outbox/invoice_checks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/outbox/invoice_schema.h"

namespace quorvel::cli {
namespace {

// A small FA(2) invoice that passes every check; each element on a line of
// its own so that the lines of the findings say which one: the seller's NIP
// on line 3, the buyer's on 4, Fa on 5, P_1 on 7, P_2 on 8, P_14_1 on 10,
// P_15 on 11.
constexpr std::string_view kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Faktura xmlns=\"http://crd.gov.pl/wzor/2023/06/29/12648/\">\n"
    "<Podmiot1><DaneIdentyfikacyjne><NIP>5265877635</NIP></DaneIdentyfikacyjne></Podmiot1>\n"
    "<Podmiot2><DaneIdentyfikacyjne><NIP>7352765225</NIP></DaneIdentyfikacyjne></Podmiot2>\n"
    "<Fa>\n"
    "<RodzajFaktury>VAT</RodzajFaktury>\n"
    "<P_1>2025-06-16</P_1>\n"
    "<P_2>FA/1/2025</P_2>\n"
    "<P_13_1>100.00</P_13_1>\n"
    "<P_14_1>23.00</P_14_1>\n"
    "<P_15>123.00</P_15>\n"
    "<FaWiersz><P_11>100.00</P_11></FaWiersz>\n"
    "</Fa>\n"
    "</Faktura>\n";

// The invoice with each `from` replaced by its `to` (the first occurrence).
std::string With(const std::vector<std::pair<std::string_view, std::string>>& changes,
                 std::string_view base = kInvoice) {
  std::string invoice(base);
  for (const auto& [from, to] : changes) {
    const size_t at = invoice.find(from);
    // A `from` that no longer occurs would leave the invoice unedited and the case testing
    // nothing, so it counts as a failure. It is an EXPECT because the ASSERT macros return without
    // a value, which a function returning a string cannot do.
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT does not stop the function, and replacing at npos would throw std::out_of_range.
    if (at != std::string::npos) {
      invoice.replace(at, from.size(), to);
    }
  }
  return invoice;
}

// Rendering each finding with FindingLine lets one string comparison cover severity, line, path
// and message together, and keeps the order of the report.
std::vector<std::string> Lines(const CheckReport& report) {
  std::vector<std::string> lines;
  for (const Finding& finding : report.findings) {
    lines.push_back(FindingLine(finding));
  }
  return lines;
}

struct CheckCase {
  // Shown by SCOPED_TRACE when the case fails; the comparison itself doesn't say which invoice it
  // was.
  std::string name;
  std::string invoice;
  std::vector<std::string> want;  // empty: passes
};

// Runs each case to the end even when an earlier one failed. With the default null `schema` the
// invoice is held against no schema, which is why such a short invoice can pass.
void ExpectFindings(const std::vector<CheckCase>& cases, const InvoiceSchema* schema = nullptr) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckReport report = checkInvoice(c.invoice, schema);
    EXPECT_EQ(Lines(report), c.want);
  }
}

// A comment of `size` bytes, to make a file large.
std::string Padding(size_t size) { return "<!--" + std::string(size - 7, 'x') + "-->"; }

TEST(InvoiceChecksTest, EachProblemFailsItsFixtureAndPassesTheGoodOne) {
  // The padding alone is exactly 1,000,000 bytes, so together with the invoice around it the file
  // is over the smaller limit and still far below the larger one. It goes in before the closing
  // root tag as a comment, which keeps the document well-formed and the earlier line numbers
  // unchanged.
  const std::string big = With({{"</Faktura>", Padding(kMaxInvoiceSize) + "</Faktura>"}});
  // Over both limits, yet the case expects a single finding, the one for 3 MB.
  const std::string huge =
      With({{"</Faktura>", Padding(kMaxInvoiceWithAttachmentsSize) + "</Faktura>"}});
  // 0xC5 opens a two-byte UTF-8 sequence, but the "/" after it is no continuation byte. The string
  // is kept in a variable because the expected message holds the byte's offset, counted from 0.
  const std::string badByte = With({{"FA/1/2025", "FA/\xC5/2025"}});
  const std::vector<CheckCase> cases = {
      {"the good invoice", std::string(kInvoice), {}},
      {"the sample's utf-8 label", With({{"UTF-8", "utf-8"}}), {}},
      {"more than 3 MB",
       huge,
       {fmt::format("problem: line 1: /: the file has {} bytes, more than the 3 MB KSeF takes "
                    "even for an invoice with attachments",
                    huge.size())}},
      {"more than 1 MB without attachments",
       big,
       {fmt::format("problem: line 1: /: the file has {} bytes, more than the 1 MB KSeF takes "
                    "for an invoice without attachments",
                    big.size())}},
      {"more than 1 MB with an attachment",
       With({{"</Faktura>", "<Zalacznik/>" + Padding(kMaxInvoiceSize) + "</Faktura>"}}),
       {}},
      {"a UTF-8 byte-order mark",
       "\xEF\xBB\xBF" + std::string(kInvoice),
       {"problem: line 1: /: the file starts with a byte-order mark, which KSeF refuses"}},
      {"UTF-16",
       "\xFF\xFE" + std::string(kInvoice),
       {"problem: line 1: /: the file is UTF-16 (it starts with a byte-order mark); KSeF takes "
        "UTF-8 only"}},
      {"another declared encoding",
       With({{"UTF-8", "windows-1250"}}),
       {"problem: line 1: /: the XML declaration names the encoding \"windows-1250\"; KSeF "
        "takes UTF-8 only"}},
      {"invalid UTF-8",
       badByte,
       {fmt::format("problem: line 8: /: byte {} is no valid UTF-8 (byte 0xC5)",
                    badByte.find('\xC5'))}},
      {"an overlong UTF-8 form",
       With({{"FA/1/2025", "FA/\xC0\xAF/2025"}}),
       {fmt::format("problem: line 8: /: byte {} is no valid UTF-8 (byte 0xC0)",
                    kInvoice.find("FA/1") + 3)}},
      {"a control character XML forbids",
       With({{"FA/1/2025", "FA/\x01/2025\x02"}}),
       {"problem: line 8: /: character U+0001 is not allowed in an invoice (1 more such "
        "characters follow)"}},
      {"a C1 control",
       With({{"FA/1/2025", "FA/\xC2\x85/2025"}}),
       {"problem: line 8: /: character U+0085 is not allowed in an invoice"}},
      {"a noncharacter",
       With({{"FA/1/2025", "FA/\xEF\xB7\x90/2025"}}),
       {"problem: line 8: /: character U+FDD0 is not allowed in an invoice"}},
      {"tabs and Polish letters", With({{"FA/1/2025", "FA\t/ŻÓŁW/2025"}}), {}},
      {"not well-formed",
       With({{"</P_2>", "</P_3>"}}),
       {"problem: line 8: /Faktura/Fa/P_2: not well-formed XML: opening and ending tag "
        "mismatch: P_2 line 8 and P_3"}},
      {"an entity declaration",
       With({{"<Faktura",
              "<!DOCTYPE Faktura [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n<Faktura"}}),
       {"problem: line 2: /: not well-formed XML: entity declarations are not allowed"}},
      {"a processing instruction",
       With({{"<Fa>", "<Fa><?xml-stylesheet href=\"a.xsl\"?>"}}),
       {"problem: line 5: /Faktura/Fa: processing instruction <?xml-stylesheet?> is not allowed "
        "in an invoice"}},
      {"an old form",
       With({{"2023/06/29/12648", "2021/11/29/11089"}}),
       {"problem: line 2: /Faktura: the root element Faktura in namespace "
        "\"http://crd.gov.pl/wzor/2021/11/29/11089/\" is no known invoice form (FA(2) or "
        "FA(3))"}},
      {"FA(3)", With({{"2023/06/29/12648", "2025/06/25/13775"}}), {}},
      {"the seller's NIP with a wrong check digit",
       With({{"5265877635", "5265877636"}}),
       {"problem: line 3: /Faktura/Podmiot1/DaneIdentyfikacyjne/NIP: the seller's NIP "
        "\"5265877636\" has a wrong check digit"}},
      {"the seller's NIP too short",
       With({{"5265877635", "526587763"}}),
       {"problem: line 3: /Faktura/Podmiot1/DaneIdentyfikacyjne/NIP: the seller's NIP "
        "\"526587763\" is not ten digits"}},
      {"the seller's NIP missing",
       With({{"<NIP>5265877635</NIP>", "<Nazwa>X</Nazwa>"}}),
       {"problem: line 3: /Faktura/Podmiot1/DaneIdentyfikacyjne: the seller's NIP (Podmiot1) is "
        "missing"}},
      {"the seller's NIP among blanks", With({{"5265877635", " 5265877635\n"}}), {}},
      {"no invoice number",
       With({{"<P_2>FA/1/2025</P_2>", ""}}),
       {"problem: line 5: /Faktura/Fa: the invoice number (P_2) is missing"}},
      {"an empty invoice number",
       With({{"FA/1/2025", " "}}),
       {"problem: line 8: /Faktura/Fa/P_2: the invoice number (P_2) is missing"}},
      {"no issue date",
       With({{"<P_1>2025-06-16</P_1>", ""}}),
       {"problem: line 5: /Faktura/Fa: the issue date (P_1) is missing"}},
      {"an issue date that never was",
       With({{"2025-06-16", "2025-02-29"}}),
       {"problem: line 7: /Faktura/Fa/P_1: the issue date (P_1) \"2025-02-29\" is no real date "
        "(yyyy-mm-dd)"}},
      {"an issue date in another form",
       With({{"2025-06-16", "16.06.2025"}}),
       {"problem: line 7: /Faktura/Fa/P_1: the issue date (P_1) \"16.06.2025\" is no real date "
        "(yyyy-mm-dd)"}},
      {"a leap day", With({{"2025-06-16", "2024-02-29"}}), {}},
  };
  ExpectFindings(cases);
}

// Covers findings that must not make an invoice fail: the buyer's NIP, the sum of the totals and
// the VAT rates. One case mixes both severities to show that a problem does not hide a warning.
TEST(InvoiceChecksTest, WarningsAreKeptApartFromProblems) {
  // Three invoice lines allow three grosze of rounding, so a P_15 of 123.03 against a sum of
  // 123.00 passes with this base. With the single line of the normal base, 122.98 is two grosze
  // off and gets a warning.
  const std::string threeLines =
      With({{"<FaWiersz><P_11>100.00</P_11></FaWiersz>", "<FaWiersz/>\n<FaWiersz/>\n<FaWiersz/>"}});
  // Cases about a VAT rate change P_15 as well, so that the totals still agree and only the rate
  // can be reported: 100.00 + 21.00 gives 121.00, and 100.00 + 23.00 + 10.00 + 0.80 gives 133.80.
  // Likewise 144.30 is 100.00 + 23.00 + 10.00 + 0.80 + 10.00 + 0.50. In the ROZ case P_15 is
  // 100.00 below the sum, and only the changed RodzajFaktury keeps it from a warning.
  const std::vector<CheckCase> cases = {
      {"the buyer's NIP with a wrong check digit",
       With({{"7352765225", "7352765226"}}),
       {"warning: line 4: /Faktura/Podmiot2/DaneIdentyfikacyjne/NIP: the buyer's NIP "
        "\"7352765226\" has a wrong check digit"}},
      {"a buyer without NIP", With({{"<NIP>7352765225</NIP>", "<BrakID>1</BrakID>"}}), {}},
      {"totals that do not add up",
       With({{"123.00", "124.00"}}),
       {"warning: line 11: /Faktura/Fa/P_15: the total due P_15 124.00 differs from the net and "
        "VAT amounts (P_13_x and P_14_x), which add up to 123.00"}},
      {"a grosz of rounding on one line", With({{"123.00", "123.01"}}), {}},
      {"two grosze on one line",
       With({{"123.00", "122.98"}}),
       {"warning: line 11: /Faktura/Fa/P_15: the total due P_15 122.98 differs from the net and "
        "VAT amounts (P_13_x and P_14_x), which add up to 123.00"}},
      {"three grosze on three lines", With({{"123.00", "123.03"}}, threeLines), {}},
      {"a settlement of advances states what is left",
       With({{"123.00", "23.00"}, {">VAT<", ">ROZ<"}}),
       {}},
      {"amounts in PLN of a foreign currency are no part of the total",
       With({{"<P_15>", "<P_14_1W>92.00</P_14_1W>\n<P_15>"}}),
       {}},
      {"VAT that is not its rate of the net",
       With({{"23.00", "21.00"}, {"123.00", "121.00"}}),
       {"warning: line 10: /Faktura/Fa/P_14_1: the VAT P_14_1 21.00 is not 23% of the net P_13_1 "
        "100.00 (23.00 expected)"}},
      {"the former rate of 22%", With({{"23.00", "22.00"}, {"123.00", "122.00"}}), {}},
      {"8% and 5% beside 23%",
       With({{"<P_15>123.00",
              "<P_13_2>10.00</P_13_2>\n<P_14_2>0.80</P_14_2>\n"
              "<P_13_3>10.00</P_13_3>\n<P_14_3>0.50</P_14_3>\n<P_15>144.30"}}),
       {}},
      {"5% that is not",
       With({{"<P_15>123.00", "<P_13_3>10.00</P_13_3>\n<P_14_3>0.80</P_14_3>\n<P_15>133.80"}}),
       {"warning: line 12: /Faktura/Fa/P_14_3: the VAT P_14_3 0.80 is not 5% of the net P_13_3 "
        "10.00 (0.50 expected)"}},
      {"negative amounts of a correction",
       With({{"100.00</P_13", "-100.00</P_13"}, {"23.00", "-23.00"}, {"123.00", "-123.00"}}),
       {}},
      {"a problem and a warning",
       With({{"5265877635", "5265877636"}, {"7352765225", "7352765226"}}),
       {"problem: line 3: /Faktura/Podmiot1/DaneIdentyfikacyjne/NIP: the seller's NIP "
        "\"5265877636\" has a wrong check digit",
        "warning: line 4: /Faktura/Podmiot2/DaneIdentyfikacyjne/NIP: the buyer's NIP "
        "\"7352765226\" has a wrong check digit"}},
  };
  ExpectFindings(cases);
  const CheckReport warned = checkInvoice(With({{"7352765225", "7352765226"}}), nullptr);
  // Null although the report has a finding: a warning must not be taken for a problem.
  EXPECT_EQ(warned.FirstProblem(), nullptr);
  EXPECT_EQ(warned.Count(Severity::kWarning), 1U);
}

// With the NIP weights 6, 5, 7, 2, 3, 4, 5, 6, 7 the digits 526587763 sum to 236, which leaves 5
// modulo 11, the last digit of the first number. 123456789 sums to 230 and leaves 10, which no
// single digit can match, so no tenth digit makes it valid. The last three entries fail on form
// instead: nine digits, eleven digits, and a letter among ten characters.
TEST(InvoiceChecksTest, NipCheckDigit) {
  const struct {
    std::string_view nip;
    bool valid;
  } cases[] = {
      {"5265877635", true},  {"7352765225", true},   {"6808208874", true},
      {"5265877630", false}, {"1234567890", false},  // its check sum leaves 10
      {"526587763", false},  {"52658776355", false}, {"52658a7635", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidNip(c.nip), c.valid) << c.nip;
  }
}

}  // namespace
}  // namespace quorvel::cli
