#ifndef QUORVEL_SANDBOX_SEED_H_
#define QUORVEL_SANDBOX_SEED_H_

#include <cstdint>
#include <vector>

#include "invoice_doc.h"
#include "stored_invoice.h"

namespace quorvel::sandbox {

/// The company whose KSeF account the sandbox plays.
Party SandboxAccount();

/// The invoices that the account has received: `count` invoices from a fixed
/// set of suppliers, acquired on the days before `today` (days since
/// 1970-01-01, UTC), oldest first. The same day gives the same invoices.
std::vector<StoredInvoice> SeedReceivedInvoices(int64_t today, int count = 36);

/// Received invoice `n` of those that arrive while the sandbox runs: `model`
/// again, issued and acquired at `at`, its number ending in "/A<n>", with a
/// KSeF number of its own.
StoredInvoice ArrivedInvoice(const StoredInvoice& model, int64_t n, const Timestamp& at,
                             uint64_t random);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_SEED_H_
