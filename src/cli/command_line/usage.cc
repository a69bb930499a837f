#include "cli/command_line/usage.h"

#include <fmt/format.h>

#include <iterator>

#include "cli/command_line/options.h"
#include "cli/command_line/version.h"
#include "cli/output/output.h"

namespace quorvel::cli {
namespace {

constexpr size_t kCommandColumn = 19;  // "--download-metadata"
constexpr size_t kOptionColumn = 14;   // "--subject-type"

constexpr std::string_view kExamplePrefix =
    "quorvel-cli --env prod --key-id 7c1e0f52 --key 4f9d2b8e61a3c705";

struct Example {
  std::string_view description;
  std::string_view command;       // after the common prefix
  std::string_view continuation;  // empty when the command fits one line
};

constexpr Example kExamples[] = {
    {"Uploads an invoice XML file and receives a UPO:",
     "--upload-invoice --in-file invoice.xml --out-file upo.xml", ""},
    {"Uploads a batch file containing invoices and receives a UPO:",
     "--upload-batch --in-file invoices.zip --out-file upo.xml", ""},
    {"Downloads invoice metadata for the specified time range and saves it as a CSV file "
     "compatible with Microsoft Excel:",
     "--download-metadata --range-from 2026-03-01",
     "--range-to 2026-03-31 --subject-type Subject2 --format csv --out-file invoices.csv"},
    {"Downloads invoice metadata for the specified time range and saves it as a CSV file "
     "compatible with RFC 4180 standard:",
     "--download-metadata --range-from 2026-03-01",
     "--range-to 2026-03-31 --subject-type Subject2 --format csv --csv-variant std "
     "--out-file invoices.csv"},
    {"Downloads invoice metadata for the specified time range and saves it as a JSON file:",
     "--download-metadata --range-from 2026-03-01",
     "--range-to 2026-03-31 --subject-type Subject2 --format json --out-file invoices.json"},
    {"Downloads invoices for the specified time range and saves them as XML files:",
     "--download-invoices --range-from 2026-03-01",
     "--range-to 2026-03-31 --subject-type Subject2 --out-dir invoices"},
    {"Downloads invoices for the specified time range and saves them as PDF files with custom "
     "file names:",
     "--download-invoices --range-from 2026-03-01",
     "--range-to 2026-03-31 --subject-type Subject2 --format pdf --file-name yyyy-mm-seller-num "
     "--out-dir invoices"},
    {"Generates an invoice visualization and saves it as a PDF file:",
     "--invoice-visualize --in-file invoice.xml",
     "--ksef-number 5265877635-20260315-0100001AF629-AF --format pdf --lang en "
     "--out-file invoice.pdf"},
    {"Generates a UPO visualization and saves it as a PDF file:",
     "--upo-visualize --in-file upo.xml", "--format pdf --lang en --out-file upo.pdf"},
    {"Fetches the status and UPO of an interrupted invoice upload:",
     "--upload-status --upload-id 0f8e2d4c-6b1a-4c3e-9d57-2a6b8c0e4f13", "--out-file upo.xml"},
};

constexpr std::string_view kDocumentation = "https://github.com/quorvel/quorvel-cli";

// "  <name padded> - <description>", continuation lines aligned under the
// description.
void AppendEntry(std::string& out, const OptionSpec& option, size_t column) {
  auto it = std::back_inserter(out);
  fmt::format_to(it, "  {:<{}} - ", option.name, column);
  const std::string indent(2 + column + 3, ' ');
  std::string_view rest = option.description;
  for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    fmt::format_to(it, "{}\n{}", rest.substr(0, end), indent);
    rest.remove_prefix(end + 1);
  }
  fmt::format_to(it, "{}\n", rest);
}

}  // namespace

std::string UsageText() {
  std::string out = "Usage: quorvel-cli <command> [options]\n\nCommands:\n";
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind == OptionSpec::Kind::kCommand) {
      AppendEntry(out, option, kCommandColumn);
    }
  }
  out += "\nOptions:\n";
  for (const OptionSpec& option : OptionTable()) {
    if (option.kind != OptionSpec::Kind::kCommand) {
      AppendEntry(out, option, kOptionColumn);
    }
  }
  out += "\nExamples:\n";
  auto it = std::back_inserter(out);
  bool first = true;
  for (const Example& example : kExamples) {
    if (!first) {
      out += '\n';
    }
    first = false;
    fmt::format_to(it, "  {}\n    {} {}", example.description, kExamplePrefix, example.command);
    if (!example.continuation.empty()) {
      fmt::format_to(it, " \\\n      {}", example.continuation);
    }
    out += '\n';
  }
  fmt::format_to(it, "\nDocumentation:\n  {}", kDocumentation);
  return out;
}

int printUsage() {
  WriteLine(UsageText());
  return 1;
}

void printVersion(std::string_view program) {
  WriteLine(fmt::format("{} {} (library: {})", program, kProgramVersion, kLibraryVersion));
}

}  // namespace quorvel::cli
