/*
 * Tests reading records from JSON, first by itself and then for whole metadata. Small records
 * declared here, and an Invoice, go through WriteFields and back through ReadFields, which shows
 * that one field list drives both directions. The other tests give JSON texts to loadMetadata,
 * parseMetadata and parseSavedMetadata and check the resulting map or the exact message, and also
 * that the three agree with each other. Texts for loadMetadata are first saved in a temporary
 * directory.
 */
#include "cli/export/metadata_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cli/export/metadata_writer.h"
#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

// A record declared only here, the way the package records are: each field is
// one line, and reading and writing follow from it.
#define TEST_LINE_FIELDS(FIELD)    \
  FIELD(Code, "code", std::string) \
  FIELD(Count, "count", int32_t)
// Used by TestRecord both as a plain member and as an array element, so one type covers both ways
// to a nested record. It must be declared before TestRecord.
struct TestLine {
  QUORVEL_FIELD_LIST(TestLine, TEST_LINE_FIELDS)
};

// The order of these lines is the order of the written keys and of the values in the braces that
// build a record. The types take ReadValue through its branches: leaves, a nested record and a
// vector.
#define TEST_RECORD_FIELDS(FIELD)  \
  FIELD(Name, "name", std::string) \
  FIELD(Amount, "amount", double)  \
  FIELD(Paid, "paid", bool)        \
  FIELD(First, "first", TestLine)  \
  FIELD(Lines, "lines", std::vector<TestLine>)
struct TestRecord {
  QUORVEL_FIELD_LIST(TestRecord, TEST_RECORD_FIELDS)
};

// The 2 given to the writer is the indent that the expected texts below are laid out with.
template <class R>
std::string Written(const R& record) {
  std::string text;
  JsonWriter writer(&text, 2);
  Status written = WriteFields(writer, record);
  EXPECT_TRUE(written) << written.error().message;
  return text;
}

// Starts from a fresh record, so a key that the writer left out would keep its default here and
// fail the caller's comparison. The empty Where stands for the root.
template <class R>
R ReadBack(const std::string& text) {
  R record;
  JsonDocument document;
  EXPECT_TRUE(document.Parse(text));
  Status read = ReadFields(document.root(), metadata_reader::Where{}, &record);
  EXPECT_TRUE(read) << read.error().message;
  return record;
}

TEST(FieldListTest, ARecordDeclaredOnceWritesEveryKeyInOrderAndReadsBack) {
  // 2147483647 is the largest count that the reader takes. The name shows that letters outside
  // ASCII are written as they are while <, & and > are escaped.
  const TestRecord record{"Zażółć <&>", -0.5, true, {"A", 1}, {{"B", -2}, {"C", 2147483647}}};
  const std::string text = Written(record);
  EXPECT_EQ(text, R"({
  "name": "Zażółć \u003c\u0026\u003e",
  "amount": -0.5,
  "paid": true,
  "first": {
    "code": "A",
    "count": 1
  },
  "lines": [
    {
      "code": "B",
      "count": -2
    },
    {
      "code": "C",
      "count": 2147483647
    }
  ]
})");
  EXPECT_EQ(ReadBack<TestRecord>(text), record);
  // A record with nothing set still writes each key, with an empty text, 0, false or [].
  EXPECT_EQ(Written(TestRecord{}), R"({
  "name": "",
  "amount": 0,
  "paid": false,
  "first": {
    "code": "",
    "count": 0
  },
  "lines": []
})");
}

TEST(FieldListTest, AnInvoiceRoundTrips) {
  Invoice invoice;
  invoice.IssueDate = "2026-03-05";
  invoice.KsefNumber = "5265877635-20260305-0000000000AB-7C";
  // The braces fill the fields in the order of the field list, here number and then name, so
  // reordering that list would change what these lines mean.
  invoice.Seller = {"5265877635", "Firma \"Żuraw\""};
  invoice.Buyer = {{"Nip", "1234563218"}, "Kupiec"};
  invoice.NetAmount = 100.1;
  invoice.GrossAmount = 123.12;
  invoice.VatAmount = 23.02;
  invoice.FormCode = {"FA (3)", "1-0E", "FA"};
  invoice.HasAttachment = true;
  invoice.ThirdSubjects = {{{"Other", "X1"}, "Trzeci", 4}};
  // The amounts are compared exactly, so 100.1 has to be written with enough digits to give the
  // same double again.
  EXPECT_EQ(ReadBack<Invoice>(Written(invoice)), invoice);
}

