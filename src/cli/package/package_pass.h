// The invoice package: reading the ZIP, the invoice XML and the pass that writes the invoices.
#ifndef QUORVEL_CLI_PACKAGE_PACKAGE_PASS_H_
#define QUORVEL_CLI_PACKAGE_PACKAGE_PASS_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "cli/export/metadata.h"
#include "cli/files/file_naming.h"  // withNumberSuffix
#include "cli/files/input_file.h"
#include "cli/output/output.h"
#include "client/result.h"

namespace quorvel::cli {

/// The most of one invoice of a package that is read into memory: far above
/// what KSeF takes (a few MB). A larger one is saved under its own name and
/// ends the pass.
inline constexpr size_t kMaxInvoiceInMemory = size_t{16} << 20;
/// The most of a package's _metadata.json that is read into memory, as for
/// any file the program reads whole (kMaxInputFileSize).
inline constexpr size_t kMaxMetadataInMemory = kMaxInputFileSize;

/// Renders one invoice, given its KSeF number and XML bytes, as a document.
using RenderInvoice =
    std::function<Result<std::string>(const std::string& ksefNumber, std::string_view xml)>;

/// How the invoices of a package are rendered: `prepare`, when there is one,
/// makes from an invoice's KSeF number and XML what `render` is then given
/// in place of the XML (the request, ready to send). Both run on the pass's
/// thread (see savePackage), one call at a time.
struct Renderer {
  // NOLINTNEXTLINE(google-explicit-constructor): a renderer given the XML as it is
  Renderer(RenderInvoice renderOne) : render(std::move(renderOne)) {}
  Renderer(RenderInvoice renderOne, RenderInvoice prepareOne)
      : render(std::move(renderOne)), prepare(std::move(prepareOne)) {}

  RenderInvoice render;
  RenderInvoice prepare;
};

/// What becomes of each invoice of a package.
struct PackageSettings {
  std::string fileName;  // the name pattern
  std::string format;    // "xml" names; "html" and "pdf" render
  // False: the pass starts no thread of its own and does all on the
  // caller's, as it does when none can be started.
  bool ownThread = true;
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
/// under its final name, or only its rendered document written. The pass
/// runs one thread of its own: invoices to be named are read on it, ahead
/// of the caller's thread, which writes; invoices to be rendered are read on
/// the caller's thread and rendered on it, a few ahead of the one being
/// written (the renderer is called there only, and owns what it uses until
/// the pass returns). The output is that of doing one after the other. An
/// interrupt (SIGINT, SIGTERM, SIGHUP) while invoices are rendered writes
/// the invoices not yet rendered under their KSeF names before the process
/// ends of it. No file of this run is overwritten by another: a name already
/// given, or held by an entry of the package, gets a "-2", "-3"... before
/// its extension and a line saying so. A file (or link) under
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
/// invoice, and is saved whole under its own name. No rendering is asked
/// for beyond a failing invoice.
Status savePackage(int fd, const std::string& outDir, const PackageSettings& settings,
                   const Renderer& renderer, Output& out);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_PACKAGE_PASS_H_
