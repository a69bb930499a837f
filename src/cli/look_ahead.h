#ifndef QUORVEL_CLI_LOOK_AHEAD_H_
#define QUORVEL_CLI_LOOK_AHEAD_H_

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
/// Interrupts (SIGINT, SIGTERM, SIGHUP) stay blocked on the thread, so their
/// handler runs in the caller's thread, where the files it removes are made.
/// Without a thread (none could be started) Next() makes each item itself.
template <class Item>
class LookAhead {
 public:
  LookAhead(std::function<Item()> make, std::function<bool(const Item&)> last, size_t ahead = 1)
      : make_(std::move(make)), last_(std::move(last)), ahead_(ahead) {
    try {
      InterruptsBlocked blocked;  // inherited by the thread
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread: the items are made in turn by Next().
    }
  }

  ~LookAhead() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
  }

  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  /// The next item; not to be called after the last one.
  Item Next() {
    if (!thread_.joinable()) {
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
  std::mutex mutex_;
  std::condition_variable changed_;
  const size_t ahead_;
  std::deque<Item> ready_;  // made, in order, not yet taken
  std::exception_ptr failure_;
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is in place
};

/// Runs the tasks handed to it one after the other, in the order given, on a
/// thread of its own, and gives each task's value (or exception) through its
/// future. Interrupts stay blocked on the thread, as on LookAhead's. Dropped,
/// it waits for the task running and drops those not begun (their futures
/// then hold a broken promise). Without a thread (none could be started) Run()
/// runs each task itself.
template <class Value>
class TaskThread {
 public:
  TaskThread() {
    try {
      InterruptsBlocked blocked;  // inherited by the thread
      thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread: the tasks run in Run().
    }
  }

  ~TaskThread() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
  }

  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  template <class Task>
  std::future<Value> Run(Task task) {
    std::packaged_task<Value()> packaged(std::move(task));
    std::future<Value> value = packaged.get_future();
    if (!thread_.joinable()) {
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

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<Value()>> tasks_;  // not begun, in order
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_LOOK_AHEAD_H_
