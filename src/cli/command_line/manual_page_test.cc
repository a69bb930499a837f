// The manual page and the README describe the options of the option table,
// and no other, and the exit codes the program gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line/options.h"
#include "cli/command_line/usage.h"
#include "cli/commands/commands.h"
#include "cli/export/metadata_export.h"
#include "cli/output/output.h"
#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

std::string ReadSource(const std::string& name) {
  std::ifstream in(QUORVEL_SOURCE_DIR "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manual page with groff's "\-" written as "-".
std::string ManualPage() {
  const std::string page = ReadSource("docs/quorvel-cli.1");
  EXPECT_FALSE(page.empty()) << "docs/quorvel-cli.1 not found";
  return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

// The text from the line that starts with `from` to the next line that
// starts with `to` (or the end).
std::string Section(const std::string& text, const std::string& from, const std::string& to) {
  const size_t begin = text.find("\n" + from);
  EXPECT_NE(begin, std::string::npos) << from;
  if (begin == std::string::npos) {
    return "";
  }
  const size_t end = text.find("\n" + to, begin + 1);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::set<std::string> Matches(const std::string& text, const std::string& pattern, int group = 1) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[group]);
  }
  return found;
}

std::set<std::string> OptionNames() {
  std::set<std::string> names;
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind != OptionSpec::Kind::kCommand) {
      names.insert(std::string(option.name));
    }
  }
  return names;
}

// The exit codes the program gives: success, the usage text, a failure, and
// an invoice that KSeF did not accept.
std::set<std::string> ExitCodes() {
  ::testing::internal::CaptureStdout();
  const int usage = printUsage();
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStderr();
  const int failure = fail(Fail("x"));
  ::testing::internal::GetCapturedStderr();
  return {"0", std::to_string(usage), std::to_string(failure), std::to_string(kRejectedExitCode),
          std::to_string(kDifferencesExitCode)};
}

// The words of `text` that may be column names, in order ("and" left out).
std::vector<std::string> ColumnWords(const std::string& text) {
  std::vector<std::string> words;
  const std::regex word("[a-z_]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator();
       ++it) {
    if (it->str() != "and") {
      words.push_back(it->str());
    }
  }
  return words;
}

// The columns of the metadata export, as its header line names them.
std::vector<std::string> CsvColumns() {
  const test::TempDir dir;
  const std::string path = dir.string() + "/metadata.csv";
  EXPECT_TRUE(saveToCSV(path, {}, false, false, U',', U'.'));
  return ColumnWords(test::ReadFile(path));
}

TEST(ManualPageTest, DescribesEveryOptionOfTheTableAndNoOther) {
  const std::string manual = ManualPage();
  const size_t from = manual.find(".SH COMMANDS");
  const size_t to = manual.find(".SH EXIT STATUS");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string sections = manual.substr(from, to - from);

  // Each described option is the tag of a paragraph (".TP", or ".TQ" for a
  // second tag), its short form possibly first: ".BR -h ", " --help".
  std::set<std::string> described =
      Matches(sections, R"(\n\.T[PQ]\n\.B[IR]? (?:-[a-z] ", " )?(--[a-z-]+))");
  std::set<std::string> table;
  for (const OptionSpec& option : OptionTable()) {
    table.insert(std::string(option.name));
  }
  EXPECT_EQ(described, table);
}

// Each command's synopsis names the options it reads: its own in its line,
// the service options behind the placeholder, and those of every command.
TEST(ManualPageTest, SynopsisOfEachCommandNamesTheOptionsItReads) {
  const std::string synopsis = Section(ManualPage(), ".SH SYNOPSIS", ".SH DESCRIPTION");
  const size_t where = synopsis.find("\nwhere\n");
  ASSERT_NE(where, std::string::npos);
  const std::string shared = synopsis.substr(where);
  const size_t every = shared.find("every command also takes");
  ASSERT_NE(every, std::string::npos);
  const std::set<std::string> service = Matches(shared.substr(0, every), R"((--[a-z-]+))");
  const std::set<std::string> everyCommand = Matches(shared.substr(every), R"((--[a-z-]+))");
  std::vector<std::string> blocks;
  for (size_t at = synopsis.find(".SY "); at < where; at = synopsis.find(".SY ", at + 1)) {
    blocks.push_back(synopsis.substr(at, synopsis.find(".YS", at) - at));
  }
  for (const OptionSpec& command : OptionTable()) {
    if (command.kind != OptionSpec::Kind::kCommand || command.handler != nullptr ||
        command.reads.empty()) {
      continue;
    }
    SCOPED_TRACE(command.name);
    const std::string head = "\n.B " + std::string(command.name) + "\n";
    auto block = std::find_if(blocks.begin(), blocks.end(), [&](const std::string& text) {
      return text.find(head) != std::string::npos;
    });
    ASSERT_NE(block, blocks.end()) << "no synopsis";
    std::set<std::string> named = Matches(*block, R"((--[a-z-]+))");
    named.erase(std::string(command.name));
    if (block->find(".I service-options") != std::string::npos) {
      named.insert(service.begin(), service.end());
    }
    named.insert(everyCommand.begin(), everyCommand.end());
    EXPECT_EQ(named, std::set<std::string>(command.reads.begin(), command.reads.end()));
  }
}

