/*
 * Decides whether a receipt belongs to the invoice sent by comparing the text of fixed elements
 * with expected values. checkUpo scans the invoice, if there is one, and passes its facts to
 * checkUpoAgainst, which does the comparing and reports the first field that differs.
 */
#include "cli/outbox/upo_check.h"

#include <string>

#include "cli/outbox/invoice_scan.h"

namespace quorvel::cli {
namespace {

// Every version of the UPO so far lives under this namespace ("…/v4-3").
constexpr std::string_view kUpoNamespace = "http://upo.schematy.mf.gov.pl/KSeF/";

// Returns a view into `text`, so it lives no longer than that; blank text gives an empty view.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const size_t begin = text.find_first_not_of(kBlank);
  if (begin == std::string_view::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(kBlank) - begin + 1);
}

// The trimmed text at `path`; nothing when there is no such element.
std::optional<std::string_view> TextAt(const InvoiceScan& scan, std::string_view path) {
  auto it = scan.first.find(path);
  if (it == scan.first.end()) {
    return std::nullopt;
  }
  return Trimmed(it->second.text);
}

Failure Mismatch(std::string_view field) {
  return Fail("UPO does not match the invoice sent: " + std::string(field));
}

}  // namespace

Status checkUpo(std::string_view upo, const Sha256Digest& digest, const std::string_view* invoice,
                const InvoiceInfo& status) {
  if (invoice == nullptr) {
    return checkUpoAgainst(upo, digest, nullptr, status);
  }
  const InvoiceFacts facts = invoiceFactsOf(scanInvoice(*invoice));
  return checkUpoAgainst(upo, digest, &facts, status);
}

Status checkUpoAgainst(std::string_view upo, const Sha256Digest& digest,
                       const InvoiceFacts* invoice, const InvoiceInfo& status) {
  const InvoiceScan receipt = scanInvoice(upo);
  // The namespace is matched by prefix only, so a receipt of a later version passes too.
  if (!receipt.wellFormed || receipt.rootName != "Potwierdzenie" ||
      receipt.rootNamespace.rfind(kUpoNamespace, 0) != 0) {
    return Mismatch("not a UPO document");
  }
  struct Pair {
    std::string_view field;
    std::string_view expected;
  };
  // Kept in a local because the pairs hold only views; it must outlive the loop below.
  const std::string encoded = Sha256Base64(digest);
  std::vector<Pair> pairs;
  pairs.push_back({"SkrotDokumentu", encoded});
  if (invoice != nullptr) {
    pairs.push_back({"NipSprzedawcy", invoice->sellerNip});
    pairs.push_back({"NumerFaktury", invoice->number});
    pairs.push_back({"DataWystawieniaFaktury", invoice->issueDate});
  }
  if (status.HasKsefNumber()) {
    pairs.push_back({"NumerKSeFDokumentu", status.GetKsefNumber()});
  }
  // The order of the pairs decides which field is named when several differ; the digest comes
  // first.
  for (const Pair& pair : pairs) {
    const std::optional<std::string_view> found =
        TextAt(receipt, "/Potwierdzenie/Dokument/" + std::string(pair.field));
    // A missing element fails just as a wrong value does.
    if (!found || *found != pair.expected) {
      return Mismatch(pair.field);
    }
  }
  return Ok();
}

}  // namespace quorvel::cli
