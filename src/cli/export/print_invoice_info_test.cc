/*
 * Feeds status JSON through InvoiceInfo and printInvoiceInfo into a captured output, then compares
 * the whole text. An extra, missing or reordered line therefore fails a case, as does a change in
 * the padding after a label.
 */
#include "cli/export/print_invoice_info.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/captured_output.h"
#include "support/scoped_env.h"

namespace quorvel::cli {
namespace {

// Runs with TZ=UTC so that the date lines do not depend on the machine.
class PrintInvoiceInfoTest : public ::testing::Test {
 protected:
  static std::string print(const std::string& json) {
    InvoiceInfo info;
    Status read = info.UnmarshalJSON(json);
    // Does not stop the helper: after a failed read the printing still runs, and the case then
    // usually fails on its text as well.
    EXPECT_TRUE(read.has_value()) << read.error().message;
    test::CapturedOutput out;
    printInvoiceInfo(out, info);
    return out.text;
  }

  // A member, so it is in place before the test body starts and lasts until the body has ended.
  const test::ScopedEnv tz_{{"TZ", "UTC"}};
};

TEST_F(PrintInvoiceInfoTest, PrintsTheLinesOfTheStatus) {
  struct Case {
    const char* json;
    const char* lines;
  };
  // The first case drops the trailing zero of .120, giving .12. The second shows that code 200
  // prints all six lines even without a number or date, the absent time appearing as year 1. The
  // third has a number that code 450 keeps out. In the fourth the newline and the escape byte come
  // out as visible \n and \x1b, so the description stays on one line. The last keeps the sent
  // +02:00 offset although TZ is UTC.
  const Case cases[] = {
      {R"({"status":{"code":200,"description":"Sukces"},"invoiceNumber":"FV/1/2026",
           "ksefNumber":"5265877635-20260315-0100001AF629-AF",
           "acquisitionDate":"2026-03-15T09:20:30.120Z"})",
       "Invoice status code:        200\n"
       "Invoice status description: Sukces\n"
       "Invoice status details:     \n"
       "Invoice number:           FV/1/2026\n"
       "Invoice KSeF number:      5265877635-20260315-0100001AF629-AF\n"
       "Invoice acquisition date: 2026-03-15 09:20:30.12 +0000 UTC\n"},
      {R"({"status":{"code":200,"description":"OK","details":"d"}})",
       "Invoice status code:        200\n"
       "Invoice status description: OK\n"
       "Invoice status details:     d\n"
       "Invoice number:           \n"
       "Invoice KSeF number:      \n"
       "Invoice acquisition date: 0001-01-01 00:00:00 +0000 UTC\n"},
      {R"({"status":{"code":450,"description":"Błąd","details":"Brak P_2"},
           "invoiceNumber":"FV/2/2026"})",
       "Invoice status code:        450\n"
       "Invoice status description: Błąd\n"
       "Invoice status details:     Brak P_2\n"},
      {R"({"status":{"code":-1,"description":"a\nERR: forged\u001b[31m"}})",
       "Invoice status code:        -1\n"
       "Invoice status description: a\\nERR: forged\\x1b[31m\n"
       "Invoice status details:     \n"},
      {R"({"status":{"code":200,"description":"OK"},"acquisitionDate":"2026-07-01T12:00:00+02:00"})",
       "Invoice status code:        200\n"
       "Invoice status description: OK\n"
       "Invoice status details:     \n"
       "Invoice number:           \n"
       "Invoice KSeF number:      \n"
       "Invoice acquisition date: 2026-07-01 12:00:00 +0200 +0200\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(print(c.json), c.lines) << c.json;
  }
}

}  // namespace
}  // namespace quorvel::cli