class LoadMetadataTest : public ::testing::Test {
 protected:
  // Goes through a real file, so that reading the file is tested together with parsing.
  Result<std::map<std::string, Invoice>> Load(const std::string& text) {
    return loadMetadata(tmp_.Write("_metadata.json", text));
  }

  test::TempDir tmp_;
  // Reads tmp_, so it has to be declared after it.
  const std::string dir_ = tmp_.string();
};

TEST_F(LoadMetadataTest, ReadsKeysExactlyThenWithoutCase) {
  Result<std::map<std::string, Invoice>> invoices = Load(R"({
    "invoices": [
      {"ksefNumber": "K1", "issueDate": "2026-03-05", "seller": {"name": "first"}},
      {"KSEFNUMBER": "K2", "SELLER": {"Name": "ABC"}, "buyer": {"identifier": {"value": "9"}},
       "netAmount": 1.5, "role": 7, "extra": {"deep": [1, 2, {"x": null}]},
       "thirdSubjects": [{"name": "T", "role": -3}], "isSelfInvoicing": true},
      {"ksefNumber": "K1", "issueDate": "2026-04-01", "invoiceNumber": null},
      {"\u212AsefNumber": "K3", "ksefnumber": "K4"}
    ],
    "unknown": 1
  })");
  ASSERT_TRUE(invoices) << invoices.error().message;
  ASSERT_EQ(invoices->size(), 3u);
  EXPECT_EQ(invoices->at("K1").IssueDate, "2026-04-01");  // the later entry wins
  EXPECT_EQ(invoices->at("K1").Seller.Name, "");
  const Invoice& k2 = invoices->at("K2");
  EXPECT_EQ(k2.Seller.Name, "ABC");
  EXPECT_EQ(k2.Buyer.Identifier.Value, "9");
  EXPECT_EQ(k2.NetAmount, 1.5);
  EXPECT_TRUE(k2.IsSelfInvoicing);
  ASSERT_EQ(k2.ThirdSubjects.size(), 1u);
  EXPECT_EQ(k2.ThirdSubjects[0].Role, -3);
  EXPECT_EQ(invoices->count("K4"), 1u);  // Kelvin sign folds to k; the later key wins
}

// Bytes that are not UTF-8 and lone surrogate escapes, in a value or in the
// KSeF number the invoices are keyed by, read as U+FFFD, as the service's
// other answers do.
TEST_F(LoadMetadataTest, InvalidUtf8InTextsReadsAsReplacementCharacter) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    std::string ksef;
    std::string name;
    std::string wantKsef;
    std::string wantName;
  } cases[] = {
      {"K", "A\xFF", "K", "A" + kFffd},
      {"K", R"(A\ud800)", "K", "A" + kFffd},
      {R"(x/\ud800)", "A", "x/" + kFffd, "A"},
      {R"(K\udc00\ud800)", R"(\ud83d\ude00\udfff)", "K" + kFffd + kFffd,
       "\xF0\x9F\x98\x80" + kFffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ksef + " " + c.name);
    Result<std::map<std::string, Invoice>> invoices =
        Load(R"({"invoices": [{"ksefNumber": ")" + c.ksef + R"(", "seller": {"name": ")" + c.name +
             R"("}}]})");
    ASSERT_TRUE(invoices) << invoices.error().message;
    ASSERT_EQ(invoices->count(c.wantKsef), 1u);
    EXPECT_EQ(invoices->at(c.wantKsef).Seller.Name, c.wantName);
  }
}

// Neither text has an invoices key to read, and both must count as a package without invoices, not
// as a failure.
TEST_F(LoadMetadataTest, EmptyAndNull) {
  Result<std::map<std::string, Invoice>> empty = Load("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  Result<std::map<std::string, Invoice>> null = Load("null");
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->empty());
}

