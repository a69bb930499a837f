#include "cli/command_line/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "cli/archive/archive_commands.h"
#include "cli/command_line/edit_distance.h"
#include "cli/command_line/usage.h"
#include "cli/command_line/version.h"
#include "cli/commands/commands.h"
#include "cli/files/file_naming.h"
#include "cli/output/go_quote.h"
#include "cli/package/ksef_number.h"
#include "cli/time/time_range.h"

namespace quorvel::cli {
namespace {

using Kind = OptionSpec::Kind;
using Secret = OptionSpec::Secret;

template <std::string Options::*Field>
bool StoreText(Options& options, std::string_view value) {
  options.*Field = std::string(value);
  return true;
}

// A range starts at the first second of its first day and ends at the last
// second of its last day.
bool StoreDate(Timestamp* field, std::string_view value, std::string_view timeOfDay) {
  Result<Timestamp> parsed = parseDateTime(value, timeOfDay);
  if (!parsed) {
    return false;
  }
  *field = *parsed;
  return true;
}

bool StoreRangeFrom(Options& options, std::string_view value) {
  return StoreDate(&options.rangeFrom, value, "00:00:00");
}

bool StoreRangeTo(Options& options, std::string_view value) {
  return StoreDate(&options.rangeTo, value, "23:59:59");
}

bool StoreKsefNumber(Options& options, std::string_view value) {
  if (!IsKsefNumber(value)) {
    return false;
  }
  options.ksefNumber = std::string(value);
  return true;
}

bool StoreFormat(Options& options, std::string_view value) {
  options.format = std::string(value);
  options.formatGiven = true;
  return true;
}

bool StoreSubjectType(Options& options, std::string_view value) {
  options.subjectType = std::string(value);
  options.subjectTypeGiven = true;
  return true;
}

bool StoreCsvVariant(Options& options, std::string_view value) {
  const bool excel = value == "excel";
  options.csvByteOrderMark = excel;
  options.csvCrlf = true;
  options.csvSeparator = excel ? U';' : U',';
  options.csvDecimalSeparator = excel ? U',' : U'.';
  options.csvGuardFormulas = excel;
  return true;
}

template <bool Options::*Field>
bool SetFlag(Options& options, std::string_view /*value*/) {
  options.*Field = true;
  return true;
}

// The digits were checked against the option's range before.
template <int Options::*Field>
bool StoreNumber(Options& options, std::string_view value) {
  return std::from_chars(value.data(), value.data() + value.size(), options.*Field).ec ==
         std::errc();
}

int ShowUsage(std::string_view /*program*/) {
  printUsage();
  return 0;
}

int ShowVersion(std::string_view program) {
  printVersion(program);
  return 0;
}

constexpr std::string_view kEnvs[] = {"prod", "test"};
constexpr std::string_view kSubjectTypes[] = {"Subject1", "Subject2", "Subject3",
                                              "SubjectAuthorized"};
constexpr std::string_view kFormats[] = {"csv", "html", "json", "pdf", "xml"};
constexpr std::string_view kCsvVariants[] = {"excel", "std"};
constexpr std::string_view kLangs[] = {"en", "pl"};

constexpr std::string_view kMetadataFormats[] = {"csv", "json"};
constexpr std::string_view kDocumentFormats[] = {"html", "pdf", "xml"};
constexpr std::string_view kRenderFormats[] = {"html", "pdf"};
constexpr std::string_view kSummaryFormats[] = {"csv", "json"};

// The commands' own keys of the --json object. The three upload commands
// share theirs: one invoice's status at the top, a batch's in "invoices".
constexpr std::string_view kUploadKeys[] = {
    "upload_id",      "batch",       "session_id",     "status_code",      "status_description",
    "status_details", "ksef_number", "invoice_number", "acquisition_date", "invoices",
    "accepted",       "upo_file",    "resume_command"};
constexpr std::string_view kMetadataKeys[] = {"range_from", "range_to", "subject_type",
                                              "format",     "out_file", "count"};
constexpr std::string_view kDownloadKeys[] = {"range_from",  "range_to", "subject_type", "format",
                                              "download_id", "out_dir",  "count",        "files"};
constexpr std::string_view kInvoiceVisualizeKeys[] = {"format", "lang", "ksef_number", "out_file"};
constexpr std::string_view kUpoVisualizeKeys[] = {"format", "lang", "out_file"};
constexpr std::string_view kFolderKeys[] = {"in_dir", "results", "summary", "resume_command"};
constexpr std::string_view kValidateKeys[] = {"in_file", "problems", "warnings", "findings"};
constexpr std::string_view kSyncKeys[] = {"archive", "subject_type", "saved",          "held",
                                          "total",   "covered_to",   "not_in_package", "files"};
constexpr std::string_view kVerifyKeys[] = {"archive",    "checked",        "missing",
                                            "changed",    "not_indexed",    "not_in_archive",
                                            "not_listed", "complete_months"};
constexpr std::string_view kSummaryKeys[] = {"archive", "format", "out_file", "months"};

// The options every command that talks to the service reads (new_client.cc,
// and the result object of --json).
constexpr std::string_view kServiceOptions[] = {"--env",   "--key-id",  "--key", "--proxy",
                                                "--retry", "--verbose", "--json"};

// The service options and `more`, as one list of what a command reads.
template <size_t N, size_t M>
constexpr std::array<std::string_view, N + M> ServiceAnd(const std::string_view (&service)[N],
                                                         const std::string_view (&more)[M]) {
  std::array<std::string_view, N + M> all{};
  std::copy(std::begin(service), std::end(service), all.begin());
  std::copy(std::begin(more), std::end(more), all.begin() + N);
  return all;
}

constexpr auto kUploadReads =
    ServiceAnd(kServiceOptions, {"--in-file", "--out-file", "--fail-on-reject"});
constexpr auto kMetadataReads =
    ServiceAnd(kServiceOptions, {"--range-from", "--range-to", "--subject-type", "--format",
                                 "--csv-variant", "--out-file", "--split-range"});
constexpr auto kInvoicesReads =
    ServiceAnd(kServiceOptions, {"--range-from", "--range-to", "--subject-type", "--format",
                                 "--file-name", "--lang", "--out-dir"});
constexpr auto kInvoiceVisualizeReads =
    ServiceAnd(kServiceOptions, {"--in-file", "--ksef-number", "--format", "--lang", "--out-file"});
constexpr auto kUpoVisualizeReads =
    ServiceAnd(kServiceOptions, {"--in-file", "--format", "--lang", "--out-file"});
constexpr std::string_view kValidateReads[] = {"--in-file", "--schema", "--json"};
constexpr auto kUploadStatusReads = ServiceAnd(
    kServiceOptions,
    {"--upload-id", "--batch", "--out-file", "--fail-on-reject", "--verify-upo", "--in-file"});
constexpr auto kInvoiceUploadReads =
    ServiceAnd(kServiceOptions, {"--in-file", "--out-file", "--fail-on-reject", "--verify-upo"});
constexpr auto kFolderReads =
    ServiceAnd(kServiceOptions, {"--in-dir", "--schema", "--fail-on-reject", "--resend-unknown"});

constexpr auto kSyncReads =
    ServiceAnd(kServiceOptions, {"--archive", "--range-from", "--subject-type", "--file-name"});
constexpr auto kVerifyReads =
    ServiceAnd(kServiceOptions, {"--archive", "--range-from", "--range-to", "--subject-type"});
constexpr std::string_view kSummaryReads[] = {"--archive",      "--range-from", "--range-to",
                                              "--subject-type", "--format",     "--csv-variant",
                                              "--out-file",     "--json"};

constexpr OptionSpec InfoOption(std::string_view name, std::string_view alias, Command command,
                                Handler handler, std::string_view description) {
  OptionSpec spec{Kind::kCommand, name, alias, description};
  spec.command = command;
  spec.handler = handler;
  return spec;
}

constexpr OptionSpec CommandOption(std::string_view name, Command command, CommandWork work,
                                   std::string_view description,
                                   std::span<const std::string_view> jsonKeys,
                                   std::span<const std::string_view> formats = {},
                                   std::span<const std::string_view> reads = {}) {
  OptionSpec spec{Kind::kCommand, name, {}, description};
  spec.command = command;
  spec.work = work;
  spec.formats = formats;
  spec.jsonKeys = jsonKeys;
  spec.reads = reads;
  return spec;
}

constexpr OptionSpec LocalCommandOption(std::string_view name, Command command, LocalWork work,
                                        std::string_view description,
                                        std::span<const std::string_view> jsonKeys = {},
                                        std::span<const std::string_view> reads = {},
                                        std::span<const std::string_view> formats = {}) {
  OptionSpec spec{Kind::kCommand, name, {}, description};
  spec.command = command;
  spec.local = work;
  spec.jsonKeys = jsonKeys;
  spec.reads = reads;
  spec.formats = formats;
  return spec;
}

// A command that asks the service only where its options say so.
constexpr OptionSpec SometimesRemoteOption(std::string_view name, Command command, CommandWork work,
                                           std::string_view description,
                                           std::span<const std::string_view> jsonKeys,
                                           std::span<const std::string_view> reads) {
  OptionSpec spec = CommandOption(name, command, work, description, jsonKeys, {}, reads);
  spec.credentialsOptional = true;
  return spec;
}

constexpr OptionSpec ValueOption(std::string_view name, std::span<const std::string_view> accepted,
                                 ValueSetter store, std::string_view description,
                                 std::string_view rejectMessage = {},
                                 Secret secret = Secret::kNone) {
  OptionSpec spec{Kind::kValue, name, {}, description};
  spec.accepted = accepted;
  spec.store = store;
  spec.rejectMessage = rejectMessage;
  spec.secret = secret;
  return spec;
}

constexpr OptionSpec NumberOption(std::string_view name, int minimum, int maximum,
                                  ValueSetter store, std::string_view description) {
  OptionSpec spec = ValueOption(name, {}, store, description);
  spec.minimum = minimum;
  spec.maximum = maximum;
  return spec;
}

constexpr OptionSpec PathOption(std::string_view name, ValueSetter store,
                                std::string_view description, OptionSpec::Path path) {
  OptionSpec spec = ValueOption(name, {}, store, description);
  spec.path = path;
  return spec;
}

constexpr OptionSpec WithTakes(OptionSpec spec, std::string_view takes) {
  spec.takes = takes;
  return spec;
}

constexpr OptionSpec FlagOption(std::string_view name, ValueSetter store,
                                std::string_view description) {
  OptionSpec spec{Kind::kFlag, name, {}, description};
  spec.store = store;
  return spec;
}

constexpr OptionSpec kOptions[] = {
    InfoOption("--help", "-h", Command::Help, ShowUsage, "Print this help"),
    InfoOption("--version", "-v", Command::Version, ShowVersion, "Print program version"),
    CommandOption("--upload-invoice", Command::UploadInvoice, uploadInvoice,
                  "Upload an invoice to KSeF", kUploadKeys, {}, kInvoiceUploadReads),
    CommandOption("--upload-batch", Command::UploadBatch, uploadBatch,
                  "Upload a ZIP file containing invoices to KSeF", kUploadKeys, {}, kUploadReads),
    CommandOption("--download-metadata", Command::DownloadMetadata, downloadMetadata,
                  "Download invoice metadata from KSeF", kMetadataKeys, kMetadataFormats,
                  kMetadataReads),
    CommandOption("--download-invoices", Command::DownloadInvoices, downloadInvoices,
                  "Download invoices from KSeF", kDownloadKeys, kDocumentFormats, kInvoicesReads),
    CommandOption("--invoice-visualize", Command::InvoiceVisualize, visualizeInvoice,
                  "Generate an invoice visualization", kInvoiceVisualizeKeys, kRenderFormats,
                  kInvoiceVisualizeReads),
    CommandOption("--upo-visualize", Command::UpoVisualize, visualizeUPO,
                  "Generate a UPO visualization", kUpoVisualizeKeys, kRenderFormats,
                  kUpoVisualizeReads),
    CommandOption("--upload-status", Command::UploadStatus, uploadStatus,
                  "Fetch the status and UPO of an earlier upload", kUploadKeys, {},
                  kUploadStatusReads),
    CommandOption("--upload-invoices", Command::UploadInvoices, uploadInvoices,
                  "Upload every invoice of a folder once, with a journal in the folder",
                  kFolderKeys, {}, kFolderReads),
    LocalCommandOption("--validate", Command::Validate, validateInvoice,
                       "Check an invoice file the way KSeF will, without sending it", kValidateKeys,
                       kValidateReads),
    CommandOption("--sync", Command::Sync, syncArchive,
                  "Bring the archive (--archive) up to date with KSeF for one subject type",
                  kSyncKeys, {}, kSyncReads),
    SometimesRemoteOption("--verify-archive", Command::VerifyArchive, verifyArchive,
                          "Check the archive's files against its index, and against KSeF for a "
                          "time range",
                          kVerifyKeys, kVerifyReads),
    LocalCommandOption("--summary", Command::Summary, summarizeArchive,
                       "Count and sum the archive's invoices per month, subject type and "
                       "currency",
                       kSummaryKeys, kSummaryReads, kSummaryFormats),

    ValueOption("--env", kEnvs, StoreText<&Options::env>,
                "QUORVEL environment (prod or test; default: prod)"),
    ValueOption("--key-id", {}, StoreText<&Options::keyId>, "API key identifier"),
    ValueOption("--key", {}, StoreText<&Options::key>, "API key", {}, Secret::kWhole),
    ValueOption("--proxy", {}, StoreText<&Options::proxy>,
                "HTTP proxy URL (format: http[s]://user:password@hostname:port)", {},
                Secret::kUrlPassword),
    WithTakes(ValueOption("--ksef-number", {}, StoreKsefNumber, "Invoice KSeF number"),
              "a KSeF number such as 5265877635-20260315-0100001AF629-AF (digits and upper-case "
              "A-F)"),
    ValueOption("--range-from", {}, StoreRangeFrom,
                "Start date of the time range (format: yyyy-mm-dd), the time range cannot "
                "exceed 3 months",
                "invalid range from value"),
    ValueOption("--range-to", {}, StoreRangeTo,
                "End date of the time range (format: yyyy-mm-dd), the time range cannot exceed "
                "3 months",
                "invalid range to value"),
    ValueOption("--format", kFormats, StoreFormat,
                "File format (csv, html, json, pdf, xml; default: xml)"),
    ValueOption("--csv-variant", kCsvVariants, StoreCsvVariant,
                "CSV format variant (excel, std; default: excel)"),
    ValueOption("--lang", kLangs, StoreText<&Options::lang>,
                "Output visualization language (en, pl; default: pl)"),
    ValueOption("--file-name", kNamePatternNames, StoreText<&Options::fileName>,
                "Output file name pattern (ksefnum, yyyy-mm-ksefnum, seller-num, "
                "yyyy-mm-seller-num, buyer-num,\nyyyy-mm-buyer-num; default: ksefnum) "),
    ValueOption("--subject-type", kSubjectTypes, StoreSubjectType,
                "Type of invoices to download (Subject1, Subject2, Subject3, SubjectAuthorized; "
                "default: Subject2)"),
    PathOption("--in-file", StoreText<&Options::inFile>, "Input file path",
               OptionSpec::Path::kFile),
    PathOption("--out-file", StoreText<&Options::outFile>, "Output file path",
               OptionSpec::Path::kFile),
    PathOption("--out-dir", StoreText<&Options::outDir>, "Output directory",
               OptionSpec::Path::kDirectory),
    PathOption("--in-dir", StoreText<&Options::inDir>,
               "Folder of invoices to upload (with --upload-invoices)",
               OptionSpec::Path::kDirectory),
    PathOption("--schema", StoreText<&Options::schemaFile>,
               "XML schema (.xsd) to check invoices against (with --validate, --upload-invoices)",
               OptionSpec::Path::kFile),
    PathOption("--archive", StoreText<&Options::archive>,
               "Archive directory (with --sync, --verify-archive, --summary)",
               OptionSpec::Path::kDirectory),
    ValueOption("--upload-id", {}, StoreText<&Options::uploadId>,
                "Upload id printed by an upload (with --upload-status)"),
    NumberOption("--retry", 0, 100, StoreNumber<&Options::retries>,
                 "Retry a request that failed transiently up to N times (0-100; default: 0)"),
    FlagOption("--batch", SetFlag<&Options::batch>, "The upload id names a batch upload"),
    FlagOption("--fail-on-reject", SetFlag<&Options::failOnReject>,
               "Exit with 3 when KSeF did not accept an uploaded invoice"),
    FlagOption("--verify-upo", SetFlag<&Options::verifyUpo>,
               "Check that the UPO is the receipt of the invoice sent (with --upload-invoice,\n"
               "--upload-status --in-file)"),
    FlagOption("--resend-unknown", SetFlag<&Options::resendUnknown>,
               "Send a journaled invoice again, under its upload id, when the service answers\n"
               "that it does not know that upload id (with --upload-invoices)"),
    FlagOption("--split-range", SetFlag<&Options::splitRange>,
               "Split a metadata range that the service truncates"),
    FlagOption("--verbose", SetFlag<&Options::verbose>,
               "Print each request and the details of a failure on standard error"),
    FlagOption("--json", SetFlag<&Options::json>,
               "Print the outcome as one JSON object on standard output instead of the lines"),
};

bool Accepts(const OptionSpec& option, std::string_view value) {
  if (TakesNumber(option)) {
    // Plain decimal digits, no more of them than the maximum has.
    int number = 0;
    return !value.empty() && value.size() <= fmt::formatted_size("{}", option.maximum) &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc() &&
           number >= option.minimum && number <= option.maximum;
  }
  return option.accepted.empty() ||
         std::find(option.accepted.begin(), option.accepted.end(), value) != option.accepted.end();
}

// How many edits a word may be away from an option's name and still be taken
// for a mistyped name.
constexpr size_t kMaxEdits = 2;

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// `word` without the run of hyphens, en dashes and em dashes it begins with;
// `*dashes` gets that run.
std::string_view AfterDashes(std::string_view word, std::string_view* dashes) {
  constexpr std::string_view kDashes[] = {"-", "\u2013", "\u2014"};
  size_t at = 0;
  for (bool more = true; more;) {
    more = false;
    for (std::string_view dash : kDashes) {
      if (word.substr(at).starts_with(dash)) {
        at += dash.size();
        more = true;
      }
    }
  }
  *dashes = word.substr(0, at);
  return word.substr(at);
}

// The near miss of a word without "=": letter case, dashes, then edits.
NearMiss Resemble(std::string_view word) {
  for (const OptionSpec& option : kOptions) {
    for (std::string_view name : {option.name, option.alias}) {
      if (!name.empty() && EqualIgnoringCase(word, name)) {
        return NearMiss{&option, name, {}, false};
      }
    }
  }
  std::string_view dashes;
  const std::string_view body = AfterDashes(word, &dashes);
  for (const OptionSpec& option : kOptions) {
    std::string_view nameDashes;
    if (EqualIgnoringCase(body, AfterDashes(option.name, &nameDashes))) {
      return NearMiss{&option, option.name, {}, false};
    }
    // A short form is one letter: only a dash of another kind or length in
    // front of it makes it certain.
    if (!option.alias.empty() && !dashes.empty() &&
        EqualIgnoringCase(body, AfterDashes(option.alias, &nameDashes))) {
      return NearMiss{&option, option.alias, {}, false};
    }
  }
  NearMiss nearest;
  for (const OptionSpec& option : kOptions) {
    if (EditDistance(word, option.name, kMaxEdits) <= kMaxEdits) {
      if (nearest.option != nullptr) {
        return NearMiss{};  // it could be either
      }
      nearest = NearMiss{&option, option.name, {}, false};
    }
  }
  return nearest;
}

// The line that refuses a near miss.
std::string NearMissMessage(const NearMiss& miss, std::string_view word) {
  if (miss.joined && miss.option->kind == Kind::kValue && !miss.joinedValue.empty()) {
    if (miss.option->secret != Secret::kNone) {  // the value stays off the screen
      return fmt::format("{}: write {}, not {}", kProgramName,
                         GoQuote(fmt::format("{} <value>", miss.name)),
                         GoQuote(fmt::format("{}=<value>", miss.name)));
    }
    return fmt::format("{}: write {}, not {}", kProgramName,
                       GoQuote(fmt::format("{} {}", miss.name, miss.joinedValue)), GoQuote(word));
  }
  return fmt::format("{}: unknown option {}; did you mean {}?", kProgramName, GoQuote(word),
                     GoQuote(miss.name));
}

std::string RefusedValueMessage(const OptionSpec& option, std::string_view value) {
  const std::string takes = AcceptedValuesText(option);
  // A secret never reaches the screen, even one that was refused.
  const std::string shown =
      option.secret == Secret::kNone ? GoQuote(value) : std::string("the value given");
  if (takes.empty()) {
    return fmt::format("{}: {} does not take {}", kProgramName, option.name, shown);
  }
  return fmt::format("{}: {} takes {}, not {}", kProgramName, option.name, takes, shown);
}

}  // namespace

std::span<const OptionSpec> OptionTable() { return kOptions; }

std::string_view CommandName(const OptionSpec& option) {
  std::string_view name = option.name;
  name.remove_prefix(std::min(name.find_first_not_of('-'), name.size()));
  return name;
}

bool TakesFormat(Command command, std::string_view format) {
  for (const OptionSpec& option : kOptions) {
    if (option.kind == Kind::kCommand && option.command == command) {
      return std::find(option.formats.begin(), option.formats.end(), format) !=
             option.formats.end();
    }
  }
  return false;
}

const OptionSpec* FindOption(std::string_view word) {
  for (const OptionSpec& option : kOptions) {
    if (word == option.name || (!option.alias.empty() && word == option.alias)) {
      return &option;
    }
  }
  return nullptr;
}

std::vector<std::string_view> OptionsReadBy(const OptionSpec& command) {
  std::vector<std::string_view> names;
  if (command.handler != nullptr) {
    return names;
  }
  for (const OptionSpec& option : kOptions) {
    if (option.kind != Kind::kCommand &&
        (command.reads.empty() || std::find(command.reads.begin(), command.reads.end(),
                                            option.name) != command.reads.end())) {
      names.push_back(option.name);
    }
  }
  return names;
}

bool TakesNumber(const OptionSpec& option) { return option.maximum >= option.minimum; }

std::string AcceptedValuesText(const OptionSpec& option) {
  if (TakesNumber(option)) {
    return fmt::format("a number from {} to {}", option.minimum, option.maximum);
  }
  if (option.accepted.empty()) {
    return std::string(option.takes);
  }
  std::string text;
  for (size_t i = 0; i < option.accepted.size(); ++i) {
    if (i > 0) {
      text += i + 1 == option.accepted.size() ? " or " : ", ";
    }
    text += option.accepted[i];
  }
  return text;
}

NearMiss FindNearMiss(std::string_view word) {
  if (FindOption(word) != nullptr) {
    return NearMiss{};
  }
  if (const size_t equals = word.find('='); equals != std::string_view::npos && equals > 0) {
    const std::string_view head = word.substr(0, equals);
    NearMiss miss;
    if (const OptionSpec* exact = FindOption(head); exact != nullptr) {
      miss = NearMiss{exact, head == exact->name ? exact->name : exact->alias, {}, false};
    } else {
      miss = Resemble(head);
    }
    if (miss.option != nullptr) {
      miss.joined = true;
      miss.joinedValue = word.substr(equals + 1);
      return miss;
    }
  }
  return Resemble(word);
}

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> words) {
  ParsedCommandLine parsed;
  if (words.empty()) {
    parsed.outcome = ParseOutcome::kUsageError;
    return parsed;
  }
  bool commandGiven = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const OptionSpec* option = FindOption(words[i]);
    if (option == nullptr) {
      // A mistyped option stops the run before anything happens; any other
      // word is skipped.
      if (const NearMiss miss = FindNearMiss(words[i]); miss.option != nullptr) {
        if (miss.joined && miss.option->secret != Secret::kNone) {
          parsed.secretWords.push_back({i, miss.option->secret});
        }
        parsed.outcome = ParseOutcome::kRefused;
        parsed.message = NearMissMessage(miss, words[i]);
        return parsed;
      }
      continue;
    }
    if (option->kind == Kind::kCommand) {
      parsed.options.command = option->command;
      commandGiven = true;
      continue;
    }
    if (option->kind == Kind::kFlag) {
      option->store(parsed.options, {});
      continue;
    }
    if (i + 1 == words.size()) {
      parsed.outcome = ParseOutcome::kUsageError;
      parsed.message = fmt::format("{}: {} needs a value", kProgramName, option->name);
      return parsed;
    }
    const std::string_view value = words[++i];
    if (option->secret != Secret::kNone) {
      parsed.secretWords.push_back({i, option->secret});
    }
    if (!Accepts(*option, value) || !option->store(parsed.options, value)) {
      if (option->rejectMessage.empty()) {
        parsed.outcome = ParseOutcome::kUsageError;
        parsed.message = RefusedValueMessage(*option, value);
      } else {
        parsed.outcome = ParseOutcome::kFail;
        parsed.error = std::string(option->rejectMessage) + ": " + std::string(value);
      }
      return parsed;
    }
  }
  parsed.commandGiven = commandGiven;
  return parsed;
}

}  // namespace quorvel::cli
