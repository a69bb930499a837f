#include "cli/threads/look_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel::cli {
namespace {

using namespace std::chrono_literals;

// Waits up to ten seconds for `done`; false if it never came.
template <class Condition>
bool eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Items that count how many of them are alive at once.
struct Counted {
  explicit Counted(int n, std::shared_ptr<std::atomic<int>> alive) : number(n), alive_(alive) {
    ++*alive_;
  }
  Counted(Counted&& other) noexcept : number(other.number), alive_(std::move(other.alive_)) {}
  Counted& operator=(Counted&&) = delete;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() {
    if (alive_ != nullptr) {
      --*alive_;
    }
  }

  int number;

 private:
  std::shared_ptr<std::atomic<int>> alive_;
};

TEST(LookAheadTest, MakesUpToAheadItemsWhileTheCallerHoldsOneAndNoFurther) {
  for (const int ahead : {1, 3}) {
    SCOPED_TRACE(ahead);
    auto alive = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> made{0};
    std::atomic<int> mostAlive{0};
    LookAhead<Counted> items(
        [&] {
          const int n = made++;
          mostAlive = std::max(mostAlive.load(), alive->load() + 1);
          return Counted(n, alive);
        },
        [](const Counted& item) { return item.number == 5; }, ahead);

    for (int expected = 0; expected <= 5; ++expected) {
      Counted item = items.Next();
      ASSERT_EQ(item.number, expected);
      // The next ones are made while this one is held...
      const int reached = std::min(expected + 1 + ahead, 6);
      ASSERT_TRUE(eventually([&] { return made.load() == reached; }));
      // ...and the one after them only once the next is taken.
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(made.load(), reached);
    }
    EXPECT_EQ(made.load(), 6);
    EXPECT_LE(mostAlive.load(), 1 + ahead);
  }
}

TEST(LookAheadTest, DroppedEarlyItDiscardsTheItemMadeAhead) {
  auto alive = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> made{0};
  {
    LookAhead<Counted> items([&] { return Counted(made++, alive); },
                             [](const Counted&) { return false; });
    EXPECT_EQ(items.Next().number, 0);
    ASSERT_TRUE(eventually([&] { return made.load() == 2; }));
  }
  EXPECT_EQ(made.load(), 2);
  EXPECT_EQ(alive->load(), 0);
}

TEST(LookAheadTest, AFailureToMakeAnItemReachesTheCaller) {
  int calls = 0;  // only the making thread touches it until the join
  LookAhead<int> items(
      [&]() -> int {
        if (++calls == 2) {
          throw std::bad_alloc();
        }
        return calls;
      },
      [](int) { return false; });
  EXPECT_EQ(items.Next(), 1);
  EXPECT_THROW(items.Next(), std::bad_alloc);
}

// The owner is told it is kept waiting only when it is: an item that comes
// within the patience does not, one that is late does, once, and is still
// taken when it comes.
TEST(LookAheadTest, TellsTheOwnerOnceWhenAnItemIsLate) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int made = 0;  // only the making thread touches it until the join
  LookAhead<int> items(
      [&] {
        if (made == 1) {
          released.wait();  // until the owner has been told
        }
        return made++;
      },
      [](int item) { return item == 1; });
  int stalls = 0;
  EXPECT_EQ(items.Next(-1, 60s, [&] { ++stalls; }), std::optional<int>(0));
  EXPECT_EQ(stalls, 0);
  EXPECT_EQ(items.Next(-1, 1ms,
                       [&] {
                         if (++stalls == 1) {
                           release.set_value();
                         }
                       }),
            std::optional<int>(1));
  EXPECT_EQ(stalls, 1);
  EXPECT_TRUE(items.Stop(-1));
}

// An interrupt descriptor that becomes readable ends the owner's wait for an
// item, and its wait for the thread to end while the thread is still busy;
// once the thread is done, it can still be stopped.
TEST(LookAheadTest, AnInterruptEndsTheOwnersWaits) {
  int interrupt[2];
  ASSERT_EQ(pipe(interrupt), 0);
  std::atomic<bool> release{false};
  std::atomic<int> begun{0};
  std::atomic<int> made{0};
  LookAhead<int> items(
      [&] {
        if (begun++ == 1) {
          while (!release) {
            std::this_thread::sleep_for(1ms);
          }
        }
        return made++;
      },
      [](int) { return false; });
  EXPECT_EQ(items.Next(interrupt[0], 0ms, nullptr), std::optional<int>(0));
  ASSERT_TRUE(eventually([&] { return begun.load() == 2; }));
  ASSERT_EQ(write(interrupt[1], "x", 1), 1);
  EXPECT_EQ(items.Next(interrupt[0], 0ms, nullptr), std::nullopt);
  EXPECT_FALSE(items.Stop(interrupt[0]));
  EXPECT_EQ(made.load(), 1);
  release = true;
  EXPECT_TRUE(items.Stop(-1));
  EXPECT_EQ(made.load(), 2);
  close(interrupt[0]);
  close(interrupt[1]);
}

