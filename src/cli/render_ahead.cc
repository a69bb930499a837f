#include "cli/render_ahead.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "cli/atomic_file.h"

namespace quorvel::cli {
namespace {

// The signals the caller's thread is to see alone.
sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

RenderAhead::~RenderAhead() {
  if (thread_.joinable()) {
    Stop(-1);
  }
  if (read_ >= 0) {
    ::close(read_);
    ::close(write_);
  }
}

Status RenderAhead::Start() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail("create pipe: " + ErrnoText(errno));
  }
  read_ = fds[0];
  write_ = fds[1];
  // The new thread takes the signal mask of this one.
  const sigset_t interrupts = interruptSignals();
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &interrupts, &saved);
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return Fail(std::string("start thread: ") + e.what());
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return Ok();
}

void RenderAhead::Submit(std::string ksefNumber, std::shared_ptr<const std::string> given) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(ksefNumber), std::move(given)});
  }
  wanted_.notify_one();
}

Result<std::string> RenderAhead::Render(const Job& job) const {
  if (!renderer_.prepare) {
    return renderer_.render(job.ksefNumber, *job.given);
  }
  Result<std::string> request = renderer_.prepare(job.ksefNumber, *job.given);
  if (!request) {
    return request.error();
  }
  return renderer_.render(job.ksefNumber, *request);
}

void RenderAhead::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wanted_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) {
        ended_ = true;
        break;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Result<std::string> answer = Fail("internal error");
    try {
      answer = Render(job);
    } catch (const std::bad_alloc&) {
      answer = Fail("out of memory");
    } catch (const std::exception& e) {
      answer = Fail(std::string("internal error: ") + e.what());
    }
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) {
        ended_ = true;
        break;
      }
      done_.push_back(std::move(answer));
      wake = waiting_;
    }
    if (wake) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t written = ::write(write_, &byte, 1);
    }
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(write_, &byte, 1);
}

RenderAhead::Woken RenderAhead::Wait(int interruptFd, int timeoutMs) {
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

std::optional<Result<std::string>> RenderAhead::Next(int interruptFd,
                                                     std::chrono::milliseconds patience,
                                                     const std::function<void()>& stalled) {
  bool patient = true;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      waiting_ = done_.empty();
      if (!waiting_) {
        Result<std::string> answer = std::move(done_.front());
        done_.pop_front();
        return answer;
      }
    }
    const Woken woken = Wait(interruptFd, patient ? static_cast<int>(patience.count()) : -1);
    {
      const std::lock_guard lock(mutex_);
      waiting_ = false;
    }
    if (woken == Woken::kByInterrupt) {
      return std::nullopt;
    }
    if (woken == Woken::kByTimeout) {
      patient = false;
      stalled();
    }
  }
}

bool RenderAhead::Stop(int interruptFd) {
  if (!thread_.joinable()) {
    return true;
  }
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    done_.clear();
  }
  wanted_.notify_one();
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (ended_) {
        break;
      }
    }
    if (Wait(interruptFd, -1) == Woken::kByInterrupt) {
      return false;
    }
  }
  thread_.join();
  return true;
}

}  // namespace quorvel::cli
