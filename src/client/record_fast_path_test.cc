// Answers are read through a fast parser first and through the tree when it
// declines; both roads must end in the same record, or the same message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/json_dom.h"
#include "client/model_error_result.h"
#include "client/model_invoice_info.h"
#include "client/model_ksef_invoice_metadata_response.h"
#include "client/record.h"
#include "client/record_read.h"

namespace quorvel {
namespace {

// The reference road: parses into a tree and decodes from that, without the fast parser. Gives an
// empty string on success and the failure's message otherwise, so a caller can compare outcomes as
// plain text.
template <class R>
std::string ThroughTree(std::string_view text, R* out) {
  auto tree = ParseJson(text);
  if (!tree) {
    return tree.error().message;
  }
  if (!tree->is_object()) {
    // Compared literally with the message of `UnmarshalJSON`, so the wording has to agree with it.
    return "not an object";
  }
  Status status = record::Decode(*tree, out);
  return status ? "" : status.error().message;
}

// Requires the same message, the same record and the same written JSON from both roads. The
// records are compared after a refusal too: `UnmarshalJSON` leaves its record as it was, so
// `Decode` must not leave a half-filled one either.
template <class R>
void ExpectSameAsTree(std::string_view text) {
  R fast;
  R tree;
  Status status = fast.UnmarshalJSON(text);
  const std::string tree_error = ThroughTree(text, &tree);
  ASSERT_EQ(status ? "" : status.error().message, tree_error) << text;
  EXPECT_TRUE(fast == tree) << text;
  // `==` treats 0.0 and -0.0 as equal, so the written texts are compared as well.
  auto fast_wire = fast.MarshalJSON();
  auto tree_wire = tree.MarshalJSON();
  ASSERT_TRUE(fast_wire && tree_wire) << text;
  EXPECT_EQ(*fast_wire, *tree_wire) << text;
}

TEST(RecordFastPathTest, ErrorAnswersMatchTheTreeRoad) {
  // The cases ask for agreement only and do not say which texts are accepted. They include both
  // ends of the 32-bit range and the first value past its top, 2147483648, as well as 2^64, which
  // no 64-bit integer holds.
  const char* const cases[] = {
      R"({"code":5,"description":"d"})",
      R"({"code":5,"description":"d","details":null,"extra":{"n":1,"deep":[1,2.5,-0,"x",null,true]}})",
      R"({"code":1,"code":2,"description":"last wins"})",
      R"({"code":1,"description":"d","DETAILS":"folded","Details":"first in byte order","details2":1})",
      R"({"code":1,"description":"d","x":{"a":1,"a":[2]}})",
      R"({"code":2147483647,"description":"\u0000\ud83d\ude00 ąę"})",
      R"({"code":-2147483648,"description":""})",
      R"({"code":2147483648,"description":"too big"})",
      R"({"code":1.0,"description":"a float"})",
      R"({"code":"1","description":"a string"})",
      R"({"Code":1,"description":"folded required key"})",
      R"({"code":18446744073709551616,"description":"beyond 64 bits"})",
      "\xEF\xBB\xBF{\"code\":1,\"description\":\"after a byte order mark\"}",
      R"({"code":1,"description":"d"} trailing)",
      R"({"code":null,"description":null})",
  };
  for (const char* text : cases) {
    ExpectSameAsTree<Error>(text);
  }
  // A record nested in another, then null in place of a nested record and of a plain field.
  ExpectSameAsTree<ErrorResult>(R"({"error":{"code":3,"description":"x"},"more":[]})");
  ExpectSameAsTree<ErrorResult>(R"({"error":null})");
  ExpectSameAsTree<InvoiceInfo>(R"({"status":null})");
}

TEST(RecordFastPathTest, MetadataPagesMatchTheTreeRoad) {
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"5555555555-20260301-0100A1B2C3D4-E5",)"
      R"("issueDate":"2026-03-01","seller":{"identifier":"5555555555","name":"Sp\u00f3\u0142ka \"A\"",)"
      R"("address":"ul. Prosta 1"},"buyer":{"identifier":"1111111111","name":"Nabywca"},)"
      R"("currency":"PLN","netAmount":100,"vatAmount":23.000000000000004,"grossAmount":1e21,)"
      R"("acquisitionDate":"2026-03-01T10:00:00.123456789+01:00","permanentStorageDate":"2026-03-01T10:05:00Z",)"
      R"("invoicingMode":"online")";
  const std::string cases[] = {
      R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry + "}," + entry + "}]}",
      R"({"hasMore":false,"isTruncated":false,"invoices":[]})",
      R"({"hasMore":false,"isTruncated":false,"invoices":null})",
      R"({"hasMore":false,"isTruncated":false})",
      R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry + R"(,"hashSHA":"abc"}]})",
      R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry + R"(,"netAmount":"1"}]})",
      R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry + R"(,"netAmount":-0}]})",
      R"({"hasMore":false,"isTruncated":false,"invoices":[{"invoiceType":"VAT"}]})",
      R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry +
          R"(,"acquisitionDate":"2026-13-01T00:00:00Z"}]})",
      R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry + R"(,"seller":null}]})",
  };
  for (const std::string& text : cases) {
    ExpectSameAsTree<KsefInvoiceMetadataResponse>(text);
  }
  // The usual page, extra keys and all, never needs the tree.
  JsonDocument document;
  ASSERT_TRUE(document.Parse(cases[0]));
  KsefInvoiceMetadataResponse page;
  record::FastRead read;
  EXPECT_TRUE(record::FastDecode(document.root(), &page, &read));
  EXPECT_EQ(page.GetInvoices().size(), 2u);
  // The amount -0 keeps its sign.
  ASSERT_TRUE(page.UnmarshalJSON(R"({"hasMore":false,"isTruncated":false,"invoices":[)" + entry +
                                 R"(,"netAmount":-0}]})"));
  ASSERT_EQ(page.GetInvoices().size(), 1u);
  EXPECT_TRUE(std::signbit(page.GetInvoices()[0].GetNetAmount()));
  EXPECT_FALSE(std::signbit(page.GetInvoices()[0].GetVatAmount()));
}

