/*
 * Exercises `numberFromXML` on documents built in memory and `getNumberFromXML` on a temporary
 * file. Tables pair a document with the number or the start of the error message it must give, and
 * a loop runs each row, checking success or failure before it reads the value or the error. The
 * calls come from one thread and therefore share the parser that `ThreadParser` keeps, so what one
 * document leaves behind could show up in a later one. One test repeats documents in turn to pin
 * that down.
 */
#include "cli/package/invoice_xml.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace quorvel::cli {
namespace {

TEST(InvoiceXmlTest, FindsTheFirstP2InAnyNamespace) {
  // In the CDATA row the comment vanishes but the spaces on both sides of it stay, hence two
  // spaces before "x", and the text of the nested `<i>` is appended too. `P_21` shows that the
  // whole name must match, and the empty `<P_2/>` is a success with an empty number, not "not
  // found".
  const struct {
    std::string xml;
    std::string want;
  } cases[] = {
      {"<Faktura><Fa><P_2>FV/1/2026</P_2></Fa></Faktura>", "FV/1/2026"},
      {R"(<?xml version="1.0" encoding="UTF-8"?>
<tns:Faktura xmlns:tns="http://crd.gov.pl/wzor/2023/06/29/12648/"><tns:Fa>
<tns:P_2>FV/2</tns:P_2></tns:Fa></tns:Faktura>)",
       "FV/2"},
      {R"(<Faktura xmlns="http://crd.gov.pl/wzor/2023/06/29/12648/"><Fa><P_2>FV/3</P_2></Fa></Faktura>)",
       "FV/3"},
      {"<a><b:P_2>undeclared prefix</b:P_2></a>", "undeclared prefix"},
      {"<a><P_2> <![CDATA[A&B<1>]]> <!-- note --> x&amp;y&#x17C; "
       "<i>in</i></P_2><P_2>second</P_2></a>",
       " A&B<1>  x&yż in"},
      {"<a><P_21>no</P_21><P_2/></a>", ""},
      {"<P_2>root</P_2>", "root"},
      {"\xEF\xBB\xBF<a><P_2>bom</P_2></a>", "bom"},
      {"<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/never.dtd\"><a><P_2>dtd not loaded</P_2></a>",
       "dtd not loaded"},
  };
  for (const auto& c : cases) {
    Result<std::string> number = numberFromXML(c.xml);
    ASSERT_TRUE(number) << c.xml << "\n" << number.error().message;
    EXPECT_EQ(*number, c.want);
  }
}

TEST(InvoiceXmlTest, HonoursDeclaredEncodings) {
  // The bytes are chosen to tell neighbouring code pages apart: 0xAC and 0xB6 are "Ź" and "ś" in
  // ISO-8859-2 but "¬" and "¶" in windows-1250, and 0x80 is "€" only because the iso-8859-1 label
  // is read as windows-1252.
  const struct {
    std::string xml;
    std::string want;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a><P_2>\xAF\xF3\xB3w \x9C</P_2></a>",
       "Żółw ś"},
      {"<?xml version='1.0' encoding='x-cp1250'?><a><P_2>\xB3</P_2></a>", "ł"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a><P_2>\xAC\xB6</P_2></a>", "Źś"},
      {"<?xml version=\"1.0\" encoding=\"latin2\"?><a><P_2>\xB1</P_2></a>", "ą"},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a><P_2>\x80</P_2></a>", "€"},
  };
  for (const auto& c : cases) {
    Result<std::string> number = numberFromXML(c.xml);
    ASSERT_TRUE(number) << c.xml << "\n" << number.error().message;
    EXPECT_EQ(*number, c.want);
  }

  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"utf-16\"?><a><P_2>\u017c</P_2></a>";
  std::string little = "\xFF\xFE";
  std::string big = "\xFE\xFF";
  // U+017C goes out as 7C 01 in `little` and as 01 7C in `big`.
  for (const char16_t unit : text) {
    little += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    big += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
  }
  // The third document has no byte-order mark, so it is recognised by its first four bytes,
  // `<\0?\0`.
  for (const std::string& xml : {little, big, little.substr(2)}) {
    Result<std::string> number = numberFromXML(xml);
    ASSERT_TRUE(number) << number.error().message;
    EXPECT_EQ(*number, "ż");
  }
}

