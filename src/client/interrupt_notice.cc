#include "client/interrupt_notice.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "client/temp_registry.h"

namespace quorvel {
namespace {

// The notice is g_text[0, g_length), in a buffer of its own size: a notice
// of any length is written whole. Writers change it only with the interrupts
// held back, so a handler never sees it half-made.
std::atomic<const char*> g_text{nullptr};
std::atomic<size_t> g_length{0};
char* g_ownedText = nullptr;  // what g_text points into; only writers touch it
// Where the exit status goes into the text, or kNoStatus.
constexpr size_t kNoStatus = ~size_t{0};
std::atomic<size_t> g_statusAt{kNoStatus};

// Puts `text` (owned, or null for no notice) in place of the notice.
void replaceNotice(char* text, size_t length, size_t statusAt) noexcept {
  char* old = nullptr;
  {
    const InterruptsBlocked blocked;
    g_length.store(0);
    g_text.store(text);
    g_statusAt.store(statusAt);
    g_length.store(text == nullptr ? 0 : length);
    old = std::exchange(g_ownedText, text);
  }
  delete[] old;
}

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
  const size_t length = before.size() + after.size();
  char* copy = length == 0 ? nullptr : new (std::nothrow) char[length];
  // An empty view may have no data at all, which memcpy must not be given.
  if (copy != nullptr && !before.empty()) {
    std::memcpy(copy, before.data(), before.size());
  }
  if (copy != nullptr && !after.empty()) {
    std::memcpy(copy + before.size(), after.data(), after.size());
  }
  replaceNotice(copy, length, after.empty() ? kNoStatus : before.size());
}

void ClearInterruptNotice() noexcept { replaceNotice(nullptr, 0, kNoStatus); }

void WriteInterruptNotice(int signal) noexcept {
  const int saved_errno = errno;
  writeAll(g_held, g_heldLength.load(std::memory_order_acquire));
  const size_t length = g_length.load();
  const char* const text = g_text.load();
  if (text == nullptr) {
    errno = saved_errno;
    return;
  }
  const size_t statusAt = std::min(g_statusAt.load(), length);
  writeAll(text, statusAt);
  if (statusAt < length) {
    // 128 + a signal number has at most three digits.
    char digits[3];
    size_t n = 0;
    for (unsigned status = 128U + static_cast<unsigned>(signal) % 128U; status != 0; status /= 10) {
      digits[sizeof digits - ++n] = static_cast<char>('0' + status % 10);
    }
    writeAll(digits + sizeof digits - n, n);
    writeAll(text + statusAt, length - statusAt);
  }
  errno = saved_errno;
}

}  // namespace quorvel
