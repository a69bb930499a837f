/*
 * Connects the polling loop's hooks to a command's progress output and a real sleep.
 */
#include "cli/upload/wait_for_result.h"

#include <thread>

namespace quorvel::cli {

// The write hook holds `out` by reference, so `out` must outlive the returned hooks.
WaitHooks defaultWaitHooks(Output& out) {
  return WaitHooks{
      [&out](std::string_view text) { out.Progress(text); },
      [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); },
  };
}

}  // namespace quorvel::cli
