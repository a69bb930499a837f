#ifndef QUORVEL_CLI_OUTPUT_DEFERRED_INTERRUPTS_H_
#define QUORVEL_CLI_OUTPUT_DEFERRED_INTERRUPTS_H_

#include "client/result.h"

namespace quorvel::cli {

/// Turns the first SIGINT, SIGTERM or SIGHUP into a request to stop while it
/// lives: the signal is recorded and WakeFd() becomes readable, so that the
/// work can be left in order before the process ends of it. A second one ends
/// the process the way it would have ended without this (the temporary files
/// removed, the notice written). Signals ignored at start stay ignored. One
/// at a time in a process.
class DeferredInterrupts {
 public:
  DeferredInterrupts() = default;
  ~DeferredInterrupts();
  DeferredInterrupts(const DeferredInterrupts&) = delete;
  DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

  /// Starts deferring.
  Status Start();

  /// The signal that came, or 0.
  int Pending() const;

  /// Readable once a signal came.
  int WakeFd() const { return read_; }

  /// Puts the earlier handling back and ends the process of the pending signal.
  [[noreturn]] void EndProcess();

 private:
  void Restore();

  int read_ = -1;
  int write_ = -1;
  bool installed_ = false;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTPUT_DEFERRED_INTERRUPTS_H_
