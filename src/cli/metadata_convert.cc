/*
 * Turns listed invoices into export records, singly through toInvoice or page by page through
 * ExportPage. A page is first read in place into view_; if that reader refuses the text, the
 * record reader fills copied_ instead. Whether copied_ is set then decides which of the two the
 * accessors use, and both go through the same fill template.
 */
#include "cli/metadata_convert.h"

#include <utility>

#include "client/json_dom.h"
#include "client/record.h"
#include "client/timestamp.h"

namespace quorvel::cli {
namespace {

// One listed invoice, a record or its view, into the export record.
template <class Entry>
void fill(const Entry& entry, Timestamps times, Invoice* invoice) {
  invoice->IssueDate.assign(entry.GetIssueDate());
  // With kSkip the two times are left alone, not cleared: a record filled earlier with kFormat
  // would still show the earlier entry's times.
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

}  // namespace

Invoice toInvoice(const KsefInvoiceMetadata& entry, Timestamps times) {
  Invoice invoice;
  fill(entry, times, &invoice);
  return invoice;
}

Status ExportPage::UnmarshalJSON(std::string_view text) {
  // Both results of an earlier read go first, so that a failure below leaves an empty page.
  view_ = {};
  copied_.reset();
  JsonDocument document;
  if (record::UnmarshalView(text, &document, &view_)) {
    // From here the view's texts lie in texts_ and outlive the local document.
    record::KeepTexts(&view_, &texts_);
    return Ok();
  }
  view_ = {};
  KsefInvoiceMetadataResponse copied;
  // Read into a local and moved only on success, so copied_ is never set to a half-read page.
  if (Status read =
          record::Unmarshal<KsefInvoiceMetadataResponse, record::UnknownKeys::kSkip>(text, &copied);
      !read) {
    return read;
  }
  copied_ = std::move(copied);
  return Ok();
}

bool ExportPage::HasMore() const { return copied_ ? copied_->GetHasMore() : view_.GetHasMore(); }

bool ExportPage::IsTruncated() const {
  return copied_ ? copied_->GetIsTruncated() : view_.GetIsTruncated();
}

size_t ExportPage::size() const {
  return copied_ ? copied_->GetInvoices().size() : view_.GetInvoices().size();
}

// `index` must be below size().
void ExportPage::Fill(size_t index, Timestamps times, Invoice* invoice) const {
  if (copied_) {
    fill(copied_->GetInvoices()[index], times, invoice);
  } else {
    fill(view_.GetInvoices()[index], times, invoice);
  }
}

}  // namespace quorvel::cli
