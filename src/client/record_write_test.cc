/*
 * Pins the exact text and tree that records give, going through their MarshalJSON, UnmarshalJSON
 * and ToMap methods. The cases cover extras that clash with fields, nil against empty lists,
 * string escapes, number forms and values JSON cannot hold. Key order is part of each full-text
 * expectation, so fields appear sorted and not in the order they were set or read.
 */
#include "client/record_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/model_error.h"
#include "client/model_invoice_info.h"
#include "client/model_ksef_invoice_metadata.h"
#include "client/model_ksef_invoice_metadata_response.h"
#include "client/model_status_info.h"

namespace quorvel {
namespace {

// Gives the record's text; on failure it marks the test failed and returns an empty string, so the
// caller's comparison still runs without reading a missing value.
template <class R>
std::string Wire(const R& record) {
  auto text = record.MarshalJSON();
  EXPECT_TRUE(text) << text.error().message;
  return text ? *text : "";
}

TEST(RecordWriteTest, ExtraEntryReplacesTheField) {
  Error error;
  error.SetCode(5);
  error.SetDescription("d");
  Tree(error.AdditionalProperties)["code"] = 1.0;
  // The key a sorts before the first field and zz after the last, so with the clashing code the
  // extras pass through each stage of the merge.
  Tree(error.AdditionalProperties)["a"] = nullptr;
  Tree(error.AdditionalProperties)["zz"] = "last";
  EXPECT_EQ(Wire(error), R"({"a":null,"code":1,"description":"d","zz":"last"})");
  const JsonObject map = error.ToMap();
  EXPECT_EQ(Tree(map).at("code"), 1.0);
  EXPECT_EQ(map.size(), 4u);
}

TEST(RecordWriteTest, OptionalListsAndNilLists) {
  StatusInfo status;
  status.SetCode(200);
  status.SetDescription("ok");
  EXPECT_EQ(Wire(status), R"({"code":200,"description":"ok"})");
  status.SetExtensions(std::vector<StatusInfoAttribute>{});
  EXPECT_TRUE(status.HasExtensions());
  EXPECT_EQ(Wire(status), R"({"code":200,"description":"ok","extensions":[]})");
  StatusInfoAttribute attribute;
  attribute.SetKey("k");
  attribute.SetValue("v");
  status.SetExtensions(std::vector<StatusInfoAttribute>{attribute});
  EXPECT_EQ(Wire(status),
            R"({"code":200,"description":"ok","extensions":[{"key":"k","value":"v"}]})");

  // A required list never made is written as null; read back, null stays nil.
  KsefInvoiceMetadataResponse page;
  EXPECT_EQ(Wire(page), R"({"hasMore":false,"invoices":null,"isTruncated":false})");
  ASSERT_TRUE(page.UnmarshalJSON(R"({"hasMore":true,"isTruncated":false,"invoices":null})"));
  EXPECT_EQ(page.GetInvoicesOk(), nullptr);
  EXPECT_TRUE(page.GetInvoices().empty());
  ASSERT_TRUE(page.UnmarshalJSON(R"({"hasMore":true,"isTruncated":false,"invoices":[]})"));
  ASSERT_NE(page.GetInvoicesOk(), nullptr);
  // The input had isTruncated before invoices; the output has them sorted.
  EXPECT_EQ(Wire(page), R"({"hasMore":true,"invoices":[],"isTruncated":false})");
}

TEST(RecordWriteTest, StringsAndNumbersInWireForm) {
  Error error;
  error.SetCode(-1);
  error.SetDescription(std::string("<a> & \"b\"\n\u2028\xff\0", 15));
  EXPECT_EQ(Wire(error),
            R"({"code":-1,"description":"\u003ca\u003e \u0026 \"b\"\n\u2028\ufffd\u0000"})");

  Error nul;
  ASSERT_TRUE(nul.UnmarshalJSON(R"({"code":1,"description":"a\u0000b"})"));
  EXPECT_EQ(nul.GetDescription(), std::string("a\0b", 3));
  EXPECT_EQ(Wire(nul), R"({"code":1,"description":"a\u0000b"})");

  KsefInvoiceMetadata invoice;
  // The sum is not exactly 0.3, so all 17 digits are needed to read the same double back.
  invoice.SetNetAmount(0.1 + 0.2);
  invoice.SetVatAmount(1e21);
  invoice.SetGrossAmount(1.5e-7);
  const std::string text = Wire(invoice);
  EXPECT_NE(text.find(R"("netAmount":0.30000000000000004)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("vatAmount":1e+21)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("grossAmount":1.5e-7)"), std::string::npos) << text;
  invoice.SetNetAmount(std::nan(""));
  EXPECT_FALSE(invoice.MarshalJSON());
  Error bad_extra;
  // Extras go through writer.Value and not through Write, so their non-finite numbers need a check
  // of their own.
  Tree(bad_extra.AdditionalProperties)["x"] = INFINITY;
  EXPECT_FALSE(bad_extra.MarshalJSON());
}

TEST(RecordMapTest, ToMapHoldsRequiredPresentAndExtraEntries) {
  InvoiceInfo info;
  ASSERT_TRUE(info.UnmarshalJSON(R"({"status":{"code":200,"description":"ok","x":1},"ordinal":3,)"
                                 R"("acquisitionDate":"2026-03-01T10:00:00+01:00","note":"n"})"));
  const JsonObject map = info.ToMap();
  // nlohmann compares integers and floats by value, so this holds whichever number type the map
  // stores for x and ordinal. The nested x also shows that an inner record keeps its extras.
  EXPECT_EQ(nlohmann::json(Tree(map)),
            nlohmann::json::parse(R"({"status":{"code":200,"description":"ok","x":1.0},)"
                                  R"("ordinal":3,"acquisitionDate":"2026-03-01T10:00:00+01:00",)"
                                  R"("note":"n"})"));
  EXPECT_TRUE(IsNil(info.GetInvoiceNumberOk()));
  EXPECT_FALSE(IsNil(info.GetOrdinalOk()));
}

}  // namespace
}  // namespace quorvel
