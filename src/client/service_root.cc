/*
 * Builds the base addresses from an environment override or the root fixed at build time. The
 * environment is read on each call, and the root is trimmed before a path is added so that no
 * double slash appears.
 */
#include "client/service_root.h"

#include <cstdlib>

#ifndef QUORVEL_SERVICE_ROOT
#error "QUORVEL_SERVICE_ROOT must name the root address of the service"
#endif

namespace quorvel {

// Returns a view into the caller's text; only slashes gives an empty view.
std::string_view TrimTrailingSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') {
    text.remove_suffix(1);
  }
  return text;
}

std::string ServiceRoot() {
  const char* override_root = std::getenv("QUORVEL_SERVICE_URL");
  std::string_view root =
      override_root != nullptr && *override_root != '\0' ? override_root : QUORVEL_SERVICE_ROOT;
  return std::string(TrimTrailingSlashes(root));
}

std::string ProductionBaseURL() { return ServiceRoot() + "/api"; }

std::string TestBaseURL() { return ServiceRoot() + "/api-test"; }

}  // namespace quorvel
