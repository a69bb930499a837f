#include "client/record_read.h"

#include <gtest/gtest.h>

#include <string>

#include "client/model_error.h"
#include "client/model_error_result.h"
#include "client/model_invoice_info.h"
#include "client/model_ksef_invoice_metadata.h"

namespace quorvel {
namespace {

template <class R>
std::string Wire(const R& record) {
  auto text = record.MarshalJSON();
  EXPECT_TRUE(text) << text.error().message;
  return text ? *text : "";
}

template <class R>
std::string ReadError(std::string_view json) {
  R record;
  Status status = record.UnmarshalJSON(json);
  return status ? "" : status.error().message;
}

TEST(RecordReadTest, RequiredKeysAreCheckedFirstInDeclarationOrder) {
  struct Case {
    const char* json;
    const char* message;
  } const cases[] = {
      {"{}", "no value given for required property code"},
      {"null", "no value given for required property code"},
      {R"({"description":"x"})", "no value given for required property code"},
      {R"({"code":1})", "no value given for required property description"},
      {R"({"Code":1,"description":"x"})", "no value given for required property code"},
      // A missing key is reported before a wrong value elsewhere.
      {R"({"code":"x"})", "no value given for required property description"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadError<Error>(c.json), c.message) << c.json;
  }
  // Null counts as present; a nested record given null tests its own keys.
  EXPECT_EQ(ReadError<ErrorResult>(R"({"error":{"description":"x"}})"),
            "no value given for required property code");
  EXPECT_EQ(ReadError<InvoiceInfo>(R"({"status":null})"),
            "no value given for required property code");
  EXPECT_EQ(ReadError<Error>(R"({"code":null,"description":null})"), "");
}

TEST(RecordReadTest, TopLevelMustBeAnObject) {
  const char* const cases[] = {"[]", "\"text\"", "5", "true"};
  for (const char* json : cases) {
    const std::string message = ReadError<Error>(json);
    EXPECT_EQ(message.rfind("cannot read a JSON ", 0), 0u) << json << ": " << message;
  }
  EXPECT_NE(ReadError<Error>("{\"code\":").find("parse error"), std::string::npos);
}

TEST(RecordReadTest, NullDetailsIsAbsentAndNoExtraKeys) {
  Error error;
  ASSERT_TRUE(error.UnmarshalJSON(R"({"code":5,"description":"d","details":null})"));
  EXPECT_EQ(error.GetCode(), 5);
  EXPECT_EQ(error.GetDescription(), "d");
  EXPECT_FALSE(error.HasDetails());
  EXPECT_EQ(error.GetDetailsOk(), nullptr);
  EXPECT_EQ(error.GetDetails(), "");
  EXPECT_TRUE(error.AdditionalProperties.empty());
  ASSERT_NE(error.GetCodeOk(), nullptr);
  EXPECT_EQ(*error.GetCodeOk(), 5);
}

TEST(RecordReadTest, ExactKeyWinsThenCaseFoldedKeyAndBothStayExtra) {
  Error error;
  ASSERT_TRUE(error.UnmarshalJSON(R"({"Code":7,"code":5,"description":"d","DETAILS":"x"})"));
  EXPECT_EQ(error.GetCode(), 5);
  EXPECT_EQ(error.GetDetails(), "x");
  EXPECT_EQ(nlohmann::json(Tree(error.AdditionalProperties)),
            nlohmann::json::parse(R"({"Code":7.0,"DETAILS":"x"})"));
  EXPECT_TRUE(Tree(error.AdditionalProperties).at("Code").is_number_float());
  EXPECT_EQ(Wire(error), R"({"Code":7,"DETAILS":"x","code":5,"description":"d","details":"x"})");
}

TEST(RecordReadTest, WrongKindsAndRangesFailWithoutTouchingTheRecord) {
  struct Case {
    const char* json;
    const char* message;
  } const cases[] = {
      {R"({"code":"5","description":"d"})",
       R"(invalid value for "code": expected a 32-bit integer, got string)"},
      {R"({"code":5.0,"description":"d"})",
       R"(invalid value for "code": expected a 32-bit integer, got 5.0)"},
      {R"({"code":1e2,"description":"d"})",
       R"(invalid value for "code": expected a 32-bit integer, got 100.0)"},
      {R"({"code":2147483648,"description":"d"})",
       R"(invalid value for "code": expected a 32-bit integer, got 2147483648)"},
      {R"({"code":-2147483649,"description":"d"})",
       R"(invalid value for "code": expected a 32-bit integer, got -2147483649)"},
      {R"({"code":true,"description":"d"})",
       R"(invalid value for "code": expected a 32-bit integer, got boolean)"},
      {R"({"code":1,"description":{}})",
       R"(invalid value for "description": expected a string, got object)"},
      {R"({"code":1,"description":"d","details":[]})",
       R"(invalid value for "details": expected a string, got array)"},
      {R"({"code":1,"description":"d","details":["x"]})",
       R"(invalid value for "details": expected a string, got array)"},
  };
  for (const auto& c : cases) {
    Error error;
    ASSERT_TRUE(error.UnmarshalJSON(R"({"code":9,"description":"before","x":1})"));
    const Error before = error;
    Status status = error.UnmarshalJSON(c.json);
    ASSERT_FALSE(status) << c.json;
    EXPECT_EQ(status.error().message, c.message);
    EXPECT_EQ(error, before) << c.json;
  }
  Error edges;
  ASSERT_TRUE(edges.UnmarshalJSON(R"({"code":-2147483648,"description":""})"));
  EXPECT_EQ(edges.GetCode(), INT32_MIN);
  ASSERT_TRUE(edges.UnmarshalJSON(R"({"code":2147483647,"description":""})"));
  EXPECT_EQ(edges.GetCode(), INT32_MAX);
  ASSERT_TRUE(edges.UnmarshalJSON(R"({"code":-0,"description":""})"));
  EXPECT_EQ(edges.GetCode(), 0);
}

TEST(RecordReadTest, ExtraKeysRoundTripAsJsonValues) {
  ErrorResult result;
  ASSERT_TRUE(
      result.UnmarshalJSON(R"({"error":{"code":100,"description":"not ready"},"trace":"abc-1",)"
                           R"("z":{"n":[1,2.5,null,true,"s",{}],"big":12345678901234567890}})"));
  EXPECT_EQ(result.GetError().GetCode(), 100);
  EXPECT_TRUE(result.GetError().AdditionalProperties.empty());
  EXPECT_EQ(Tree(result.AdditionalProperties).at("trace"), "abc-1");
  EXPECT_EQ(Wire(result), R"({"error":{"code":100,"description":"not ready"},"trace":"abc-1",)"
                          R"("z":{"big":12345678901234567000,"n":[1,2.5,null,true,"s",{}]}})");
}

TEST(RecordTimeTest, TimesKeepTheirOffset) {
  struct Case {
    const char* read;
    const char* written;
  } const cases[] = {
      {"2026-03-01T10:00:00.500+02:00", "2026-03-01T10:00:00.5+02:00"},
      {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"},
      {"2026-03-01T10:00:00-00:00", "2026-03-01T10:00:00Z"},
      {"2026-03-01T10:00:00.000001+05:45", "2026-03-01T10:00:00.000001+05:45"},
  };
  for (const auto& c : cases) {
    InvoiceInfo info;
    const std::string json = std::string(R"({"status":{"code":200,"description":"ok"},)") +
                             R"("acquisitionDate":")" + c.read + R"("})";
    ASSERT_TRUE(info.UnmarshalJSON(json)) << json;
    EXPECT_EQ(Wire(info), std::string(R"({"acquisitionDate":")") + c.written +
                              R"(","status":{"code":200,"description":"ok"}})");
  }
  InvoiceInfo info;
  EXPECT_EQ(
      ReadError<InvoiceInfo>(
          R"({"status":{"code":1,"description":""},"acquisitionDate":"2026-03-01"})"),
      R"(invalid value for "acquisitionDate": parsing time "2026-03-01": not in RFC 3339 form)");
  EXPECT_EQ(ReadError<InvoiceInfo>(R"({"status":{"code":1,"description":""},"ordinal":1.5})"),
            R"(invalid value for "ordinal": expected a 32-bit integer, got 1.5)");
  EXPECT_EQ(ReadError<InvoiceInfo>(R"({"status":{"code":1,"description":""},"ksefNumber":7})"),
            R"(invalid value for "ksefNumber": expected a string, got number)");
  EXPECT_EQ(ReadError<InvoiceInfo>(R"({"status":"ok"})"),
            R"(invalid value for "status": expected an object, got string)");
}

TEST(RecordHostileInputTest, DeepOrHugeAnswersFailCleanlyOrSurvive) {
  std::string deep = R"({"code":1,"description":"d","x":)";
  deep.append(100000, '[');
  deep.append(100000, ']');
  deep += "}";
  EXPECT_EQ(ReadError<Error>(deep), "JSON nesting deeper than 10000 levels");

  // Just inside the limit: kept, copied and destroyed without a deep stack.
  std::string allowed = R"({"code":1,"description":"d","x":)";
  allowed.append(kMaxJsonDepth - 1, '[');
  allowed.append(kMaxJsonDepth - 1, ']');
  allowed += "}";
  Error error;
  ASSERT_TRUE(error.UnmarshalJSON(allowed));
  const Error copy = error;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(Wire(copy).size(), allowed.size());

  Error big;
  const std::string text(16 << 20, 'a');
  ASSERT_TRUE(big.UnmarshalJSON(R"({"code":1,"description":")" + text + "\"}"));
  EXPECT_EQ(big.GetDescription().size(), text.size());

  EXPECT_NE(ReadError<KsefInvoiceMetadata>(R"({"netAmount":1e400})").find("number overflow"),
            std::string::npos);
  // Bad UTF-8 in a string reads as U+FFFD; outside strings it is malformed.
  Error mended;
  ASSERT_TRUE(mended.UnmarshalJSON("{\"code\":1,\"description\":\"\xc3\x28\"}"));
  EXPECT_EQ(mended.GetDescription(), "\xEF\xBF\xBD(");
  EXPECT_NE(ReadError<Error>("{\"code\":1,\"description\":\"d\"\xc3\x28}"), "");
}

}  // namespace
}  // namespace quorvel
