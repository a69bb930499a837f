/*
 * Tests that invoice documents read from XML, written to XML and totalled from their lines keep
 * the same values, and that the XML parser under them rejects unsuitable input. The reading tests
 * feed literal documents to ReadInvoice and check single fields. The writing tests fill an
 * InvoiceDoc, call ComputeTotals so that the totals exist, then pass WriteInvoice's output through
 * ReadInvoice and compare. The remaining tests call ParseXml and the amount helpers directly.
 * Results are asserted before they are dereferenced, and list sizes before they are indexed.
 */
#include "invoice_doc.h"

#include <gtest/gtest.h>

#include <iterator>

#include "xml_tree.h"

namespace quorvel::sandbox {
namespace {

// A document in windows-1250 (declared so): "Łódź" and "Spółka" in that code page.
constexpr char kWindows1250[] =
    "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
    "<Faktura xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\">"
    "<Podmiot1><DaneIdentyfikacyjne><NIP>5265877635</NIP>"
    "<Nazwa>Drukarnia \xA3\xF3"
    "d\x9F Sp\xF3\xB3ka Jawna</Nazwa></DaneIdentyfikacyjne>"
    "<Adres><KodKraju>PL</KodKraju><AdresL1>ul. Piotrkowska 1</AdresL1></Adres></Podmiot1>"
    "<Podmiot2><DaneIdentyfikacyjne><KodUE>AT</KodUE><NrVatUE>U73456789</NrVatUE>"
    "<Nazwa>Wiener GmbH</Nazwa></DaneIdentyfikacyjne></Podmiot2>"
    "<Fa><KodWaluty>EUR</KodWaluty><P_1>2026-03-09</P_1><P_2>FV/1/2026</P_2>"
    "<P_13_1>100.00</P_13_1><P_14_1>23.00</P_14_1><P_13_3>10.00</P_13_3><P_14_3>0.50</P_14_3>"
    "<P_15>133.50</P_15><RodzajFaktury>VAT</RodzajFaktury>"
    "<FaWiersz><NrWierszaFa>1</NrWierszaFa><P_7>  Druk\n   ulotek  </P_7><P_8A>szt.</P_8A>"
    "<P_8B>1</P_8B><P_9A>100.00</P_9A><P_11>100.00</P_11><P_12>23</P_12></FaWiersz>"
    "</Fa></Faktura>";

// Covers three conversions besides the code page: the buyer's KodUE "AT" and NrVatUE "U73456789"
// are joined into one other_id while nip stays empty, and the line break and runs of spaces in P_7
// collapse to single spaces with the ends trimmed.
TEST(InvoiceDocTest, ReadsTheDeclaredEncodingAndTheTotals) {
  auto doc = ReadInvoice(kWindows1250);
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->seller.name, "Drukarnia Łódź Spółka Jawna");
  EXPECT_EQ(doc->seller.nip, "5265877635");
  EXPECT_EQ(doc->buyer.nip, "");
  EXPECT_EQ(doc->buyer.other_id, "ATU73456789");
  EXPECT_EQ(doc->number, "FV/1/2026");
  EXPECT_TRUE(doc->has_number);
  EXPECT_EQ(doc->currency, "EUR");
  // The net total is summed over the rate groups, 100.00 + 10.00, and so is the VAT, 23.00 + 0.50.
  // The gross of 133.50 equals both P_15 and net plus VAT, so this document does not tell the two
  // apart.
  EXPECT_DOUBLE_EQ(doc->net_total, 110.0);
  EXPECT_DOUBLE_EQ(doc->vat_total, 23.5);
  EXPECT_DOUBLE_EQ(doc->gross_total, 133.5);
  ASSERT_EQ(doc->lines.size(), 1u);
  EXPECT_EQ(doc->lines[0].description, "Druk ulotek");
}

TEST(InvoiceDocTest, WrittenDocumentReadsBack) {
  InvoiceDoc doc;
  // The number holds characters that are markup in XML, so the round trip succeeds only if the
  // writer escapes them. The seller's name adds quotes, and the buyer's name letters that take
  // more than one byte in UTF-8.
  doc.number = "A&B <1>/2026";
  doc.has_number = true;
  doc.issue_date = "2026-03-02";
  doc.seller = {"5265877635",     "", "Kowalski & Syn \"Kowal\"", "PL", "ul. Długa 1",
                "00-001 Warszawa"};
  doc.buyer = {"7781432659", "", "Żółty Kot Sp. z o.o.", "PL", "ul. Kuźnicza 19", ""};
  doc.lines = {{"Usługa", "usł.", "2", "100.10", "200.20", "23"},
               {"Cukier", "kg", "3", "3.33", "9.99", "5"},
               {"Zwolnione", "szt.", "1", "50.00", "50.00", "zw"}};
  ComputeTotals(&doc);
  // 200.20 + 9.99 + 50.00; the "zw" line counts towards the net but adds no VAT. EXPECT_DOUBLE_EQ
  // tolerates a few units in the last place, which sums of binary fractions need.
  EXPECT_DOUBLE_EQ(doc.net_total, 260.19);
  EXPECT_DOUBLE_EQ(doc.vat_total, 46.55);  // 46.05 (23% of 200.20) + 0.50 (5% of 9.99)
  EXPECT_DOUBLE_EQ(doc.gross_total, 306.74);

  auto read = ReadInvoice(WriteInvoice(doc));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->number, doc.number);
  EXPECT_EQ(read->seller.name, doc.seller.name);
  EXPECT_EQ(read->buyer.name, doc.buyer.name);
  EXPECT_DOUBLE_EQ(read->net_total, doc.net_total);
  EXPECT_DOUBLE_EQ(read->vat_total, doc.vat_total);
  EXPECT_DOUBLE_EQ(read->gross_total, doc.gross_total);
  ASSERT_EQ(read->lines.size(), 3u);
  EXPECT_EQ(read->lines[2].vat_rate, "zw");
}

