// The one thread of a bulk job: it makes the job's items ahead of the owner, who writes them.
#ifndef QUORVEL_CLI_THREADS_LOOK_AHEAD_H_
#define QUORVEL_CLI_THREADS_LOOK_AHEAD_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace quorvel::cli {

/// How many processors this process may run on (its affinity), at least 1.
size_t UsableProcessors();

/// The part of LookAhead that does not depend on the item: the thread, the
/// lock and condition it shares with its owner, and the pipe through which
/// it wakes an owner that may also be woken by an interrupt.
class LookAheadThread {
 protected:
  enum class Woken { kByThread, kByInterrupt, kByTimeout };

  LookAheadThread() = default;
  ~LookAheadThread();  // the thread has been joined by then
  LookAheadThread(const LookAheadThread&) = delete;
  LookAheadThread& operator=(const LookAheadThread&) = delete;

  /// Runs `body` on a thread of its own, with the interrupt signals blocked
  /// (InterruptsBlocked: their handler runs on the owner's thread, where the
  /// files it removes are made). Without a thread (no pipe or no thread could
  /// be made), HasThread() stays false.
  void Start(std::function<void()> body);
  /// On the thread: SIGPIPE and SIGXFSZ reach it again, so that a write of
  /// the thread that raises them ends the run as on the owner's thread.
  static void UnblockOwnSignals();
  bool HasThread() const { return thread_.joinable(); }
  void Join() { thread_.join(); }

  /// On the thread, under the lock: wakes the owner when it waits.
  void WakeOwner();
  /// On the owner's thread, without the lock: waits until the thread woke
  /// it, `interruptFd` (when not -1) is readable, or `timeoutMs` (when not
  /// -1) have passed.
  Woken WaitForThread(int interruptFd, int timeoutMs);
  /// Whether `fd` (when not -1) is readable now.
  static bool Readable(int fd);

  std::mutex mutex_;
  std::condition_variable changed_;  // wakes the thread
  // Guarded by mutex_:
  bool stop_ = false;     // the owner wants nothing more
  bool ended_ = false;    // the thread makes nothing more
  bool waiting_ = false;  // the owner waits for the thread to wake it

 private:
  std::thread thread_;
  int read_ = -1;  // a byte when the owner is woken
  int write_ = -1;
};

/// LookAhead's Job when the items are made one after the other, of nothing.
struct NoJob {};

/// Makes items on a thread of its own, ahead of the owner, in one of two
/// ways:
/// - one after the other (Job is NoJob): while the owner works on item N,
///   items N+1 to N+`ahead` are made (the bounded queue), and N+`ahead`+1 is
///   begun only once the owner has taken N+1;
/// - one of each job the owner submits, in order: the owner bounds the queue
///   by how far ahead it submits.
/// `last` tells from an item whether it ends the series: `make` is not
/// called again (the jobs submitted after it are never begun). `make` runs
/// on that thread only, one call at a time, so whatever it uses (a client
/// and its connection, the lines it prints through the locked standard
/// output) belongs to that thread until Stop(). An exception of `make`
/// (allocation failure) is thrown by Next() on the owner's thread.
///
/// Without a thread (none could be started, or `ownThread` is false) Next()
/// makes each item itself, on the owner's thread: the same items in the same
/// order.
template <class Item, class Job = NoJob>
class LookAhead : private LookAheadThread {
  static constexpr bool kFed = !std::is_same_v<Job, NoJob>;

 public:
  /// Items one after the other.
  LookAhead(std::function<Item()> make, std::function<bool(const Item&)> last, size_t ahead = 1,
            bool ownThread = true)
      : make_([make = std::move(make)](Job) { return make(); }),
        last_(std::move(last)),
        ahead_(ahead) {
    static_assert(!kFed, "items of jobs are made by the other constructor");
    if (ownThread) {
      Start([this] { Run(); });
    }
  }

  /// Items of the jobs submitted.
  LookAhead(std::function<Item(Job)> make, std::function<bool(const Item&)> last,
            bool ownThread = true)
      : make_(std::move(make)), last_(std::move(last)) {
    static_assert(kFed, "items one after the other are made by the other constructor");
    if (ownThread) {
      Start([this] { Run(); });
    }
  }

  /// Stop(-1): dropped early, it waits for the item being made and discards
  /// it and those not yet taken.
  ~LookAhead() { Stop(-1); }

  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  /// Queues the making of one item of `job`.
  void Submit(Job job) {
    static_assert(kFed, "only items of jobs have jobs");
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
  }

