#include "cli/command_line/new_client.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cli/output/output.h"
#include "client/base64.h"
#include "client/quote_text.h"
#include "client/trace.h"

namespace quorvel::cli {
namespace {

// Scripts that cannot change the command line turn the trace on here.
constexpr const char* kVerboseVariable = "QUORVEL_VERBOSE";

bool verboseWanted(const Options& options) {
  if (options.verbose) {
    return true;
  }
  const char* value = std::getenv(kVerboseVariable);
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

void traceToStandardError(std::string_view line) {
  FlushOutput();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The service may quote what it was sent: the key, a key id's secret part
// (HTTP Basic puts all after the id's first colon into the password) and the
// Basic token they make never show in what the program prints.
void maskCredentials(const Options& options) {
  MaskInPrintedText(options.key);
  if (const size_t colon = options.keyId.find(':'); colon != std::string::npos) {
    MaskInPrintedText(std::string_view(options.keyId).substr(colon + 1));
  }
  MaskInPrintedText(Base64Encode(options.keyId + ":" + options.key));
}

// The request path's retries and trace, as the command line asks. The retry
// notices go to `out`, from whichever thread makes the request.
void applyScriptOptions(const Options& options, QuorvelClient& client, Output& out) {
  if (verboseWanted(options)) {
    SetTraceSink(traceToStandardError);
  }
  RetryPolicy& retry = client.Client().GetConfig().Retry;
  retry.retries = options.retries;
  retry.announce = [&out](std::string_view line) { out.ProgressLine(line); };
}

}  // namespace

Status checkCredentials(const Options& options) {
  if (options.env.empty() || options.keyId.empty() || options.key.empty()) {
    return Fail("required parameters are missing (env, key-id or key)");
  }
  return Ok();
}

Result<std::unique_ptr<QuorvelClient>> newClient(const Options& options) {
  static StandardOutput standardOutput;
  return newClient(options, true, standardOutput);
}

Result<std::unique_ptr<QuorvelClient>> newClient(const Options& options, bool requireCredentials,
                                                 Output& out) {
  if (Status given = checkCredentials(options); !given && requireCredentials) {
    return given.error();
  }
  maskCredentials(options);
  std::unique_ptr<QuorvelClient> client =
      options.env == "test" ? NewTestQuorvelClient(options.keyId, options.key)
                            : NewProductionQuorvelClient(options.keyId, options.key);
  if (!options.proxy.empty()) {
    Status proxied = client->SetWebProxy(options.proxy);
    if (!proxied.has_value()) {
      return proxied.error();
    }
  }
  applyScriptOptions(options, *client, out);
  return client;
}

}  // namespace quorvel::cli