// The amounts per rate are those the document states, each rate group named by
// its lines where they say which rate of the group it is.
TEST(InvoiceDocTest, ReadsTheAmountsOfEachRateAndThePayment) {
  // No line carries a rate of the P_13_2 group, so that group falls back to "8", while P_13_1
  // takes "22" from its line instead of the usual 23. P_13_7 and P_13_10 have no lines either and
  // still become "zw" and "oo".
  auto doc = ReadInvoice(
      "<Faktura><Fa><KodWaluty>PLN</KodWaluty><P_1>2026-03-09</P_1><P_2>F/1</P_2>"
      "<P_13_1>1000.00</P_13_1><P_14_1>220.00</P_14_1>"
      "<P_13_2>10.00</P_13_2><P_14_2>0.80</P_14_2>"
      "<P_13_6_2>300.00</P_13_6_2><P_13_7>40.00</P_13_7><P_13_10>5.00</P_13_10>"
      "<P_15>1575.80</P_15>"
      "<FaWiersz><P_11>1000.00</P_11><P_12>22</P_12></FaWiersz>"
      "<FaWiersz><P_11>300.00</P_11><P_12>0 WDT</P_12></FaWiersz>"
      "<Platnosc><FormaPlatnosci>2</FormaPlatnosci>"
      "<RachunekBankowy><NrRB>61109010140000071219812874</NrRB></RachunekBankowy></Platnosc>"
      "</Fa></Faktura>");
  ASSERT_TRUE(doc) << doc.error().message;
  const struct {
    const char* rate;
    double net;
    double vat;
  } kExpected[] = {
      {"22", 1000, 220}, {"8", 10, 0.8}, {"0 WDT", 300, 0}, {"zw", 40, 0}, {"oo", 5, 0}};
  ASSERT_EQ(doc->rate_totals.size(), std::size(kExpected));
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    EXPECT_EQ(doc->rate_totals[i].rate, kExpected[i].rate) << i;
    EXPECT_DOUBLE_EQ(doc->rate_totals[i].net, kExpected[i].net) << i;
    EXPECT_DOUBLE_EQ(doc->rate_totals[i].vat, kExpected[i].vat) << i;
  }
  // 1000 + 10 + 300 + 40 + 5. The groups without a P_14 element contribute zero VAT, leaving 220 +
  // 0.80.
  EXPECT_DOUBLE_EQ(doc->net_total, 1355.0);
  EXPECT_DOUBLE_EQ(doc->vat_total, 220.8);
  EXPECT_EQ(doc->payment_method, "2");
  EXPECT_EQ(doc->bank_account, "61109010140000071219812874");

  // Computed from the lines, the groups come in the document's order, and
  // the payment method is written back.
  InvoiceDoc written;
  written.issue_date = "2026-03-02";
  written.payment_method = "1";
  // The lines are given in the reverse of the expected group order, so the checks below fail if
  // ComputeTotals merely keeps the order in which it meets the rates.
  written.lines = {{"A", "szt.", "1", "50.00", "50.00", "zw"},
                   {"B", "szt.", "1", "9.99", "9.99", "5"},
                   {"C", "szt.", "2", "100.10", "200.20", "23"}};
  ComputeTotals(&written);
  ASSERT_EQ(written.rate_totals.size(), 3u);
  EXPECT_EQ(written.rate_totals[0].rate, "23");
  EXPECT_DOUBLE_EQ(written.rate_totals[0].vat, 46.05);
  EXPECT_EQ(written.rate_totals[1].rate, "5");
  EXPECT_EQ(written.rate_totals[2].rate, "zw");
  auto read = ReadInvoice(WriteInvoice(written));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->payment_method, "1");
  // "5" and "zw" have to survive the trip as well as "23": the file stores amounts under group
  // elements, and the reader recovers each rate name from the group and the lines.
  ASSERT_EQ(read->rate_totals.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read->rate_totals[i].rate, written.rate_totals[i].rate);
    EXPECT_DOUBLE_EQ(read->rate_totals[i].net, written.rate_totals[i].net);
    EXPECT_DOUBLE_EQ(read->rate_totals[i].vat, written.rate_totals[i].vat);
  }
}