TEST_F(LoadMetadataTest, Failures) {
  // The path in a message is made of the listed keys and the positions in arrays, counted from 0.
  // Values are not converted: the text "true" is no boolean and "1" no number. 2147483648 is one
  // more than a 32-bit integer holds and gets the same message as 1.5.
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({"invoices": [{"ksefNumber": 5}]})",
       R"(invalid value for "invoices[0].ksefNumber": expected a string)"},
      {R"({"invoices": [{}, {"thirdSubjects": [{"role": 1.5}]}]})",
       R"(invalid value for "invoices[1].thirdSubjects[0].role": expected a 32-bit integer)"},
      {R"({"invoices": [{"thirdSubjects": [{"role": 2147483648}]}]})",
       R"(invalid value for "invoices[0].thirdSubjects[0].role": expected a 32-bit integer)"},
      {R"({"invoices": [{"isSelfInvoicing": "true"}]})",
       R"(invalid value for "invoices[0].isSelfInvoicing": expected a boolean)"},
      {R"({"invoices": [{"netAmount": "1"}]})",
       R"(invalid value for "invoices[0].netAmount": expected a number)"},
      {R"({"invoices": {}})", R"(invalid value for "invoices": expected an array)"},
      {R"({"invoices": [{"seller": []}]})",
       R"(invalid value for "invoices[0].seller": expected an object)"},
      {"[]", "invalid metadata: expected an object"},
  };
  for (const auto& c : cases) {
    Result<std::map<std::string, Invoice>> invoices = Load(c.text);
    ASSERT_FALSE(invoices) << c.text;
    EXPECT_EQ(invoices.error().message, c.want);
  }
  // These fail in the parser, so there is no path to name. 1e400 is beyond the range of a double
  // and fails even under a key that is not listed, where a value of any type would be ignored.
  for (const std::string text : {"", "{", "{\"invoices\": [}", "{\"a\": 1e400}"}) {
    Result<std::map<std::string, Invoice>> invoices = Load(text);
    ASSERT_FALSE(invoices) << text;
    // The exact wording is left open here; the message must only be free of the parser's exception
    // tag.
    EXPECT_EQ(invoices.error().message.find("[json.exception"), std::string::npos);
  }
}

TEST_F(LoadMetadataTest, DeepNestingFailsOrIsSkippedWithoutCrashing) {
  // 200000 levels could exhaust the stack of a parser that recurses. Refusing the text and
  // skipping it are both accepted, but if it is read the map must be empty, since `x` is no listed
  // key.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  Result<std::map<std::string, Invoice>> invoices = Load("{\"x\": " + deep + "}");
  if (invoices) {
    EXPECT_TRUE(invoices->empty());
  }
}

TEST_F(LoadMetadataTest, MissingFileNamesThePath) {
  Result<std::map<std::string, Invoice>> invoices = loadMetadata(dir_ + "/none.json");
  ASSERT_FALSE(invoices);
  // loadMetadata passes on the error of reading the file unchanged, with the path as it was given.
  EXPECT_EQ(invoices.error().message, "open " + dir_ + "/none.json: no such file or directory");
}

// A text read as it came, from a file saved beside it, or with a byte order
// mark before it (skipped) reads the same: the records, or the message.
TEST(ParseMetadataTest, EveryWayToTheTextReadsTheSame) {
  // Holds texts that are read as well as texts that fail, so that both records and messages get
  // compared. The netAmount given as "x" and then as 2 is read, because only the last value of a
  // repeated key is looked at. The parentheses around the first element mark its two literals as
  // one text.
  const std::string texts[] = {
      (R"({"invoices":[{"ksefNumber":"K1","netAmount":1.5,"isSelfInvoicing":true,)"
       R"("seller":{"name":"A","nip":null},"thirdSubjects":[{"role":-7},{"role":null}]}]})"),
      // A repeated key counts once, where it first stood, with its last value.
      R"({"invoices":[{"ksefNumber":"A","KSEFNUMBER":"B","ksefNumber":"C"}]})",
      R"({"invoices":[{"netAmount":"x","netAmount":2}]})",
      R"({"invoices":[{"ksefNumber":"K","ksefnumber":"k"}],"unknown":{"deep":[1,{"a":null}]}})",
      R"({"invoices":[{"ksefNumber":"K1"},{"ksefNumber":"K1","invoiceNumber":"later"}]})",
      R"({"invoices":[{"thirdSubjects":[{"role":-0}]}]})",
      R"({"invoices":[{"thirdSubjects":[{"role":2147483648}]}]})",
      R"({"invoices":[{"thirdSubjects":[{"role":1.0}]}]})",
      R"({"invoices":[{"grossAmount":18446744073709551615,"vatAmount":-1e-7}]})",
      R"({"invoices":[{"invoiceNumber":"FV\u0000\ud83d\ude00/1"}]})",
      "{\"invoices\":[{\"invoiceNumber\":\"bad \xff byte\"}]}",
      R"({"invoices":null})",
      R"({"invoices":[null]})",
      R"({"invoices":{}})",
      R"({"invoices":[{"seller":[]}]})",
      R"([])",
      R"(null)",
      R"({"invoices":[)",
      R"({"invoices":[{"invoiceNumber":"\ud800"}]})",
  };
  test::TempDir tmp;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Result<std::map<std::string, Invoice>> read = parseMetadata(text);
    const Result<std::map<std::string, Invoice>> marked = parseMetadata("\xEF\xBB\xBF" + text);
    const std::string path = tmp.Write("_metadata.json", text);
    // Takes its argument by value, so it empties a copy and `text` stays whole for the next
    // element of the comparison.
    const Result<std::map<std::string, Invoice>> saved = parseSavedMetadata(text);
    const Result<std::map<std::string, Invoice>> loaded = loadMetadata(path);
    for (const auto* other : {&marked, &saved, &loaded}) {
      // An ASSERT, because the branches below look into both results and need them to be of the
      // same kind.
      ASSERT_EQ(read.has_value(), other->has_value());
      if (read) {
        EXPECT_EQ(*read, **other);
      } else {
        EXPECT_EQ(read.error().message, other->error().message);
      }
    }
  }
}

