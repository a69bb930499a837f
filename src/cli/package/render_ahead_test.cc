#include "cli/package/render_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace quorvel::cli {
namespace {

using namespace std::chrono_literals;

// The caller is told it is kept waiting only when it is: an answer that
// comes within the patience does not, one that is late does, once, and is
// still taken when it comes.
TEST(RenderAheadTest, TellsTheCallerOnceWhenAnAnswerIsLate) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const RenderInvoice render = [&](const std::string& ksef,
                                   std::string_view given) -> Result<std::string> {
    if (ksef == "late") {
      released.wait();  // until the caller has been told
    }
    return "DOC " + ksef + " " + std::string(given);
  };
  const Renderer renderer(render);
  RenderAhead ahead(renderer);
  ASSERT_TRUE(ahead.Start().has_value());
  int stalls = 0;

  ahead.Submit("soon", std::make_shared<const std::string>("a"));
  auto soon = ahead.Next(-1, 60s, [&] { ++stalls; });
  ASSERT_TRUE(soon.has_value() && soon->has_value());
  EXPECT_EQ(**soon, "DOC soon a");
  EXPECT_EQ(stalls, 0);

  ahead.Submit("late", std::make_shared<const std::string>("b"));
  auto late = ahead.Next(-1, 1ms, [&] {
    if (++stalls == 1) {
      release.set_value();
    }
  });
  ASSERT_TRUE(late.has_value() && late->has_value());
  EXPECT_EQ(**late, "DOC late b");
  EXPECT_EQ(stalls, 1);
  EXPECT_TRUE(ahead.Stop(-1));
}

}  // namespace
}  // namespace quorvel::cli
