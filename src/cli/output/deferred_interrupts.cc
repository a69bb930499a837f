/*
 * Keeps the handler and the process-wide state behind DeferredInterrupts. Start() opens a pipe,
 * saves the earlier signal actions and installs the handler, which stores the first signal and
 * writes a byte to wake the reader. A handler gets no object, so this state is global and two live
 * instances would overwrite each other's.
 */
#include "cli/output/deferred_interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "cli/output/errno_text.h"
#include "cli/output/output.h"

namespace quorvel::cli {
namespace {

constexpr int kDeferred[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kDeferred / sizeof kDeferred[0];

std::atomic<int> g_pending{0};
std::atomic<int> g_wake{-1};
struct sigaction g_previous[kCount];
bool g_installed[kCount];

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free state");

extern "C" void deferInterrupt(int sig) {
  int expected = 0;
  // Only the first signal finds 0 here; a later one fails the exchange and falls through.
  if (g_pending.compare_exchange_strong(expected, sig)) {
    // The write may change errno under the code that was interrupted.
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wake.load(), &byte, 1);
    errno = saved_errno;
    return;
  }
  // The second one: handled as if it had come first without us, once this
  // handler returns (it is blocked until then).
  for (int i = 0; i < kCount; ++i) {
    if (kDeferred[i] == sig) {
      sigaction(sig, &g_previous[i], nullptr);
    }
  }
  raise(sig);
}

}  // namespace

DeferredInterrupts::~DeferredInterrupts() {
  // Comes before the closes, so that the handler no longer writes to a closed descriptor.
  Restore();
  if (read_ >= 0) {
    ::close(read_);
    ::close(write_);
  }
}

Status DeferredInterrupts::Start() {
  int fds[2];
  // Nonblocking, so the write in the handler cannot hang.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail("create pipe: " + ErrnoText(errno));
  }
  read_ = fds[0];
  write_ = fds[1];
  g_pending.store(0);
  g_wake.store(write_);
  sigset_t all;
  sigemptyset(&all);
  for (int sig : kDeferred) {
    sigaddset(&all, sig);
  }
  for (int i = 0; i < kCount; ++i) {
    struct sigaction action {};
    action.sa_handler = deferInterrupt;
    // Blocks all three signals while the handler runs, so one cannot interrupt the handling of
    // another.
    action.sa_mask = all;
    g_installed[i] = sigaction(kDeferred[i], nullptr, &g_previous[i]) == 0 &&
                     g_previous[i].sa_handler != SIG_IGN &&
                     sigaction(kDeferred[i], &action, nullptr) == 0;
  }
  installed_ = true;
  return Ok();
}

int DeferredInterrupts::Pending() const { return g_pending.load(); }

void DeferredInterrupts::Restore() {
  if (!installed_) {
    return;
  }
  installed_ = false;
  for (int i = 0; i < kCount; ++i) {
    if (g_installed[i]) {
      sigaction(kDeferred[i], &g_previous[i], nullptr);
    }
  }
}

void DeferredInterrupts::EndProcess() {
  const int sig = g_pending.load();
  Restore();
  // Death by a signal does not flush buffered output.
  FlushOutput();
  raise(sig);
  // Only a handler that returns gets here.
  signal(sig, SIG_DFL);
  raise(sig);
  // Reached only if the raise returns; SIGTERM (15) would give status 143.
  _exit(128 + sig);
}

}  // namespace quorvel::cli
