#ifndef QUORVEL_SANDBOX_INVOICE_INTAKE_H_
#define QUORVEL_SANDBOX_INVOICE_INTAKE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/timestamp.h"
#include "stored_invoice.h"
#include "upo_doc.h"

namespace quorvel::sandbox {

inline constexpr int32_t kAccepted = 200;
inline constexpr int32_t kDuplicate = 440;
inline constexpr int32_t kRejected = 450;

/// How KSeF judged one uploaded document.
struct IntakeOutcome {
  int32_t code = kAccepted;
  std::string description;
  std::string details;
  std::string invoice_number;
  bool has_number = false;
  std::optional<StoredInvoice> accepted;  // set exactly when code is kAccepted
};

/// Checks one uploaded document and, when it passes, gives it a KSeF number
/// made of the seller's NIP, the date of `now` and `random`. A document passes
/// when it is well-formed XML with an invoice number (P_2) and the seller's
/// valid NIP (Podmiot1/DaneIdentyfikacyjne/NIP).
IntakeOutcome TakeIn(std::string xml, const Timestamp& now, uint64_t random);

/// Turns an accepted outcome into the rejection of a duplicate of `original`.
void RejectAsDuplicate(IntakeOutcome* outcome, const StoredInvoice& original);

/// The digest KSeF prints for a document: SHA-256 in base64.
std::string DocumentDigest(std::string_view bytes);

/// The UPO that confirms `invoices`, all sent in session `session_id`.
UpoDoc MakeUpo(const std::string& session_id, const std::vector<const StoredInvoice*>& invoices);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_INVOICE_INTAKE_H_
