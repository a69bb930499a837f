/*
 * Describes how far one invoice has got, and is shared by the single and the package status
 * answers.
 */
#ifndef QUORVEL_CLIENT_MODEL_INVOICE_INFO_H_
#define QUORVEL_CLIENT_MODEL_INVOICE_INFO_H_

#include <cstdint>
#include <string>

#include "client/model_status_info.h"
#include "client/record.h"
#include "client/timestamp.h"

namespace quorvel {

/// The state of one invoice sent to KSeF.
#define QUORVEL_INVOICE_INFO_FIELDS(REQ, OPT)                             \
  REQ(Status, "status", ::quorvel::StatusInfo)                            \
  OPT(Ordinal, "ordinal", int32_t)                                        \
  OPT(InvoiceNumber, "invoiceNumber", std::string)                        \
  OPT(KsefNumber, "ksefNumber", std::string)                              \
  OPT(AcquisitionDate, "acquisitionDate", ::quorvel::Timestamp)           \
  OPT(PermanentStorageDate, "permanentStorageDate", ::quorvel::Timestamp) \
  OPT(InvoicingMode, "invoicingMode", std::string)

// Only Status is REQ. The numbers and dates may be absent, so test them with the Has methods: a
// plain getter for an absent string field gives "", which looks the same as an empty text.
class InvoiceInfo {
  QUORVEL_RECORD(InvoiceInfo, QUORVEL_INVOICE_INFO_FIELDS)
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_INVOICE_INFO_H_
