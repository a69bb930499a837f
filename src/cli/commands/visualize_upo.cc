/*
 * Renders a UPO through the service: the input is read and the output opened first, and the
 * document is saved only if the call succeeds.
 */
#include <utility>

#include "cli/commands/commands.h"
#include "cli/commands/visualization.h"
#include "cli/files/atomic_file.h"
#include "client/base64.h"
#include "client/model_ksef_upo_visualize_request.h"

namespace quorvel::cli {

Status visualizeUPO(const Options& options, Output& out, QuorvelClient& client) {
  AtomicFile file;
  Result<std::string> upo = prepareVisualization(options, out, &file);
  if (!upo.has_value()) {
    return upo.error();
  }
  KsefUpoVisualizeRequest request =
      NewKsefUpoVisualizeRequest(Base64Encode(*upo), options.format, options.lang);
  // Frees the raw UPO before the call, as its Base64 form, about a third larger, is in the
  // request.
  std::string().swap(*upo);
  Result<std::string> document = client.KsefUpoVisualize(std::move(request));
  if (!document.has_value()) {
    return document.error();
  }
  return saveVisualization(options, out, &file, *document, "UPO");
}

}  // namespace quorvel::cli
