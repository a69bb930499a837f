#include "client/temp_registry.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "client/interrupt_notice.h"

namespace quorvel {
namespace {

// A slot is claimed (kFree -> kFilling) before its name is written and
// published (kLive) after, so the handler never reads a half-written name.
// The handler takes a live slot (kLive -> kRemoving) before reading it, and
// an owner frees only a slot it still holds as live, so a slot is never
// refilled under a handler running on another thread.
enum : int { kFree, kFilling, kLive, kRemoving };

constexpr int kSlots = 32;

struct Slot {
  std::atomic<int> state{kFree};
  int dir_fd = AT_FDCWD;
  char name[PATH_MAX] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free state");

Slot g_slots[kSlots];

// The signals that end the process by default while it may hold temporary
// files: interrupts, a closed pipe (`| head`) and the file size limit.
const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterrupts) {
    sigaddset(&set, sig);
  }
  return set;
}

extern "C" void RemoveTemporariesAndDie(int sig) {
  const int saved_errno = errno;
  RemoveRegisteredTemporaries();
  WriteInterruptNotice(sig);
  errno = saved_errno;
  signal(sig, SIG_DFL);
  raise(sig);  // blocked while the handler runs; delivered as it returns
}

}  // namespace

int RegisterTemporary(int dir_fd, std::string_view name) noexcept {
  if (name.empty() || name.size() >= PATH_MAX) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      slot.dir_fd = dir_fd;
      std::memcpy(slot.name, name.data(), name.size());
      slot.name[name.size()] = '\0';
      slot.state.store(kLive, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void UnregisterTemporary(int slot) noexcept {
  if (slot < 0 || slot >= kSlots) {
    return;
  }
  int expected = kLive;
  // When a handler holds the slot the process is going down with it.
  g_slots[slot].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
}

void RemoveRegisteredTemporaries() noexcept {
  for (Slot& slot : g_slots) {
    int expected = kLive;
    if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire)) {
      unlinkat(slot.dir_fd, slot.name, 0);
    }
  }
}

void RemoveTemporariesOnInterrupt() noexcept {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) {
    return;
  }
  for (int sig : kInterrupts) {
    struct sigaction old_action;
    if (sigaction(sig, nullptr, &old_action) == 0 && old_action.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporariesAndDie;
    action.sa_mask = InterruptSet();  // one handler at a time
    sigaction(sig, &action, nullptr);
  }
}

InterruptsBlocked::InterruptsBlocked() noexcept {
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptsBlocked::~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace quorvel
