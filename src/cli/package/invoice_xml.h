#ifndef QUORVEL_CLI_PACKAGE_INVOICE_XML_H_
#define QUORVEL_CLI_PACKAGE_INVOICE_XML_H_

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// The invoice number of the invoice XML file at `path`: the text (CDATA
/// included, comments left out, untrimmed) of the first element named P_2 in
/// any namespace. "P_2 element not found in XML" when there is none.
Result<std::string> getNumberFromXML(const std::string& path);

/// The same for a document in memory.
Result<std::string> numberFromXML(std::string_view document);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_INVOICE_XML_H_
