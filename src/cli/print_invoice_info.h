#ifndef QUORVEL_CLI_PRINT_INVOICE_INFO_H_
#define QUORVEL_CLI_PRINT_INVOICE_INFO_H_

#include "cli/output.h"
#include "client/model_invoice_info.h"

namespace quorvel::cli {

/// The status lines of one uploaded invoice: code, description and details,
/// and for an accepted invoice (code 200) its number, KSeF number and
/// acquisition date.
void printInvoiceInfo(Output& out, const InvoiceInfo& info);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PRINT_INVOICE_INFO_H_
