/*
 * Holds ExportPage to two references. The first test compares it with the library's
 * KsefInvoiceMetadataResponse reading the same JSON; a later one compares Parse followed by
 * ReadEntries with the one-step read. In both, failures count as much as successes: the messages
 * must match and a failed page must list nothing. The other tests move a page, then read from the
 * target after the source is gone, or read new text into the source.
 */
#include "cli/export/export_page.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/export/metadata.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {
namespace {

// The library's record sets the expected result for each text, so no outcome is written down in
// the cases. Success or failure, message, flags, entry count and filled entries are compared in
// turn, and a text that both refuse ends at the message and the empty page.
TEST(ExportPageTest, ExportPageFillsAndFailsAsTheRecordDoes) {
  const std::string longEntry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/2026/03/000001/LONG",)"
      R"("ksefNumber":"5265877635-20260302-0100001AF629-AF","issueDate":"2026-03-02",)"
      R"("seller":{"identifier":"5265877635","name":"A seller with a long name","x":[1]},)"
      R"("buyer":{"identifier":"1234567890","name":"A buyer with a long name"},"currency":"EUR",)"
      R"("netAmount":100.5,"vatAmount":23.1,"grossAmount":123.6,)"
      R"("acquisitionDate":"2026-03-02T10:15:30.1234567+01:00","permanentStorageDate":null,)"
      R"("invoicingMode":"Offline","formCode":{"value":"FA"}})";
  // Builds a page of two entries in which only the second one's ksefNumber and netAmount vary.
  // Both arguments go in as raw JSON, so the quotes are part of them: "K1" with its quotes is a
  // text, while a bare 1 is a number in the same place.
  auto page = [&](const std::string& number, const std::string& amount) {
    return R"({"hasMore":true,"isTruncated":false,"invoices":[)" + longEntry +
           R"(,{"invoiceType":"KOR","invoiceNumber":"F1","ksefNumber":)" + number +
           R"(,"issueDate":"2026-03-03","seller":{"identifier":"1","name":"S"},)"
           R"("buyer":{"identifier":"2","name":"B"},"Currency":"PLN","netAmount":)" +
           amount +
           R"(,"vatAmount":0,"grossAmount":1e2,"acquisitionDate":"2026-03-03T00:00:00Z",)"
           R"("permanentStorageDate":"2026-03-03T00:00:01Z","invoicingMode":"online"}]})";
  };
  const std::string cases[] = {
      page(R"("K1")", "1"),        // read in place
      page(R"("K1")", "-0"),       // read again for its -0
      page(R"("K\ud800")", "1"),   // repaired
      page(R"("K\ud800")", "-0"),  // repaired, read again for its -0
      page("1", "1"),              // a number for a text
      page(R"("K1")", R"("1")"),   // a text for a number
      R"({"hasMore":false,"isTruncated":true,"invoices":null})",
      R"({"hasMore":false,"isTruncated":"no","invoices":[]})",
      "[]",
  };
  for (const std::string& text : cases) {
    // Covers both entry points: UnmarshalJSON reads a copy of the text, UnmarshalJSONInPlace takes
    // the string itself.
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(text + (inPlace ? " (in place)" : ""));
      KsefInvoiceMetadataResponse record;
      ExportPage exported;
      Status expected = record.UnmarshalJSON(text);
      std::string own = text;
      own.shrink_to_fit();  // no room beyond it: reading in place must make some
      Status read = inPlace ? exported.UnmarshalJSONInPlace(own) : exported.UnmarshalJSON(text);
      own.assign(own.size(), 'x');  // the page keeps nothing of the text it read
      // Success counts as an empty message, so one comparison covers both whether the two reads
      // fail and what they say.
      ASSERT_EQ(expected ? "" : expected.error().message, read ? "" : read.error().message);
      if (!read) {
        EXPECT_EQ(exported.size(), 0u);
        continue;
      }
      EXPECT_EQ(exported.HasMore(), record.GetHasMore());
      EXPECT_EQ(exported.IsTruncated(), record.GetIsTruncated());
      ASSERT_EQ(exported.size(), record.GetInvoices().size());
      for (const Timestamps times : {Timestamps::kFormat, Timestamps::kSkip}) {
        // One record serves the whole list, as in an export, while toInvoice builds a new one for
        // each entry. A value wrongly left over from the entry before would therefore show as a
        // difference.
        Invoice reused;
        for (size_t i = 0; i < exported.size(); ++i) {
          exported.Fill(i, times, &reused);
          EXPECT_TRUE(reused == toInvoice(record.GetInvoices()[i], times)) << i;
        }
      }
    }
  }
}

