#ifndef QUORVEL_TESTS_SUPPORT_RUN_BINARY_H_
#define QUORVEL_TESTS_SUPPORT_RUN_BINARY_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace quorvel::test {

/// What a run of the built program left behind.
struct RunResult {
  int exitCode = -1;  // 128 + the signal number when a signal ended it
  std::string out;    // standard output
  std::string err;    // standard error
};

/// How a run of the built program is set up besides its arguments. Standard
/// input is /dev/null. The child gets this process's environment without
/// QUORVEL_* and proxy variables, then `env` on top; the interrupts act as
/// they do by default, whatever this process ignores or blocks.
struct CliSetup {
  std::map<std::string, std::string> env;
  std::string cwd;    // empty: this process's directory
  std::string argv0;  // empty: the binary's path
  enum class Stdout { kPipe, kFull, kClosed } stdoutTo = Stdout::kPipe;  // kFull: /dev/full
  rlim_t addressSpace = RLIM_INFINITY;
  // Above 0: the stack limit, which is also the size of each new thread's
  // stack; past `addressSpace` no thread can start.
  rlim_t stackSize = 0;
  size_t processors = 0;  // above 0: the first that many of this process's processors only
};

/// The built quorvel-cli running in the background, its output gathered in
/// pipes (each holds 64 KiB before the program would wait on it).
/// Destroying it kills a program still running.
class BackgroundCli {
 public:
  BackgroundCli() = default;
  BackgroundCli(BackgroundCli&& other) noexcept;
  BackgroundCli& operator=(BackgroundCli&&) = delete;
  BackgroundCli(const BackgroundCli&) = delete;
  BackgroundCli& operator=(const BackgroundCli&) = delete;
  ~BackgroundCli();

  /// Whether the program was started; when not, `Wait()` says why.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  /// Whether the program has ended (without waiting for it).
  bool Ended();
  /// Sends `signal` to the program while it runs.
  void Signal(int signal);
  /// Reads the program's output to its end and waits for it; a program that
  /// hangs is killed. Only the first call gathers the output. A program that
  /// could not be started gives exit code -1 and the reason in `err`.
  RunResult Wait();

 private:
  friend BackgroundCli StartCli(const std::vector<std::string>& args, const CliSetup& setup);
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  RunResult result_;
};

/// Starts the built quorvel-cli with `args` and returns at once.
BackgroundCli StartCli(const std::vector<std::string>& args, const CliSetup& setup = {});

/// Runs the built quorvel-cli with `args` and waits for it, as `StartCli`
/// sets it up; an empty `cwd` or `argv0` is left as it is.
RunResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}, const std::string& cwd = "",
                 const std::string& argv0 = "");

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_RUN_BINARY_H_
