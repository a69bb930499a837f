/*
 * Forks to run a body with its standard output on a pipe, and gathers in the parent what it wrote
 * and the signal that killed it.
 */
#include "support/child_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::test {

ChildRun runInChild(const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildRun run;
  char buffer[4096];
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    run.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

}  // namespace quorvel::test