// A page's views point into its own texts: it moves, and is never copied.
static_assert(!std::is_copy_constructible_v<ExportPage> && !std::is_copy_assignable_v<ExportPage>);

// The page sits in an optional so that the source can be destroyed before the target is read. A
// view still pointing into the old object would then dangle; the texts have to come along with the
// move.
TEST(ExportPageTest, AMovedPageKeepsItsTexts) {
  std::optional<ExportPage> first(std::in_place);
  ASSERT_TRUE(first->UnmarshalJSON(
      R"({"hasMore":false,"isTruncated":false,"invoices":[{"invoiceType":"VAT",)"
      R"("invoiceNumber":"FV/1","ksefNumber":"K1","issueDate":"2026-03-02","seller":)"
      R"({"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},"currency":"PLN",)"
      R"("netAmount":1,"vatAmount":0,"grossAmount":1,"acquisitionDate":"2026-03-02T00:00:00Z",)"
      R"("permanentStorageDate":"2026-03-02T00:00:00Z","invoicingMode":"online"}]})"));
  ExportPage moved = std::move(*first);
  first.reset();
  ASSERT_EQ(moved.size(), 1u);
  Invoice invoice;
  moved.Fill(0, Timestamps::kSkip, &invoice);
  EXPECT_EQ(invoice.KsefNumber, "K1");
  EXPECT_EQ(invoice.Seller.Name, "S");
}

// A complete entry whose number goes into two fields: entry("4") has invoiceNumber "4" and
// ksefNumber "K4". The KSeF number thus tells which page a filled invoice came from.
std::string entry(const std::string& number) {
  return R"({"invoiceType":"VAT","invoiceNumber":")" + number + R"(","ksefNumber":"K)" + number +
         R"(","issueDate":"2026-03-02","seller":{"identifier":"1","name":"S"},)"
         R"("buyer":{"identifier":"2","name":"B"},"currency":"PLN","netAmount":1,)"
         R"("vatAmount":0,"grossAmount":1,"acquisitionDate":"2026-03-02T00:00:00Z",)"
         R"("permanentStorageDate":null,"invoicingMode":"Online"})";
}

