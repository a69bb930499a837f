/*
 * Builds the body that asks for an invoice to be rendered in a chosen format and language. The
 * required fields come in through the builder function, while the template and the KSeF number are
 * added by setter.
 */
#ifndef QUORVEL_CLIENT_MODEL_KSEF_INVOICE_VISUALIZE_REQUEST_H_
#define QUORVEL_CLIENT_MODEL_KSEF_INVOICE_VISUALIZE_REQUEST_H_

#include <string>
#include <utility>

#include "client/record.h"

namespace quorvel {

/// Body of the invoice rendering. `OutputFormat` "html" or "pdf",
/// `OutputLanguage` "pl" or "en"; the library sends any text as it is.
#define QUORVEL_KSEF_INVOICE_VISUALIZE_REQUEST_FIELDS(REQ, OPT) \
  OPT(TemplateName, "templateName", std::string)                \
  REQ(Offline, "offline", bool)                                 \
  OPT(InvoiceKsefNumber, "invoiceKsefNumber", std::string)      \
  REQ(InvoiceData, "invoiceData", std::string)                  \
  REQ(OutputFormat, "outputFormat", std::string)                \
  REQ(OutputLanguage, "outputLanguage", std::string)

class KsefInvoiceVisualizeRequest {
  QUORVEL_RECORD(KsefInvoiceVisualizeRequest, QUORVEL_KSEF_INVOICE_VISUALIZE_REQUEST_FIELDS)
};

// The last three parameters are all strings, so a wrong order still compiles: data first, then
// format, then language.
inline KsefInvoiceVisualizeRequest NewKsefInvoiceVisualizeRequest(bool offline,
                                                                  std::string invoice_data,
                                                                  std::string output_format,
                                                                  std::string output_language) {
  // TemplateName and InvoiceKsefNumber stay absent, and their keys are left out of the JSON until
  // SetTemplateName or SetInvoiceKsefNumber is called.
  KsefInvoiceVisualizeRequest request;
  request.SetOffline(offline);
  request.SetInvoiceData(std::move(invoice_data));
  request.SetOutputFormat(std::move(output_format));
  request.SetOutputLanguage(std::move(output_language));
  // Nothing ties InvoiceKsefNumber to Offline; either value of the flag goes out with or without a
  // number.
  return request;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_KSEF_INVOICE_VISUALIZE_REQUEST_H_
