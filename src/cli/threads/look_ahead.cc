#include "cli/threads/look_ahead.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "client/temp_registry.h"

namespace quorvel::cli {

size_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<size_t>(CPU_COUNT(&set));
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

LookAheadThread::~LookAheadThread() {
  if (read_ >= 0) {
    ::close(read_);
    ::close(write_);
  }
}

void LookAheadThread::Start(std::function<void()> body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;  // no way to wake the owner: it works alone
  }
  read_ = fds[0];
  write_ = fds[1];
  try {
    const InterruptsBlocked blocked;  // inherited by the thread
    thread_ = std::thread(std::move(body));
  } catch (const std::system_error&) {
    // No thread: the owner works in its own.
  }
}

void LookAheadThread::WakeOwner() {
  if (waiting_) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(write_, &byte, 1);
  }
}

bool LookAheadThread::Readable(int fd) {
  if (fd < 0) {
    return false;
  }
  pollfd one = {fd, POLLIN, 0};
  int ready = 0;
  while ((ready = ::poll(&one, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

LookAheadThread::Woken LookAheadThread::WaitForThread(int interruptFd, int timeoutMs) {
  pollfd fds[2] = {{read_, POLLIN, 0}, {interruptFd, POLLIN, 0}};
  const nfds_t count = interruptFd >= 0 ? 2 : 1;
  int ready = 0;
  while ((ready = ::poll(fds, count, timeoutMs)) < 0) {
    if (errno != EINTR) {
      return Woken::kByThread;  // cannot happen for two pipes; look again
    }
  }
  if (ready == 0) {
    return Woken::kByTimeout;
  }
  if (count == 2 && fds[1].revents != 0) {
    return Woken::kByInterrupt;
  }
  char bytes[64];
  while (::read(read_, bytes, sizeof bytes) > 0) {
  }
  return Woken::kByThread;
}

void LookAheadThread::UnblockOwnSignals() {
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, SIGPIPE);
  sigaddset(&own, SIGXFSZ);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

}  // namespace quorvel::cli
