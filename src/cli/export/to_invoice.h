#ifndef QUORVEL_CLI_EXPORT_TO_INVOICE_H_
#define QUORVEL_CLI_EXPORT_TO_INVOICE_H_

// The export record of one invoice a metadata page lists.

#include "cli/export/metadata.h"
#include "client/model_ksef_invoice_metadata.h"
#include "client/timestamp.h"

namespace quorvel::cli {

/// Whether an export shows the two timestamps (the CSV forms do not).
enum class Timestamps { kFormat, kSkip };

/// The export record of one listed invoice. Timestamps become
/// "yyyy-mm-ddThh:mm:ss.ffffff+hh:mm" in the offset the service sent, or stay
/// empty with Timestamps::kSkip.
Invoice toInvoice(const KsefInvoiceMetadata& entry, Timestamps times = Timestamps::kFormat);

/// One listed invoice, a record or its view (ExportPage), into `*invoice`,
/// as toInvoice gives it; the fields an entry does not fill are left as they are.
template <class Entry>
void fillInvoice(const Entry& entry, Timestamps times, Invoice* invoice) {
  invoice->IssueDate.assign(entry.GetIssueDate());
  if (times == Timestamps::kFormat) {
    invoice->PermanentStorageDate = FormatRfc3339Micros(entry.GetPermanentStorageDate());
    invoice->AcquisitionDate = FormatRfc3339Micros(entry.GetAcquisitionDate());
  }
  invoice->KsefNumber.assign(entry.GetKsefNumber());
  invoice->InvoiceNumber.assign(entry.GetInvoiceNumber());
  invoice->Seller.Nip.assign(entry.GetSeller().GetIdentifier());
  invoice->Seller.Name.assign(entry.GetSeller().GetName());
  invoice->Buyer.Identifier.Value.assign(entry.GetBuyer().GetIdentifier());
  invoice->Buyer.Name.assign(entry.GetBuyer().GetName());
  invoice->NetAmount = entry.GetNetAmount();
  invoice->GrossAmount = entry.GetGrossAmount();
  invoice->VatAmount = entry.GetVatAmount();
  invoice->Currency.assign(entry.GetCurrency());
  invoice->InvoicingMode.assign(entry.GetInvoicingMode());
  invoice->InvoiceType.assign(entry.GetInvoiceType());
}

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_TO_INVOICE_H_
