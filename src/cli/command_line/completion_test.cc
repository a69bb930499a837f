/*
 * Checks the generated zsh data against the option table. ZshOptionsAfter() reads a command's
 * exclusion list back out of the generated text and subtracts it from the table, which gives the
 * options still on offer. The tests compare that with lists written out by hand and with
 * OptionsReadBy(), and then check that the table's own lists are consistent.
 */
#include "cli/command_line/completion.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line/options.h"

namespace quorvel::cli {
namespace {

// The words of `text` split at blanks.
std::set<std::string> WordsOf(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> words;
  for (std::string word; in >> word;) {
    words.insert(word);
  }
  return words;
}

// What zsh offers after command `name`: the options that the exclusion
// list of its argument line leaves.
std::set<std::string> ZshOptionsAfter(const std::string& script, const std::string& name) {
  // The command name stands between two quoted parts, as in '(...)'--upload-status'[...]', so this
  // text marks both the end of the exclusion list and the command it belongs to.
  const std::string tail = ")'" + name + "'[";
  const size_t end = script.find(tail);
  if (end == std::string::npos) {
    ADD_FAILURE() << "no argument line for " << name;
    return {};
  }
  // Searching backwards finds the start of the same spec; the 2 skips the quote and the
  // parenthesis.
  const size_t begin = script.rfind("'(", end) + 2;
  const std::set<std::string> excluded = WordsOf(script.substr(begin, end - begin));
  std::set<std::string> offered;
  for (const OptionSpec& option : OptionTable()) {
    // Commands are left out of the result, so it can be compared directly with a list of options.
    if (option.kind != OptionSpec::Kind::kCommand && !excluded.contains(std::string(option.name))) {
      offered.insert(std::string(option.name));
    }
  }
  return offered;
}

TEST(ZshCompletionTest, AfterACommandOnlyTheOptionsItReads) {
  // With the marker as the whole template, the script is nothing but generated data.
  const std::string script = FillCompletion("@OPTION_TABLE@\n", Shell::kZsh);
  EXPECT_EQ(ZshOptionsAfter(script, "--upload-invoice"),
            (std::set<std::string>{"--env", "--key-id", "--key", "--proxy", "--retry", "--verbose",
                                   "--json", "--in-file", "--out-file", "--fail-on-reject",
                                   "--verify-upo"}));
  EXPECT_EQ(ZshOptionsAfter(script, "--upload-status"),
            (std::set<std::string>{"--env", "--key-id", "--key", "--proxy", "--retry", "--verbose",
                                   "--json", "--upload-id", "--batch", "--out-file",
                                   "--fail-on-reject", "--in-file", "--verify-upo"}));
  // A command with a short form appears in braces in its spec, so it has to be looked up that way.
  // Nothing is offered after it.
  EXPECT_EQ(ZshOptionsAfter(script, "{-h,--help}"), std::set<std::string>{});
  for (const OptionSpec& option : OptionTable()) {
    // Commands with a short form are skipped, since their plain name would not match the braced
    // spec.
    if (option.kind != OptionSpec::Kind::kCommand || !option.alias.empty()) {
      continue;
    }
    SCOPED_TRACE(option.name);
    const std::vector<std::string_view> reads = OptionsReadBy(option);
    EXPECT_EQ(ZshOptionsAfter(script, std::string(option.name)),
              std::set<std::string>(reads.begin(), reads.end()));
  }
}

// Every option a command lists is one of the table's, and no command lists
// one twice.
TEST(OptionsReadByTest, ListsOnlyOptionsOfTheTable) {
  for (const OptionSpec& command : OptionTable()) {
    if (command.kind != OptionSpec::Kind::kCommand) {
      continue;
    }
    SCOPED_TRACE(command.name);
    std::set<std::string_view> seen;
    for (std::string_view name : command.reads) {
      const OptionSpec* option = FindOption(name);
      ASSERT_NE(option, nullptr) << name;
      EXPECT_NE(option->kind, OptionSpec::Kind::kCommand) << name;
      // insert() reports false for a name already in the set, which catches a duplicate.
      EXPECT_TRUE(seen.insert(name).second) << name;
    }
    if (!command.reads.empty()) {
      // For a command with a list of its own, OptionsReadBy() must neither add nor drop entries.
      EXPECT_EQ(OptionsReadBy(command).size(), command.reads.size());
    }
  }
}

}  // namespace
}  // namespace quorvel::cli
