// The manual page describes the options of the option table, and no other.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/options.h"

namespace quorvel::cli {
namespace {

TEST(ManualPageTest, DescribesEveryOptionOfTheTableAndNoOther) {
  std::ifstream in(QUORVEL_SOURCE_DIR "/docs/quorvel-cli.1");
  std::stringstream page;
  page << in.rdbuf();
  ASSERT_FALSE(page.str().empty()) << "docs/quorvel-cli.1 not found";
  // groff writes a dash as "\-".
  const std::string manual = std::regex_replace(page.str(), std::regex(R"(\\-)"), "-");
  const size_t from = manual.find(".SH COMMANDS");
  const size_t to = manual.find(".SH EXIT STATUS");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string sections = manual.substr(from, to - from);

  // Each described option is the tag of a paragraph (".TP", or ".TQ" for a
  // second tag), its short form possibly first: ".BR -h ", " --help".
  std::set<std::string> described;
  const std::regex entry(R"(\n\.T[PQ]\n\.B[IR]? (?:-[a-z] ", " )?(--[a-z-]+))");
  for (auto it = std::sregex_iterator(sections.begin(), sections.end(), entry);
       it != std::sregex_iterator(); ++it) {
    described.insert((*it)[1]);
  }
  std::set<std::string> table;
  for (const OptionSpec& option : OptionTable()) {
    table.insert(std::string(option.name));
  }
  EXPECT_EQ(described, table);
}

}  // namespace
}  // namespace quorvel::cli
