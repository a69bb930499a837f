#ifndef QUORVEL_CLI_EXPORT_PRINT_INVOICE_INFO_H_
#define QUORVEL_CLI_EXPORT_PRINT_INVOICE_INFO_H_

#include <nlohmann/json.hpp>

#include "cli/output/output.h"
#include "client/model_invoice_info.h"

namespace quorvel::cli {

/// The status lines of one uploaded invoice: code, description and details,
/// and for an accepted invoice (code 200) its number, KSeF number and
/// acquisition date.
void printInvoiceInfo(Output& out, const InvoiceInfo& info);

/// The same status as members of the --json object: status_code,
/// status_description, status_details, ksef_number, invoice_number and
/// acquisition_date (RFC 3339), each null where the service gave none.
nlohmann::json invoiceInfoMembers(const InvoiceInfo& info);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_PRINT_INVOICE_INFO_H_
