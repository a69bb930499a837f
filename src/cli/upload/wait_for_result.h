#ifndef QUORVEL_CLI_UPLOAD_WAIT_FOR_RESULT_H_
#define QUORVEL_CLI_UPLOAD_WAIT_FOR_RESULT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>

#include "cli/command_line/options.h"
#include "cli/output/output.h"
#include "client/model_error.h"
#include "client/result.h"

namespace quorvel::cli {

/// How the wait shows progress and pauses. The defaults write through a
/// command's Output (on standard output each dot shows at once) and sleep the
/// calling thread.
struct WaitHooks {
  std::function<void(std::string_view)> write;
  std::function<void(std::chrono::nanoseconds)> sleep;
};

/// The hooks every command uses, its dots through `out`.
WaitHooks defaultWaitHooks(Output& out);

/// The service's codes for work that has not finished yet.
inline bool isStillWorkingCode(int32_t code) { return code == 100 || code == 150; }

/// Repeats `operation` (one status request through the client) until it
/// gives a result, fails for another reason than unfinished work (the code of
/// the error record its failure carries), or `pollAttempts` requests have
/// found the work unfinished ("timeout"). Prints one dot per request and ends
/// the row of dots with a line end on every way out.
template <class Operation>
std::invoke_result_t<Operation&> waitForResult(const Options& options, Operation&& operation,
                                               const WaitHooks& hooks) {
  using Answer = std::invoke_result_t<Operation&>;
  struct EndLine {
    const WaitHooks& hooks;
    ~EndLine() { hooks.write("\n"); }
  } endLine{hooks};

  hooks.write("Waiting for results..");
  for (int64_t attempt = 0; attempt < options.pollAttempts; ++attempt) {
    hooks.write(".");
    Answer answer = operation();
    if (answer.has_value()) {
      return answer;
    }
    const Failure& failure = answer.error();
    if (failure.error == nullptr || !isStillWorkingCode(failure.error->GetCode())) {
      return answer;
    }
    hooks.sleep(options.pollInterval);
  }
  return Answer(Fail("timeout"));
}

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_UPLOAD_WAIT_FOR_RESULT_H_
