/*
 * Tests how client records are read from JSON text and written back. Small helpers turn a read
 * into one string, either the record written out again or the failure message, so that tables of
 * input and expected text can drive the checks. The cases cover required and repeated keys, letter
 * case, number ranges and signs, text repair, timestamps and nesting depth. Written objects are
 * expected in byte order of their keys, with additional properties mixed among the declared ones,
 * so expected strings often list keys in a different order from the input.
 */
#include "client/record_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/model_error.h"
#include "client/model_error_result.h"
#include "client/model_invoice_info.h"
#include "client/model_ksef_invoice_metadata.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel {
namespace {

// Writes a record to JSON text. A failed write marks the test as failed and yields an empty
// string, so the caller's own comparison still runs. EXPECT is needed here because the ASSERT
// macros work only in functions returning void.
template <class R>
std::string Wire(const R& record) {
  auto text = record.MarshalJSON();
  EXPECT_TRUE(text) << text.error().message;
  return text ? *text : "";
}

// Reads into a fresh record and returns the failure message. An empty result means the read
// succeeded, which is why some checks below compare with "".
template <class R>
std::string ReadError(std::string_view json) {
  R record;
  Status status = record.UnmarshalJSON(json);
  return status ? "" : status.error().message;
}

TEST(RecordReadTest, RequiredKeysAreCheckedFirstInDeclarationOrder) {
  // A top-level null gives the same message as an empty object. "Code" does not stand in for the
  // required "code", and {"code":"x"} reports the missing description although the value of code
  // is also of the wrong kind.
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
  // The null status passes the outer check for required keys, and then the nested record reports
  // its own first missing key, code.
  EXPECT_EQ(ReadError<InvoiceInfo>(R"({"status":null})"),
            "no value given for required property code");
  // Null satisfies both required keys, so this read succeeds and the message is empty.
  EXPECT_EQ(ReadError<Error>(R"({"code":null,"description":null})"), "");
}

TEST(RecordReadTest, TopLevelMustBeAnObject) {
  const char* const cases[] = {"[]", "\"text\"", "5", "true"};
  for (const char* json : cases) {
    const std::string message = ReadError<Error>(json);
    // rfind with position 0 can match only at the start, so this is a prefix test. It leaves open
    // how the message names the kind that was found.
    EXPECT_EQ(message.rfind("cannot read a JSON ", 0), 0u) << json << ": " << message;
  }
  // Text cut off after the colon fails in the parser, so the message is a parse error and not one
  // about a missing key.
  EXPECT_NE(ReadError<Error>("{\"code\":").find("parse error"), std::string::npos);
}

TEST(RecordReadTest, NullDetailsIsAbsentAndNoExtraKeys) {
  Error error;
  ASSERT_TRUE(error.UnmarshalJSON(R"({"code":5,"description":"d","details":null})"));
  EXPECT_EQ(error.GetCode(), 5);
  EXPECT_EQ(error.GetDescription(), "d");
  // An optional key given null leaves the field unset: the Has method is false, the Ok getter
  // gives a null pointer and the plain getter falls back to an empty string. The key is a declared
  // one, so it does not land among the additional properties either.
  EXPECT_FALSE(error.HasDetails());
  EXPECT_EQ(error.GetDetailsOk(), nullptr);
  EXPECT_EQ(error.GetDetails(), "");
  EXPECT_TRUE(error.AdditionalProperties.empty());
  // Stops the test here if the pointer is null, since the next line dereferences it.
  ASSERT_NE(error.GetCodeOk(), nullptr);
  EXPECT_EQ(*error.GetCodeOk(), 5);
}

TEST(RecordReadTest, ExactKeyWinsThenCaseFoldedKeyAndBothStayExtra) {
  Error error;
  // The exact "code" beats "Code", so the field is 5 and not 7. No exact "details" is given, so
  // "DETAILS" fills that field.
  ASSERT_TRUE(error.UnmarshalJSON(R"({"Code":7,"code":5,"description":"d","DETAILS":"x"})"));
  EXPECT_EQ(error.GetCode(), 5);
  EXPECT_EQ(error.GetDetails(), "x");
  EXPECT_EQ(nlohmann::json(Tree(error.AdditionalProperties)),
            nlohmann::json::parse(R"({"Code":7.0,"DETAILS":"x"})"));
  // The comparison above treats 7 and 7.0 as equal, so the stored kind needs its own check:
  // numbers among the additional properties are held as floating point.
  EXPECT_TRUE(Tree(error.AdditionalProperties).at("Code").is_number_float());
  // The 7.0 is written as 7. The folded value appears twice, once under its original key and once
  // under the declared "details", so writing does not reproduce the input here.
  EXPECT_EQ(Wire(error), R"({"Code":7,"DETAILS":"x","code":5,"description":"d","details":"x"})");
}

TEST(RecordReadTest, WrongKindsAndRangesFailWithoutTouchingTheRecord) {
  // An integer field refuses a number written with a fraction or exponent even when its value is
  // whole: 5.0 and 1e2 both fail, and the message shows the parsed value, 100.0 for 1e2. The two
  // range cases lie one step outside the 32-bit limits.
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
    // Fills the record first, including an additional property, so that a failed read that cleared
    // or partly overwrote it would differ from the copy taken next.
    ASSERT_TRUE(error.UnmarshalJSON(R"({"code":9,"description":"before","x":1})"));
    const Error before = error;
    Status status = error.UnmarshalJSON(c.json);
    // Must stop on success, because the next line asks the status for its error.
    ASSERT_FALSE(status) << c.json;
    EXPECT_EQ(status.error().message, c.message);
    EXPECT_EQ(error, before) << c.json;
  }
  // Both 32-bit limits are themselves accepted. The same record is read into three times, and each
  // read replaces the earlier code.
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
  // The number 12345678901234567890 would fit in an unsigned 64-bit integer, but additional
  // numbers pass through a double, so it comes back as 12345678901234567000. Nested keys are
  // sorted as well, putting "big" before "n".
  ASSERT_TRUE(
      result.UnmarshalJSON(R"({"error":{"code":100,"description":"not ready"},"trace":"abc-1",)"
                           R"("z":{"n":[1,2.5,null,true,"s",{}],"big":12345678901234567890}})"));
  EXPECT_EQ(result.GetError().GetCode(), 100);
  // Unknown keys stay with the object that held them: "trace" and "z" belong to the outer record
  // and the nested error gets none.
  EXPECT_TRUE(result.GetError().AdditionalProperties.empty());
  EXPECT_EQ(Tree(result.AdditionalProperties).at("trace"), "abc-1");
  EXPECT_EQ(Wire(result), R"({"error":{"code":100,"description":"not ready"},"trace":"abc-1",)"
                          R"("z":{"big":12345678901234567000,"n":[1,2.5,null,true,"s",{}]}})");
}

