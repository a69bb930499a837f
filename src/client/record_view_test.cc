// The readers of one record by its rules: keeping the keys it does not know,
// skipping them, or into its view; and the comparison of keys they share.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/json_reader.h"
#include "client/model_error_result.h"
#include "client/model_invoice_info.h"
#include "client/model_ksef_invoice_metadata_response.h"
#include "client/record.h"
#include "client/record_read.h"

namespace quorvel {
namespace {

KsefContractor WithoutExtras(KsefContractor party) {
  party.AdditionalProperties.clear();
  return party;
}

// The page as a reader that skips unknown keys must see it.
KsefInvoiceMetadataResponse WithoutExtras(KsefInvoiceMetadataResponse page) {
  page.AdditionalProperties.clear();
  if (page.GetInvoicesOk() != nullptr) {
    std::vector<KsefInvoiceMetadata> entries = page.GetInvoices();
    for (KsefInvoiceMetadata& entry : entries) {
      entry.AdditionalProperties.clear();
      entry.SetSeller(WithoutExtras(entry.GetSeller()));
      entry.SetBuyer(WithoutExtras(entry.GetBuyer()));
    }
    page.SetInvoices(std::move(entries));
  }
  return page;
}

// Whether a view holds what its record holds, field by field.
template <class V, class R>
bool SameAsRecord(const V& view, const R& record) {
  if constexpr (record::Record<R>) {
    bool same = true;
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((same = same && SameAsRecord(view.*std::get<I>(record::kFields<V>).member,
                                    record.*std::get<I>(record::kFields<R>).member)),
       ...);
    }
    (std::make_index_sequence<record::kFieldCount<R>>());
    return same;
  } else if constexpr (requires { record.has_value(); }) {
    return view.has_value() == record.has_value() &&
           (!record.has_value() || SameAsRecord(*view, *record));
  } else if constexpr (requires { record.size(); } && !std::is_same_v<R, std::string>) {
    if (view.size() != record.size()) {
      return false;
    }
    for (size_t i = 0; i < record.size(); ++i) {
      if (!SameAsRecord(view[i], record[i])) {
        return false;
      }
    }
    return true;
  } else {
    return view == record;
  }
}

// A key is matched by its length and then its bytes, a word at a time: one
// byte off anywhere (first, middle, last) is another key, at every length the
// comparison handles in its own way (below 4, 4 to 7, 8 to 16, beyond).
TEST(RecordKeyTest, KeysOneByteOffAreOtherKeys) {
  struct Case {
    std::string_view known;
    std::string_view key;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"a", "a", true},
      {"a", "b", false},
      {"ab", "ba", false},
      {"abc", "abd", false},
      {"code", "code", true},
      {"code", "xode", false},
      {"code", "codf", false},
      {"buyer", "buyes", false},
      {"details", "detaiXs", false},
      {"details", "details ", false},
      {"currency", "currency", true},
      {"currency", "currencY", false},
      {"currency", "Currency", false},
      {"issueDate", "issueDatf", false},
      {"issueDate", "issuaDate", false},
      {"description", "descriptiom", false},
      {"acquisitionDate", "acquisitionDate", true},
      {"acquisitionDate", "acquisitiomDate", false},
      {"0123456789abcdef", "0123456789abcdef", true},
      {"0123456789abcdef", "0123456789abcdeF", false},
      {"0123456789abcdef", "012345678Xabcdef", false},
      {"permanentStorageDate", "permanentStorageDate", true},
      {"permanentStorageDate", "permanentStoragXDate", false},
      {"permanentStorageDate", "permanentStorageDatf", false},
  };
  for (const Case& c : cases) {
    // Copies, so that no key shares its bytes with the literal it is compared with.
    const std::string known(c.known);
    const std::string key(c.key);
    EXPECT_EQ(record::IsKey(known, key), c.same) << c.known << " / " << c.key;
    EXPECT_EQ(record::IsKey(key, known), c.same) << c.key << " / " << c.known;
  }
}

