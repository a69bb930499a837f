/*
 * Describes one invoice as a metadata query returns it, with both parties nested as KsefContractor
 * records. KsefInvoiceMetadataResponse holds a list of these.
 */
#ifndef QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_H_
#define QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_H_

#include <string>

#include "client/model_ksef_contractor.h"
#include "client/record.h"
#include "client/timestamp.h"

namespace quorvel {

/// The metadata of one invoice; every field is required.
#define QUORVEL_KSEF_INVOICE_METADATA_FIELDS(REQ, OPT)                    \
  REQ(InvoiceType, "invoiceType", std::string)                            \
  REQ(InvoiceNumber, "invoiceNumber", std::string)                        \
  REQ(KsefNumber, "ksefNumber", std::string)                              \
  REQ(IssueDate, "issueDate", std::string)                                \
  REQ(Seller, "seller", ::quorvel::KsefContractor)                        \
  REQ(Buyer, "buyer", ::quorvel::KsefContractor)                          \
  REQ(Currency, "currency", std::string)                                  \
  REQ(NetAmount, "netAmount", double)                                     \
  REQ(VatAmount, "vatAmount", double)                                     \
  REQ(GrossAmount, "grossAmount", double)                                 \
  REQ(AcquisitionDate, "acquisitionDate", ::quorvel::Timestamp)           \
  REQ(PermanentStorageDate, "permanentStorageDate", ::quorvel::Timestamp) \
  REQ(InvoicingMode, "invoicingMode", std::string)

// The amounts are double, so a decimal such as 0.10 is held only as the nearest binary value; do
// not compare a sum of net and VAT with the gross amount by ==. IssueDate is plain text, unlike
// the two Timestamp fields. Several keys also occur in InvoiceInfo, but there they are optional.
class KsefInvoiceMetadata {
  QUORVEL_RECORD(KsefInvoiceMetadata, QUORVEL_KSEF_INVOICE_METADATA_FIELDS)
};
QUORVEL_RECORD_VIEW(KsefInvoiceMetadata, QUORVEL_KSEF_INVOICE_METADATA_FIELDS)

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_KSEF_INVOICE_METADATA_H_
