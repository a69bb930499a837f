// The invoice number reader on hostile XML: no crash, no file or network
// access beyond the document itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/package/invoice_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  (void)quorvel::cli::numberFromXML(document);
  return 0;
}
