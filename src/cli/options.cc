/*
 * Turns the command line into an Options value, driven by one table. Each table entry names an
 * option and carries a setter or a command's function, so ParseCommandLine needs no code for a
 * particular option: it looks up each word, takes the next word as the value where the kind calls
 * for one, checks it against the accepted list and passes it to the setter. The small setters and
 * the builder functions exist to fill that table at compile time. The lookups at the end read the
 * same table, so names, formats and commands have one source.
 */
#include "cli/options.h"

#include <algorithm>
#include <array>

#include "cli/commands/commands.h"
#include "cli/file_naming.h"
#include "cli/ksef_number.h"
#include "cli/time_range.h"
#include "cli/usage.h"

namespace quorvel::cli {
namespace {

using Kind = OptionSpec::Kind;
using Secret = OptionSpec::Secret;

// The field is a template argument, so each option gets a plain function without state that fits
// the ValueSetter in the table.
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

// Sets four fields together, since they only make sense as one convention: 1234.5 is written
// 1234,5 between semicolons for excel and 1234.5 between commas otherwise. Any word but "excel" is
// taken as std; the accepted list keeps others out.
bool StoreCsvVariant(Options& options, std::string_view value) {
  const bool excel = value == "excel";
  options.csvByteOrderMark = excel;
  options.csvCrlf = true;
  options.csvSeparator = excel ? U';' : U',';
  options.csvDecimalSeparator = excel ? U',' : U'.';
  return true;
}

template <bool Options::*Field>
bool SetFlag(Options& options, std::string_view /*value*/) {
  options.*Field = true;
  return true;
}

// 0 to 100 retries, in plain decimal digits.
bool StoreRetries(Options& options, std::string_view value) {
  constexpr int kMaxRetries = 100;
  // The length limit comes before the arithmetic, so the sum stays at 999 at most and cannot
  // overflow. "007" is read as 7, while "101" passes this test and fails the range check below.
  if (value.empty() || value.size() > 3 ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  int retries = 0;
  for (char c : value) {
    retries = retries * 10 + (c - '0');
  }
  if (retries > kMaxRetries) {
    return false;
  }
  options.retries = retries;
  return true;
}

int ShowUsage(std::string_view /*program*/) {
  printUsage();
  return 0;
}

int ShowVersion(std::string_view program) {
  printVersion(program);
  return 0;
}

// The table keeps spans over these arrays, not copies, so they need static storage and must be
// declared before it.
constexpr std::string_view kEnvs[] = {"prod", "test"};
constexpr std::string_view kSubjectTypes[] = {"Subject1", "Subject2", "Subject3",
                                              "SubjectAuthorized"};
// Every format that some command takes; TakesFormat narrows the choice for a single command.
constexpr std::string_view kFormats[] = {"csv", "html", "json", "pdf", "xml"};
constexpr std::string_view kCsvVariants[] = {"excel", "std"};
constexpr std::string_view kLangs[] = {"en", "pl"};

// Together these cover kFormats. A format added to a command must be added there too, or the
// parser refuses it before the command is considered.
constexpr std::string_view kMetadataFormats[] = {"csv", "json"};
constexpr std::string_view kDocumentFormats[] = {"html", "pdf", "xml"};
constexpr std::string_view kRenderFormats[] = {"html", "pdf"};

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
constexpr std::string_view kValidateKeys[] = {"in_file", "problems", "warnings", "findings"};

// The builders split commands by the one function they set: `handler` here, `work` in
// CommandOption, `local` in LocalCommandOption. The other two keep their defaults.
constexpr OptionSpec InfoOption(std::string_view name, std::string_view alias, Command command,
                                Handler handler, std::string_view description) {
  OptionSpec spec{Kind::kCommand, name, alias, description};
  spec.command = command;
  spec.handler = handler;
  return spec;
}

// Without `formats` the span is empty, and TakesFormat then answers false for every format.
constexpr OptionSpec CommandOption(std::string_view name, Command command, CommandWork work,
                                   std::string_view description,
                                   std::span<const std::string_view> jsonKeys,
                                   std::span<const std::string_view> formats = {}) {
  OptionSpec spec{Kind::kCommand, name, {}, description};
  spec.command = command;
  spec.work = work;
  spec.formats = formats;
  spec.jsonKeys = jsonKeys;
  return spec;
}

constexpr OptionSpec LocalCommandOption(std::string_view name, Command command, LocalWork work,
                                        std::string_view description,
                                        std::span<const std::string_view> jsonKeys = {}) {
  OptionSpec spec{Kind::kCommand, name, {}, description};
  spec.command = command;
  spec.local = work;
  spec.jsonKeys = jsonKeys;
  return spec;
}

// An empty `accepted` admits every value and leaves the check to `store`. `rejectMessage` decides
// how a refused value ends: empty means a usage error, otherwise a failure with that text.
// `secret` has the parser note the position of the value.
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

constexpr OptionSpec PathOption(std::string_view name, ValueSetter store,
                                std::string_view description, OptionSpec::Path path) {
  OptionSpec spec = ValueOption(name, {}, store, description);
  spec.path = path;
  return spec;
}

constexpr OptionSpec FlagOption(std::string_view name, ValueSetter store,
                                std::string_view description) {
  OptionSpec spec{Kind::kFlag, name, {}, description};
  spec.store = store;
  return spec;
}

// Order does not affect parsing, as names and aliases differ from one another. The manual page
// test compares the names here with docs/quorvel-cli.1, so an option added or removed needs the
// same change there; the accepted words and defaults in the descriptions are plain text and have
// to be kept in step by hand.
constexpr OptionSpec kOptions[] = {
    InfoOption("--help", "-h", Command::Help, ShowUsage, "Print this help"),
    InfoOption("--version", "-v", Command::Version, ShowVersion, "Print program version"),
    CommandOption("--upload-invoice", Command::UploadInvoice, uploadInvoice,
                  "Upload an invoice to KSeF", kUploadKeys),
    CommandOption("--upload-batch", Command::UploadBatch, uploadBatch,
                  "Upload a ZIP file containing invoices to KSeF", kUploadKeys),
    CommandOption("--download-metadata", Command::DownloadMetadata, downloadMetadata,
                  "Download invoice metadata from KSeF", kMetadataKeys, kMetadataFormats),
    CommandOption("--download-invoices", Command::DownloadInvoices, downloadInvoices,
                  "Download invoices from KSeF", kDownloadKeys, kDocumentFormats),
    CommandOption("--invoice-visualize", Command::InvoiceVisualize, visualizeInvoice,
                  "Generate an invoice visualization", kInvoiceVisualizeKeys, kRenderFormats),
    CommandOption("--upo-visualize", Command::UpoVisualize, visualizeUPO,
                  "Generate a UPO visualization", kUpoVisualizeKeys, kRenderFormats),
    CommandOption("--upload-status", Command::UploadStatus, uploadStatus,
                  "Fetch the status and UPO of an earlier upload", kUploadKeys),
    LocalCommandOption("--validate", Command::Validate, validateInvoice,
                       "Check an invoice file the way KSeF will, without sending it",
                       kValidateKeys),

    ValueOption("--env", kEnvs, StoreText<&Options::env>,
                "QUORVEL environment (prod or test; default: prod)"),
    ValueOption("--key-id", {}, StoreText<&Options::keyId>, "API key identifier"),
    ValueOption("--key", {}, StoreText<&Options::key>, "API key", {}, Secret::kWhole),
    ValueOption("--proxy", {}, StoreText<&Options::proxy>,
                "HTTP proxy URL (format: http[s]://user:password@hostname:port)", {},
                Secret::kUrlPassword),
    ValueOption("--ksef-number", {}, StoreKsefNumber, "Invoice KSeF number"),
    ValueOption("--range-from", {}, StoreRangeFrom,
                "Start date of the time range (format: yyyy-mm-dd), the time range cannot "
                "exceed 3 months",
                "invalid range from value"),
    ValueOption("--range-to", {}, StoreRangeTo,
                "End date of the time range (format: yyyy-mm-dd), the time range cannot exceed "
                "3 months",
                "invalid range to value"),
    ValueOption("--format", kFormats, StoreText<&Options::format>,
                "File format (csv, html, json, pdf, xml; default: xml)"),
    ValueOption("--csv-variant", kCsvVariants, StoreCsvVariant,
                "CSV format variant (excel, std; default: excel)"),
    ValueOption("--lang", kLangs, StoreText<&Options::lang>,
                "Output visualization language (en, pl; default: pl)"),
    ValueOption("--file-name", kNamePatternNames, StoreText<&Options::fileName>,
                "Output file name pattern (ksefnum, yyyy-mm-ksefnum, seller-num, "
                "yyyy-mm-seller-num, buyer-num,\nyyyy-mm-buyer-num; default: ksefnum) "),
    ValueOption("--subject-type", kSubjectTypes, StoreText<&Options::subjectType>,
                "Type of invoices to download (Subject1, Subject2, Subject3, SubjectAuthorized; "
                "default: Subject2)"),
    PathOption("--in-file", StoreText<&Options::inFile>, "Input file path",
               OptionSpec::Path::kFile),
    PathOption("--out-file", StoreText<&Options::outFile>, "Output file path",
               OptionSpec::Path::kFile),
    PathOption("--out-dir", StoreText<&Options::outDir>, "Output directory",
               OptionSpec::Path::kDirectory),
    PathOption("--schema", StoreText<&Options::schemaFile>,
               "XML schema (.xsd) to check invoices against (with --validate)",
               OptionSpec::Path::kFile),
    ValueOption("--upload-id", {}, StoreText<&Options::uploadId>,
                "Upload id printed by an upload (with --upload-status)"),
    ValueOption("--retry", {}, StoreRetries,
                "Retry a request that failed transiently up to N times (0-100; default: 0)"),
    FlagOption("--batch", SetFlag<&Options::batch>, "The upload id names a batch upload"),
    FlagOption("--fail-on-reject", SetFlag<&Options::failOnReject>,
               "Exit with 3 when KSeF did not accept an uploaded invoice"),
    FlagOption("--split-range", SetFlag<&Options::splitRange>,
               "Split a metadata range that the service truncates"),
    FlagOption("--verbose", SetFlag<&Options::verbose>,
               "Print each request and the details of a failure on standard error"),
    FlagOption("--json", SetFlag<&Options::json>,
               "Print the outcome as one JSON object on standard output instead of the lines"),
};

bool Accepts(const OptionSpec& option, std::string_view value) {
  return option.accepted.empty() ||
         std::find(option.accepted.begin(), option.accepted.end(), value) != option.accepted.end();
}

}  // namespace

std::span<const OptionSpec> OptionTable() { return kOptions; }

std::string_view CommandName(const OptionSpec& option) {
  std::string_view name = option.name;
  // "--upload-batch" gives "upload-batch". For a name of dashes alone the search returns npos,
  // which min cuts to the length, so the result is empty and not an out-of-range prefix.
  name.remove_prefix(std::min(name.find_first_not_of('-'), name.size()));
  return name;
}

// Uses the entry of the command, of which there is one: DownloadInvoices takes "pdf" but not
// "csv", and UploadInvoice, which lists no formats, takes none.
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
    // Without the test for an empty alias, an empty word would match the first option that has
    // none.
    if (word == option.name || (!option.alias.empty() && word == option.alias)) {
      return &option;
    }
  }
  return nullptr;
}

