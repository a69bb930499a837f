#include <map>
#include <set>
#include <string>
#include <utility>

#include "cli/atomic_file.h"
#include "cli/b64.h"
#include "cli/commands.h"
#include "cli/download_files.h"
#include "cli/file_naming.h"
#include "cli/new_client.h"
#include "cli/output.h"
#include "cli/rename_pass.h"
#include "cli/time_range.h"
#include "cli/unzip.h"
#include "cli/uuid.h"
#include "cli/wait_for_result.h"
#include "cli/zip_listing.h"
#include "client/model_box_download_invoices_request.h"
#include "client/model_ksef_invoice_query_start_range.h"
#include "client/model_ksef_invoice_visualize_request.h"

namespace quorvel::cli {
namespace {

bool isDocumentFormat(const std::string& format) {
  return format == "html" || format == "pdf" || format == "xml";
}

// Asks for the package, waits for it and extracts it into `options.outDir`.
// Gives the top-level names the package's entries took there.
Result<std::set<std::string>> fetchPackage(QuorvelClient& client, const Options& options) {
  Result<std::string> downloadId = newUUID();
  if (!downloadId) {
    return downloadId.error();
  }
  msg("Invoices download id: {}", *downloadId);
  msg("Sending download request");
  Result<bool> accepted = client.BoxDownloadInvoices(NewBoxDownloadInvoicesRequest(
      *downloadId, false, options.subjectType,
      NewKsefInvoiceQueryStartRange(options.rangeFrom, options.rangeTo)));
  if (!accepted) {
    return accepted.error();
  }
  if (!*accepted) {
    return Fail("download request not accepted by the service");
  }
  msg("Download request sent");

  Result<std::string> package =
      waitForResult(options, client, [&] { return client.BoxDownloadInvoicesResult(*downloadId); });
  if (!package) {
    return package.error();
  }
  msg("Invoices downloaded, unzipping");
  if (Status extracted = unzip(*package, options.outDir); !extracted) {
    return extracted.error();
  }
  return topLevelNames(*package);
}

}  // namespace

int downloadInvoices(Options& options) {
  InstallInterruptCleanup();
  Result<std::unique_ptr<QuorvelClient>> client = newClient(options);
  if (!client) {
    return fail(client.error());
  }
  if (Status range = checkTimeRange(options); !range) {
    return fail(range.error());
  }
  if (options.subjectType.empty()) {
    return fail(Fail("subject type not specified"));
  }
  if (!isDocumentFormat(options.format)) {
    return fail(Fail("unsupported output format: " + options.format));
  }
  if (options.outDir.empty()) {
    return fail(Fail("output directory not specified"));
  }
  if (Status made = makeDirectories(options.outDir, 0755); !made) {
    return fail(made.error());
  }
  msg("Time range:           {} - {}", toDateString(options.rangeFrom),
      toDateString(options.rangeTo));
  msg("Subject type:         {}", options.subjectType);

  Result<std::set<std::string>> packageNames = fetchPackage(**client, options);
  if (!packageNames) {
    return fail(packageNames.error());
  }

  // The invoices as they come need no metadata.
  if (options.fileName != "ksefnum" || options.format != "xml") {
    Result<std::map<std::string, Invoice>> invoices =
        loadMetadata(joinPath(options.outDir, "_metadata.json"));
    if (!invoices) {
      return fail(invoices.error());
    }
    QuorvelClient& service = **client;
    RenderInvoice render = [&](const std::string& ksefNumber,
                               std::string_view xml) -> Result<std::string> {
      KsefInvoiceVisualizeRequest request =
          NewKsefInvoiceVisualizeRequest(false, b64e(xml), options.format, options.lang);
      request.SetInvoiceKsefNumber(ksefNumber);
      return service.KsefInvoiceVisualize(std::move(request));
    };
    Status renamed =
        renameInvoices(options.outDir, *invoices, RenameSettings{options.fileName, options.format},
                       *packageNames, render);
    if (!renamed) {
      return fail(renamed.error());
    }
  }
  msg("Invoices saved to:    {}", options.outDir);
  msg("Done");
  return 0;
}

}  // namespace quorvel::cli
