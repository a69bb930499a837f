/*
 * Supplies the real hooks for the wait: text goes to progress() and pauses block the calling
 * thread.
 */
#include "cli/wait_for_result.h"

#include <thread>

#include "cli/progress.h"

namespace quorvel::cli {

WaitHooks defaultWaitHooks() {
  return WaitHooks{
      [](std::string_view text) { progress(text); },
      [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); },
  };
}

}  // namespace quorvel::cli
