/*
 * Cuts a sorted result into pages and turns stored invoices into the metadata records a page
 * carries. SlicePage works on counts alone and returns a half-open range [begin, end), leaving the
 * caller to pick the entries.
 */
#include "metadata_page.h"

#include <algorithm>

namespace quorvel::sandbox {

PageSlice SlicePage(size_t total, int64_t page_offset, int64_t page_size, size_t truncate_after) {
  PageSlice slice;
  const size_t served = std::min(total, truncate_after);
  slice.is_truncated = total > truncate_after;
  // A negative offset or a size below one yields an empty page at 0, which also keeps the division
  // below from dividing by zero.
  if (page_offset < 0 || page_size <= 0) {
    return slice;
  }
  const auto offset = static_cast<uint64_t>(page_offset);
  const auto size = static_cast<uint64_t>(page_size);
  // offset * size without overflow: any offset past `served / size` starts past the end.
  if (offset > served / size) {
    slice.begin = slice.end = served;
    return slice;
  }
  slice.begin = static_cast<size_t>(offset * size);
  // Catches an offset just past a full last page: with 400 entries by 200, offset 2 passes the
  // test above but begins at 400.
  if (slice.begin >= served) {
    slice.begin = slice.end = served;
    return slice;
  }
  slice.end = static_cast<size_t>(std::min<uint64_t>(slice.begin + size, served));
  // Compared with `total`, not `served`: with 30 entries cut at 5, the page ending at 5 still
  // reports more.
  slice.has_more = slice.end < total;
  return slice;
}

KsefInvoiceMetadata MetadataOf(const StoredInvoice& invoice) {
  const InvoiceDoc& doc = invoice.doc;
  auto contractor = [](const Party& party) {
    KsefContractor c;
    // The NIP wins when a party has both identifiers.
    c.SetIdentifier(party.nip.empty() ? party.other_id : party.nip);
    c.SetName(party.name);
    std::string address = party.address_line1;
    if (!party.address_line2.empty()) {
      address += (address.empty() ? "" : ", ") + party.address_line2;
    }
    if (!address.empty()) {
      c.SetAddress(address);
    }
    return c;
  };
  KsefInvoiceMetadata m;
  m.SetInvoiceType(doc.kind.empty() ? "VAT" : doc.kind);
  m.SetInvoiceNumber(doc.number);
  m.SetKsefNumber(invoice.ksef_number);
  m.SetIssueDate(doc.issue_date);
  m.SetSeller(contractor(doc.seller));
  m.SetBuyer(contractor(doc.buyer));
  m.SetCurrency(doc.currency.empty() ? "PLN" : doc.currency);
  m.SetNetAmount(doc.net_total);
  m.SetVatAmount(doc.vat_total);
  m.SetGrossAmount(doc.gross_total);
  m.SetAcquisitionDate(invoice.acquisition);
  m.SetPermanentStorageDate(invoice.permanent_storage);
  m.SetInvoicingMode(invoice.invoicing_mode);
  return m;
}

}  // namespace quorvel::sandbox
