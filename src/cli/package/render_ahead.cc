/*
 * Renders queued jobs one at a time on a worker thread and hands the answers back in the order of
 * submission. Submit() fills jobs_, Work() renders outside the lock and appends to done_, and
 * Next() takes from there. mutex_ guards the queues and flags; the pipe carries only wake-ups, so
 * that the caller can poll for an answer and an interrupt together. Start() comes first; without a
 * thread, Next() does the rendering itself.
 */
#include "cli/package/render_ahead.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "cli/output/errno_text.h"

namespace quorvel::cli {
namespace {

// Whether `fd` (when not -1) is readable now.
bool Readable(int fd) {
  if (fd < 0) {
    return false;
  }
  pollfd one = {fd, POLLIN, 0};
  int ready = 0;
  while ((ready = ::poll(&one, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

}  // namespace

RenderAhead::~RenderAhead() {
  // The join must come before the pipe is closed, because Work() writes to it as its last step.
  // With -1 nothing can interrupt the wait.
  if (HasThread()) {
    Stop(-1);
  }
  if (read_ >= 0) {
    ::close(read_);
    ::close(write_);
  }
}

Status RenderAhead::Start() {
  int fds[2];
  // Non-blocking, so that the draining loop in Wait() ends once the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail("create pipe: " + ErrnoText(errno));
  }
  read_ = fds[0];
  write_ = fds[1];
  OwnThread::Start([this] { Work(); });
  return Ok();
}

void RenderAhead::Submit(std::string ksefNumber, std::shared_ptr<const std::string> given) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(ksefNumber), std::move(given)});
  }
  changed_.notify_one();
}

Result<std::string> RenderAhead::Render(const Job& job) const {
  // An exception becomes this job's failed answer, and Work() goes on to the next job.
  try {
    if (!renderer_.prepare) {
      return renderer_.render(job.ksefNumber, *job.given);
    }
    Result<std::string> request = renderer_.prepare(job.ksefNumber, *job.given);
    if (!request) {
      return request.error();
    }
    return renderer_.render(job.ksefNumber, *request);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(std::string("internal error: ") + e.what());
  }
}

void RenderAhead::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) {
        ended_ = true;
        break;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Result<std::string> answer = Render(job);
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      if (stop_) {
        ended_ = true;
        break;
      }
      done_.push_back(std::move(answer));
      // Read under the lock that covers the push: either Next() already sees the answer, or it has
      // set waiting_ and gets a byte.
      wake = waiting_;
    }
    if (wake) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t written = ::write(write_, &byte, 1);
    }
  }
  // Sent after ended_ is set, so that Stop(), once woken, finds it true.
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
  // An interrupt wins over a byte from the thread; the answer stays in done_ for a later call.
  if (count == 2 && fds[1].revents != 0) {
    return Woken::kByInterrupt;
  }
  // Several bytes count as one wake-up. Callers look at done_ or ended_ again, so a late byte
  // costs only one more round.
  char bytes[64];
  while (::read(read_, bytes, sizeof bytes) > 0) {
  }
  return Woken::kByThread;
}

std::optional<Result<std::string>> RenderAhead::Next(int interruptFd,
                                                     std::chrono::milliseconds patience,
                                                     const std::function<void()>& stalled) {
  if (!HasThread()) {
    if (Readable(interruptFd)) {
      return std::nullopt;
    }
    // Needs a job submitted and not yet taken.
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    stalled();
    return Render(job);
  }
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
    // After the first timeout the wait is unlimited (-1), so stalled() cannot run twice.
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
  if (!HasThread()) {
    jobs_.clear();
    return true;
  }
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();
    done_.clear();
  }
  changed_.notify_one();
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (ended_) {
        break;
      }
    }
    // stop_ stays set after an interrupt, so a later Stop(), such as the destructor's, takes up
    // the wait again.
    if (Wait(interruptFd, -1) == Woken::kByInterrupt) {
      return false;
    }
  }
  OwnThread::Stop();  // the thread has ended its work: it only has to be joined
  return true;
}

}  // namespace quorvel::cli
