#include "cli/command_line/run.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cli/command_line/new_client.h"
#include "cli/command_line/run_report.h"
#include "cli/command_line/usage.h"
#include "cli/commands/commands.h"
#include "cli/output/interrupt_cleanup.h"
#include "cli/output/output.h"
#include "client/interrupt_notice.h"
#include "client/temp_registry.h"

namespace quorvel::cli {
namespace {

// Read when "--key" is not on the command line, which other users can see.
constexpr const char* kKeyVariable = "QUORVEL_KEY";

const OptionSpec* CommandOptionFor(Command command) {
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind == OptionSpec::Kind::kCommand && option.command == command) {
      return &option;
    }
  }
  return nullptr;
}

// Descriptors 0 to 2 that the program was started without get /dev/null,
// read-only, so that no file or connection opened later takes their place
// and a write meant for standard output or error fails instead.
void ReserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int reserved = open("/dev/null", O_RDONLY);
      if (reserved >= 0 && reserved != fd) {
        close(reserved);  // fd is taken after all: no other way to keep it free
      }
    }
  }
}

// An exception that escapes where it cannot be caught (a destructor, a
// callback of a C library) still ends the run the way every failure does.
[[noreturn]] void EndOnUncaughtException() {
  RemoveRegisteredTemporaries();
  int code = 2;
  try {
    if (std::exception_ptr current = std::current_exception()) {
      std::rethrow_exception(current);
    }
    code = fail(Fail("internal error"));
  } catch (const std::bad_alloc&) {
    code = failOutOfMemory();
  } catch (const std::exception& e) {
    code = fail(Fail(std::string("internal error: ") + e.what()));
  } catch (...) {
    code = fail(Fail("internal error"));
  }
  _exit(code);
}

// The result object of a run with --json, written once as the run ends.
struct JsonResult {
  RunReport report;
  std::string error;  // the "ERR: " line's text, when there is one
  bool failed = false;
};

// Reports `failure` as the run's "ERR: " line and keeps its text for the
// result object.
int failRun(const Failure& failure, JsonResult& result) {
  if (result.report.Active()) {
    result.error = EscapeControl(failure.text());
    result.failed = true;
  }
  return fail(failure);
}

// A command's run: the interrupt cleanup, one client, the work, and its
// failure reported once.
int RunCommand(const OptionSpec& option, Options& options, std::string_view program,
               JsonResult& result) {
  if (!program.empty()) {
    options.program = std::string(program);
  }
  InstallInterruptCleanup();
  if (options.json) {
    SetHumanOutput(false);
    result.report.Start(CommandName(option), option.jsonKeys);
  }
  StandardOutput out(&result.report);
  if (option.local != nullptr) {
    if (Status done = option.local(options, out); !done) {
      return failRun(done.error(), result);
    }
    return 0;
  }
  Result<std::unique_ptr<QuorvelClient>> client =
      newClient(options, !option.credentialsOptional, out);
  if (!client) {
    return failRun(client.error(), result);
  }
  if (Status done = option.work(options, out, **client); !done) {
    return failRun(done.error(), result);
  }
  if (out.Differed()) {
    return kDifferencesExitCode;
  }
  return options.failOnReject && out.Rejected() ? kRejectedExitCode : 0;
}

int Dispatch(int argc, char** argv, JsonResult& result) {
  const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  ParsedCommandLine parsed = ReadCommandLine(argc, argv);
  switch (parsed.outcome) {
    case ParseOutcome::kUsageError: {
      const int code = printUsage();
      if (!parsed.message.empty()) {
        WriteErrorLine(parsed.message);
      }
      return code;
    }
    case ParseOutcome::kRefused:
      WriteErrorLine(parsed.message);
      return 1;
    case ParseOutcome::kFail:
      return fail(Fail(parsed.error));
    case ParseOutcome::kDispatch:
      if (!parsed.commandGiven) {
        return printUsage();
      }
      break;
  }
  const OptionSpec* option = CommandOptionFor(parsed.options.command);
  if (option->work == nullptr && option->local == nullptr) {
    return option->handler(program);
  }
  return RunCommand(*option, parsed.options, program, result);
}

}  // namespace

void KeepOutOfCoreDumps() noexcept {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void HideSecret(char* word, OptionSpec::Secret secret) {
  const std::string_view text(word);
  size_t begin = 0;
  size_t end = text.size();
  if (secret == OptionSpec::Secret::kUrlPassword) {
    // scheme://user:password@host...: only the password goes.
    const size_t scheme = text.find("://");
    const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t authority_end = std::min(text.find_first_of("/?#", authority), text.size());
    const size_t at = text.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < authority) {
      return;
    }
    const size_t colon = text.substr(0, at).find(':', authority);
    if (colon == std::string_view::npos) {
      return;
    }
    begin = colon + 1;
    end = at;
  } else if (secret == OptionSpec::Secret::kNone) {
    return;
  }
  std::fill(word + begin, word + end, 'x');
}

ParsedCommandLine ReadCommandLine(int argc, char** argv) {
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i) {
    words.emplace_back(argv[i]);
  }
  ParsedCommandLine parsed = ParseCommandLine(words);
  // The options hold their own copies by now.
  for (const ParsedCommandLine::SecretWord& secret : parsed.secretWords) {
    HideSecret(argv[secret.index + 1], secret.secret);
  }
  if (parsed.options.key.empty()) {
    if (const char* key = std::getenv(kKeyVariable); key != nullptr) {
      parsed.options.key = key;
    }
  }
  return parsed;
}

int Run(int argc, char** argv) {
  KeepOutOfCoreDumps();
  ReserveStandardDescriptors();
  std::set_terminate(EndOnUncaughtException);
  int code = 2;
  JsonResult result;
  // Allocation failure unwinds to here: every file and temporary is closed
  // and removed on the way, then the run ends with its one "ERR: " line.
  try {
    code = Dispatch(argc, argv, result);
  } catch (const std::bad_alloc&) {
    code = failOutOfMemory();
    result.error = "out of memory";
    result.failed = true;
  } catch (const std::length_error&) {
    code = failOutOfMemory();
    result.error = "out of memory";
    result.failed = true;
  } catch (const std::exception& e) {
    code = failRun(Fail(std::string("internal error: ") + e.what()), result);
  }
  if (result.report.Active()) {
    // From here on an interrupt adds nothing to what this writes.
    ClearInterruptNotice();
    try {
      WriteResultObject(result.report.Render(code, result.failed ? &result.error : nullptr));
    } catch (const std::bad_alloc&) {
      // The "ERR: " line stands alone.
    }
  }
  return finishStandardOutput(code);
}

}  // namespace quorvel::cli
