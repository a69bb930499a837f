#ifndef QUORVEL_CLI_RENAME_PASS_H_
#define QUORVEL_CLI_RENAME_PASS_H_

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "cli/metadata.h"
#include "client/result.h"

namespace quorvel::cli {

/// What the pass makes of each invoice file.
struct RenameSettings {
  std::string fileName;  // the name pattern
  std::string format;    // "xml" renames; "html" and "pdf" render
};

/// Renders one invoice, given its KSeF number and XML bytes, as a document.
using RenderInvoice =
    std::function<Result<std::string>(const std::string& ksefNumber, std::string_view xml)>;

/// Fails unless every KSeF number is a plain file name: not empty, "." or
/// "..", and without "/" or NUL. The numbers come from the service.
Status checkKsefNumbers(const std::map<std::string, Invoice>& invoices);

/// Renames (or renders) every listed invoice file `<KSeF number>.xml` of
/// `outDir`, in KSeF number order. No file of this run is overwritten by
/// another: a name already given, or held by a file of the package, gets a
/// "-2", "-3"… before its extension and a line saying so. `packageNames` are
/// the top-level names the package's entries took in `outDir`. Nothing is
/// touched when a KSeF number is not a plain file name.
Status renameInvoices(const std::string& outDir, const std::map<std::string, Invoice>& invoices,
                      const RenameSettings& settings, const std::set<std::string>& packageNames,
                      const RenderInvoice& render);

/// `name` with "-<n>" put before its extension ("a.xml", 2 gives "a-2.xml").
std::string withNumberSuffix(std::string_view name, int n);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_RENAME_PASS_H_
