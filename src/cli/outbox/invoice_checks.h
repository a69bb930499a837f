#ifndef QUORVEL_CLI_OUTBOX_INVOICE_CHECKS_H_
#define QUORVEL_CLI_OUTBOX_INVOICE_CHECKS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/outbox/invoice_scan.h"

namespace quorvel::cli {

class InvoiceSchema;

/// A problem is something KSeF refuses the invoice for; a warning something
/// KSeF takes but an accountant wants to hear about.
enum class Severity { kProblem, kWarning };

struct Finding {
  Severity severity = Severity::kProblem;
  XmlPlace place;
  std::string message;  // control characters of the file already escaped
};

/// What the checks found in one invoice, in the order of the checks.
struct CheckReport {
  std::vector<Finding> findings;
  /// Read by the same scan, for the check of its UPO ("" where unread).
  InvoiceFacts facts;

  /// The first problem, or null when there is none.
  const Finding* FirstProblem() const;
  size_t Count(Severity severity) const;
};

/// The most an invoice may hold without attachments, and with them.
constexpr size_t kMaxInvoiceSize = 1'000'000;
constexpr size_t kMaxInvoiceWithAttachmentsSize = 3'000'000;

/// The difference of totals that per-line rounding gives legitimately: one
/// grosz per invoice line (FaWiersz), at least one grosz.
constexpr long long kGroszPerLine = 1;

/// Checks the bytes of one invoice file the way KSeF will, and with `schema`
/// (may be null) against that schema too.
CheckReport checkInvoice(std::string_view document, const InvoiceSchema* schema);

/// "problem: line 12: /Faktura/Podmiot1/DaneIdentyfikacyjne/NIP: <message>"
std::string FindingLine(const Finding& finding);

/// The finding without its severity, for the failure line.
std::string FindingText(const Finding& finding);

/// Whether `nip` is ten digits whose last is the check digit of the others.
bool IsValidNip(std::string_view nip);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_INVOICE_CHECKS_H_