// What an answer reads as, written back: the record, or the failure.
template <class R>
std::string Read(std::string_view json) {
  R record;
  Status status = record.UnmarshalJSON(json);
  // The prefix keeps a failure distinct from written JSON, so one column of a table can hold
  // either outcome.
  return status ? Wire(record) : "ERR " + status.error().message;
}

TEST(RecordReadTest, RepeatedFoldedAndNearMissKeys) {
  // A repeated key replaces the earlier value whole, without merging: "a" given first as {"b":1}
  // and then as {"c":...} keeps just the second. Among folded matches "DETAILS" sorts before
  // "Details" because 'E' has a lower byte value than 'e', so its text fills the field. A null in
  // a required field reads as 0 or an empty string.
  struct Case {
    const char* json;
    const char* read;
  } const cases[] = {
      {R"({"code":1,"code":2,"description":"last wins"})",
       R"({"code":2,"description":"last wins"})"},
      // A folded key: the first in byte order, and it stays an additional property.
      {R"({"code":1,"description":"d","DETAILS":"folded","Details":"first in byte order","details2":1})",
       R"({"DETAILS":"folded","Details":"first in byte order","code":1,"description":"d",)"
       R"("details":"folded","details2":1})"},
      {R"({"code":1,"description":"d","x":{"a":1,"a":[2]}})",
       R"({"code":1,"description":"d","x":{"a":[2]}})"},
      {R"({"code":1,"description":"d","x":{"a":{"b":1},"a":{"c":[1,{"d":2}]}}})",
       R"({"code":1,"description":"d","x":{"a":{"c":[1,{"d":2}]}}})"},
      // Keys as long as a field's key but not it, longer than any, out of order.
      {R"({"codf":9,"code":5,"descriptiom":"x","description":"d","detailz":"y"})",
       R"({"code":5,"codf":9,"descriptiom":"x","description":"d","detailz":"y"})"},
      {R"({"details":"t","xode":1,"description":"d","code":2,"Code":3})",
       R"({"Code":3,"code":2,"description":"d","details":"t","xode":1})"},
      {R"({"description":"d","DESCRIPTION":"folded","code":1,"cod":2,"codes":3})",
       R"({"DESCRIPTION":"folded","cod":2,"code":1,"codes":3,"description":"d"})"},
      {R"({"DETAILS":"folded","code":1,"description":"d","detail":"short"})",
       R"({"DETAILS":"folded","code":1,"description":"d","detail":"short","details":"folded"})"},
      // A required key is only ever its exact key.
      {R"({"descriptionThatGoesOn":"long","code":1,"DESCRIPTIONS":2,"Description":"folded"})",
       "ERR no value given for required property description"},
      {R"({"code":null,"description":null})", R"({"code":0,"description":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read<Error>(c.json), c.read) << c.json;
  }
  // An empty array under an unknown key is kept as it is and not dropped.
  EXPECT_EQ(Read<ErrorResult>(R"({"error":{"code":3,"description":"x"},"more":[]})"),
            R"({"error":{"code":3,"description":"x"},"more":[]})");
  EXPECT_EQ(Read<ErrorResult>(R"({"error":5})"),
            R"(ERR invalid value for "error": expected an object, got number)");
}

// Integers beyond 64 bits are float64s; -0, however written, is an integer
// field's 0, and keeps its sign elsewhere.
TEST(RecordReadTest, NumbersAtTheEdges) {
  // The long integers lie just past the 64-bit ranges: 18446744073709551616 is 2 to the 64th, and
  // -9223372036854775809 is one below the signed minimum. As doubles they are refused by the
  // integer field but kept in "x" with rounded digits. Note that -0.0 passes as 0 while 0.0 is
  // refused, and that 1e400 fails as it does not fit a double.
  struct Case {
    const char* json;
    const char* read;
  } const cases[] = {
      {R"({"code":-0,"description":""})", R"({"code":0,"description":""})"},
      {R"({"code":-0.0,"description":""})", R"({"code":0,"description":""})"},
      {R"({"code":0.0,"description":""})",
       R"(ERR invalid value for "code": expected a 32-bit integer, got 0.0)"},
      {R"({"code":18446744073709551616,"description":""})",
       R"(ERR invalid value for "code": expected a 32-bit integer, got 1.8446744073709552e+19)"},
      {R"({"code":-9223372036854775809,"description":""})",
       R"(ERR invalid value for "code": expected a 32-bit integer, got -9.223372036854776e+18)"},
      {R"({"code":1,"description":"d","x":[18446744073709551616,-9223372036854775809,1e29]})",
       R"({"code":1,"description":"d","x":[18446744073709552000,-9223372036854776000,1e+29]})"},
      {R"({"code":-0,"description":"d","x":[-0,-0.0,0],"y":{"z":-0}})",
       R"({"code":0,"description":"d","x":[-0,-0,0],"y":{"z":-0}})"},
      {R"({"code":0,"description":"kept","extra":[0,-0]})",
       R"({"code":0,"description":"kept","extra":[0,-0]})"},
      {R"({"code":1,"description":"d","x":1e400})", "ERR number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read<Error>(c.json), c.read) << c.json;
  }
  // An optional integer set to -0 still counts as set, so it is written, as plain 0.
  EXPECT_EQ(Read<InvoiceInfo>(R"({"status":{"code":1,"description":""},"ordinal":-0})"),
            R"({"ordinal":0,"status":{"code":1,"description":""}})");
}

// Lone surrogates and bad UTF-8 in strings read as U+FFFD, keys too; bad
// bytes outside strings, a NUL after the object and trailing text fail.
TEST(RecordReadTest, RepairedAndRefusedTexts) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Case {
    // A std::string and not a char pointer, since two inputs contain a NUL byte. Those are built
    // with an explicit length: the object takes 28 bytes, so 29 covers the NUL and 36 also covers
    // "garbage".
    std::string json;
    std::string read;
  } const cases[] = {
      {R"({"code":1,"description":"\ud800 \udc00x \ud83d\ude00","\udfff":"k"})",
       R"({"code":1,"description":")" + kFffd + " " + kFffd + "x \xF0\x9F\x98\x80\",\"" + kFffd +
           "\":\"k\"}"},
      {"{\"code\":1,\"description\":\"a\xff\xC0\xAF\xED\xA0\x80 "
       "\xE2\x82\",\"k\xfe\":[\"\xF4\x90\"]}",
       R"({"code":1,"description":"a)" + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + " " +
           kFffd + kFffd + "\",\"k" + kFffd + "\":[\"" + kFffd + kFffd + "\"]}"},
      {R"({"code":2147483647,"description":"\u0000\ud83d\ude00 ąę"})",
       R"({"code":2147483647,"description":"\u0000)"
       "\xF0\x9F\x98\x80 ąę\"}"},
      {"\xEF\xBB\xBF{\"code\":1,\"description\":\"after a byte order mark\"}",
       R"({"code":1,"description":"after a byte order mark"})"},
      {std::string(R"({"code":1,"description":"d"})"
                   "\0garbage",
                   36),
       "ERR parse error: malformed JSON"},
      {std::string(R"({"code":1,"description":"d"})"
                   "\0",
                   29),
       "ERR parse error: malformed JSON"},
      {"{\"code\":1,\"description\":\"ok\"}\xff", "ERR parse error: invalid UTF-8"},
      {R"({"code":1,"description":"d"} trailing)", "ERR parse error: malformed JSON"},
  };
  // Repair gives one U+FFFD for each bad byte: the six bytes after "a" become six marks, and the
  // cut-off two-byte sequence after the space becomes two. A proper surrogate pair is joined into
  // one character, an escaped NUL inside a string survives, and a leading byte order mark is
  // skipped.
  for (const auto& c : cases) {
    EXPECT_EQ(Read<Error>(c.json), c.read) << c.json;
  }
}