KsefContractor WithoutExtras(KsefContractor party) {
  party.AdditionalProperties.clear();
  return party;
}

// The page as a reader that skips unknown keys must see it.
KsefInvoiceMetadataResponse WithoutExtras(KsefInvoiceMetadataResponse page) {
  page.AdditionalProperties.clear();
  // A nil list has to stay nil: `GetInvoices` gives an empty vector for it, and storing that would
  // turn nil into an empty list.
  if (page.GetInvoicesOk() != nullptr) {
    // The getters give const references, so the entries are copied, stripped and set back. Sellers
    // and buyers hold extras of their own and need the same treatment.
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
  // The kind of the record's field picks the comparison: nested records recurse through their
  // field tables, then come optionals, then lists, then plain values. Strings have a size too and
  // are kept out of the list branch, so that a text view is compared with its string as a whole.
  if constexpr (record::Record<R>) {
    bool same = true;
    // Pairs the fields by position, which works because a view and its record expand the same
    // field list. After the first mismatch `same` is false and the remaining fields are not
    // compared.
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((same = same && SameAsRecord(view.*std::get<I>(record::kFields<V>).member,
                                    record.*std::get<I>(record::kFields<R>).member)),
       ...);
    }
    (std::make_index_sequence<record::kFieldCount<R>>());
    return same;
  } else if constexpr (requires { record.has_value(); }) {
    // Presence must agree before either side is dereferenced.
    return view.has_value() == record.has_value() &&
           (!record.has_value() || SameAsRecord(*view, *record));
  } else if constexpr (requires { record.size(); } && !std::is_same_v<R, std::string>) {
    // Checked first, so that indexing by the record's size cannot run past the view.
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
TEST(RecordFastPathTest, KeysOneByteOffAreOtherKeys) {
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
  // Keys as long as a field's key but not it, longer than any, out of order,
  // folded: the fast road reads what the tree reads.
  const char* const answers[] = {
      R"({"codf":9,"code":5,"descriptiom":"x","description":"d","detailz":"y"})",
      R"({"details":"t","xode":1,"description":"d","code":2,"Code":3})",
      R"({"description":"d","DESCRIPTION":"folded","code":1,"cod":2,"codes":3})",
      R"({"DETAILS":"folded","code":1,"description":"d","detail":"short"})",
      R"({"descriptionThatGoesOn":"long","code":1,"DESCRIPTIONS":2,"Description":"folded"})",
  };
  for (const char* text : answers) {
    ExpectSameAsTree<Error>(text);
  }
}

// Skipping the keys a record does not declare changes nothing else: the same
// fields (a folded key included), the same failures, whichever road is taken.
// A view, where it reads the text at all, reads the same fields.
TEST(RecordFastPathTest, SkippingUnknownKeysKeepsEveryFieldAndFailure) {
  // Also left open for appended keys. Undeclared keys sit in the entry and in its seller, so
  // skipping is tried at more than one depth. The seller has two spellings that fold to "address",
  // and the buyer's address is null.
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"K","issueDate":"2026-03-01",)"
      R"("seller":{"identifier":"5555555555","name":"S","ADDRESS":"folded","Address":"not first",)"
      R"("extra":{"deep":[1,{"x":null}]}},"buyer":{"identifier":"1","name":"B","address":null},)"
      R"("currency":"PLN","netAmount":100,"vatAmount":23.5,"grossAmount":123.5,)"
      R"("acquisitionDate":"2026-03-01T10:00:00.1234567+01:00","permanentStorageDate":null,)"
      R"("invoicingMode":"online","formCode":{"systemCode":"FA3"},"thirdSubjects":[{"a":1}],)"
      R"("invoiceHash":"abc","isSelfInvoicing":false)";
  // Opens the page and its list, with an undeclared key of its own; each case has to close both.
  const std::string head = R"({"hasMore":true,"isTruncated":false,"more":[1],"invoices":[)";
  const std::string cases[] = {
      head + entry + "}," + entry + "}]}",
      head + entry + R"(,"netAmount":-0}]})",                            // through the tree
      head + entry + R"(,"invoiceNumber":"\ud800"}]})",                  // mended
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
    // Extras are stripped from both sides, since only `kept` is expected to hold them.
    EXPECT_TRUE(WithoutExtras(kept) == WithoutExtras(skipped)) << text;
    JsonDocument document;
    KsefInvoiceMetadataResponse::View view;
    // A view may decline a text, so a false result proves nothing here. When it does read one, the
    // skipping road must have accepted the text too, with equal fields.
    if (record::UnmarshalView(text, &document, &view)) {
      EXPECT_TRUE(skipping) << text;
      EXPECT_TRUE(SameAsRecord(view, skipped)) << text;
    }
  }
  JsonDocument document;
  KsefInvoiceMetadataResponse::View view;
  for (const std::string& text : {cases[0], cases[9]}) {  // the common answers are read in place
    EXPECT_TRUE(record::UnmarshalView(text, &document, &view)) << text;
  }
  // Read again because the loop left `document` and `view` on the last case, whose list is null.
  ASSERT_TRUE(record::UnmarshalView(cases[0], &document, &view));
  // "ADDRESS" wins over "Address" because 'D' (0x44) sorts before 'd' (0x64): among folded
  // spellings, the first in byte order counts.
  EXPECT_EQ(view.GetInvoices()[1].GetSeller().GetAddress(), "folded");
  // A null gives no pointer at all, not a pointer to an empty text.
  EXPECT_EQ(view.GetInvoices()[1].GetBuyer().GetAddressOk(), nullptr);
  KsefInvoiceMetadataResponse page;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  ASSERT_TRUE((
      record::Unmarshal<KsefInvoiceMetadataResponse, record::UnknownKeys::kSkip>(cases[0], &page)));
  ASSERT_EQ(page.GetInvoices().size(), 2u);
  EXPECT_TRUE(page.AdditionalProperties.empty());
  EXPECT_TRUE(page.GetInvoices()[1].AdditionalProperties.empty());
  EXPECT_EQ(page.GetInvoices()[1].GetSeller().GetAddress(), "folded");
}

// The fast parser reads the integer -0 as 0, so a text holding one is read
// through the tree, but only when a value read could be it: an amount given
// as an integer 0, or a key kept as it came. The text is then searched as a
// whole, a skipped key too. A -0 in a key a view skips, or in an integer
// field, reads the same either way.
TEST(RecordFastPathTest, TheIntegerMinusZeroIsLookedForWhereItCouldMatter) {
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"K","issueDate":"2026-03-01",)"
      R"("seller":{"identifier":"1","name":"S"},"buyer":{"identifier":"2","name":"B"},)"
      R"("currency":"PLN","netAmount":1,"vatAmount":0.0,"grossAmount":-0.0,)"
      R"("acquisitionDate":"2026-03-01T10:00:00Z","permanentStorageDate":"2026-03-01T10:00:00Z",)"
      R"("invoicingMode":"online","ksefNumberSuffix":-0)";
  const std::string head = R"({"hasMore":false,"isTruncated":false,"invoices":[)";
  struct Case {
    std::string text;
    bool viewRead;  // taken without the tree
    bool netSign;
  };
  const Case cases[] = {
      {head + entry + "}]}", true, false},
      {head + entry + R"(,"netAmount":-0}]})", false, true},
      {head + entry + R"(,"netAmount":0}]})", false, false},
      {head + entry + R"(,"netAmount":-0.0}]})", true, true},
      {head + entry + R"(,"netAmount":-00}]})", false, false},  // refused by both
      {R"({"isTruncated":false,"invoices":[],"hasMore":false,"x":-0})", true, false},
  };
  for (const Case& c : cases) {
    ExpectSameAsTree<KsefInvoiceMetadataResponse>(c.text);
    JsonDocument document;
    KsefInvoiceMetadataResponse::View view;
    EXPECT_EQ(record::UnmarshalView(c.text, &document, &view), c.viewRead) << c.text;
    KsefInvoiceMetadataResponse page;
    if (page.UnmarshalJSON(c.text) && !page.GetInvoices().empty()) {
      EXPECT_EQ(std::signbit(page.GetInvoices()[0].GetNetAmount()), c.netSign) << c.text;
      EXPECT_TRUE(std::signbit(page.GetInvoices()[0].GetGrossAmount())) << c.text;
    }
  }
  ExpectSameAsTree<Error>(R"({"code":-0,"description":"an integer field"})");
  ExpectSameAsTree<Error>(R"({"code":0,"description":"kept","extra":[0,-0]})");
}

