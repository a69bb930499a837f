// Runs of the built program's --validate, which needs no service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

// Runs the program with --validate on small invoice files and compares its output, error text and
// exit code in full. One good invoice is the base. The With helper swaps a piece of its text for
// the faulty variants, the test writes the result to a temporary directory, and RunCli starts the
// program on it. The expected messages quote line numbers counted from this text, so adding or
// moving a line here changes them.
constexpr char kInvoice[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">\n"
    "<Podmiot1><DaneIdentyfikacyjne><NIP>5265877635</NIP></DaneIdentyfikacyjne></Podmiot1>\n"
    "<Podmiot2><DaneIdentyfikacyjne><NIP>7352765225</NIP></DaneIdentyfikacyjne></Podmiot2>\n"
    "<Fa>\n"
    "<P_1>2025-06-16</P_1>\n"
    "<P_2>FA/1/2025</P_2>\n"
    "<P_13_1>100.00</P_13_1>\n"
    "<P_14_1>23.00</P_14_1>\n"
    "<P_15>123.00</P_15>\n"
    "</Fa>\n"
    "</Faktura>\n";

// Swaps the first occurrence only. The text must occur in kInvoice, because find otherwise gives
// npos and replace throws std::out_of_range for that position.
std::string With(std::string_view from, std::string_view to) {
  std::string invoice = kInvoice;
  invoice.replace(invoice.find(from), from.size(), to);
  return invoice;
}

TEST(ValidateTest, PrintsProblemsAndWarningsAndFailsOnTheFirstProblem) {
  const struct {
    const char* name;
    std::string invoice;
    std::vector<std::string> more;
    std::string out;
    std::string err;
    int exitCode;
  } cases[] = {
      {"a good invoice", kInvoice, {}, "No problems found\nDone\n", "", 0},
      {"a warning only",
       With("7352765225", "7352765226"),
       {},
       "warning: line 4: /Faktura/Podmiot2/DaneIdentyfikacyjne/NIP: the buyer's NIP "
       "\"7352765226\" has a wrong check digit\nNo problems found\nDone\n",
       "",
       0},
      {"problems and a warning",
       With("<P_2>FA/1/2025</P_2>\n", "<?pi x?>\n<P_15>124.00</P_15>"),
       {"--fail-on-reject"},
       "problem: line 7: /Faktura/Fa: processing instruction <?pi?> is not allowed in an invoice\n"
       "problem: line 5: /Faktura/Fa: the invoice number (P_2) is missing\n"
       "warning: line 8: /Faktura/Fa/P_15: the total due P_15 124.00 differs from the net and "
       "VAT amounts (P_13_x and P_14_x), which add up to 123.00\n",
       "ERR: invoice refused by the checks: line 7: /Faktura/Fa: processing instruction <?pi?> "
       "is not allowed in an invoice\n",
       2},
      {"text of the file with control characters",
       With("FA/1/2025", "FA\x1b[2J"),
       {},
       "problem: line 7: /: character U+001B is not allowed in an invoice\n",
       "ERR: invoice refused by the checks: line 7: /: character U+001B is not allowed in an "
       "invoice\n",
       2},
      {"a schema it breaks",
       kInvoice,
       {"--schema", "fa.xsd"},
       "problem: line 2: /Faktura: schema: Element "
       "'{http://crd.gov.pl/wzor/2025/06/25/13775/}Faktura': Element content is not allowed, "
       "because the type definition is simple.\n",
       "ERR: invoice refused by the checks: line 2: /Faktura: schema: Element "
       "'{http://crd.gov.pl/wzor/2025/06/25/13775/}Faktura': Element content is not allowed, "
       "because the type definition is simple.\n",
       2},
      {"a schema that cannot be read",
       kInvoice,
       {"--schema", "none.xsd"},
       "",
       "ERR: schema none.xsd: failed to load external entity \"none.xsd\"\n",
       2},
  };
  TempDir dir;
  // The target namespace equals the invoice's, so the schema does know Faktura, but as a plain
  // string, which the invoice's child elements break.
  dir.Write("fa.xsd",
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
            "targetNamespace=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">"
            "<xs:element name=\"Faktura\" type=\"xs:string\"/></xs:schema>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("invoice.xml", c.invoice);
    std::vector<std::string> args = {"--validate", "--in-file", "invoice.xml"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    // The arguments name files without a directory, so the program finds them only through the
    // directory passed here.
    const RunResult run = RunCli(args, {}, dir.string());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

// The directory stays empty, so absent.xml cannot exist. Both runs must end with exit code 2 and
// print nothing but the error.
TEST(ValidateTest, NeedsAnInputFileButNoCredentials) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--validate"}, "ERR: input file not specified\n"},
      {{"--validate", "--in-file", "absent.xml"},
       "ERR: open absent.xml: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunCli(c.args, {}, dir.string());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, 2);
  }
}

}  // namespace
}  // namespace quorvel::test
