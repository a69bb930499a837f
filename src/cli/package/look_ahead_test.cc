#include "cli/package/look_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <numeric>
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