TEST(RecordReadTest, MetadataPages) {
  // Left without its closing brace so that a case can append further keys. As the last of repeated
  // keys wins, adding "netAmount":-0 overrides the 100 given here.
  const std::string entry =
      R"({"invoiceType":"VAT","invoiceNumber":"FV/1/2026","ksefNumber":"5555555555-20260301-0100A1B2C3D4-E5",)"
      R"("issueDate":"2026-03-01","seller":{"identifier":"5555555555","name":"Sp\u00f3\u0142ka \"A\"",)"
      R"("address":"ul. Prosta 1"},"buyer":{"identifier":"1111111111","name":"Nabywca"},)"
      R"("currency":"PLN","netAmount":100,"vatAmount":23.000000000000004,"grossAmount":1e21,)"
      R"("acquisitionDate":"2026-03-01T10:00:00.123456789+01:00","permanentStorageDate":"2026-03-01T10:05:00Z",)"
      R"("invoicingMode":"online")";
  // Opens a page and its list, and each case supplies the closing "]}" itself.
  const std::string head = R"({"hasMore":false,"isTruncated":false,"invoices":[)";
  struct Case {
    std::string json;
    std::string message;  // empty: read
    // Expected number of invoices. Zero also serves for a null list, which satisfies the required
    // key and reads as empty.
    size_t entries = 0;
    // Whether the first invoice's net amount should carry a minus sign. The cases with -0 and -0.0
    // set it, as a floating-point field keeps the sign that an integer field drops.
    bool netSign = false;
  } const cases[] = {
      {R"({"hasMore":true,"isTruncated":false,"invoices":[)" + entry + "}," + entry + "}]}", "", 2},
      {head + "]}", ""},
      {R"({"hasMore":false,"isTruncated":false,"invoices":null})", ""},
      {R"({"hasMore":false,"isTruncated":false})", "no value given for required property invoices"},
      {head + entry + R"(,"hashSHA":"abc"}]})", "", 1},
      {head + entry + R"(,"netAmount":"1"}]})",
       R"(invalid value for "netAmount": expected a number, got string)"},
      {head + entry + R"(,"netAmount":-0}]})", "", 1, true},
      {head + entry + R"(,"netAmount":0}]})", "", 1, false},
      {head + entry + R"(,"netAmount":-0.0}]})", "", 1, true},
      {head + entry + R"(,"netAmount":-00}]})", "parse error: invalid number"},
      {head + R"({"invoiceType":"VAT"}]})", "no value given for required property invoiceNumber"},
      {head + entry + R"(,"acquisitionDate":"2026-13-01T00:00:00Z"}]})",
       R"(invalid value for "acquisitionDate": parsing time "2026-13-01T00:00:00Z": month out of range)"},
      {head + entry + R"(,"seller":null}]})", "no value given for required property identifier"},
  };
  for (const Case& c : cases) {
    KsefInvoiceMetadataResponse page;
    Status status = page.UnmarshalJSON(c.json);
    // Compares messages even on success, where both sides are empty. An unexpected outcome ends
    // the test before the page is used.
    ASSERT_EQ(status ? "" : status.error().message, c.message) << c.json;
    if (status) {
      ASSERT_EQ(page.GetInvoices().size(), c.entries) << c.json;
      // An empty page has no first invoice to index.
      if (c.entries != 0) {
        // signbit is needed because -0.0 and 0.0 compare equal.
        EXPECT_EQ(std::signbit(page.GetInvoices()[0].GetNetAmount()), c.netSign) << c.json;
        EXPECT_FALSE(std::signbit(page.GetInvoices()[0].GetVatAmount())) << c.json;
        EXPECT_EQ(page.GetInvoices()[0].GetSeller().GetName(), "Sp\xC3\xB3\xC5\x82ka \"A\"");
      }
    }
  }
}

