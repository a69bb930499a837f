/*
 * Checks one invoice file locally, with no client involved. Each finding goes out twice, as a
 * printed line and as a JSON entry of the report. A problem fails the command, while warnings
 * alone leave it successful.
 */
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "cli/commands/commands.h"
#include "cli/files/input_file.h"
#include "cli/outbox/invoice_checks.h"
#include "cli/outbox/invoice_schema.h"

namespace quorvel::cli {

Status validateInvoice(const Options& options, Output& out) {
  if (options.inFile.empty()) {
    return Fail("input file not specified");
  }
  // Loaded before the invoice is read, so a schema that fails to load is the error shown even when
  // the invoice is unreadable too.
  Result<std::unique_ptr<InvoiceSchema>> schema = InvoiceSchema::LoadIfGiven(options.schemaFile);
  if (!schema) {
    return schema.error();
  }
  Result<std::string> invoice = readInputFile(options.inFile);
  if (!invoice) {
    return invoice.error();
  }
  const CheckReport report = checkInvoice(*invoice, schema->get());
  nlohmann::json findings = nlohmann::json::array();
  for (const Finding& finding : report.findings) {
    out.Line(FindingLine(finding));
    findings.push_back(
        {{"severity", finding.severity == Severity::kProblem ? "problem" : "warning"},
         {"line", finding.place.line},
         {"path", finding.place.path},
         {"message", finding.message}});
  }
  // The report is filled before the verdict below, so a refused invoice still leaves its counts
  // and findings there.
  out.Report().Set("in_file", options.inFile);
  out.Report().Set("problems", report.Count(Severity::kProblem));
  out.Report().Set("warnings", report.Count(Severity::kWarning));
  out.Report().Set("findings", std::move(findings));
  if (const Finding* problem = report.FirstProblem()) {
    return Fail("invoice refused by the checks: " + FindingText(*problem));
  }
  out.Line("No problems found");
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
