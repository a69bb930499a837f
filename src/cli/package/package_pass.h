// The invoice package: reading the ZIP, the invoice XML and the pass that writes the invoices.
#ifndef QUORVEL_CLI_PACKAGE_PACKAGE_PASS_H_
#define QUORVEL_CLI_PACKAGE_PACKAGE_PASS_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "cli/export/metadata.h"
#include "cli/files/file_naming.h"  // withNumberSuffix
#include "cli/files/input_file.h"
#include "cli/output/output.h"
#include "cli/package/look_ahead.h"
#include "cli/package/render_ahead.h"
#include "client/result.h"

namespace quorvel::cli {

/// The most of one invoice of a package that is read into memory: far above
/// what KSeF takes (a few MB). A larger one is saved under its own name and
/// ends the pass.
inline constexpr size_t kMaxInvoiceInMemory = size_t{16} << 20;
/// The most of a package's _metadata.json that is read into memory, as for
/// any file the program reads whole (kMaxInputFileSize).
inline constexpr size_t kMaxMetadataInMemory = kMaxInputFileSize;

/// What becomes of each invoice of a package.
struct PackageSettings {
  std::string fileName;  // the name pattern
  std::string format;    // "xml" names; "html" and "pdf" render
  // The processors the pass may count on: with few, the invoices to render
  // are read on the writing thread, as a thread more would only take turns
  // with the others for them.
  size_t processors = UsableProcessors();
  size_t invoiceLimit = kMaxInvoiceInMemory;
  size_t metadataLimit = kMaxMetadataInMemory;
  // Told of each invoice saved under its final name (its KSeF number and
  // path), in the order they are saved; may be empty.
  std::function<void(const std::string& ksefNumber, const std::string& path)> saved = {};
};

/// Extracts the ZIP package in the file open as `fd` beneath `outDir` and,
/// unless the invoices are wanted as they come (pattern "ksefnum", format
/// "xml"), gives every invoice that its _metadata.json lists its final name
/// or replaces it by its rendered document, in KSeF number order, saying so
/// on `out`.
///
/// The metadata is read first; each listed invoice is then inflated once,
/// its number (P_2) read from memory and printed, and the file written once
/// under its final name, or only its rendered document written. The
/// invoices are read ahead on a thread of their own (when rendering, only
/// with `processors` to spare, and the renderer's `prepare` then runs there
/// too); the renderer's `render` is called on another, a few invoices ahead
/// of the one being written (see RenderAhead); the output is that of
/// rendering one after the other. An interrupt (SIGINT, SIGTERM, SIGHUP) while invoices are
/// rendered writes the invoices not yet rendered under their KSeF names before the process ends of
/// it. No file of this run is overwritten by another: a name already given, or held by an entry of
/// the package, gets a "-2",
/// "-3"... before its extension and a line saying so. A file (or link) under
/// an invoice's KSeF name that an earlier, stopped run left in the directory
/// is removed once the invoice's named or rendered file is written.
///
/// The outcome on failure is that of extracting everything first and naming
/// afterwards: an unsound name in the package fails before anything is
/// written; unreadable metadata or a KSeF number that is not a plain file
/// name fails after everything is extracted under its own name; an invoice
/// that cannot be read, named or rendered leaves the invoices before it
/// done and itself and the rest under their KSeF names; a damaged invoice
/// entry (a wrong checksum or size) is the one not saved. An invoice larger
/// than `invoiceLimit`, or metadata larger than `metadataLimit`, is never
/// read into memory: it fails like unreadable metadata or an unreadable
/// invoice, and is saved whole under its own name. The renderings
/// already asked for beyond a failing invoice are dropped.
Status savePackage(int fd, const std::string& outDir, const PackageSettings& settings,
                   const Renderer& renderer, Output& out);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_PACKAGE_PASS_H_