  /// The next item; not to be called after the last one (or, with jobs,
  /// beyond those submitted).
  Item Next() { return *Next(-1, std::chrono::milliseconds(0), nullptr); }

  /// The next item, or none when `interruptFd` (when not -1) became readable
  /// first. When the item keeps the owner waiting longer than `patience`,
  /// `stalled` (when given) runs once, to let out what the owner holds back,
  /// and the wait goes on. Without a thread, `stalled` runs before every
  /// item, which keeps the owner waiting.
  std::optional<Item> Next(int interruptFd, std::chrono::milliseconds patience,
                           const std::function<void()>& stalled) {
    if (!HasThread()) {
      if (Readable(interruptFd)) {
        return std::nullopt;
      }
      if (stalled) {
        stalled();
      }
      return make_(TakeJob());
    }
    bool patient = stalled != nullptr;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        waiting_ = false;
        if (!ready_.empty()) {
          Item item = std::move(ready_.front());
          ready_.pop_front();
          lock.unlock();
          changed_.notify_all();
          return item;
        }
        if (failure_ != nullptr) {
          std::rethrow_exception(failure_);
        }
        waiting_ = true;
      }
      const Woken woken =
          WaitForThread(interruptFd, patient ? static_cast<int>(patience.count()) : -1);
      if (woken == Woken::kByInterrupt) {
        const std::lock_guard lock(mutex_);
        waiting_ = false;
        return std::nullopt;
      }
      if (woken == Woken::kByTimeout) {
        patient = false;
        stalled();
      }
    }
  }

  /// Drops the items and jobs not yet taken, lets the item being made end
  /// and go, and ends the thread. False when `interruptFd` (when not -1)
  /// became readable first: the thread is still running then, and the
  /// process is to end without waiting for it.
  bool Stop(int interruptFd) {
    if (!HasThread()) {
      jobs_.clear();
      ready_.clear();
      return true;
    }
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      jobs_.clear();
      ready_.clear();
    }
    changed_.notify_all();
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        waiting_ = !ended_;
        if (ended_) {
          break;
        }
      }
      if (WaitForThread(interruptFd, -1) == Woken::kByInterrupt) {
        return false;
      }
    }
    Join();
    return true;
  }

 private:
  // The oldest job submitted (with jobs; else nothing), under the lock when
  // there is a thread.
  Job TakeJob() {
    if constexpr (kFed) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      return job;
    } else {
      return Job{};
    }
  }

  // Whether the thread has something to make.
  bool HasWork() const {
    if constexpr (kFed) {
      return !jobs_.empty();
    } else {
      return ready_.size() < ahead_;
    }
  }

  void Run() {
    UnblockOwnSignals();
    try {
      for (;;) {
        Job job;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this] { return HasWork() || stop_; });
          if (stop_) {
            break;
          }
          job = TakeJob();
        }
        Item item = make_(std::move(job));
        const bool last = last_(item);
        const std::lock_guard lock(mutex_);
        if (stop_) {
          break;
        }
        ready_.push_back(std::move(item));
        WakeOwner();
        if (last) {
          break;
        }
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    ended_ = true;
    WakeOwner();
  }

  std::function<Item(Job)> make_;
  std::function<bool(const Item&)> last_;
  const size_t ahead_ = 0;      // one after the other: the most items made and not taken
  std::deque<Job> jobs_;        // submitted, not yet begun
  std::deque<Item> ready_;      // made, in order, not yet taken
  std::exception_ptr failure_;  // what `make` threw
};

/// Runs the tasks handed to it one after the other, in the order given, on a
/// thread of its own (started as LookAhead's is, all of InterruptsBlocked's
/// signals kept blocked), and gives each task's value
/// (or exception) through its future. Dropped, it waits for the task running
/// and drops those not begun (their futures then hold a broken promise).
/// Without a thread (none could be started) Run() runs each task itself.
template <class Value>
class TaskThread : private LookAheadThread {
 public:
  TaskThread() {
    Start([this] { Work(); });
  }

  ~TaskThread() {
    if (HasThread()) {
      {
        const std::lock_guard lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      Join();
    }
  }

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
      const std::lock_guard lock(mutex_);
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

#endif  // QUORVEL_CLI_THREADS_LOOK_AHEAD_H_
