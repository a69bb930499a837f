#ifndef QUORVEL_SANDBOX_METADATA_PAGE_H_
#define QUORVEL_SANDBOX_METADATA_PAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/model_ksef_invoice_metadata.h"
#include "stored_invoice.h"

namespace quorvel::sandbox {

/// Which entries of a sorted result one page holds.
struct PageSlice {
  size_t begin = 0;
  size_t end = 0;
  bool has_more = false;      // entries of the result follow this page
  bool is_truncated = false;  // the result holds more than the service hands out
};

/// Page `page_offset` (counted from 0) of `page_size` entries of a result of
/// `total` entries, of which only the first `truncate_after` are handed out.
/// A truncated result says `has_more` on every page up to the cut, so that a
/// client can tell it never saw the rest; pages past the cut are empty.
PageSlice SlicePage(size_t total, int64_t page_offset, int64_t page_size, size_t truncate_after);

/// The metadata record of an invoice.
KsefInvoiceMetadata MetadataOf(const StoredInvoice& invoice);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_METADATA_PAGE_H_
