/*
 * Turns stored invoices into one zip archive. Each invoice is mapped to an export record, the
 * records are written as one JSON document, and that document leads the list of entries handed to
 * the archive builder. The metadata is made first, so a failure there ends the build before any
 * invoice XML is copied. Both public functions walk the same vector in order, so the n-th record
 * describes the n-th XML entry after the metadata.
 */
#include "package.h"

#include "cli/export/metadata.h"
#include "cli/export/metadata_writer.h"
#include "client/json_writer.h"
#include "invoice_intake.h"
#include "zip_archive.h"

namespace quorvel::sandbox {
namespace {

// The package's record of one stored invoice.
cli::Invoice PackageRecord(const StoredInvoice& invoice) {
  const InvoiceDoc& doc = invoice.doc;
  const Party& buyer = doc.buyer;
  cli::Invoice record;
  record.IssueDate = doc.issue_date;
  record.PermanentStorageDate = FormatRfc3339(invoice.permanent_storage);
  record.InvoicingDate = FormatRfc3339(invoice.acquisition);
  record.AcquisitionDate = record.InvoicingDate;
  record.KsefNumber = invoice.ksef_number;
  record.InvoiceNumber = doc.number;
  record.Seller = {doc.seller.nip, doc.seller.name};
  // A NIP wins over another identifier, and with neither the type is "None" and the value empty.
  // The value below makes the same choice, so change the two together.
  record.Buyer.Identifier.Type = !buyer.nip.empty()        ? "Nip"
                                 : !buyer.other_id.empty() ? "Other"
                                                           : "None";
  record.Buyer.Identifier.Value = !buyer.nip.empty() ? buyer.nip : buyer.other_id;
  record.Buyer.Name = buyer.name;
  record.NetAmount = doc.net_total;
  record.GrossAmount = doc.gross_total;
  record.VatAmount = doc.vat_total;
  record.Currency = doc.currency.empty() ? "PLN" : doc.currency;
  record.InvoicingMode = invoice.invoicing_mode;
  record.InvoiceType = doc.kind.empty() ? "VAT" : doc.kind;
  record.FormCode = {doc.system_code, doc.schema_version, doc.form_value};
  // Taken from the same `xml` that BuildPackage stores as the entry, so record and document agree.
  record.InvoiceHash = DocumentDigest(invoice.xml);
  return record;
}

}  // namespace

Result<std::string> PackageMetadataJson(const std::vector<StoredInvoice>& invoices) {
  std::string out;
  JsonWriter w(&out, 2);
  w.BeginObject();
  w.Key("invoices");
  w.BeginArray();
  for (const StoredInvoice& invoice : invoices) {
    // The first failure drops the JSON written so far and names the invoice that caused it.
    if (Status status = cli::WriteFields(w, PackageRecord(invoice)); !status) {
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
