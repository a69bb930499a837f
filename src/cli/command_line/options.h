#ifndef QUORVEL_CLI_COMMAND_LINE_OPTIONS_H_
#define QUORVEL_CLI_COMMAND_LINE_OPTIONS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel {
class QuorvelClient;
}  // namespace quorvel

namespace quorvel::cli {

class Output;

/// What one run does, set by the last command option on the line.
enum class Command {
  Help,
  Version,
  UploadInvoice,
  UploadBatch,
  DownloadMetadata,
  DownloadInvoices,
  InvoiceVisualize,
  UpoVisualize,
  UploadStatus,
  Validate,
  UploadInvoices,
  Sync,
  VerifyArchive,
  Summary,
};

/// The parsed command line of one run. An empty text or a zero time point
/// means the option was not given.
struct Options {
  Command command = Command::Help;
  std::string env = "prod";
  std::string keyId;
  std::string key;
  std::string proxy;
  std::string ksefNumber;
  Timestamp rangeFrom;
  Timestamp rangeTo;
  std::string subjectType = "Subject2";
  std::string format = "xml";
  std::string lang = "pl";
  std::string fileName = "ksefnum";
  std::string inFile;
  std::string outFile;
  std::string outDir;
  std::string schemaFile;
  std::string inDir;
  std::string archive;
  bool formatGiven = false;       // --format was on the line
  bool subjectTypeGiven = false;  // --subject-type was on the line
  // The four CSV settings always change together, from a named variant.
  bool csvByteOrderMark = true;
  bool csvCrlf = true;
  char32_t csvSeparator = U';';
  char32_t csvDecimalSeparator = U',';
  // Also from the variant: texts that a spreadsheet would read as formulas
  // get a leading '.
  bool csvGuardFormulas = true;

  // Options for scripts; all off unless asked for.
  std::string uploadId;
  bool batch = false;
  bool failOnReject = false;
  bool verifyUpo = false;
  bool resendUnknown = false;
  bool verbose = false;
  bool splitRange = false;
  /// One JSON object on standard output in place of the human lines.
  bool json = false;
  int retries = 0;
  /// The first word of the command line, for the resume command.
  std::string program = "quorvel-cli";
  int64_t pollAttempts = 60;
  std::chrono::nanoseconds pollInterval = std::chrono::seconds(10);
};

/// What the help and version options run: the usage text or the version
/// line. `program` is the first word of the command line as invoked. Gives the
/// exit code.
using Handler = int (*)(std::string_view program);

/// The work of a command (see cli/commands/commands.h).
using CommandWork = Status (*)(const Options& options, Output& out, QuorvelClient& client);

/// The work of a command that needs no service, hence no credentials.
using LocalWork = Status (*)(const Options& options, Output& out);

/// Stores an option's value; false when the value is not accepted.
using ValueSetter = bool (*)(Options& options, std::string_view value);

/// One row of the option table, which drives both the command-line walk and
/// the usage text.
struct OptionSpec {
  /// A flag is an option that takes no value; `store` gets an empty value.
  enum class Kind { kCommand, kValue, kFlag };
  /// What of a value must not stay visible in the process's arguments.
  enum class Secret { kNone, kWhole, kUrlPassword };

  Kind kind;
  std::string_view name;
  std::string_view alias;        // a short form, left out of the usage text
  std::string_view description;  // a '\n' continues on an indented line
  // Command options.
  Command command = Command::Help;
  Handler handler = nullptr;                       // runs without a client
  CommandWork work = nullptr;                      // runs with a client, as `Run` sets it up
  LocalWork local = nullptr;                       // runs without one
  std::span<const std::string_view> formats = {};  // the --format values it takes
  // The command's own keys of its --json object, in their order (RunReport).
  std::span<const std::string_view> jsonKeys = {};
  /// Talks to the service only where its options ask for it; the
  /// credentials are checked then, not before the work starts.
  bool credentialsOptional = false;
  /// The options the command reads, for shell completion and the manual
  /// page's synopsis (see OptionsReadBy).
  std::span<const std::string_view> reads = {};
  // Value options and flags. A value outside a non-empty `accepted` list, or
  // outside `minimum`..`maximum` for a number, is rejected before `store`
  // sees it.
  std::span<const std::string_view> accepted = {};
  /// A number option takes plain decimal digits in this range; `maximum` below
  /// `minimum` means the value is no number.
  int minimum = 0;
  int maximum = -1;
  /// What the option takes, for the line that refuses a value, where neither
  /// `accepted` nor the range says it.
  std::string_view takes = {};
  ValueSetter store = nullptr;
  // A rejected value ends the run with the usage text, or with this message
  // ("<message>: <value>") through `fail` when it is not empty.
  std::string_view rejectMessage = {};
  Secret secret = Secret::kNone;
  /// What the value names on disk, for shell completion.
  enum class Path { kNone, kFile, kDirectory };
  Path path = Path::kNone;
};

/// Every option, in the order of the usage text.
std::span<const OptionSpec> OptionTable();

/// The command's name in its --json object: its option without the dashes.
std::string_view CommandName(const OptionSpec& option);

/// True when `command` takes `--format value`.
bool TakesFormat(Command command, std::string_view format);

/// The option named exactly `word` (case-sensitive, short forms included).
const OptionSpec* FindOption(std::string_view word);

/// The options that command option `command` reads, in the order of the
/// table: none for help and version, every option for a command that lists
/// none.
std::vector<std::string_view> OptionsReadBy(const OptionSpec& command);

/// True when the option takes a number (see OptionSpec::minimum).
bool TakesNumber(const OptionSpec& option);

/// What a value option takes, as the line that refuses a value says it:
/// "csv, html, json, pdf or xml", "a number from 0 to 100".
std::string AcceptedValuesText(const OptionSpec& option);

/// The option that a word which is no option's name certainly means: the
/// name in other letter case, joined to a value by "=", behind one dash, an
/// en or em dash or none instead of two, or within two edits of the name of
/// this option and no other. Null for any other word.
struct NearMiss {
  const OptionSpec* option = nullptr;
  std::string_view name;         // the name the word resembles
  std::string_view joinedValue;  // after the "=" of "--name=value"
  bool joined = false;
};
NearMiss FindNearMiss(std::string_view word);

/// How the walk over the command line ended.
enum class ParseOutcome {
  kDispatch,    // run the handler of `options.command`
  kUsageError,  // empty line, missing or rejected value: usage text, exit 1
  kRefused,     // a mistyped option: only `message` on standard error, exit 1
  kFail,        // unreadable date: `error` through `fail`, exit 2
};

struct ParsedCommandLine {
  Options options;
  ParseOutcome outcome = ParseOutcome::kDispatch;
  /// Whether a command option was on the line; without one the run shows
  /// the usage text as a failure (a misspelled command is no success).
  bool commandGiven = false;
  std::string error;
  /// The line for standard error that names what was wrong with the command
  /// line (a usage error or a refusal), without its line end.
  std::string message;
  /// The words read as values that hold a secret, so that the caller can
  /// blank it in its own argument memory.
  struct SecretWord {
    size_t index;
    OptionSpec::Secret secret;
  };
  std::vector<SecretWord> secretWords;
};

/// Walks the words after the program's name. Never prints anything.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> words);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMAND_LINE_OPTIONS_H_