TEST(RecordTimeTest, TimesKeepTheirOffset) {
  // The instant is not converted to UTC: +02:00 and +05:45 come back as given. Trailing zeros of
  // the fraction are dropped, .500 becoming .5, and an offset of -00:00 is written as Z.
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
  // A date alone is not enough for a time field, and the message quotes the refused text.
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
  // The object and 100000 nested arrays go far past the limit, and the read must report this as an
  // ordinary failure.
  std::string deep = R"({"code":1,"description":"d","x":)";
  deep.append(100000, '[');
  deep.append(100000, ']');
  deep += "}";
  EXPECT_EQ(ReadError<Error>(deep), "JSON nesting deeper than 10000 levels");

  // Just inside the limit: kept, copied and destroyed without a deep stack.
  std::string allowed = R"({"code":1,"description":"d","x":)";
  // The enclosing object takes one level itself, so kMaxJsonDepth - 1 arrays bring the total
  // exactly to the limit.
  allowed.append(kMaxJsonDepth - 1, '[');
  allowed.append(kMaxJsonDepth - 1, ']');
  allowed += "}";
  Error error;
  ASSERT_TRUE(error.UnmarshalJSON(allowed));
  const Error copy = error;  // NOLINT(performance-unnecessary-copy-initialization)
  // Comparing lengths is enough of a round-trip check because the input is already compact. A
  // mismatch prints two numbers and not the long texts.
  EXPECT_EQ(Wire(copy).size(), allowed.size());

  Error big;
  // 16 << 20 is 16777216 bytes, so this is a 16 MiB string value.
  const std::string text(16 << 20, 'a');
  ASSERT_TRUE(big.UnmarshalJSON(R"({"code":1,"description":")" + text + "\"}"));
  EXPECT_EQ(big.GetDescription().size(), text.size());

  // Kept values nested deeper than a thousand levels.
  std::string kept = R"({"code":1,"description":"d","x":)";
  kept += std::string(5000, '[') + std::string(5000, ']') + "}";
  // The text has no spaces and its keys are already in byte order, so the input doubles as the
  // expected output.
  EXPECT_EQ(Read<Error>(kept), kept);

  // The required keys are missing too, yet the overflow is what gets reported: the text is parsed
  // before keys are checked.
  EXPECT_NE(ReadError<KsefInvoiceMetadata>(R"({"netAmount":1e400})").find("number overflow"),
            std::string::npos);
  // Bad UTF-8 in a string reads as U+FFFD; outside strings it is malformed.
  Error mended;
  // The byte C3 opens a two-byte sequence, but 28 is a plain "(" and cannot continue it. Just the
  // C3 is replaced and the parenthesis is kept.
  ASSERT_TRUE(mended.UnmarshalJSON("{\"code\":1,\"description\":\"\xc3\x28\"}"));
  EXPECT_EQ(mended.GetDescription(), "\xEF\xBF\xBD(");
  // The same two bytes after the closing quote make the read fail. The check accepts any message.
  EXPECT_NE(ReadError<Error>("{\"code\":1,\"description\":\"d\"\xc3\x28}"), "");
}

}  // namespace
}  // namespace quorvel
