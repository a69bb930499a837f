/*
 * Converts between the UpoDoc struct and its XML text in both directions. Writing fills format
 * templates from top to bottom in one string. Reading parses the text into a libxml2 tree, checks
 * the root name and copies the text of known elements into the struct. Elements absent on reading
 * become empty strings and not errors, so callers must check the values they need.
 */
#include "upo_doc.h"

#include <fmt/format.h>

#include "append_format.h"
#include "xml_escape.h"
#include "xml_tree.h"

namespace quorvel::sandbox {

std::string WriteUpo(const UpoDoc& upo) {
  std::string out;
  // Values fill the {} slots in order, and a swap of two strings would still compile, so keep both
  // lists in step.
  Append(&out,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Potwierdzenie xmlns=\"http://upo.schematy.mf.gov.pl/KSeF/v4-3\">\n"
         "  <NazwaPodmiotuPrzyjmujacego>{}</NazwaPodmiotuPrzyjmujacego>\n"
         "  <NumerReferencyjnySesji>{}</NumerReferencyjnySesji>\n"
         "  <Uwierzytelnienie>\n    <IdKontekstu>\n      <Nip>{}</Nip>\n    </IdKontekstu>\n"
         "    <SkrotDokumentuUwierzytelniajacego>{}</SkrotDokumentuUwierzytelniajacego>\n"
         "  </Uwierzytelnienie>\n",
         EscapeXml(upo.receiver), EscapeXml(upo.session_id), EscapeXml(upo.context_nip),
         EscapeXml(upo.auth_digest));
  // With three documents both {0} slots print 3: one page covering documents 1 to 3 of 3. With
  // none or one the block is left out.
  if (upo.documents.size() > 1) {
    Append(&out,
           "  <OpisPotwierdzenia>\n    <Strona>1</Strona>\n    <LiczbaStron>1</LiczbaStron>\n"
           "    <ZakresDokumentowOd>1</ZakresDokumentowOd>\n"
           "    <ZakresDokumentowDo>{0}</ZakresDokumentowDo>\n"
           "    <CalkowitaLiczbaDokumentow>{0}</CalkowitaLiczbaDokumentow>\n"
           "  </OpisPotwierdzenia>\n",
           upo.documents.size());
  }
  Append(&out,
         "  <NazwaStrukturyLogicznej>{}</NazwaStrukturyLogicznej>\n"
         "  <KodFormularza>{}</KodFormularza>\n",
         EscapeXml(upo.structure), EscapeXml(upo.form_code));
  for (const UpoEntry& d : upo.documents) {
    Append(&out,
           "  <Dokument>\n    <NipSprzedawcy>{}</NipSprzedawcy>\n"
           "    <NumerKSeFDokumentu>{}</NumerKSeFDokumentu>\n    <NumerFaktury>{}</NumerFaktury>\n"
           "    <DataWystawieniaFaktury>{}</DataWystawieniaFaktury>\n"
           "    <DataPrzeslaniaDokumentu>{}</DataPrzeslaniaDokumentu>\n"
           "    <DataNadaniaNumeruKSeF>{}</DataNadaniaNumeruKSeF>\n"
           "    <SkrotDokumentu>{}</SkrotDokumentu>\n    <TrybWysylki>{}</TrybWysylki>\n"
           "  </Dokument>\n",
           EscapeXml(d.seller_nip), EscapeXml(d.ksef_number), EscapeXml(d.invoice_number),
           EscapeXml(d.issue_date), EscapeXml(d.sent_at), EscapeXml(d.numbered_at),
           EscapeXml(d.digest), EscapeXml(d.mode));
  }
  out += "</Potwierdzenie>\n";
  return out;
}

Result<UpoDoc> ReadUpo(std::string_view xml) {
  auto parsed = ParseXml(xml);
  if (!parsed) {
    return parsed.error();
  }
  // The nodes belong to the document held by parsed, which must stay alive until the last Text
  // call has copied its string.
  const xmlNode* root = xmlDocGetRootElement(parsed->get());
  if (!IsElement(root, "Potwierdzenie")) {
    return Fail("not a UPO document: the root element is not Potwierdzenie");
  }
  UpoDoc upo;
  upo.receiver = Text(Child(root, "NazwaPodmiotuPrzyjmujacego"));
  upo.session_id = Text(Child(root, "NumerReferencyjnySesji"));
  const xmlNode* auth = Child(root, "Uwierzytelnienie");
  // The context is a NIP, an internal id or an EU VAT id, whichever is there.
  const xmlNode* context = Child(auth, "IdKontekstu");
  // Steps over white space nodes to the first element; a missing IdKontekstu starts the loop at
  // null and leaves context_nip empty.
  for (const xmlNode* c = context ? context->children : nullptr; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      upo.context_nip = Text(c);
      break;
    }
  }
  upo.auth_digest = Text(Child(auth, "SkrotDokumentuUwierzytelniajacego"));
  // Falls back to the other element when the digest is absent or blank.
  if (upo.auth_digest.empty()) {
    upo.auth_digest = Text(Child(auth, "NumerReferencyjnyTokenaKSeF"));
  }
  // A missing element replaces the default set in UpoDoc with an empty string.
  upo.structure = Text(Child(root, "NazwaStrukturyLogicznej"));
  upo.form_code = Text(Child(root, "KodFormularza"));
  for (const xmlNode* c = root->children; c; c = c->next) {
    // Child would return just the first match, so repeated elements are collected by walking the
    // siblings, which keeps document order.
    if (!IsElement(c, "Dokument")) {
      continue;
    }
    UpoEntry d;
    d.seller_nip = Text(Child(c, "NipSprzedawcy"));
    d.ksef_number = Text(Child(c, "NumerKSeFDokumentu"));
    d.invoice_number = Text(Child(c, "NumerFaktury"));
    d.issue_date = Text(Child(c, "DataWystawieniaFaktury"));
    d.sent_at = Text(Child(c, "DataPrzeslaniaDokumentu"));
    d.numbered_at = Text(Child(c, "DataNadaniaNumeruKSeF"));
    d.digest = Text(Child(c, "SkrotDokumentu"));
    d.mode = Text(Child(c, "TrybWysylki"));
    upo.documents.push_back(std::move(d));
  }
  return upo;
}

}  // namespace quorvel::sandbox