TEST(ManualPageTest, NamesTheColumnsOfTheCsvExport) {
  const std::string manual = ManualPage();
  const std::string lead = "header line with the columns\n";
  const size_t from = manual.find(lead);
  ASSERT_NE(from, std::string::npos);
  const size_t begin = from + lead.size();
  EXPECT_EQ(ColumnWords(manual.substr(begin, manual.find('.', begin) - begin)), CsvColumns());
}

TEST(ManualPageTest, ExitStatusListsTheCodesOfTheProgram) {
  const std::string section = Section(ManualPage(), ".SH EXIT STATUS", ".SH ");
  EXPECT_EQ(Matches(section, R"(\n\.TP\n\.B ([0-9]+)\n)"), ExitCodes());
}

// The README's options table: every option of the table, and for an option
// with a list of values or a range, the values it takes.
TEST(ReadmeTest, OptionsTableListsEveryOptionAndItsValues) {
  const std::string options = Section(ReadSource("README.md"), "## Options", "## ");
  std::set<std::string> listed;
  const std::regex row(R"(\n\| (`--[a-z-]+`(?:, `--[a-z-]+`)*) \| ([^|]*) \|)");
  for (auto it = std::sregex_iterator(options.begin(), options.end(), row);
       it != std::sregex_iterator(); ++it) {
    const std::string names = (*it)[1];
    const std::string values = (*it)[2];
    for (const std::string& name : Matches(names, "`(--[a-z-]+)`")) {
      listed.insert(name);
      const OptionSpec* option = FindOption(name);
      if (option == nullptr) {
        continue;
      }
      SCOPED_TRACE(name);
      for (std::string_view value : option->accepted) {
        EXPECT_NE(values.find("`" + std::string(value) + "`"), std::string::npos) << value;
      }
      if (TakesNumber(*option)) {
        EXPECT_NE(values.find("`" + std::to_string(option->minimum) + "` to `" +
                              std::to_string(option->maximum) + "`"),
                  std::string::npos)
            << values;
      }
    }
  }
  EXPECT_EQ(listed, OptionNames());
}

TEST(ReadmeTest, EveryCommandHasASection) {
  std::string headingLines;
  for (const std::string& heading : Matches(ReadSource("README.md"), R"(\n(###[^\n]*))")) {
    headingLines += heading + "\n";
  }
  const std::set<std::string> headings = Matches(headingLines, "`(--[a-z-]+)`");
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind == OptionSpec::Kind::kCommand && option.handler == nullptr) {
      EXPECT_TRUE(headings.contains(std::string(option.name))) << option.name;
    }
  }
}

TEST(ReadmeTest, ShowsTheHeaderLineOfTheCsvExport) {
  const std::string readme = ReadSource("README.md");
  const size_t begin = readme.find("\nissue_date,");
  ASSERT_NE(begin, std::string::npos);
  EXPECT_EQ(ColumnWords(readme.substr(begin, readme.find('\n', begin + 1) - begin)), CsvColumns());
}

TEST(ReadmeTest, ExitCodesTableListsTheCodesOfTheProgram) {
  const std::string section = Section(ReadSource("README.md"), "### Exit codes", "### ");
  EXPECT_EQ(Matches(section, R"(\n\| ([0-9]+) \|)"), ExitCodes());
}

// The package installs the README without the files beside it in the
// source, so a link is an address or a heading of the README itself.
TEST(ReadmeTest, LinksLeadToHeadingsOrAddresses) {
  const std::string readme = ReadSource("README.md");
  std::set<std::string> anchors;
  for (const std::string& heading : Matches(readme, R"(\n#+ ([^\n]+))")) {
    std::string anchor;
    for (char c : heading) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
        anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (c == ' ') {
        anchor += '-';
      }
    }
    anchors.insert(anchor);
  }
  for (const std::string& target : Matches(readme, R"(\]\(([^)]*)\))")) {
    SCOPED_TRACE(target);
    if (target.starts_with("#")) {
      EXPECT_TRUE(anchors.contains(target.substr(1)));
    } else {
      EXPECT_TRUE(target.starts_with("https://"));
    }
  }
}

}  // namespace
}  // namespace quorvel::cli
