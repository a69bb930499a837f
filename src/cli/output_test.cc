/*
 * Pins down the exact text of the output functions: escaping by its return value, failure and
 * message lines by capturing the stream they write to.
 */
#include "cli/output.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cli {
namespace {

TEST(EscapeControlTest, ControlCharactersBecomeVisible) {
  struct Case {
    // Held as std::string because a plain char pointer would end the NUL case at its zero byte.
    std::string text;
    std::string escaped;
  };
  // A C1 escape needs 0xc2 followed by 0x80 to 0x9f; in "\xc2\x1b" the lead byte is therefore
  // copied and 0x1b escaped alone.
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
  // The newline inside the message is escaped, so the only real one is the line end that fail
  // appends.
  const int code = fail(Wrap("read file", Fail("bad\nline")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERR: read file: bad\\nline\n");
  EXPECT_EQ(code, 2);
}

TEST(MsgTest, FormatsOneLine) {
  ::testing::internal::CaptureStdout();
  // "Status:" has 7 characters, so padding to 12 leaves five spaces before 200.
  msg("{:<12}{}", "Status:", 200);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Status:     200\n");
}

}  // namespace
}  // namespace quorvel::cli
