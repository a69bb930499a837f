#include "package.h"

#include "client/json_writer.h"
#include "invoice_intake.h"
#include "zip_archive.h"

namespace quorvel::sandbox {
namespace {

void Identifier(JsonWriter& w, const Party& party) {
  w.Key("identifier");
  w.BeginObject();
  w.Key("type");
  w.String(!party.nip.empty() ? "Nip" : !party.other_id.empty() ? "Other" : "None");
  w.Key("value");
  w.String(!party.nip.empty() ? party.nip : party.other_id);
  w.EndObject();
}

Status WriteEntry(JsonWriter& w, const StoredInvoice& invoice) {
  const InvoiceDoc& doc = invoice.doc;
  w.BeginObject();
  w.Key("issueDate");
  w.String(doc.issue_date);
  w.Key("permanentStorageDate");
  w.String(FormatRfc3339(invoice.permanent_storage));
  w.Key("invoicingDate");
  w.String(FormatRfc3339(invoice.acquisition));
  w.Key("acquisitionDate");
  w.String(FormatRfc3339(invoice.acquisition));
  w.Key("ksefNumber");
  w.String(invoice.ksef_number);
  w.Key("invoiceNumber");
  w.String(doc.number);
  w.Key("seller");
  w.BeginObject();
  w.Key("nip");
  w.String(doc.seller.nip);
  w.Key("name");
  w.String(doc.seller.name);
  w.EndObject();
  w.Key("buyer");
  w.BeginObject();
  Identifier(w, doc.buyer);
  w.Key("name");
  w.String(doc.buyer.name);
  w.EndObject();
  for (auto [key, amount] :
       {std::pair{"netAmount", doc.net_total}, std::pair{"grossAmount", doc.gross_total},
        std::pair{"vatAmount", doc.vat_total}}) {
    w.Key(key);
    if (Status status = w.Double(amount); !status) {
      return status;
    }
  }
  w.Key("currency");
  w.String(doc.currency.empty() ? "PLN" : doc.currency);
  w.Key("invoicingMode");
  w.String(invoice.invoicing_mode);
  w.Key("invoiceType");
  w.String(doc.kind.empty() ? "VAT" : doc.kind);
  w.Key("formCode");
  w.BeginObject();
  w.Key("systemCode");
  w.String(doc.system_code);
  w.Key("schemaVersion");
  w.String(doc.schema_version);
  w.Key("value");
  w.String(doc.form_value);
  w.EndObject();
  w.Key("isSelfInvoicing");
  w.Bool(false);
  w.Key("hasAttachment");
  w.Bool(false);
  w.Key("invoiceHash");
  w.String(DocumentDigest(invoice.xml));
  w.Key("thirdSubjects");
  w.BeginArray();
  w.EndArray();
  w.EndObject();
  return Ok();
}

}  // namespace

Result<std::string> PackageMetadataJson(const std::vector<StoredInvoice>& invoices) {
  std::string out;
  JsonWriter w(&out, 2);
  w.BeginObject();
  w.Key("invoices");
  w.BeginArray();
  for (const StoredInvoice& invoice : invoices) {
    if (Status status = WriteEntry(w, invoice); !status) {
      return Wrap("metadata of " + invoice.ksef_number, status.error());
    }
  }
  w.EndArray();
  w.EndObject();
  return out;
}

Result<std::string> BuildPackage(const std::vector<StoredInvoice>& invoices) {
  auto metadata = PackageMetadataJson(invoices);
  if (!metadata) {
    return metadata.error();
  }
  std::vector<ZipEntry> entries;
  entries.reserve(invoices.size() + 1);
  entries.push_back({"_metadata.json", std::move(*metadata), ""});
  for (const StoredInvoice& invoice : invoices) {
    entries.push_back({invoice.ksef_number + ".xml", invoice.xml, ""});
  }
  return BuildZip(entries);
}

}  // namespace quorvel::sandbox
