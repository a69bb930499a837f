#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
  std::array<pollfd, 2> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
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
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

RunResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& cwd,
                 const std::string& argv0, const std::function<void(pid_t)>& started) {
  const std::string path = QUORVEL_CLI_PATH;
  std::vector<std::string> argv_texts;
  argv_texts.push_back(argv0.empty() ? path : argv0);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = ChildEnvironment(env);
  std::vector<char*> child_argv = Pointers(argv_texts);
  std::vector<char*> child_env = Pointers(env_texts);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    return Failed("pipe", errno);
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return Failed("pipe", error);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (!cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  }
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, path.c_str(), &actions, nullptr, child_argv.data(), child_env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return Failed("spawn " + path, spawned);
  }
  if (started) {
    started(pid);
  }

  RunResult result;
  const bool finished = ReadOutputs(out_pipe[0], err_pipe[0], &result.out, &result.err);
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (!finished) {
    kill(pid, SIGKILL);
    result.err += "\n[test harness: the program hung and was killed]";
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace quorvel::test
