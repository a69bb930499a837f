#ifndef QUORVEL_SANDBOX_PACKAGE_H_
#define QUORVEL_SANDBOX_PACKAGE_H_

#include <string>
#include <vector>

#include "client/result.h"
#include "stored_invoice.h"

namespace quorvel::sandbox {

/// The "_metadata.json" of a package: {"invoices": [...]}, each entry with all
/// of its 19 keys in their fixed order, indented by two spaces.
Result<std::string> PackageMetadataJson(const std::vector<StoredInvoice>& invoices);

/// An invoice package: "_metadata.json" first, then each invoice document as
/// "<KSeF number>.xml", byte for byte as it was sent.
Result<std::string> BuildPackage(const std::vector<StoredInvoice>& invoices);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_PACKAGE_H_
