/*
 * Runs a table of metadata pages through PeekPageFlags and compares the outcome with the flags
 * listed for each page, or with none where the peek has to decline. Where flags come back, the
 * same text also goes through ExportPage, and the two must agree. The peek is thus held both to
 * fixed answers and to the full read it runs ahead of.
 */
#include "cli/export/page_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/export/export_page.h"

namespace quorvel::cli {
namespace {

// The flags peeked from a page's first members: known only where nothing on
// the way could make the page's reader see them otherwise, and then what the
// full read gives whenever it succeeds.
TEST(PageTextTest, PeekedFlagsAreKnownOnlyWhereTheFullReadAgrees) {
  // A filled-out entry rather than a stub, because the same text goes on to ExportPage, which has
  // to read the entries that the peek stops in front of.
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"F1","ksefNumber":"K1","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},)"
      R"("currency":"PLN","netAmount":1,"vatAmount":0,"grossAmount":1,)"
      R"("acquisitionDate":"2026-03-02T00:00:00Z","permanentStorageDate":null,)"
      R"("invoicingMode":"Online"})";
  struct Case {
    std::string json;
    // nullopt means that the peek must decline, which differs from flags that are all false. In
    // the second case "[ ]" counts as empty because blanks are skipped before the closing bracket
    // is looked for.
    std::optional<PageFlags> flags;
  } cases[] = {
      {R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry + "]}",
       PageFlags{true, false, false}},
      {" {\n\t\"hasMore\" : false ,\r\n \"isTruncated\":true, \"invoices\": [ ] } ",
       PageFlags{false, true, true}},
      {R"({"permanentStorageDate":"2026-04-01T00:00:00Z","x":"a\"}{[","y":-1.5e3,"z":null,)"
       R"("isTruncated":false,"hasMore":true,"invoices":[)" +
           entry + "]}",
       PageFlags{true, false, false}},
      {R"({"hasMore":true,"isTruncated":false})", PageFlags{true, false, true}},
      {R"({"hasMore":true,"isTruncated":false,"invoices":null})", PageFlags{true, false, true}},
      {R"({"invoices":[],"hasMore":true,"isTruncated":false})", PageFlags{true, false, true}},
      // The flags after the entries: not read.
      {R"({"invoices":[)" + entry + R"(],"hasMore":true,"isTruncated":false})", std::nullopt},
      {R"({"hasMore":true,"invoices":[)" + entry + R"(],"isTruncated":false})", std::nullopt},
      // Keys the reader may match otherwise, repeated keys, odd values.
      {R"({"HasMore":true,"isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"has\u004dore":true,"isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"hasMore":true,"isTruncated":false,"INVOICES":[],"invoices":[]})", std::nullopt},
      {R"({"hasMore":true,"hasMore":false,"isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"hasMore":1,"isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"hasMore":"true","isTruncated":false,"invoices":[]})", std::nullopt},
      {R"({"hasMore":true,"isTruncated":false,"invoices":{}})", std::nullopt},
      {R"({"x":{},"hasMore":true,"isTruncated":false,"invoices":[]})", std::nullopt},
      {"{\"sp\xC3\xB3\xC5\x82ka\":1,\"hasMore\":true,\"isTruncated\":false,\"invoices\":[]}",
       std::nullopt},
      // Not a page, or cut short.
      {"", std::nullopt},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
      {"\xEF\xBB\xBF{\"hasMore\":true,\"isTruncated\":false}", std::nullopt},
      {R"({"hasMore":true,"isTruncated":fals)", std::nullopt},
      {R"({"hasMore":true,"isTruncated":false)", std::nullopt},
      {R"({"hasMore":true,"isTruncated":false,"x":"abc)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<PageFlags> peeked = PeekPageFlags(c.json);
    // An ASSERT, since the lines below dereference c.flags: once both sides agree and peeked is
    // set, c.flags is set too. A mismatch ends the whole test, so later cases do not run.
    ASSERT_EQ(peeked.has_value(), c.flags.has_value());
    if (!peeked) {
      continue;
    }
    // Compared field by field, as PageFlags has no operator==.
    EXPECT_EQ(peeked->hasMore, c.flags->hasMore);
    EXPECT_EQ(peeked->isTruncated, c.flags->isTruncated);
    EXPECT_EQ(peeked->empty, c.flags->empty);
    ExportPage page;
    // A page that the full read refuses is passed over without a failure, because the peek
    // promises agreement only where that read succeeds.
    if (page.UnmarshalJSON(c.json)) {
      EXPECT_EQ(peeked->hasMore, page.HasMore());
      EXPECT_EQ(peeked->isTruncated, page.IsTruncated());
      // A list that is missing, null or [] peeks as empty, and the page must then hold zero
      // entries.
      EXPECT_EQ(peeked->empty, page.size() == 0);
    }
  }
}

}  // namespace
}  // namespace quorvel::cli
