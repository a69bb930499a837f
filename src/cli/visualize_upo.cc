/*
 * Renders a UPO file through the service and saves the result. It takes the same path as the
 * invoice command, with the shared prepare step opening `out` before the request and the shared
 * save step committing it afterwards, but sends no KSeF number.
 */
#include <utility>

#include "cli/atomic_file.h"
#include "cli/b64.h"
#include "cli/commands.h"
#include "cli/new_client.h"
#include "cli/output.h"
#include "cli/visualize_invoice.h"
#include "client/model_ksef_upo_visualize_request.h"

namespace quorvel::cli {

int visualizeUPO(Options& options) {
  InstallInterruptCleanup();
  Result<std::unique_ptr<QuorvelClient>> client = newClient(options);
  if (!client.has_value()) {
    return fail(client.error());
  }
  AtomicFile out;
  Result<std::string> upo = prepareVisualization(options, &out);
  if (!upo.has_value()) {
    return fail(upo.error());
  }
  KsefUpoVisualizeRequest request =
      NewKsefUpoVisualizeRequest(b64e(*upo), options.format, options.lang);
  // Frees the raw bytes, since the request already holds them encoded.
  std::string().swap(*upo);
  Result<std::string> document = (*client)->KsefUpoVisualize(std::move(request));
  if (!document.has_value()) {
    return fail(document.error());
  }
  Status saved = saveVisualization(options, &out, *document, "UPO");
  return saved.has_value() ? 0 : fail(saved.error());
}

}  // namespace quorvel::cli
