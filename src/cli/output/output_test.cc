#include "cli/output/output.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::cli {
namespace {

TEST(EscapeControlTest, ControlCharactersBecomeVisible) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain text, zażółć gęślą jaźń", "plain text, zażółć gęślą jaźń"},
      {"tab\tstays", "tab\tstays"},
      {"a\nERR: forged", "a\\nERR: forged"},
      {"cr\r\n", "cr\\r\\n"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"c1 \u0085 next line, \u009b csi", "c1 \\u0085 next line, \\u009b csi"},
      {"\u0080\u009f", "\\u0080\\u009f"},
      {"\u00a0 and \u00c2 stay", "\u00a0 and \u00c2 stay"},  // U+00A0 is not C1
      // Invalid UTF-8 passes as it is: a lone continuation byte, a lone lead byte.
      {"\x85\x9b raw", "\x85\x9b raw"},
      {"\xc2", "\xc2"},
      {"\xc2\x1b", "\xc2\\x1b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeControl(c.text), c.escaped);
  }
}

TEST(FailTest, WritesOneLineAndGivesTwo) {
  ::testing::internal::CaptureStderr();
  const int code = fail(Wrap("read file", Fail("bad\nline")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERR: read file: bad\\nline\n");
  EXPECT_EQ(code, 2);
}

// Standard output and standard error both into one file, as a terminal
// shows them, while the object lives.
class OneFileForBothStreams {
 public:
  OneFileForBothStreams() : file_(std::tmpfile()) {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = ::dup(STDOUT_FILENO);
    err_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDOUT_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~OneFileForBothStreams() {
    Restore();
    std::fclose(file_);
  }
  OneFileForBothStreams(const OneFileForBothStreams&) = delete;
  OneFileForBothStreams& operator=(const OneFileForBothStreams&) = delete;

  /// What both streams wrote, in the order it was written.
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
      text += static_cast<char>(c);
    }
    return text;
  }

 private:
  void Restore() {
    if (out_ < 0) {
      return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out_, STDOUT_FILENO);
    ::dup2(err_, STDERR_FILENO);
    ::close(out_);
    ::close(err_);
    out_ = err_ = -1;
  }

  std::FILE* file_;
  int out_ = -1;
  int err_ = -1;
};

TEST(FailTest, EndsARowOfDotsBeforeTheErrorLine) {
  struct Case {
    std::vector<std::string> progress;  // what went out before the failure
    std::string shown;
  };
  const Case cases[] = {
      {{"Downloading metadata..", ".", "."}, "Downloading metadata....\nERR: broken\n"},
      {{"Waiting for results..", ".", "\n"}, "Waiting for results...\nERR: broken\n"},
      {{}, "ERR: broken\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    OneFileForBothStreams both;
    StandardOutput out;
    for (const std::string& text : c.progress) {
      out.Progress(text);
    }
    EXPECT_EQ(fail(Fail("broken")), 2);
    EXPECT_EQ(both.Text(), c.shown);
  }
}

TEST(MsgTest, FormatsOneLine) {
  ::testing::internal::CaptureStdout();
  StandardOutput out;
  out.Msg("{:<12}{}", "Status:", 200);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Status:     200\n");
}

// A request made on a worker thread announces its retries while the main
// thread prints: every line goes out whole, none is lost, and a row of dots
// the main thread opened is ended before a notice.
TEST(StandardOutputTest, LinesFromTwoThreadsGoOutWhole) {
  constexpr int kLines = 400;
  ::testing::internal::CaptureStdout();
  {
    StandardOutput out;
    const OutputHeldBack held;  // the bulk passes' held lines
    std::thread worker([&out] {
      for (int i = 0; i < kLines; ++i) {
        out.ProgressLine(fmt::format("Retrying {}", i));
      }
    });
    for (int i = 0; i < kLines; ++i) {
      out.Line(fmt::format("Line {}", i));
      out.Progress("..");
      out.Progress("\n");
    }
    worker.join();
  }
  const std::string text = ::testing::internal::GetCapturedStdout();
  std::map<std::string, int> seen;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    ++seen[text.substr(start, end - start)];
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "the output ends within a line";
  EXPECT_EQ(seen[".."], kLines);
  for (int i = 0; i < kLines; ++i) {
    EXPECT_EQ(seen[fmt::format("Line {}", i)], 1) << i;
    EXPECT_EQ(seen[fmt::format("Retrying {}", i)], 1) << i;
  }
  EXPECT_EQ(seen.size(), 2u * kLines + 1) << text;
}

}  // namespace
}  // namespace quorvel::cli
