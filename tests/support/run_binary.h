#ifndef QUORVEL_TESTS_SUPPORT_RUN_BINARY_H_
#define QUORVEL_TESTS_SUPPORT_RUN_BINARY_H_

#include <sys/types.h>

#include <functional>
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

/// Runs the built quorvel-cli with `args`, standard input from /dev/null, and
/// waits for it. The child gets this process's environment without QUORVEL_*
/// and proxy variables, then `env` on top. An empty `cwd` keeps the current
/// directory; an empty `argv0` passes the binary's path as argv[0].
/// A run that cannot be started comes back with exit code -1 and the reason
/// in `err`.
/// `started`, when given, learns the child's process id as soon as it runs.
RunResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}, const std::string& cwd = "",
                 const std::string& argv0 = "",
                 const std::function<void(pid_t)>& started = nullptr);

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_RUN_BINARY_H_
