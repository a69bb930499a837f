#include "cli/print_invoice_info.h"

#include "cli/output.h"
#include "client/timestamp.h"

namespace quorvel::cli {

void printInvoiceInfo(const InvoiceInfo& info) {
  const StatusInfo& status = info.GetStatus();
  msg("Invoice status code:        {}", status.GetCode());
  msg("Invoice status description: {}", EscapeControl(status.GetDescription()));
  msg("Invoice status details:     {}", EscapeControl(status.GetDetails()));
  if (status.GetCode() != 200) {
    return;
  }
  msg("Invoice number:           {}", EscapeControl(info.GetInvoiceNumber()));
  msg("Invoice KSeF number:      {}", EscapeControl(info.GetKsefNumber()));
  msg("Invoice acquisition date: {}", FormatTimeString(info.GetAcquisitionDate()));
}

}  // namespace quorvel::cli
