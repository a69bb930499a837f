#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "cli/commands/commands.h"
#include "cli/commands/range_download.h"
#include "cli/files/directory_lock.h"
#include "cli/files/download_files.h"
#include "cli/files/file_naming.h"
#include "cli/files/uuid.h"
#include "cli/output/errno_text.h"
#include "cli/output/output.h"
#include "cli/package/package_pass.h"
#include "cli/upload/wait_for_result.h"
#include "client/base64.h"
#include "client/model_box_download_invoices_request.h"
#include "client/model_ksef_invoice_query_start_range.h"
#include "client/model_ksef_invoice_visualize_request.h"
#include "client/temp_file.h"
#include "client/temp_registry.h"

namespace quorvel::cli {
namespace {

// Rendered documents up to this size stay in memory on their way to their
// file; larger ones pass through a temporary file.
constexpr size_t kRenderedInMemory = size_t{8} << 20;

// A new file can be made in `dir`. Checked before anything is sent, so that
// no package is prepared that could not be saved; leaves nothing behind.
Status checkWritable(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No anonymous files on this file system: a named one, removed at once.
    std::string name = joinPath(dir, ".quorvel-check-XXXXXX");
    InterruptsBlocked blocked;
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      ::unlink(name.c_str());
    }
  }
  if (fd < 0) {
    return Fail(fmt::format("output directory not writable: {}: {}", dir, ErrnoText(errno)));
  }
  ::close(fd);
  return Ok();
}

}  // namespace

Result<TempFile> fetchPackage(QuorvelClient& client, const Options& options, Output& out) {
  Result<std::string> downloadId = newUUID();
  if (!downloadId) {
    return downloadId.error();
  }
  out.Msg("Invoices download id: {}", *downloadId);
  out.Report().Set("download_id", *downloadId);
  out.Line("Sending download request");
  Result<bool> accepted = client.BoxDownloadInvoices(NewBoxDownloadInvoicesRequest(
      *downloadId, false, options.subjectType,
      NewKsefInvoiceQueryStartRange(options.rangeFrom, options.rangeTo)));
  if (!accepted) {
    return accepted.error();
  }
  if (!*accepted) {
    return Fail("download request not accepted by the service");
  }
  out.Line("Download request sent");
  return waitForResult(
      options, [&] { return client.BoxDownloadInvoicesResultFile(*downloadId); },
      defaultWaitHooks(out));
}

Status downloadInvoices(const Options& given, Output& out, QuorvelClient& client) {
  Result<Options> checked = checkRangeDownload(given);
  if (!checked) {
    return checked.error();
  }
  const Options& options = *checked;
  if (Status made = makeDirectories(options.outDir, 0755); !made) {
    return made;
  }
  if (Status writable = checkWritable(options.outDir); !writable) {
    return writable;
  }
  // The package arrives into a temporary file: a temporary directory that
  // cannot take one is found before the package is asked for.
  if (Result<TempFile> probe = TempFile::Create("QuorvelPackage"); !probe) {
    return probe.error();
  }
  printRange(options, out);

  Result<TempFile> package = fetchPackage(client, options, out);
  if (!package) {
    return package.error();
  }
  Result<WriterLock> lock =
      lockForWriters(options.outDir, out, "Output directory in use by another run, waiting");
  if (!lock) {
    return lock.error();
  }
  out.Line("Invoices downloaded, unzipping");
  // One line per invoice: they go out in blocks, and whenever a rendering
  // keeps the pass waiting.
  OutputHeldBack held;
  client.KeepDocumentsInMemory(kRenderedInMemory);
  // The request is written on the pass's thread, just before it is sent.
  const auto prepare = [&](const std::string& ksefNumber,
                           std::string_view xml) -> Result<std::string> {
    KsefInvoiceVisualizeRequest request =
        NewKsefInvoiceVisualizeRequest(false, Base64Encode(xml), options.format, options.lang);
    request.SetInvoiceKsefNumber(ksefNumber);
    return request.MarshalJSON();
  };
  const auto render = [&](const std::string&, std::string_view json) -> Result<std::string> {
    return client.KsefInvoiceVisualize(Written<KsefInvoiceVisualizeRequest>{json});
  };
  PackageSettings settings{options.fileName, options.format};
  int64_t count = 0;
  settings.saved = [&](const std::string& ksefNumber, const std::string& path) {
    out.Report().AddFile(ksefNumber, path);
    ++count;
  };
  Status saved =
      savePackage(package->Fd(), options.outDir, settings, Renderer(render, prepare), out);
  package->Remove();
  if (!saved) {
    return saved;
  }
  out.Msg("Invoices saved to:    {}", options.outDir);
  out.Report().Set("out_dir", options.outDir);
  out.Report().Set("count", count);
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