// The first P_2 in document order wins, even with a prefix and outside any Fa element; the later
// one without a prefix is ignored. has_number is what tells an absent P_2 from an empty one, since
// number is an empty string in both cases.
TEST(InvoiceDocTest, NumberIsTheFirstP2AnywhereWhateverItsNamespace) {
  auto doc = ReadInvoice(
      "<x:Doc xmlns:x=\"urn:x\"><x:Other><x:P_2>N/1</x:P_2></x:Other>"
      "<P_2>second</P_2></x:Doc>");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->has_number);
  EXPECT_EQ(doc->number, "N/1");
  auto none = ReadInvoice("<Faktura><Fa><P_1>2026-01-01</P_1></Fa></Faktura>");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_number);
}

// Each level repeats the one below ten times, so &c; would expand to 10 * 10 * 10 = 1000
// characters. That is small enough that a parser which did expand it would simply succeed, and the
// test would fail cleanly.
constexpr char kBomb[] =
    "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><a>&c;</a>";

TEST(XmlTreeTest, RefusesWhatCouldReachOutOrExpand) {
  const char* kHostile[] = {
      // External entity: would read a local file.
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
      // Entity expansion bomb.
      kBomb,
      // External DTD over the network.
      "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>",
      // Not well-formed at all.
      "<a><b></a>",
      "",
      "just text",
      // Undeclared entity.
      "<a>&nbsp;</a>",
  };
  for (const char* text : kHostile) {
    EXPECT_FALSE(ParseXml(text)) << text;
  }
  // Refusing declared entities must not cost the harmless forms: the predefined &amp;, a numeric
  // character reference and a CDATA section all yield text, while the comment yields none.
  auto ok = ParseXml("<a>&amp;&#x105;<![CDATA[<b>]]><!-- c --></a>");
  ASSERT_TRUE(ok);
  EXPECT_EQ(Content(xmlDocGetRootElement(ok->get())), "&ą<b>");
}

// 0.125 is exact in binary, so it is a true tie and shows that halves round up, not to the even
// digit. A negative amount that rounds to zero loses its sign. ParseAmount takes the whole text or
// nothing: "12,5" gives 0, not 12.
TEST(InvoiceDocTest, AmountTexts) {
  EXPECT_EQ(FormatAmount(1234.5), "1234.50");
  EXPECT_EQ(FormatAmount(0.125), "0.13");
  EXPECT_EQ(FormatAmount(-0.001), "0.00");
  EXPECT_DOUBLE_EQ(ParseAmount("27292.28"), 27292.28);
  EXPECT_DOUBLE_EQ(ParseAmount("1e5"), 0);
  EXPECT_DOUBLE_EQ(ParseAmount("12,5"), 0);
  EXPECT_DOUBLE_EQ(ParseAmount(""), 0);
}

}  // namespace
}  // namespace quorvel::sandbox
