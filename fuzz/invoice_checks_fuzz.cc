// The invoice checks and the UPO check on hostile bytes: no crash, no file or
// network access beyond the document itself, and every finding printable on
// one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/outbox/invoice_checks.h"
#include "cli/outbox/upo_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const quorvel::cli::CheckReport report = quorvel::cli::checkInvoice(document, nullptr);
  for (const quorvel::cli::Finding& finding : report.findings) {
    const std::string line = quorvel::cli::FindingLine(finding);
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        std::abort();  // a control character of the file reached the output
      }
    }
  }
  const quorvel::cli::Sha256Digest digest{};
  (void)quorvel::cli::checkUpo(document, digest, &document, quorvel::InvoiceInfo());
  return 0;
}
