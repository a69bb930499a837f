/*
 * Starts the command-line program in a child process with a controlled environment and collects
 * its output and exit code. StartCli() prepares arguments, environment and pipes, forks, and
 * learns over a third pipe whether exec worked. It returns a BackgroundCli that owns the process
 * and the two output pipes; Ended() and Signal() act on the running child, and Wait() drains the
 * pipes before it reaps. RunCli() joins start and wait into one call. A failed start comes back as
 * a result with the reason in its error text.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace quorvel::test {
namespace {

// Long enough for any honest run; only there so a hung child fails the test
// instead of stalling the suite.
constexpr int kHangLimitMs = 120'000;

// Variables that would point the program at a real service, a real key or a
// proxy, whatever the developer's shell has set.
bool IsScrubbed(std::string_view name) {
  static constexpr std::string_view kProxyVariables[] = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                                                         "NO_PROXY",   "http_proxy",  "https_proxy",
                                                         "all_proxy",  "no_proxy"};
  if (name.starts_with("QUORVEL_")) {
    return true;
  }
  for (std::string_view proxy : kProxyVariables) {
    if (name == proxy) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // A variable given in `env` replaces the inherited one instead of appearing twice. A scrubbed
    // name still reaches the child when the test sets it itself.
    if (!IsScrubbed(name) && env.find(std::string(name)) == env.end()) {
      result.emplace_back(text);
    }
  }
  for (const auto& [name, value] : env) {
    std::string entry = name;
    entry.append("=").append(value);
    result.push_back(std::move(entry));
  }
  return result;
}

// The pointers lead into `texts`, which must outlive them and stay unchanged. The closing null
// marks the end for execve.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

RunResult Failed(std::string_view what, int error) {
  RunResult result;
  result.err = std::string(what) + ": " + std::strerror(error);
  return result;
}

// Drains both pipes until the child closes them. False on a hang.
bool ReadOutputs(int out_fd, int err_fd, std::string* out, std::string* err) {
  // Both pipes are watched together: reading one to its end first could leave the child blocked on
  // the other once that is full.
  std::array<pollfd, 2> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    // The limit starts anew with each poll, so it bounds the silence between outputs and not the
    // whole run.
    const int ready = poll(fds.data(), fds.size(), kHangLimitMs);
    if (ready == 0) {
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      // A closed pipe may report POLLHUP without POLLIN, so any event leads to a read, which then
      // returns 0 at the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so this takes the pipe out of the set. Closing the real
        // descriptor is left to Wait().
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

// The child's side between fork and exec: only async-signal-safe calls. On
// failure the errno goes to `report` and the child ends.
[[noreturn]] void Exec(const char* path, char* const* argv, char* const* envp,
                       const CliSetup& setup, const cpu_set_t* processors, int out_fd, int err_fd,
                       int report) {
  // Ignored signals and the signal mask survive exec, so both are reset or the child would inherit
  // them from the test runner.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigset_t none;
  sigemptyset(&none);
  const rlimit limit{setup.addressSpace, setup.addressSpace};
  const rlimit stack{setup.stackSize, setup.stackSize};
  // The copies dup2 makes do not carry O_CLOEXEC, so the standard streams stay open across exec
  // while the originals close.
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = out_fd;
  if (setup.stdoutTo == CliSetup::Stdout::kFull) {
    // Writes to /dev/full fail with ENOSPC, which imitates a full disk.
    out = open("/dev/full", O_WRONLY | O_CLOEXEC);
  }
  // The chain stops at its first failing call, so errno still belongs to that call when it is
  // reported below.
  const bool ready =
      sigaction(SIGINT, &standard, nullptr) == 0 && sigaction(SIGTERM, &standard, nullptr) == 0 &&
      sigaction(SIGHUP, &standard, nullptr) == 0 && sigprocmask(SIG_SETMASK, &none, nullptr) == 0 &&
      in >= 0 && out >= 0 && dup2(in, STDIN_FILENO) >= 0 && dup2(err_fd, STDERR_FILENO) >= 0 &&
      (setup.stdoutTo == CliSetup::Stdout::kClosed ? close(STDOUT_FILENO) == 0
                                                   : dup2(out, STDOUT_FILENO) >= 0) &&
      (setup.cwd.empty() || chdir(setup.cwd.c_str()) == 0) &&
      (setup.addressSpace == RLIM_INFINITY || setrlimit(RLIMIT_AS, &limit) == 0) &&
      (setup.stackSize == 0 || setrlimit(RLIMIT_STACK, &stack) == 0) &&
      (processors == nullptr || sched_setaffinity(0, sizeof *processors, processors) == 0);
  if (ready) {
    execve(path, argv, envp);
  }
  // Reached only when the setup or execve failed, since a successful execve does not return.
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  // _exit skips the exit handlers and the stdio buffers copied from the parent, which exit would
  // run and flush a second time.
  _exit(127);
}

}  // namespace

BackgroundCli StartCli(const std::vector<std::string>& args, const CliSetup& setup) {
  BackgroundCli cli;
  const std::string path = QUORVEL_CLI_PATH;
  std::vector<std::string> argv_texts;
  // A test's argv0 changes only the name the program sees; the file executed is still `path`.
  argv_texts.push_back(setup.argv0.empty() ? path : setup.argv0);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  // Built before the fork because allocating memory is not async-signal-safe.
  std::vector<std::string> env_texts = ChildEnvironment(setup.env);
  std::vector<char*> child_argv = Pointers(argv_texts);
  std::vector<char*> child_env = Pointers(env_texts);

  // Standard output, standard error, and the child's report of a failed start.
  int pipes[3][2];
  for (int i = 0; i < 3; ++i) {
    // With O_CLOEXEC a successful exec closes the report pipe's write end, and the parent reads
    // end of file from it.
    if (pipe2(pipes[i], O_CLOEXEC) != 0) {
      cli.result_ = Failed("pipe", errno);
      for (int j = 0; j < i; ++j) {
        close(pipes[j][0]);
        close(pipes[j][1]);
      }
      return cli;
    }
  }
  // The processors the child may use, chosen here: the child may only make
  // async-signal-safe calls.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  if (setup.processors > 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    size_t taken = 0;
    // Takes the lowest-numbered allowed processors: from 2, 3 and 5 with a limit of two, it picks
    // 2 and 3.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < setup.processors; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &chosen);
        ++taken;
      }
    }
  }
  // Null leaves the affinity alone, both when no limit was asked for and when the lookup failed.
  const cpu_set_t* processors = CPU_COUNT(&chosen) > 0 ? &chosen : nullptr;
  const pid_t pid = fork();
  if (pid == 0) {
    Exec(path.c_str(), child_argv.data(), child_env.data(), setup, processors, pipes[0][1],
         pipes[1][1], pipes[2][1]);
  }
  // Saved at once, because the close calls below may overwrite errno.
  const int fork_error = errno;
  // While the parent held these write ends, its reads would never reach end of file.
  for (auto& pipe : pipes) {
    close(pipe[1]);
  }
  int exec_error = 0;
  if (pid > 0) {
    ssize_t got = 0;
    // Blocks until the child has either passed exec or sent its errno.
    while ((got = read(pipes[2][0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    if (got <= 0) {
      exec_error = 0;
    }
  }
  close(pipes[2][0]);
  if (pid < 0 || exec_error != 0) {
    close(pipes[0][0]);
    close(pipes[1][0]);
    if (pid > 0) {
      // The child that failed to start is reaped here, so it does not remain as a zombie.
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    cli.result_ = Failed("start " + path, pid < 0 ? fork_error : exec_error);
    return cli;
  }
  cli.pid_ = pid;
  cli.outFd_ = pipes[0][0];
  cli.errFd_ = pipes[1][0];
  return cli;
}

// The moved-from object is left with -1 everywhere, so its destructor neither kills the child nor
// closes the pipes.
BackgroundCli::BackgroundCli(BackgroundCli&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      outFd_(std::exchange(other.outFd_, -1)),
      errFd_(std::exchange(other.errFd_, -1)),
      reaped_(other.reaped_),
      status_(other.status_),
      result_(std::move(other.result_)) {}

BackgroundCli::~BackgroundCli() {
  // A child nobody waited for is killed and reaped, so it cannot outlive the test.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {outFd_, errFd_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

bool BackgroundCli::Ended() {
  if (pid_ <= 0 || reaped_) {
    return true;
  }
  // Reaping frees the pid for reuse, so reaped_ guards the later kill and waitpid calls. The
  // status is kept for Wait().
  reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
  return reaped_;
}

void BackgroundCli::Signal(int signal) {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, signal);
  }
}

RunResult BackgroundCli::Wait() {
  // True after a failed start or an earlier Wait(); the stored result is returned again.
  if (outFd_ < 0) {
    return result_;
  }
  const bool finished = ReadOutputs(outFd_, errFd_, &result_.out, &result_.err);
  close(outFd_);
  close(errFd_);
  outFd_ = -1;
  errFd_ = -1;
  if (!finished && !reaped_) {
    kill(pid_, SIGKILL);
    result_.err += "\n[test harness: the program hung and was killed]";
  }
  while (!reaped_) {
    // errno counts only when waitpid failed: an interrupted call is repeated, another error ends
    // the loop.
    reaped_ = waitpid(pid_, &status_, 0) == pid_ || errno != EINTR;
  }
  if (WIFEXITED(status_)) {
    result_.exitCode = WEXITSTATUS(status_);
  } else if (WIFSIGNALED(status_)) {
    // Follows the shell's convention: a child killed by SIGKILL, signal 9, gives 137.
    result_.exitCode = 128 + WTERMSIG(status_);
  }
  return result_;
}

RunResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& cwd,
                 const std::string& argv0) {
  CliSetup setup;
  setup.env = env;
  setup.cwd = cwd;
  setup.argv0 = argv0;
  return StartCli(args, setup).Wait();
}

}  // namespace quorvel::test
