/*
 * Writes labelled lines to an Output, passing descriptive text and numbers through EscapeControl
 * so that a newline inside a value cannot start a line of its own.
 */
#include "cli/print_invoice_info.h"

#include "client/timestamp.h"

namespace quorvel::cli {

void printInvoiceInfo(Output& out, const InvoiceInfo& info) {
  const StatusInfo& status = info.GetStatus();
  out.Msg("Invoice status code:        {}", status.GetCode());
  out.Msg("Invoice status description: {}", EscapeControl(status.GetDescription()));
  out.Msg("Invoice status details:     {}", EscapeControl(status.GetDetails()));
  // Other codes stop here even if an invoice number is present.
  if (status.GetCode() != 200) {
    return;
  }
  out.Msg("Invoice number:           {}", EscapeControl(info.GetInvoiceNumber()));
  out.Msg("Invoice KSeF number:      {}", EscapeControl(info.GetKsefNumber()));
  out.Msg("Invoice acquisition date: {}", FormatTimeString(info.GetAcquisitionDate()));
}

}  // namespace quorvel::cli
