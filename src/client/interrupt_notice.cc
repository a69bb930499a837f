#include "client/interrupt_notice.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "client/temp_registry.h"

namespace quorvel {
namespace {

constexpr size_t kCapacity = 4096;

char g_text[kCapacity];
// 0: no notice. The handler reads the length first; writers change the text
// only with the interrupts held back, so a handler never sees it half-made.
std::atomic<size_t> g_length{0};

}  // namespace

void SetInterruptNotice(std::string_view text) noexcept {
  InterruptsBlocked blocked;
  if (text.size() > kCapacity) {
    g_length.store(0);
    return;
  }
  std::memcpy(g_text, text.data(), text.size());
  g_length.store(text.size());
}

void ClearInterruptNotice() noexcept { g_length.store(0); }

void WriteInterruptNotice() noexcept {
  const size_t length = g_length.load();
  const int saved_errno = errno;
  for (size_t done = 0; done < length;) {
    const ssize_t written = ::write(STDOUT_FILENO, g_text + done, length - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      break;
    }
    done += static_cast<size_t>(written);
  }
  errno = saved_errno;
}

}  // namespace quorvel
