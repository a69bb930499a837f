// What the program prints: Output, quoting, errno texts and the interrupt cleanup.
#ifndef QUORVEL_CLI_OUTPUT_OUTPUT_H_
#define QUORVEL_CLI_OUTPUT_OUTPUT_H_

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

#include "cli/command_line/run_report.h"
#include "client/quote_text.h"
#include "client/result.h"

namespace quorvel::cli {

/// Writes one line to standard output.
void WriteLine(std::string_view line);

/// Writes text without a line end to standard output (the progress dots).
void WriteText(std::string_view text);

/// With --json the human lines stay off standard output: WriteLine and
/// WriteText drop what they get from then on, and only the result object
/// (WriteResultObject) is written.
void SetHumanOutput(bool on);

/// Writes the run's result object (one line) to standard output.
void WriteResultObject(std::string_view text);

/// Writes out whatever standard output holds back (see OutputHeldBack). Call
/// it before waiting for something that may take long.
void FlushOutput();

/// While one lives, the lines of a bulk pass (one per invoice) are held back
/// and go out in blocks of up to 16 KiB, at the latest 0.2 s after the first
/// of them, and all when the last such scope ends. A terminal gets every line
/// at once as before. An interrupt writes what is held before the process
/// ends; a failure's "ERR: " line comes after it.
class OutputHeldBack {
 public:
  OutputHeldBack();
  ~OutputHeldBack();
  OutputHeldBack(const OutputHeldBack&) = delete;
  OutputHeldBack& operator=(const OutputHeldBack&) = delete;
};

/// Where a command's lines and progress go: standard output in a run, a
/// string in a test. It also carries the run's verdict beside its `Status`,
/// and the result object that --json prints (see RunReport), which the
/// command fills as it goes whatever the mode.
class Output {
 public:
  Output() = default;
  explicit Output(RunReport* report) : report_(report) {}
  virtual ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  /// The run's result object; one that keeps nothing when there is none.
  RunReport& Report() { return report_ != nullptr ? *report_ : unused_; }

  /// One whole line (without its line end).
  virtual void Line(std::string_view line) = 0;

  /// Progress text: a row of dots, or its end ("\n"), dropped when no row is
  /// open.
  virtual void Progress(std::string_view text) = 0;

  /// One whole line of progress, ending an open row of dots first.
  virtual void ProgressLine(std::string_view line) = 0;

  /// Sends on whatever is held back, before a wait that may take long.
  virtual void Flush() {}

  /// Formats one line. Text that came from the service or from a file goes
  /// through `EscapeControl` first.
  template <typename... Args>
  void Msg(fmt::format_string<Args...> format, Args&&... args) {
    Line(fmt::format(format, std::forward<Args>(args)...));
  }

  /// KSeF did not accept an uploaded invoice. The run itself succeeded; with
  /// --fail-on-reject it still ends with its own exit code.
  void MarkRejected() { rejected_ = true; }
  bool Rejected() const { return rejected_; }
  /// A check found what it looks for to differ (--verify-archive); the run
  /// ends with its own exit code.
  void MarkDiffered() { differed_ = true; }
  bool Differed() const { return differed_; }

 private:
  bool rejected_ = false;
  RunReport* report_ = nullptr;
  RunReport unused_;
  bool differed_ = false;
};

/// Standard output. Its calls may come from more than one thread (the retry
/// notices of a request made on a worker thread): each line and each piece of
/// progress goes out whole, in the order the calls were made.
class StandardOutput final : public Output {
 public:
  using Output::Output;
  void Line(std::string_view line) override;
  void Progress(std::string_view text) override;
  void ProgressLine(std::string_view line) override;
  void Flush() override;
};

/// Writes one line that says what is wrong with the command line to standard
/// error, after what standard output holds, control characters escaped.
void WriteErrorLine(std::string_view line);

/// Reports a failure as the run's one "ERR: " line on standard error and
/// gives the exit code 2.
int fail(const Failure& failure);

/// Reports running out of memory as the "ERR: " line without allocating and
/// gives the exit code 2.
int failOutOfMemory();

/// The run's exit code once standard output is flushed: a run that would end
/// with `code` 0 although some of its output could not be written (a full
/// disk, a closed descriptor) reports "write standard output: <reason>" and
/// gives 2 instead. Any other code stands.
int finishStandardOutput(int code);

/// Text as it may be printed: secrets masked, control characters escaped
/// (client/quote_text.h).
using quorvel::EscapeControl;

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTPUT_OUTPUT_H_
