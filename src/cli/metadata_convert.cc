#include "cli/metadata_convert.h"

#include <utility>

#include "client/timestamp.h"

namespace quorvel::cli {
namespace {

// Wire records hand out const references only. The entry is ours and about to
// be dropped, so its texts are moved out instead of copied.
template <class T>
T&& take(const T& field) {
  return std::move(const_cast<T&>(field));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

}  // namespace

Invoice toInvoice(KsefInvoiceMetadata&& entry, Timestamps times) {
  Invoice invoice;
  invoice.IssueDate = take(entry.GetIssueDate());
  if (times == Timestamps::kFormat) {
    invoice.PermanentStorageDate = FormatRfc3339Micros(entry.GetPermanentStorageDate());
    invoice.AcquisitionDate = FormatRfc3339Micros(entry.GetAcquisitionDate());
  }
  invoice.KsefNumber = take(entry.GetKsefNumber());
  invoice.InvoiceNumber = take(entry.GetInvoiceNumber());
  invoice.Seller.Nip = take(entry.GetSeller().GetIdentifier());
  invoice.Seller.Name = take(entry.GetSeller().GetName());
  invoice.Buyer.Identifier.Value = take(entry.GetBuyer().GetIdentifier());
  invoice.Buyer.Name = take(entry.GetBuyer().GetName());
  invoice.NetAmount = entry.GetNetAmount();
  invoice.GrossAmount = entry.GetGrossAmount();
  invoice.VatAmount = entry.GetVatAmount();
  invoice.Currency = take(entry.GetCurrency());
  invoice.InvoicingMode = take(entry.GetInvoicingMode());
  invoice.InvoiceType = take(entry.GetInvoiceType());
  return invoice;
}

std::vector<KsefInvoiceMetadata> takeEntries(KsefInvoiceMetadataResponse&& page) {
  // GetInvoicesOk is null for a list that never came; GetInvoices would then
  // hand out a shared empty list that must not be moved from.
  const std::vector<KsefInvoiceMetadata>* listed = page.GetInvoicesOk();
  return listed != nullptr ? take(*listed) : std::vector<KsefInvoiceMetadata>();
}

void appendInvoices(KsefInvoiceMetadataResponse&& page, std::vector<Invoice>* out,
                    Timestamps times) {
  for (KsefInvoiceMetadata& entry : takeEntries(std::move(page))) {
    out->push_back(toInvoice(std::move(entry), times));
  }
}

Status ExportPage::UnmarshalJSON(std::string_view text) {
  return record::Unmarshal<KsefInvoiceMetadataResponse, record::UnknownKeys::kSkip>(text, &page);
}

}  // namespace quorvel::cli
