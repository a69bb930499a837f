#include "cli/output/output.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "cli/output/errno_text.h"
#include "client/interrupt_notice.h"

namespace quorvel::cli {
namespace {

// Standard output's state below is changed only under this lock: a worker
// thread's retry notice may come while the main thread prints. Recursive, as
// the writing functions call one another.
std::recursive_mutex g_outputMutex;
using OutputLock = std::lock_guard<std::recursive_mutex>;

// The reason of the first failed write to standard output, or 0.
int g_stdout_error = 0;

// Off with --json: the human lines are dropped.
bool g_humanOutput = true;

// Open OutputHeldBack scopes; standard output is held only when it is not a
// terminal (-1: not asked yet).
int g_holders = 0;
int g_stdoutIsTerminal = -1;
// When the oldest byte now held was held.
int64_t g_heldSince = 0;
// A row of progress dots is open (no line end yet).
bool g_rowOpen = false;

// Held lines go out at the latest this long after the first of them, so that
// a log followed as it grows lags by no more.
constexpr int64_t kHoldNanoseconds = 200'000'000;

int64_t monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void noteStdoutError(int error) {
  if (error != 0 && g_stdout_error == 0) {
    g_stdout_error = error;
  }
}

void flushHeld() { noteStdoutError(FlushHeldOutput()); }

bool holding() {
  if (g_holders == 0) {
    return false;
  }
  if (g_stdoutIsTerminal < 0) {
    g_stdoutIsTerminal = ::isatty(STDOUT_FILENO) ? 1 : 0;
  }
  return g_stdoutIsTerminal == 0;
}

void WriteAll(std::FILE* stream, std::string_view text) {
  if (stream == stdout && holding()) {
    const bool first = !OutputHeld();
    if (HoldOutput(text)) {
      const int64_t now = monotonicNow();
      if (first) {
        g_heldSince = now;
      } else if (now - g_heldSince >= kHoldNanoseconds) {
        flushHeld();
      }
      return;
    }
    flushHeld();
    if (HoldOutput(text)) {
      g_heldSince = monotonicNow();
      return;
    }
  }
  if (stream != stdout) {
    flushHeld();
  }
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // Unattended runs are followed through logs: outside a bulk pass each line
  // goes out when written.
  if ((std::fflush(stream) != 0 || !written) && stream == stdout) {
    noteStdoutError(errno != 0 ? errno : EIO);
  }
}

void WriteProgress(std::string_view text) {
  if (text.empty() || (text == "\n" && !g_rowOpen)) {
    return;  // a whole line came in between and ended the row already
  }
  WriteText(text);
  g_rowOpen = text.back() != '\n';
}

// Ends an open row of dots with its line end, so that what comes next on a
// terminal (a line on standard error) starts a line of its own. Writes
// nothing when no row is open, and allocates nothing.
void EndProgressRow() {
  if (g_rowOpen) {
    WriteText("\n");
    g_rowOpen = false;
  }
}

}  // namespace

void SetHumanOutput(bool on) {
  const OutputLock lock(g_outputMutex);
  g_humanOutput = on;
}

void WriteResultObject(std::string_view text) {
  const OutputLock lock(g_outputMutex);
  WriteAll(stdout, text);
}

void WriteLine(std::string_view line) {
  const OutputLock lock(g_outputMutex);
  if (!g_humanOutput) {
    return;
  }
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  WriteAll(stdout, buffer);
}

void WriteText(std::string_view text) {
  const OutputLock lock(g_outputMutex);
  if (g_humanOutput) {
    WriteAll(stdout, text);
  }
}

void FlushOutput() {
  const OutputLock lock(g_outputMutex);
  flushHeld();
  std::fflush(stdout);
}

OutputHeldBack::OutputHeldBack() {
  const OutputLock lock(g_outputMutex);
  ++g_holders;
}

OutputHeldBack::~OutputHeldBack() {
  const OutputLock lock(g_outputMutex);
  if (--g_holders == 0) {
    flushHeld();
  }
}

void StandardOutput::Line(std::string_view line) { WriteLine(line); }

void StandardOutput::Progress(std::string_view text) {
  const OutputLock lock(g_outputMutex);
  WriteProgress(text);
}

void StandardOutput::ProgressLine(std::string_view line) {
  const OutputLock lock(g_outputMutex);
  EndProgressRow();
  WriteLine(line);
}

void StandardOutput::Flush() { FlushOutput(); }

void WriteErrorLine(std::string_view line) {
  const OutputLock lock(g_outputMutex);
  flushHeld();
  std::fflush(stdout);
  WriteAll(stderr, EscapeControl(line) + "\n");
}

int failOutOfMemory() {
  const OutputLock lock(g_outputMutex);
  EndProgressRow();
  flushHeld();
  std::fflush(stdout);
  static constexpr char kLine[] = "ERR: out of memory\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  return 2;
}

int finishStandardOutput(int code) {
  const OutputLock lock(g_outputMutex);
  flushHeld();
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g_stdout_error == 0) {
    g_stdout_error = errno != 0 ? errno : EIO;
  }
  if (code != 0 || g_stdout_error == 0) {
    return code;
  }
  return fail(Fail("write standard output: " + ErrnoText(g_stdout_error)));
}

int fail(const Failure& failure) {
  const OutputLock lock(g_outputMutex);
  EndProgressRow();  // the ERR line starts a line of its own on a terminal
  flushHeld();
  std::fflush(stdout);
  WriteAll(stderr, "ERR: " + EscapeControl(failure.text()) + "\n");
  return 2;
}

}  // namespace quorvel::cli
