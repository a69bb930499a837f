#ifndef QUORVEL_SANDBOX_STORED_INVOICE_H_
#define QUORVEL_SANDBOX_STORED_INVOICE_H_

#include <string>

#include "client/timestamp.h"
#include "invoice_doc.h"

namespace quorvel::sandbox {

/// An invoice that KSeF holds: the document and what KSeF added to it.
struct StoredInvoice {
  InvoiceDoc doc;
  std::string xml;  // the document's bytes, as sent
  std::string ksef_number;
  Timestamp acquisition;
  Timestamp permanent_storage;
  std::string invoicing_mode = "Online";
};

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_STORED_INVOICE_H_
