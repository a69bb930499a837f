/*
 * Turns the option table into shell source text and puts it in place of the marker line of a
 * completion script. FillCompletion() finds the marker and calls BashData() or ZshData() for the
 * chosen shell. Each of these walks the table twice: first over the commands, gathering strings
 * that the second walk puts into the entries of other options. Since everything is derived from
 * OptionTable() and OptionsReadBy(), a new option needs no change here unless it brings a new kind
 * of value.
 */
#include "cli/command_line/completion.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "cli/command_line/options.h"

namespace quorvel::cli {
namespace {

using Kind = OptionSpec::Kind;
using Path = OptionSpec::Path;

// The newline belongs to the marker, so the whole line is replaced and no blank line stays behind;
// a marker at the very end of a script without a newline is not found.
constexpr std::string_view kMarker = "@OPTION_TABLE@\n";

std::string Words(std::span<const std::string_view> words) {
  return fmt::format("{}", fmt::join(words, " "));
}

// The option whose accepted values each command narrows.
bool IsFormat(const OptionSpec& option) { return option.name == "--format"; }

// The words a command goes by, its short form first, joined by `separator`.
std::string CommandWords(const OptionSpec& option, std::string_view separator) {
  // With a blank as separator this gives a word list such as "-h --help"; with " | " it gives the
  // pattern of a case arm, "-h | --help".
  return option.alias.empty() ? std::string(option.name)
                              : fmt::format("{}{}{}", option.alias, separator, option.name);
}

// The bash data is three word lists and three functions, each function a case statement whose arms
// are collected as text here. An option with nothing to say gets no arm, so the function prints
// nothing for it.
std::string BashData() {
  std::string commands;
  std::string format_arms;
  std::string command_arms;
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind == Kind::kCommand) {
      // The blank goes before each word except the first, so the list has none at either end.
      fmt::format_to(std::back_inserter(commands), "{}{}", commands.empty() ? "" : " ",
                     CommandWords(option, " "));
      fmt::format_to(std::back_inserter(format_arms), "        {}) echo \"{}\" ;;\n",
                     CommandWords(option, " | "), Words(option.formats));
      fmt::format_to(std::back_inserter(command_arms), "    {}) echo \"{}\" ;;\n",
                     CommandWords(option, " | "), Words(OptionsReadBy(option)));
    }
  }
  std::string value_options;
  std::string flags;
  std::string value_arms;
  std::string path_arms;
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind == Kind::kFlag) {
      fmt::format_to(std::back_inserter(flags), "{}{}", flags.empty() ? "" : " ", option.name);
    }
    if (option.kind != Kind::kValue) {
      continue;
    }
    fmt::format_to(std::back_inserter(value_options), "{}{}", value_options.empty() ? "" : " ",
                   option.name);
    // The values of --format depend on the command, so its arm holds a second case on $2 made of
    // the arms from the first walk. That walk must be finished by now. The *) arm, for no command
    // or an unknown one, offers all the accepted values.
    if (IsFormat(option)) {
      fmt::format_to(std::back_inserter(value_arms),
                     "    {})\n      case \"$2\" in\n{}        *) echo \"{}\" ;;\n      esac\n"
                     "      ;;\n",
                     option.name, format_arms, Words(option.accepted));
    } else if (!option.accepted.empty()) {
      fmt::format_to(std::back_inserter(value_arms), "    {}) echo \"{}\" ;;\n", option.name,
                     Words(option.accepted));
    }
    if (option.path != Path::kNone) {
      fmt::format_to(std::back_inserter(path_arms), "    {}) echo {} ;;\n", option.name,
                     option.path == Path::kDirectory ? "directory" : "file");
    }
  }
  // Doubled braces come out as single ones, as the function bodies need; the single pairs are
  // filled in the order of the arguments.
  return fmt::format(
      "_quorvel_cli_commands=\"{}\"\n"
      "_quorvel_cli_value_options=\"{}\"\n"
      "_quorvel_cli_flags=\"{}\"\n"
      "# The values option $1 accepts after command $2 (no command yet: \"\").\n"
      "_quorvel_cli_values() {{\n  case \"$1\" in\n{}  esac\n}}\n"
      "# \"file\" or \"directory\" when option $1 names one.\n"
      "_quorvel_cli_path() {{\n  case \"$1\" in\n{}  esac\n}}\n"
      "# The options that command $1 reads.\n"
      "_quorvel_cli_command_options() {{\n  case \"$1\" in\n{}  esac\n}}\n",
      commands, value_options, flags, value_arms, path_arms, command_arms);
}