// A package's metadata is read as every answer is: its strings repaired the
// same way, and refused where an answer is, for what follows its object (a
// NUL byte too) or nesting deeper than 10,000 levels.
TEST(ParseMetadataTest, ReadsAsEveryAnswerIs) {
  const std::string kFffd = "\xEF\xBF\xBD";
  Result<std::map<std::string, Invoice>> repaired =
      parseMetadata(R"({"invoices":[{"ksefNumber":"K\udc00","seller":{"name":"\ud800x"}}]})");
  ASSERT_TRUE(repaired) << repaired.error().message;
  ASSERT_EQ(repaired->count("K" + kFffd), 1u);
  EXPECT_EQ(repaired->at("K" + kFffd).Seller.Name, kFffd + "x");
  // The lengths are given because a string made from a bare literal would stop at the NUL. The
  // object takes 33 bytes, so 34 includes the NUL and 41 the seven letters after it as well. The
  // last text nests 20000 levels under an unlisted key, which is refused all the same.
  const std::string refused[] = {
      std::string("{\"invoices\":[{\"ksefNumber\":\"K\"}]}\0garbage", 41),
      std::string("{\"invoices\":[{\"ksefNumber\":\"K\"}]}\0", 34),
      R"({"invoices":[{"ksefNumber":"K"}]} x)",
      R"({"invoices":[{"ksefNumber":"K"}],"x":)" + std::string(20000, '[') +
          std::string(20000, ']') + "}",
  };
  for (const std::string& text : refused) {
    // Parses the same text directly to get the message to expect, so the test keeps to the
    // parser's wording without repeating it.
    JsonDocument answer;
    Status parsed = answer.Parse(text);
    ASSERT_FALSE(parsed) << text.substr(0, 40);
    Result<std::map<std::string, Invoice>> invoices = parseMetadata(text);
    ASSERT_FALSE(invoices) << text.substr(0, 40);
    EXPECT_EQ(invoices.error().message, parsed.error().message);
  }
}

// The integer -0 is an integer: an amount reads it as 0 and a role as 0, as
// the file's other readers would; a float -0 keeps its sign. Integers
// beyond 64 bits are amounts like any other.
TEST(ParseMetadataTest, NumbersAtTheEdges) {
  // The VAT amount is 2 to the power of 64, one more than an unsigned 64-bit integer holds. A
  // double holds this power of two exactly, so it can be compared with EXPECT_EQ.
  Result<std::map<std::string, Invoice>> invoices =
      parseMetadata(R"({"invoices":[{"ksefNumber":"A","netAmount":-0,"grossAmount":-0.0,)"
                    R"("vatAmount":18446744073709551616,"thirdSubjects":[{"role":-0}]}]})");
  ASSERT_TRUE(invoices) << invoices.error().message;
  const Invoice& a = invoices->at("A");
  // Needs signbit, because -0.0 == 0.0 is true and a plain comparison could not tell them apart.
  EXPECT_FALSE(std::signbit(a.NetAmount));
  EXPECT_TRUE(std::signbit(a.GrossAmount));
  EXPECT_EQ(a.VatAmount, 18446744073709551616.0);
  ASSERT_EQ(a.ThirdSubjects.size(), 1u);
  EXPECT_EQ(a.ThirdSubjects[0].Role, 0);
  // The key `a` is not listed, but the number already fails in parsing, before keys are looked at.
  Result<std::map<std::string, Invoice>> overflow = parseMetadata(R"({"invoices":[],"a":1e400})");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message, "number overflow parsing '1e400'");
}

}  // namespace
}  // namespace quorvel::cli