// With a thread or without one (as when none can be started) the owner gets
// the same items in the same order, and the failure of the item that failed;
// without one, every item is made on the owner's thread when it is asked
// for, after `stalled`, and an interrupt already there comes before it.
TEST(LookAheadTest, WithoutAThreadTheOwnerMakesEachItemItself) {
  const std::thread::id owner = std::this_thread::get_id();
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread);
    std::vector<bool> onOwnersThread;  // only the making thread touches it until the join
    int made = 0;
    int stalls = 0;
    {
      LookAhead<int> items(
          [&]() -> int {
            onOwnersThread.push_back(std::this_thread::get_id() == owner);
            if (++made == 4) {
              throw std::bad_alloc();
            }
            return made;
          },
          [](int) { return false; }, 2, ownThread);
      for (int expected = 1; expected <= 3; ++expected) {
        EXPECT_EQ(items.Next(-1, 60s, [&] { ++stalls; }), std::optional<int>(expected));
      }
      EXPECT_THROW(items.Next(), std::bad_alloc);
      if (!ownThread) {
        int interrupt[2];
        ASSERT_EQ(pipe(interrupt), 0);
        ASSERT_EQ(write(interrupt[1], "x", 1), 1);
        EXPECT_EQ(items.Next(interrupt[0], 0ms, nullptr), std::nullopt);
        close(interrupt[0]);
        close(interrupt[1]);
      }
    }
    EXPECT_EQ(made, 4);
    EXPECT_EQ(stalls, ownThread ? 0 : 3);
    EXPECT_EQ(onOwnersThread, std::vector<bool>(4, !ownThread));
  }
}

// The jobs the owner submits are made in order, one item each, on the
// thread or, without one, on the owner's thread when it asks; after an item
// that is the last no job is begun, though more were submitted.
TEST(LookAheadTest, SubmittedJobsAreMadeInOrderAndNoneAfterTheLast) {
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread);
    std::vector<int> begun;  // only the making thread touches it until the join
    {
      LookAhead<int, int> items(
          [&](int job) {
            begun.push_back(job);
            return job * 10;
          },
          [](int item) { return item == 30; }, ownThread);
      for (int job = 1; job <= 6; ++job) {
        items.Submit(job);
      }
      for (int job = 1; job <= 3; ++job) {
        EXPECT_EQ(items.Next(), job * 10);
      }
      EXPECT_TRUE(items.Stop(-1));
    }
    EXPECT_EQ(begun, (std::vector<int>{1, 2, 3}));
  }
}

// The tasks run in the order given, one at a time, on a thread other than the
// caller's; a task's exception comes back through its future.
TEST(TaskThreadTest, RunsTasksInOrderOnItsThreadAndPassesFailuresOn) {
  const std::thread::id caller = std::this_thread::get_id();
  TaskThread<int> worker;
  std::vector<int> order;  // only the worker touches it until the futures are read
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::future<int>> values;
  for (int i = 0; i < 20; ++i) {
    values.push_back(worker.Run([&, i] {
      overlapped = overlapped || running++ > 0;
      EXPECT_NE(std::this_thread::get_id(), caller);
      std::this_thread::sleep_for(100us);
      order.push_back(i);
      --running;
      if (i == 7) {
        throw std::bad_alloc();
      }
      return i * i;
    }));
  }
  for (int i = 0; i < 20; ++i) {
    if (i == 7) {
      EXPECT_THROW(values[i].get(), std::bad_alloc);
    } else {
      EXPECT_EQ(values[i].get(), i * i);
    }
  }
  EXPECT_FALSE(overlapped);
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
}

// Dropped, it waits for the task running and never begins the rest.
TEST(TaskThreadTest, DroppedItFinishesTheTaskRunningAndDropsTheRest) {
  std::atomic<int> begun{0};
  std::atomic<bool> release{false};
  std::vector<std::future<int>> values;
  std::thread releaser;
  {
    TaskThread<int> worker;
    for (int i = 0; i < 3; ++i) {
      values.push_back(worker.Run([&, i] {
        ++begun;
        while (!release) {
          std::this_thread::sleep_for(1ms);
        }
        return i;
      }));
    }
    ASSERT_TRUE(eventually([&] { return begun.load() == 1; }));
    releaser = std::thread([&] {
      std::this_thread::sleep_for(20ms);
      release = true;
    });
  }
  releaser.join();
  EXPECT_EQ(begun.load(), 1);
  EXPECT_EQ(values[0].get(), 0);
  for (int i = 1; i < 3; ++i) {
    try {
      values[i].get();
      ADD_FAILURE() << "task " << i << " ran";
    } catch (const std::future_error& error) {
      EXPECT_EQ(error.code(), std::future_errc::broken_promise);
    }
  }
}

}  // namespace
}  // namespace quorvel::cli
