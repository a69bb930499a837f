#include "client/interrupt_notice.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "client/temp_registry.h"

namespace quorvel {
namespace {

constexpr size_t kCapacity = kInterruptNoticeCapacity;

char g_text[kCapacity];
// 0: no notice. The handler reads the length first; writers change the text
// only with the interrupts held back, so a handler never sees it half-made.
std::atomic<size_t> g_length{0};
// Where the exit status goes into the text, or kNoStatus.
constexpr size_t kNoStatus = ~size_t{0};
std::atomic<size_t> g_statusAt{kNoStatus};

constexpr size_t kHeldCapacity = size_t{16} << 10;

char g_held[kHeldCapacity];
// The bytes of g_held that an interrupt may write: a writer copies first and
// publishes the new length after, so a handler sees whole lines only.
std::atomic<size_t> g_heldLength{0};
std::mutex g_heldMutex;  // one writer at a time; the handler takes no lock

// Writes `length` bytes to standard output; 0 or the errno of the failure.
int writeAll(const char* text, size_t length) noexcept {
  for (size_t done = 0; done < length;) {
    const ssize_t written = ::write(STDOUT_FILENO, text + done, length - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return written < 0 ? errno : EIO;
    }
    done += static_cast<size_t>(written);
  }
  return 0;
}

}  // namespace

bool HoldOutput(std::string_view text) noexcept {
  const std::lock_guard lock(g_heldMutex);
  const size_t held = g_heldLength.load(std::memory_order_relaxed);
  if (text.size() > kHeldCapacity - held) {
    return false;
  }
  std::memcpy(g_held + held, text.data(), text.size());
  g_heldLength.store(held + text.size(), std::memory_order_release);
  return true;
}

bool OutputHeld() noexcept { return g_heldLength.load(std::memory_order_relaxed) != 0; }

int FlushHeldOutput() noexcept {
  const std::lock_guard lock(g_heldMutex);
  const size_t held = g_heldLength.load(std::memory_order_relaxed);
  if (held == 0) {
    return 0;
  }
  const InterruptsBlocked blocked;
  const int saved_errno = errno;
  const int failure = writeAll(g_held, held);
  g_heldLength.store(0, std::memory_order_release);
  errno = saved_errno;
  return failure;
}

void SetInterruptNotice(std::string_view text) noexcept { SetInterruptNotice(text, {}); }

void SetInterruptNotice(std::string_view before, std::string_view after) noexcept {
  InterruptsBlocked blocked;
  if (before.size() > kCapacity || after.size() > kCapacity - before.size()) {
    g_length.store(0);
    return;
  }
  // An empty view may have no data at all, which memcpy must not be given.
  if (!before.empty()) {
    std::memcpy(g_text, before.data(), before.size());
  }
  if (!after.empty()) {
    std::memcpy(g_text + before.size(), after.data(), after.size());
  }
  g_statusAt.store(after.empty() ? kNoStatus : before.size());
  g_length.store(before.size() + after.size());
}

void ClearInterruptNotice() noexcept { g_length.store(0); }

void WriteInterruptNotice(int signal) noexcept {
  const int saved_errno = errno;
  writeAll(g_held, g_heldLength.load(std::memory_order_acquire));
  const size_t length = g_length.load();
  const size_t statusAt = std::min(g_statusAt.load(), length);
  writeAll(g_text, statusAt);
  if (statusAt < length) {
    // 128 + a signal number has at most three digits.
    char digits[3];
    size_t n = 0;
    for (unsigned status = 128U + static_cast<unsigned>(signal) % 128U; status != 0; status /= 10) {
      digits[sizeof digits - ++n] = static_cast<char>('0' + status % 10);
    }
    writeAll(digits + sizeof digits - n, n);
    writeAll(g_text + statusAt, length - statusAt);
  }
  errno = saved_errno;
}

}  // namespace quorvel
