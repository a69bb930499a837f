#include "cli/wait_for_result.h"

#include <cstdio>
#include <thread>

namespace quorvel::cli {

WaitHooks defaultWaitHooks() {
  return WaitHooks{
      [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
      },
      [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); },
  };
}

}  // namespace quorvel::cli
