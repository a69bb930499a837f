// The manual page and the --help text list the same options.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "sandbox_options.h"

namespace quorvel::sandbox {
namespace {

// The help text is the reference here: each option found in it must appear in the manual, but
// extra options in the manual go unnoticed.
TEST(ManualPageTest, DescribesEveryOptionOfTheHelpText) {
  std::ifstream in(QUORVEL_SOURCE_DIR "/docs/quorvel-sandbox.1");
  std::stringstream page;
  page << in.rdbuf();
  ASSERT_FALSE(page.str().empty()) << "docs/quorvel-sandbox.1 not found";
  // groff writes a dash as "\-".
  const std::string manual = std::regex_replace(page.str(), std::regex(R"(\\-)"), "-");

  const size_t from = manual.find(".SH OPTIONS");
  ASSERT_NE(from, std::string::npos);
  // If OPTIONS is the last section, find returns npos and the huge length makes substr run to the
  // end.
  const std::string section = manual.substr(from, manual.find(".SH ", from + 1) - from);

  const std::string usage = kSandboxUsage;
  const std::regex option(R"(\n  (?:-\w, )?(--[a-z-]+))");
  size_t options = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it, ++options) {
    const std::string name = (*it)[1];
    // The name must stand on a line set with .B, .BI or .BR, so a mention in running text does not
    // count.
    EXPECT_TRUE(std::regex_search(section, std::regex("\n\\.B[IR]? [^\n]*" + name + "\\b")))
        << name << " is not described under OPTIONS";
  }
  // Guards against a pattern that matches nothing, which would let the loop pass without a check.
  EXPECT_GE(options, 5u);
}

}  // namespace
}  // namespace quorvel::sandbox