TEST(InvoiceXmlTest, Failures) {
  const struct {
    std::string xml;
    // The rest of a syntax error is libxml2's own wording, so only the start is compared.
    std::string want;  // a prefix of the message
  } cases[] = {
      {"<a><P_1>x</P_1></a>", "P_2 element not found in XML"},
      {"<?xml version=\"1.0\" encoding=\"klingon\"?><a><P_2>x</P_2></a>",
       "unsupported charset: \"klingon\""},
      {"<a><P_2>x</P_3></a>", "XML syntax error on line 1: "},
      {"<a><P_2>x</P_2></a><b/>", "XML syntax error on line 1: "},
      {"<a><P_2>&nbsp;</P_2></a>", "XML syntax error on line 1: "},
      {"", "XML syntax error"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><P_2>\xFF</P_2></a>", "XML syntax error"},
  };
  for (const auto& c : cases) {
    Result<std::string> number = numberFromXML(c.xml);
    ASSERT_FALSE(number) << c.xml;
    EXPECT_EQ(number.error().message.rfind(c.want, 0), 0u) << number.error().message;
  }
}

TEST(InvoiceXmlTest, EntityDeclarationsAreRefused) {
  // Each entity is ten of the one before, so `lol9` would expand to 10^9 copies of "lol", about 3
  // GB.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) {
      laughs += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    }
    laughs += "\">";
  }
  laughs += "]><lolz><P_2>&lol9;</P_2></lolz>";
  // No nesting here: 100,000 references to a 100,000-character entity would give 10^10 characters.
  std::string quadratic = "<!DOCTYPE a [<!ENTITY x \"" + std::string(100000, 'x') + "\">]><a><P_2>";
  for (int i = 0; i < 100000; ++i) {
    quadratic += "&x;";
  }
  quadratic += "</P_2></a>";

  // The file really exists and has content, so a refusal cannot come from failing to open it.
  char secret_path[] = "/tmp/invoice_xml_secret.XXXXXX";
  const int fd = mkstemp(secret_path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "SECRET", 6), 6);
  close(fd);
  const std::string external = std::string("<!DOCTYPE a [<!ENTITY x SYSTEM \"file://") +
                               secret_path + "\">]><a><P_2>&x;</P_2></a>";
  const std::string parameter = std::string("<!DOCTYPE a [<!ENTITY % p SYSTEM \"") + secret_path +
                                "\"> %p;]><a><P_2>x</P_2></a>";

  for (const std::string& xml : {laughs, quadratic, external, parameter}) {
    Result<std::string> number = numberFromXML(xml);
    ASSERT_FALSE(number) << xml.substr(0, 80);
    // The wording matters: it shows the parse ended at the declaration, before any reference was
    // reached.
    EXPECT_NE(number.error().message.find("entity declarations are not supported"),
              std::string::npos)
        << number.error().message;
  }
  unlink(secret_path);
}

// The parser is kept from one document to the next: nothing of a document,
// failed or not, reaches the next one, and one that has met many names is
// made anew and reads on as before.
TEST(InvoiceXmlTest, EachDocumentIsReadOnItsOwn) {
  const std::string good = "<a><P_2>FV/9</P_2></a>";
  // The literal is split before each "2" because `\02` would be read as a single octal escape.
  static constexpr char kUtf16[] =
      "\xFF\xFE<\0a\0>\0<\0P\0_\0"
      "2\0>\0x\0<\0/\0P\0_\0"
      "2\0>\0<\0/\0a\0>\0";
  // The explicit length keeps the embedded zero bytes, and the `- 1` drops only the literal's own
  // terminator.
  const std::string utf16(kUtf16, sizeof kUtf16 - 1);
  const std::string before[] = {
      "<a><P_2>x</P_3></a>",
      "<!DOCTYPE a [<!ENTITY x \"y\">]><a><P_2>&x;</P_2></a>",
      "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a><P_2>\xB9</P_2></a>",
      "<a><P_2>cut",
      utf16,
  };
  ASSERT_EQ(numberFromXML(utf16).value_or("?"), "x");
  for (const std::string& first : before) {
    SCOPED_TRACE(first);
    const Result<std::string> once = numberFromXML(first);
    Result<std::string> number = numberFromXML(good);
    ASSERT_TRUE(number) << number.error().message;
    EXPECT_EQ(*number, "FV/9");
    const Result<std::string> again = numberFromXML(first);
    // Checked first, so that the next line compares two numbers or two messages, never one with
    // the other.
    ASSERT_EQ(once.has_value(), again.has_value());
    EXPECT_EQ(once ? *once : once.error().message, again ? *again : again.error().message);
  }
  // 60 documents with 100 new names each make 6000, past the 4096 of `kReusedNames`, so the parser
  // is replaced along the way.
  for (int doc = 0; doc < 60; ++doc) {
    std::string xml = "<a>";
    for (int name = 0; name < 100; ++name) {
      xml += fmt::format("<n{}_{}/>", doc, name);
    }
    xml += fmt::format("<P_2>FV/{}</P_2></a>", doc);
    Result<std::string> number = numberFromXML(xml);
    ASSERT_TRUE(number) << number.error().message;
    EXPECT_EQ(*number, fmt::format("FV/{}", doc));
  }
}

TEST(InvoiceXmlTest, ReadsFiles) {
  char path[] = "/tmp/invoice_xml_test.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "<a><P_2>FV 7</P_2></a>";
  Result<std::string> number = getNumberFromXML(path);
  ASSERT_TRUE(number);
  EXPECT_EQ(*number, "FV 7");
  unlink(path);

  // The path was just unlinked, so the open fails and its message must arrive unchanged.
  Result<std::string> missing = getNumberFromXML(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, std::string("open ") + path + ": no such file or directory");
}

}  // namespace
}  // namespace quorvel::cli
