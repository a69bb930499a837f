/*
 * Builds the export record by value, letting fillInvoice fill a fresh Invoice.
 */
#include "cli/export/to_invoice.h"

namespace quorvel::cli {

Invoice toInvoice(const KsefInvoiceMetadata& entry, Timestamps times) {
  Invoice invoice;
  fillInvoice(entry, times, &invoice);
  return invoice;
}

}  // namespace quorvel::cli
