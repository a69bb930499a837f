/*
 * Tests loading a schema and validating against it, then how checkInvoice reports a schema error
 * among its findings. Schema() and Invoice() build texts that match each other, and the cases
 * change one thing at a time: the length of the number, the schema file, or an element the schema
 * does not declare. Several assertions look for pieces of libxml2's own wording.
 */
#include "cli/outbox/invoice_schema.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/outbox/invoice_checks.h"
#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

// Used both as the schema's target namespace and as the documents' default one: validation matches
// elements by namespace and local name, so the two must be equal.
constexpr char kNamespace[] = "http://crd.gov.pl/wzor/2023/06/29/12648/";

// A schema of a Faktura whose Fa holds a P_2 of at most 10 characters and
// nothing else checked.
std::string Schema(std::string_view more = "") {
  // `more` goes in ahead of the element declaration because XML Schema wants an xs:include before
  // the declarations.
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace=")") +
         kNamespace + R"(" xmlns:t=")" + kNamespace + R"(" elementFormDefault="qualified">)" +
         std::string(more) + R"(
  <xs:element name="Faktura">
    <xs:complexType><xs:sequence>
      <xs:element name="Fa"><xs:complexType><xs:sequence>
        <xs:element name="P_2"><xs:simpleType><xs:restriction base="xs:string">
          <xs:maxLength value="10"/></xs:restriction></xs:simpleType></xs:element>
      </xs:sequence></xs:complexType></xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";
}

std::string Invoice(std::string_view number) {
  return std::string("<Faktura xmlns=\"") + kNamespace + "\">\n<Fa>\n<P_2>" + std::string(number) +
         "</P_2>\n</Fa>\n</Faktura>\n";
}

TEST(InvoiceSchemaTest, ReportsEachErrorWithItsPlace) {
  test::TempDir dir;
  Result<std::unique_ptr<InvoiceSchema>> schema =
      InvoiceSchema::Load(dir.Write("fa.xsd", Schema()));
  ASSERT_TRUE(schema) << schema.error().message;
  EXPECT_TRUE((*schema)->Validate(Invoice("FA/1")).empty());

  // This number has 14 characters against a limit of 10; FA/1 above has 4.
  const std::vector<SchemaError> errors = (*schema)->Validate(Invoice("FA/1/2025/LONG"));
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].place.line, 3);
  EXPECT_EQ(errors[0].place.path, "/Faktura/Fa/P_2");
  EXPECT_NE(errors[0].message.find("maxLength"), std::string::npos) << errors[0].message;
}

TEST(InvoiceSchemaTest, RefusesWhatCannotBeLoadedAndNeverFetches) {
  test::TempDir dir;
  const struct {
    std::string name;
    std::string content;  // empty: no such file
    std::string reason;
  } cases[] = {
      {"missing.xsd", "", "failed to load external entity"},
      {"not-a-schema.xsd", "<a/>", "is not a schema document"},
      {"fetching.xsd", Schema(R"(<xs:include schemaLocation="http://127.0.0.1:9/other.xsd"/>)"),
       "Attempt to load network entity http://127.0.0.1:9/other.xsd"},
  };
  for (const auto& c : cases) {
    // With empty content nothing is written, so the path names a file that does not exist.
    const std::string path =
        c.content.empty() ? (dir / c.name).string() : dir.Write(c.name, c.content);
    Result<std::unique_ptr<InvoiceSchema>> schema = InvoiceSchema::Load(path);
    ASSERT_FALSE(schema) << c.name;
    // rfind from position 0 can match only at the start, which makes this a test of the prefix.
    EXPECT_EQ(schema.error().message.rfind("schema " + path + ": ", 0), 0U)
        << schema.error().message;
    EXPECT_NE(schema.error().message.find(c.reason), std::string::npos) << schema.error().message;
  }
}

TEST(InvoiceSchemaTest, ASchemaErrorIsAProblemOfTheChecks) {
  test::TempDir dir;
  Result<std::unique_ptr<InvoiceSchema>> schema =
      InvoiceSchema::Load(dir.Write("fa.xsd", Schema()));
  ASSERT_TRUE(schema) << schema.error().message;
  const std::string invoice =
      "<Faktura xmlns=\"" + std::string(kNamespace) +
      "\">\n<Podmiot1><DaneIdentyfikacyjne><NIP>5265877635</NIP></DaneIdentyfikacyjne>"
      "</Podmiot1>\n<Fa>\n<P_1>2025-06-16</P_1>\n<P_2>FA/1</P_2>\n</Fa>\n</Faktura>\n";
  const CheckReport report = checkInvoice(invoice, schema->get());
  const Finding* problem = report.FirstProblem();
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(FindingText(*problem).rfind("line 2: /Faktura/Podmiot1: schema: ", 0), 0U)
      << FindingText(*problem);
  // The same invoice has no problem without a schema, so the finding above comes from the schema
  // alone.
  EXPECT_EQ(checkInvoice(invoice, nullptr).FirstProblem(), nullptr);
}

}  // namespace
}  // namespace quorvel::cli
