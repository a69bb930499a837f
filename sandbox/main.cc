/*
 * Reads the options, sets up the process and one Sandbox, then hands both the sandbox and the
 * fault injector to Serve. The exit code is 2 for bad options and 1 when serving fails.
 */
#include <libxml/parser.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "http_server.h"
#include "sandbox.h"
#include "sandbox_options.h"

int main(int argc, char** argv) {
  using namespace quorvel::sandbox;
  const auto options = ParseSandboxOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "quorvel-sandbox: %s\nTry quorvel-sandbox --help.\n",
                 options.error().message.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(kSandboxUsage, stdout);
    return 0;
  }
  // Writing to a connection the client has closed then returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  xmlInitParser();  // once, before the server's threads parse

  std::mt19937_64 engine{std::random_device{}()};
  Sandbox sandbox(options->config, SystemNow, [&engine] { return engine(); });
  FaultInjector faults(options->faults);
  const auto served = Serve(
      sandbox, options->port,
      [](int port) {
        std::printf("listening on http://127.0.0.1:%d\n", port);
        // Output to a pipe is buffered, so a program waiting for this line needs the flush.
        std::fflush(stdout);
      },
      &faults);
  if (!served) {
    std::fprintf(stderr, "quorvel-sandbox: %s\n", served.error().message.c_str());
    return 1;
  }
  return 0;
}
