/*
 * Decides whether a submitted invoice is accepted and builds the receipt for accepted ones. TakeIn
 * parses and checks a document, then returns either a rejection with details or a StoredInvoice
 * with a new number. It does not look for duplicates: a caller that finds an earlier invoice
 * passes the outcome to RejectAsDuplicate. MakeUpo later works from the stored invoices alone.
 */
#include "invoice_intake.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <new>

#include "client/base64.h"
#include "ksef_number.h"

namespace quorvel::sandbox {
namespace {

constexpr std::string_view kSemanticError = "Błąd weryfikacji semantyki dokumentu faktury";

IntakeOutcome Rejection(std::string details) {
  IntakeOutcome outcome;
  outcome.code = kRejected;
  outcome.description = kSemanticError;
  outcome.details = std::move(details);
  return outcome;
}

}  // namespace

// The result is the base64 text of a 32-byte SHA-256 hash, so it has 44 characters.
std::string DocumentDigest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Hashing from memory fails only when OpenSSL cannot allocate its context.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// The checks run in a fixed order and the first failure decides the answer: XML, presence of P_2,
// its content, then the seller's NIP. Time and randomness are passed in, so the caller controls
// what the number is made from.
IntakeOutcome TakeIn(std::string xml, const Timestamp& now, uint64_t random) {
  auto doc = ReadInvoice(xml);
  if (!doc) {
    return Rejection("Dokument nie jest poprawnym dokumentem XML: " + doc.error().message);
  }
  if (!doc->has_number) {
    return Rejection("Brak elementu P_2 (numer faktury)");
  }
  if (doc->number.empty()) {
    IntakeOutcome outcome = Rejection("Pusty element P_2 (numer faktury)");
    // The element exists but is empty, so the flag is set while invoice_number stays empty.
    outcome.has_number = true;
    return outcome;
  }
  if (!IsValidNip(doc->seller.nip)) {
    IntakeOutcome outcome =
        Rejection(doc->seller.nip.empty()
                      ? "Brak NIP sprzedawcy (Podmiot1/DaneIdentyfikacyjne/NIP)"
                      : "Nieprawidłowy NIP sprzedawcy (Podmiot1/DaneIdentyfikacyjne/NIP): " +
                            doc->seller.nip);
    outcome.invoice_number = doc->number;
    outcome.has_number = true;
    return outcome;
  }

  IntakeOutcome outcome;
  outcome.code = kAccepted;
  outcome.description = "Sukces";
  outcome.invoice_number = doc->number;
  outcome.has_number = true;
  StoredInvoice stored;
  const CivilTime day = now.Civil();
  stored.ksef_number = MakeKsefNumber(doc->seller.nip, day.year, day.month, day.day, random);
  stored.acquisition = now;
  stored.permanent_storage = now;
  stored.permanent_storage.unix_seconds += 1;
  // The moves come last because the number and the outcome above still read from doc.
  stored.doc = std::move(*doc);
  stored.xml = std::move(xml);
  outcome.accepted = std::move(stored);
  return outcome;
}

void RejectAsDuplicate(IntakeOutcome* outcome, const StoredInvoice& original) {
  outcome->code = kDuplicate;
  outcome->description = "Duplikat faktury";
  outcome->details =
      fmt::format("Faktura {} sprzedawcy o NIP {} została już przyjęta pod numerem KSeF {}",
                  outcome->invoice_number, original.doc.seller.nip, original.ksef_number);
  // Dropping the stored invoice also discards the number made for it; only the original's number
  // appears in the details.
  outcome->accepted.reset();
}

// The pointers must be non-null and are used only during the call. The first invoice's seller
// supplies the context NIP, which is empty for an empty list.
UpoDoc MakeUpo(const std::string& session_id, const std::vector<const StoredInvoice*>& invoices) {
  UpoDoc upo;
  upo.receiver = "Quorvel Sandbox - lokalne środowisko testowe";
  upo.session_id = session_id;
  upo.context_nip = invoices.empty() ? "" : invoices.front()->doc.seller.nip;
  upo.auth_digest = DocumentDigest("sandbox-session:" + session_id);
  for (const StoredInvoice* invoice : invoices) {
    UpoEntry entry;
    entry.seller_nip = invoice->doc.seller.nip;
    entry.ksef_number = invoice->ksef_number;
    entry.invoice_number = invoice->doc.number;
    entry.issue_date = invoice->doc.issue_date;
    entry.sent_at = FormatRfc3339(invoice->acquisition);
    entry.numbered_at = FormatRfc3339(invoice->permanent_storage);
    // The digest covers the XML as it was submitted, not a rewritten form of the parsed document.
    entry.digest = DocumentDigest(invoice->xml);
    entry.mode = invoice->invoicing_mode;
    upo.documents.push_back(std::move(entry));
  }
  return upo;
}

}  // namespace quorvel::sandbox
