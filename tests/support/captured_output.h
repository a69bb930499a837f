#ifndef QUORVEL_TESTS_SUPPORT_CAPTURED_OUTPUT_H_
#define QUORVEL_TESTS_SUPPORT_CAPTURED_OUTPUT_H_

#include <string>
#include <string_view>

#include "cli/output/output.h"

namespace quorvel::test {

/// A command's output kept in a string, with the same rows of dots as
/// standard output.
///
///   CapturedOutput out;
///   Status done = cli::uploadStatus(options, out, *client);
///   EXPECT_EQ(out.text, "Upload id:    u-1\n...");
class CapturedOutput final : public cli::Output {
 public:
  void Line(std::string_view line) override {
    text += line;
    text += '\n';
  }
  void Progress(std::string_view progress) override {
    if (progress.empty() || (progress == "\n" && !rowOpen_)) {
      return;
    }
    text += progress;
    rowOpen_ = progress.back() != '\n';
  }
  void ProgressLine(std::string_view line) override {
    if (rowOpen_) {
      text += '\n';
      rowOpen_ = false;
    }
    Line(line);
  }

  std::string text;

 private:
  bool rowOpen_ = false;
};

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_CAPTURED_OUTPUT_H_
