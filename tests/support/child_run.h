#ifndef QUORVEL_TESTS_SUPPORT_CHILD_RUN_H_
#define QUORVEL_TESTS_SUPPORT_CHILD_RUN_H_

#include <functional>
#include <string>

namespace quorvel::test {

/// What a child process wrote to its standard output, and the signal it died
/// of (0 when it exited).
struct ChildRun {
  std::string out;
  int signal = 0;
};

/// Runs `body` in a child whose standard output is a pipe, which then exits
/// with 0 unless `body` ended it.
ChildRun runInChild(const std::function<void()>& body);

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_CHILD_RUN_H_
