#ifndef QUORVEL_SANDBOX_SANDBOX_OPTIONS_H_
#define QUORVEL_SANDBOX_SANDBOX_OPTIONS_H_

#include <string>
#include <vector>

#include "client/result.h"
#include "fault_injection.h"
#include "sandbox.h"

namespace quorvel::sandbox {

struct SandboxOptions {
  int port = 8089;
  bool help = false;
  SandboxConfig config;
  FaultConfig faults;
};

/// The text that --help prints.
extern const char* const kSandboxUsage;

/// Reads the command line (without the program name).
Result<SandboxOptions> ParseSandboxOptions(const std::vector<std::string>& args);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_SANDBOX_OPTIONS_H_
