#ifndef QUORVEL_CLI_PACKAGE_LOOK_AHEAD_H_
#define QUORVEL_CLI_PACKAGE_LOOK_AHEAD_H_

#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "client/temp_registry.h"

namespace quorvel::cli {

/// How many processors this process may run on (its affinity), at least 1.
inline size_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<size_t>(CPU_COUNT(&set));
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

/// The thread of LookAhead and TaskThread, and what they share with it: a
/// mutex, a condition and a stop flag. The thread starts with interrupts
/// (SIGINT, SIGTERM, SIGHUP) blocked, so that their handler runs in the
/// owner's thread, where the files it removes are made; when none can be
/// started the owner does the work itself. The owner calls Stop() first in its
/// destructor, while what the thread uses is still there.
class OwnThread {
 protected:
  OwnThread() = default;
  ~OwnThread() = default;
  OwnThread(const OwnThread&) = delete;
  OwnThread& operator=(const OwnThread&) = delete;

  template <class Body>
  void Start(Body body) {
    try {
      InterruptsBlocked blocked;  // inherited by the thread
      thread_ = std::thread(std::move(body));
    } catch (const std::system_error&) {
      // No thread: the owner works in the caller's thread.
    }
  }

  bool HasThread() const { return thread_.joinable(); }

  // Sets the stop flag, wakes the thread and waits for it to end.
  void Stop() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;

 private:
  std::thread thread_;
};

/// Makes items on a thread of its own, ahead of the caller: while the caller
/// works on item N, items N+1 to N+`ahead` are made, and N+`ahead`+1 is
/// begun only once the caller has taken N+1. More than one ahead spares the
/// thread waiting for a caller that is slow to wake up when an item comes.
/// `make` runs on that thread only, one call at a time, so whatever it uses (a
/// client and its connection) belongs to that thread until the LookAhead is
/// gone; `last` tells from an item whether it ends the series. An exception
/// of `make` (allocation failure) is thrown by Next() in the caller's thread.
/// Dropped early, it waits for the item being made and discards it and those
/// not yet taken.
///
/// Interrupts stay blocked on the thread (OwnThread). Without a thread (none
/// could be started, or `ownThread` is false) Next() makes each item itself.
template <class Item>
class LookAhead : private OwnThread {
 public:
  LookAhead(std::function<Item()> make, std::function<bool(const Item&)> last, size_t ahead = 1,
            bool ownThread = true)
      : make_(std::move(make)), last_(std::move(last)), ahead_(ahead) {
    if (ownThread) {
      Start([this] { Run(); });
    }
  }

  ~LookAhead() { Stop(); }

  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  /// The next item; not to be called after the last one.
  Item Next() {
    if (!HasThread()) {
      return make_();
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || failure_ != nullptr; });
    if (ready_.empty()) {
      std::rethrow_exception(failure_);
    }
    Item item = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return item;
  }

 private:
  void Run() {
    // Signals a write of this thread raises itself still end the run.
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, SIGPIPE);
    sigaddset(&own, SIGXFSZ);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    try {
      for (;;) {
        Item item = make_();
        const bool last = last_(item);
        std::unique_lock lock(mutex_);
        ready_.push_back(std::move(item));
        changed_.notify_all();
        if (last) {
          return;
        }
        changed_.wait(lock, [this] { return ready_.size() < ahead_ || stop_; });
        if (stop_) {
          return;
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      changed_.notify_all();
    }
  }

  std::function<Item()> make_;
  std::function<bool(const Item&)> last_;
  const size_t ahead_;
  std::deque<Item> ready_;  // made, in order, not yet taken
  std::exception_ptr failure_;
};

/// Runs the tasks handed to it one after the other, in the order given, on a
/// thread of its own, and gives each task's value (or exception) through its
/// future. Interrupts stay blocked on the thread (OwnThread). Dropped, it
/// waits for the task running and drops those not begun (their futures then
/// hold a broken promise). Without a thread (none could be started) Run() runs
/// each task itself.
template <class Value>
class TaskThread : private OwnThread {
 public:
  TaskThread() {
    Start([this] { Work(); });
  }

  ~TaskThread() { Stop(); }

  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  template <class Task>
  std::future<Value> Run(Task task) {
    std::packaged_task<Value()> packaged(std::move(task));
    std::future<Value> value = packaged.get_future();
    if (!HasThread()) {
      packaged();
      return value;
    }
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(packaged));
    }
    changed_.notify_all();
    return value;
  }

 private:
  void Work() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !tasks_.empty() || stop_; });
      if (stop_) {
        return;
      }
      std::packaged_task<Value()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::deque<std::packaged_task<Value()>> tasks_;  // not begun, in order
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_LOOK_AHEAD_H_