// Reads the words left to right and stops at the first bad one, keeping what was stored so far. A
// repeated option or command overwrites the earlier one. `words` should start after the program
// name, as an empty list is the sign that nothing was given.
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
      continue;  // unknown words, "--opt=value" among them, are skipped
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
      return parsed;
    }
    // The next word is the value whatever it looks like: "--key --json" stores "--json" as the key
    // and does not set the json flag.
    const std::string_view value = words[++i];
    // Noted before the value is checked, so that the positions are there even when the parse fails
    // on this word. `i` already points at the value.
    if (option->secret != Secret::kNone) {
      parsed.secretWords.push_back({i, option->secret});
    }
    // The accepted list is tried first, so setters such as StoreCsvVariant see only listed words.
    if (!Accepts(*option, value) || !option->store(parsed.options, value)) {
      // "--env dev" ends as a usage error, while "--range-from abc" fails with "invalid range from
      // value: abc".
      if (option->rejectMessage.empty()) {
        parsed.outcome = ParseOutcome::kUsageError;
      } else {
        parsed.outcome = ParseOutcome::kFail;
        parsed.error = std::string(option->rejectMessage) + ": " + std::string(value);
      }
      return parsed;
    }
  }
  // Copied only at the end; after an early return the result keeps its default here even if a
  // command was seen.
  parsed.commandGiven = commandGiven;
  return parsed;
}

}  // namespace quorvel::cli
