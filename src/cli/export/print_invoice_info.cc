/*
 * Presents the status of one invoice in two forms, text lines and a JSON object. The text form
 * escapes the service's strings, while the JSON form keeps them as they are and marks absent ones
 * with null.
 */
#include "cli/export/print_invoice_info.h"

#include "client/timestamp.h"

namespace quorvel::cli {

void printInvoiceInfo(Output& out, const InvoiceInfo& info) {
  const StatusInfo& status = info.GetStatus();
  out.Msg("Invoice status code:        {}", status.GetCode());
  out.Msg("Invoice status description: {}", EscapeControl(status.GetDescription()));
  out.Msg("Invoice status details:     {}", EscapeControl(status.GetDetails()));
  // With a code such as 450, an invoice number that the service did send is left out here, though
  // invoiceInfoMembers still carries it.
  if (status.GetCode() != 200) {
    return;
  }
  out.Msg("Invoice number:           {}", EscapeControl(info.GetInvoiceNumber()));
  out.Msg("Invoice KSeF number:      {}", EscapeControl(info.GetKsefNumber()));
  out.Msg("Invoice acquisition date: {}", FormatTimeString(info.GetAcquisitionDate()));
}

nlohmann::json invoiceInfoMembers(const InvoiceInfo& info) {
  const StatusInfo& status = info.GetStatus();
  // The return type is spelled out because nullptr and a string would not deduce to one type.
  const auto text = [](bool given, const std::string& value) -> nlohmann::json {
    if (!given) {
      return nullptr;
    }
    return value;
  };
  nlohmann::json members = nlohmann::json::object();
  members["status_code"] = status.GetCode();
  members["status_description"] = status.GetDescription();
  members["status_details"] = text(status.HasDetails(), status.GetDetails());
  members["ksef_number"] = text(info.HasKsefNumber(), info.GetKsefNumber());
  members["invoice_number"] = text(info.HasInvoiceNumber(), info.GetInvoiceNumber());
  // Arguments are evaluated before the call, so the formatting needs its own check.
  members["acquisition_date"] =
      text(info.HasAcquisitionDate(),
           info.HasAcquisitionDate() ? FormatRfc3339(info.GetAcquisitionDate()) : std::string());
  return members;
}

}  // namespace quorvel::cli
