#ifndef QUORVEL_CLI_OUTBOX_UPO_CHECK_H_
#define QUORVEL_CLI_OUTBOX_UPO_CHECK_H_

#include <string_view>

#include "cli/files/sha256.h"
#include "cli/outbox/invoice_scan.h"
#include "client/model_invoice_info.h"
#include "client/result.h"

namespace quorvel::cli {

/// Checks that `upo` is the receipt of the invoice sent: a document of the
/// UPO namespace whose SkrotDokumentu is the base64 SHA-256 `digest` of the
/// bytes sent, whose NipSprzedawcy, NumerFaktury and DataWystawieniaFaktury
/// are the seller's NIP, P_2 and P_1 of `invoice` (when not null), and whose
/// NumerKSeFDokumentu is the KSeF number of `status` (when it has one).
/// A mismatch fails as "UPO does not match the invoice sent: <field>".
Status checkUpo(std::string_view upo, const Sha256Digest& digest, const std::string_view* invoice,
                const InvoiceInfo& status);

/// The same against the facts of the invoice, when its scan is at hand.
Status checkUpoAgainst(std::string_view upo, const Sha256Digest& digest,
                       const InvoiceFacts* invoice, const InvoiceInfo& status);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_UPO_CHECK_H_