// Skipping the keys a record does not declare changes nothing else: the same
// fields (a folded key included), the same failures, whichever road is taken.
// A view, where it reads the text at all, reads the same fields.
TEST(RecordViewTest, SkippingUnknownKeysKeepsEveryFieldAndFailure) {
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"K","issueDate":"2026-03-01",)"
      R"("seller":{"identifier":"5555555555","name":"S","ADDRESS":"folded","Address":"not first",)"
      R"("extra":{"deep":[1,{"x":null}]}},"buyer":{"identifier":"1","name":"B","address":null},)"
      R"("currency":"PLN","netAmount":100,"vatAmount":23.5,"grossAmount":123.5,)"
      R"("acquisitionDate":"2026-03-01T10:00:00.1234567+01:00","permanentStorageDate":null,)"
      R"("invoicingMode":"online","formCode":{"systemCode":"FA3"},"thirdSubjects":[{"a":1}],)"
      R"("invoiceHash":"abc","isSelfInvoicing":false)";
  const std::string head = R"({"hasMore":true,"isTruncated":false,"more":[1],"invoices":[)";
  const std::string cases[] = {
      head + entry + "}," + entry + "}]}",
      head + entry + R"(,"netAmount":-0}]})",                            // parsed again
      head + entry + R"(,"invoiceNumber":"\ud800"}]})",                  // repaired
      head + entry + R"(,"acquisitionDate":"2026-02-30T00:00:00Z"}]})",  // a bad time
      head + entry + R"(,"seller":{"identifier":1,"name":"S"}}]})",
      head + entry + R"(,"buyer":{"name":"B"}}]})",
      head + R"({"invoiceType":"VAT","CURRENCY":"PLN"}]})",
      R"({"hasMore":"yes","isTruncated":false,"invoices":[]})",
      R"({"hasMore":false,"isTruncated":false,"invoices":{}})",
      R"({"hasMore":false,"isTruncated":false,"invoices":null,"x":1})",
  };
  for (const std::string& text : cases) {
    KsefInvoiceMetadataResponse kept;
    KsefInvoiceMetadataResponse skipped;
    Status keeping = kept.UnmarshalJSON(text);
    Status skipping =
        record::Unmarshal<KsefInvoiceMetadataResponse, record::UnknownKeys::kSkip>(text, &skipped);
    ASSERT_EQ(keeping ? "" : keeping.error().message, skipping ? "" : skipping.error().message)
        << text;
    EXPECT_TRUE(WithoutExtras(kept) == WithoutExtras(skipped)) << text;
    JsonDocument document;
    KsefInvoiceMetadataResponse::View view;
    Status viewing = record::UnmarshalView(text, &document, &view);
    ASSERT_EQ(viewing ? "" : viewing.error().message, skipping ? "" : skipping.error().message)
        << text;
    if (viewing) {
      EXPECT_TRUE(SameAsRecord(view, skipped)) << text;
    }
    std::string inPlace = text;
    JsonDocument placed;
    Status viewingInPlace = record::UnmarshalViewInPlace(inPlace, &placed, &view);
    ASSERT_EQ(viewingInPlace ? "" : viewingInPlace.error().message,
              skipping ? "" : skipping.error().message)
        << text;
    if (viewingInPlace) {
      EXPECT_TRUE(SameAsRecord(view, skipped)) << text;
    }
  }
  JsonDocument document;
  KsefInvoiceMetadataResponse::View view;
  ASSERT_TRUE(record::UnmarshalView(cases[0], &document, &view));
  EXPECT_EQ(view.GetInvoices()[1].GetSeller().GetAddress(), "folded");
  EXPECT_EQ(view.GetInvoices()[1].GetBuyer().GetAddressOk(), nullptr);
  KsefInvoiceMetadataResponse page;
  ASSERT_TRUE((
      record::Unmarshal<KsefInvoiceMetadataResponse, record::UnknownKeys::kSkip>(cases[0], &page)));
  ASSERT_EQ(page.GetInvoices().size(), 2u);
  EXPECT_TRUE(page.AdditionalProperties.empty());
  EXPECT_TRUE(page.GetInvoices()[1].AdditionalProperties.empty());
  EXPECT_EQ(page.GetInvoices()[1].GetSeller().GetAddress(), "folded");
}

// The parser reads the integer -0 as 0, so a read that took an integer 0
// into an amount, or kept a key, looks for one in the text and reads the
// text again if it holds one: the amount keeps its sign in the record and in
// the view alike, and a view that skips the key holding a -0 reads the
// rest as it is.
TEST(RecordViewTest, TheIntegerMinusZeroKeepsItsSignInAnAmount) {
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"K","issueDate":"2026-03-01",)"
      R"("seller":{"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},)"
      R"("currency":"PLN","netAmount":1,"vatAmount":0.0,"grossAmount":-0.0,)"
      R"("acquisitionDate":"2026-03-01T10:00:00Z","permanentStorageDate":"2026-03-01T10:00:00Z",)"
      R"("invoicingMode":"online","ksefNumberSuffix":-0)";
  const std::string head = R"({"hasMore":false,"isTruncated":false,"invoices":[)";
  struct Case {
    std::string text;
    bool netSign;
  };
  const Case cases[] = {
      {head + entry + "}]}", false},
      {head + entry + R"(,"netAmount":-0}]})", true},
      {head + entry + R"(,"netAmount":0}]})", false},
      {head + entry + R"(,"netAmount":-0.0}]})", true},
  };
  for (const Case& c : cases) {
    KsefInvoiceMetadataResponse page;
    ASSERT_TRUE(page.UnmarshalJSON(c.text)) << c.text;
    ASSERT_EQ(page.GetInvoices().size(), 1u);
    EXPECT_EQ(std::signbit(page.GetInvoices()[0].GetNetAmount()), c.netSign) << c.text;
    EXPECT_TRUE(std::signbit(page.GetInvoices()[0].GetGrossAmount())) << c.text;
    EXPECT_TRUE(std::signbit(
        Tree(page.GetInvoices()[0].AdditionalProperties).at("ksefNumberSuffix").get<double>()));
    JsonDocument document;
    KsefInvoiceMetadataResponse::View view;
    ASSERT_TRUE(record::UnmarshalView(c.text, &document, &view)) << c.text;
    EXPECT_EQ(std::signbit(view.GetInvoices()[0].GetNetAmount()), c.netSign) << c.text;
    EXPECT_TRUE(std::signbit(view.GetInvoices()[0].GetGrossAmount())) << c.text;
  }
  KsefInvoiceMetadataResponse::View view;
  JsonDocument document;
  ASSERT_TRUE(record::UnmarshalView(
      std::string(R"({"isTruncated":false,"invoices":[],"hasMore":false,"x":-0})"), &document,
      &view));
  EXPECT_FALSE(view.GetHasMore());
}

}  // namespace
}  // namespace quorvel