// The page parsed for its flags, then read whole, as two threads do it one
// after the other: Parse fails only where the whole read fails, with the
// whole read's message, and otherwise gives the flags and the number of
// entries the whole read gives. One page object reads every case in turn, so
// that a page parsed again into the memory of the one before, after a
// failure too, is read as a new one.
TEST(ExportPageTest, TheFlagsReadFirstAreThoseOfTheWholeRead) {
  // The flags and `size` are what Parse must give; they are compared only when `parses` is true,
  // and rows that fail there leave them false and 0. Two rows pass Parse but fail the whole read:
  // an entry with nothing but its invoiceType, and a permanentStorageDate of "soon". Parse looks
  // at neither the other entry fields nor that date. An entry that is 7, or whose invoiceType is
  // 1, already fails in Parse.
  struct Case {
    std::string name;
    std::string json;
    bool parses;      // Parse succeeds
    bool readsWhole;  // UnmarshalJSON succeeds
    bool hasMore;
    bool isTruncated;
    size_t size;
  } cases[] = {
      {"two entries, more to come",
       R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry("1") + "," + entry("2") + "]}",
       true, true, true, false, 2},
      {"flags after the entries",
       R"({"invoices":[)" + entry("3") + R"(],"isTruncated":true,"hasMore":false})", true, true,
       false, true, 1},
      {"a flag in another letter case", R"({"HasMore":true,"isTruncated":false,"invoices":[]})",
       false, false, false, false, 0},
      {"a repeated flag: the last",
       R"({"hasMore":false,"isTruncated":false,"hasMore":true,"invoices":[]})", true, true, true,
       false, 0},
      {"no list", R"({"hasMore":true,"isTruncated":false,"invoices":null})", true, true, true,
       false, 0},
      {"an entry that is not an object",
       R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry("4") + ",7]}", false, false,
       false, false, 0},
      {"a flag of the wrong kind", R"({"hasMore":"yes","isTruncated":false,"invoices":[]})", false,
       false, false, false, 0},
      {"a flag missing", R"({"isTruncated":false,"invoices":[]})", false, false, false, false, 0},
      {"an entry's field of the wrong kind",
       R"({"hasMore":true,"isTruncated":false,"invoices":[{"invoiceType":1}]})", false, false,
       false, false, 0},
      {"an entry's field missing, flags fine",
       R"({"hasMore":true,"isTruncated":false,"invoices":[{"invoiceType":"VAT"}]})", true, false,
       true, false, 1},
      {"a storage date that is not a time",
       R"({"hasMore":false,"isTruncated":false,"permanentStorageDate":"soon","invoices":[]})", true,
       false, false, false, 0},
      {"not JSON", R"({"hasMore":true,)", false, false, false, false, 0},
      {"again a page that reads",
       R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry("5") + "]}", true, true,
       false, false, 1},
  };
  ExportPage page;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference is a new page for each row, so nothing from earlier rows can affect it, unlike
    // `page`.
    ExportPage whole;
    const Status wholeRead = whole.UnmarshalJSON(c.json);
    ASSERT_EQ(static_cast<bool>(wholeRead), c.readsWhole);

    // A copy, because Parse empties its argument and c.json is still needed to check what TakeText
    // gives back.
    std::string text = c.json;
    const Status parsed = page.Parse(text);
    EXPECT_TRUE(text.empty()) << "the page took the text";
    ASSERT_EQ(static_cast<bool>(parsed), c.parses);
    if (!c.parses) {
      // When the short read of the flags fails, Parse runs the whole read and returns that
      // failure, which is why the messages can be required to match.
      EXPECT_EQ(parsed.error().message, wholeRead.error().message);
      // The text was parsed in place, yet it must come back exactly as it went in. TakeText moves
      // it out, and the next row's Parse brings its own.
      EXPECT_EQ(page.TakeText(), c.json);
      continue;
    }
    // Here the flags and the count are known while the entries are still unread.
    EXPECT_FALSE(page.EntriesRead());
    EXPECT_EQ(page.HasMore(), c.hasMore);
    EXPECT_EQ(page.IsTruncated(), c.isTruncated);
    EXPECT_EQ(page.size(), c.size);

    // Needs no text of its own: it reads the document that Parse left in the page.
    const Status read = page.ReadEntries();
    ASSERT_EQ(static_cast<bool>(read), c.readsWhole);
    if (!c.readsWhole) {
      EXPECT_EQ(read.error().message, wholeRead.error().message);
      // Parse had already set a size, 1 in the row with the incomplete entry, so this shows that
      // the failed second half resets it to 0.
      EXPECT_EQ(page.size(), 0u) << "a page that fails lists nothing";
      EXPECT_EQ(page.TakeText(), c.json);
      continue;
    }
    EXPECT_TRUE(page.EntriesRead());
    EXPECT_EQ(page.HasMore(), whole.HasMore());
    EXPECT_EQ(page.IsTruncated(), whole.IsTruncated());
    ASSERT_EQ(page.size(), whole.size());
    for (size_t i = 0; i < page.size(); ++i) {
      // Two blank records for each entry, so neither side can pass on a value left from the entry
      // before.
      Invoice fromParts;
      Invoice fromWhole;
      page.Fill(i, Timestamps::kFormat, &fromParts);
      whole.Fill(i, Timestamps::kFormat, &fromWhole);
      EXPECT_EQ(fromParts.KsefNumber, fromWhole.KsefNumber);
      EXPECT_EQ(fromParts.InvoiceNumber, fromWhole.InvoiceNumber);
      EXPECT_EQ(fromParts.AcquisitionDate, fromWhole.AcquisitionDate);
    }
  }
}

// A page moved elsewhere (into the queue between the threads and back) is
// read into again.
TEST(ExportPageTest, APageMovedFromIsReadIntoAgain) {
  // The move leaves `first` without a document, and Parse makes a new one when it finds none.
  // Without that step the second read would go through a null pointer.
  ExportPage first;
  std::string text = R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry("1") + "]}";
  ASSERT_TRUE(first.UnmarshalJSONInPlace(text));
  ExportPage second = std::move(first);
  // The string can be assigned again because the read above took its content and left it empty.
  text = R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry("2") + "]}";
  ASSERT_TRUE(first.UnmarshalJSONInPlace(text));  // NOLINT(bugprone-use-after-move)
  Invoice invoice;
  first.Fill(0, Timestamps::kFormat, &invoice);
  EXPECT_EQ(invoice.KsefNumber, "K2");
  // Read after `first` has taken K2: still getting K1 shows that the two pages share no memory.
  // The same record is used again, so K1 also has to replace the K2 filled in just before.
  second.Fill(0, Timestamps::kFormat, &invoice);
  EXPECT_EQ(invoice.KsefNumber, "K1");
}

}  // namespace
}  // namespace quorvel::cli
