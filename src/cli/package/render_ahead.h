#ifndef QUORVEL_CLI_PACKAGE_RENDER_AHEAD_H_
#define QUORVEL_CLI_PACKAGE_RENDER_AHEAD_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/package/look_ahead.h"
#include "client/result.h"

namespace quorvel::cli {

/// Renders one invoice, given its KSeF number and XML bytes, as a document.
using RenderInvoice =
    std::function<Result<std::string>(const std::string& ksefNumber, std::string_view xml)>;

/// How the invoices of a package are rendered: `prepare`, when there is one,
/// makes from an invoice's KSeF number and XML what `render` is then given
/// in place of the XML (the request, ready to send). It is called on any
/// thread (ahead of the invoice's turn on one of its own, or just before
/// `render`), so it may use nothing that `render` changes; `render` runs as
/// RenderAhead says.
struct Renderer {
  // NOLINTNEXTLINE(google-explicit-constructor): a renderer given the XML as it is
  Renderer(RenderInvoice renderOne) : render(std::move(renderOne)) {}
  Renderer(RenderInvoice renderOne, RenderInvoice prepareOne)
      : render(std::move(renderOne)), prepare(std::move(prepareOne)) {}

  RenderInvoice render;
  RenderInvoice prepare;
};

/// Runs renderings one after the other on a thread of their own, in the
/// order they are handed in, so that the next requests are on their way
/// while the caller writes the last answer. The renderer's `render` is only
/// ever called on that thread, one call at a time: it may use a client that
/// allows one thread at a time, as long as the caller leaves the client
/// alone until Stop(). The thread holds the interrupt signals back, so that
/// they reach the caller's thread (OwnThread). When no thread can be started,
/// Next() renders each invoice itself, on the caller's thread, when it is
/// asked for its answer.
class RenderAhead : private OwnThread {
 public:
  explicit RenderAhead(const Renderer& renderer) : renderer_(renderer) {}
  explicit RenderAhead(Renderer&&) = delete;  // it is held by reference
  ~RenderAhead();
  RenderAhead(const RenderAhead&) = delete;
  RenderAhead& operator=(const RenderAhead&) = delete;

  /// Starts the thread, or, when none can be started, sets the renderings
  /// up to be made by Next(). Fails only when the pipe that wakes the caller
  /// cannot be made.
  Status Start();

  /// Queues the rendering of one invoice, given its KSeF number and `given`
  /// (its XML, which the renderer's `prepare`, if it has one, then turns on
  /// the rendering thread into what `render` is given).
  void Submit(std::string ksefNumber, std::shared_ptr<const std::string> given);

  /// The answer to the oldest rendering not yet taken, once it is there;
  /// none when `interruptFd` (when not -1) became readable first. When the
  /// answer keeps the caller waiting longer than `patience`, `stalled` runs
  /// once (to let out what the caller holds back), and the wait goes on.
  /// Without a thread, `stalled` runs before every rendering, which keeps
  /// the caller waiting.
  std::optional<Result<std::string>> Next(int interruptFd, std::chrono::milliseconds patience,
                                          const std::function<void()>& stalled);

  /// Drops the renderings not yet taken, lets the one under way end and its
  /// answer go, and ends the thread. False when `interruptFd` (when not -1)
  /// became readable first: the thread is still running then.
  bool Stop(int interruptFd);

 private:
  struct Job {
    std::string ksefNumber;
    std::shared_ptr<const std::string> given;
  };
  enum class Woken { kByThread, kByInterrupt, kByTimeout };

  void Work();
  // Waits until the thread says something, `interruptFd` is readable or
  // `timeoutMs` (when not -1) have passed.
  Woken Wait(int interruptFd, int timeoutMs);

  // One rendering, on the thread (or, without one, on the caller's), with
  // allocation failure as a failure.
  Result<std::string> Render(const Job& job) const;

  const Renderer& renderer_;
  int read_ = -1;  // a byte for an answer awaited, and one when the thread ends
  int write_ = -1;
  // OwnThread's mutex_ guards these, its changed_ wakes the thread for a job
  // and its stop_ says that none is to come.
  std::deque<Job> jobs_;
  std::deque<Result<std::string>> done_;
  bool ended_ = false;
  bool waiting_ = false;  // Next() waits for an answer
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_RENDER_AHEAD_H_
