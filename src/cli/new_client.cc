/*
 * Makes the service client from the parsed options and gives it the proxy, if one is set.
 */
#include "cli/new_client.h"

namespace quorvel::cli {

Result<std::unique_ptr<QuorvelClient>> newClient(const Options& options) {
  if (options.env.empty() || options.keyId.empty() || options.key.empty()) {
    return Fail("required parameters are missing (env, key-id or key)");
  }
  // Every name but "test" selects production, so the option table must limit what --env accepts.
  std::unique_ptr<QuorvelClient> client =
      options.env == "test" ? NewTestQuorvelClient(options.keyId, options.key)
                            : NewProductionQuorvelClient(options.keyId, options.key);
  if (!options.proxy.empty()) {
    Status proxied = client->SetWebProxy(options.proxy);
    if (!proxied.has_value()) {
      return proxied.error();
    }
  }
  return client;
}

}  // namespace quorvel::cli