// `text` inside a single-quoted _arguments spec, between its brackets.
std::string ZshDescription(std::string_view text) {
  // Newlines become blanks, leading and trailing blanks go, and runs shrink to one. For example,
  // "it's [x]" becomes "it'\''s \[x\]".
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      c = ' ';
    }
    if (c == ' ' && (out.empty() || out.back() == ' ')) {
      continue;
    }
    if (c == '\'') {
      // A single-quoted string cannot hold a quote, so this ends the string, adds an escaped quote
      // and starts the string again.
      out += "'\\''";
      continue;
    }
    // An unescaped bracket would be taken as part of the spec's own bracket syntax.
    if (c == '[' || c == ']' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

// The command list must be complete before the specs are built, because each command excludes all
// the others, including those later in the table.
std::string ZshData() {
  std::string commands;
  std::string formats;
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind == Kind::kCommand) {
      fmt::format_to(std::back_inserter(commands), "{}{}", commands.empty() ? "" : " ",
                     CommandWords(option, " "));
      // Both spellings become keys of the associative array, so the formats can be looked up by
      // whichever word was typed.
      if (!option.alias.empty()) {
        fmt::format_to(std::back_inserter(formats), " {} '{}'", option.alias,
                       Words(option.formats));
      }
      fmt::format_to(std::back_inserter(formats), " {} '{}'", option.name, Words(option.formats));
    }
  }
  std::string value_options;
  std::string all_formats;
  std::string specs;
  for (const OptionSpec& option : OptionTable()) {
    const std::string description = ZshDescription(option.description);
    if (option.kind == Kind::kCommand) {
      // The braces end up outside the quotes, so zsh expands a pair such as {-h,--help} into two
      // specs that share one exclusion list and one description.
      const std::string names = option.alias.empty()
                                    ? std::string(option.name)
                                    : fmt::format("{{{},{}}}", option.alias, option.name);
      // Once a command is on the line, the other commands and the options it
      // does not read are no longer offered.
      std::string excluded = commands;
      const std::vector<std::string_view> reads = OptionsReadBy(option);
      for (const OptionSpec& other : OptionTable()) {
        if (other.kind != Kind::kCommand &&
            std::find(reads.begin(), reads.end(), other.name) == reads.end()) {
          fmt::format_to(std::back_inserter(excluded), " {}", other.name);
        }
      }
      fmt::format_to(std::back_inserter(specs), "  '({})'{}'[{}]'\n", excluded, names, description);
      continue;
    }
    if (option.kind == Kind::kFlag) {  // takes no value
      fmt::format_to(std::back_inserter(specs), "  '{}[{}]'\n", option.name, description);
      continue;
    }
    fmt::format_to(std::back_inserter(value_options), "{}{}", value_options.empty() ? "" : " ",
                   option.name);
    // The message is the option's name without its dashes: "--out-file" gives "out-file".
    const std::string_view message = option.name.substr(option.name.find_first_not_of('-'));
    // A blank action makes zsh show the message without offering matches; it stays for a value
    // that is neither a fixed list nor a path.
    std::string action = " ";
    if (IsFormat(option)) {
      all_formats = Words(option.accepted);
      // The list depends on the command typed, so the action is a name to be evaluated at
      // completion time instead of fixed words.
      action = "_quorvel_cli_formats";
    } else if (!option.accepted.empty()) {
      action = fmt::format("({})", Words(option.accepted));
    } else if (option.path == Path::kFile) {
      action = "_files";
    } else if (option.path == Path::kDirectory) {
      action = "_files -/";
    }
    fmt::format_to(std::back_inserter(specs), "  '{}[{}]:{}:{}'\n", option.name, description,
                   message, action);
  }
  return fmt::format(
      "local -a _quorvel_cli_value_options=({})\n"
      "local -A _quorvel_cli_formats=({})\n"
      "local _quorvel_cli_all_formats='{}'\n"
      "local -a _quorvel_cli_specs=(\n{})\n",
      value_options, formats.empty() ? "" : formats.substr(1), all_formats, specs);
}

}  // namespace

std::string FillCompletion(std::string_view script, Shell shell) {
  const size_t at = script.find(kMarker);
  // A script without the marker is returned unchanged. If there are several markers, only the
  // first is filled in.
  if (at == std::string_view::npos) {
    return std::string(script);
  }
  return fmt::format("{}{}{}", script.substr(0, at), shell == Shell::kBash ? BashData() : ZshData(),
                     script.substr(at + kMarker.size()));
}

}  // namespace quorvel::cli