// Answers the fast parser refuses or misreads on its own: a NUL byte after
// the object, the integer -0, lone surrogates and bad UTF-8 in strings.
TEST(RecordFastPathTest, MendedAndRefusedTextsMatchTheTreeRoad) {
  const std::string cases[] = {
      std::string(R"({"code":1,"description":"d"})"
                  "\0garbage",
                  36),
      std::string(R"({"code":1,"description":"d"})"
                  "\0",
                  29),
      R"({"code":-0,"description":"d","x":[-0,-0.0,0]})",
      R"({"code":1,"description":"\ud800 \udc00x \ud83d\ude00","\udfff":"k"})",
      "{\"code\":1,\"description\":\"a\xff\xC0\xAF\xED\xA0\x80 "
      "\xE2\x82\",\"k\xfe\":[\"\xF4\x90\"]}",
      "{\"code\":1,\"description\":\"ok\"}\xff",
  };
  for (const std::string& text : cases) {
    ExpectSameAsTree<Error>(text);
  }
  Error error;
  EXPECT_FALSE(error.UnmarshalJSON(cases[0]));
  ASSERT_TRUE(error.UnmarshalJSON(cases[2]));
  EXPECT_EQ(error.GetCode(), 0);
  EXPECT_TRUE(std::signbit(Tree(error.AdditionalProperties).at("x")[0].get<double>()));
  ASSERT_TRUE(error.UnmarshalJSON(cases[3]));
  EXPECT_EQ(error.GetDescription(), "\xEF\xBF\xBD \xEF\xBF\xBDx \xF0\x9F\x98\x80");
  EXPECT_EQ(error.AdditionalProperties.count("\xEF\xBF\xBD"), 1u);
  ASSERT_TRUE(error.UnmarshalJSON(cases[4]));
  const std::string kFffd = "\xEF\xBF\xBD";
  EXPECT_EQ(error.GetDescription(),
            "a" + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + " " + kFffd + kFffd);
  EXPECT_FALSE(error.UnmarshalJSON(cases[5]));
}

TEST(RecordFastPathTest, NestingBeyondTheFastParserFallsBackToTheTree) {
  std::string deep = R"({"code":1,"description":"d","x":)";
  // The brackets balance, so depth is the only difficulty. They sit under an undeclared key, whose
  // value has to be kept and therefore cannot be passed over.
  deep += std::string(5000, '[') + std::string(5000, ']') + "}";
  ExpectSameAsTree<Error>(deep);
}

}  // namespace
}  // namespace quorvel
