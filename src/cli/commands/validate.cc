#include <memory>

#include "cli/commands/commands.h"
#include "cli/input_file.h"
#include "cli/outbox/invoice_checks.h"
#include "cli/outbox/invoice_schema.h"

namespace quorvel::cli {

Status validateInvoice(const Options& options, Output& out) {
  if (options.inFile.empty()) {
    return Fail("input file not specified");
  }
  std::unique_ptr<InvoiceSchema> schema;
  if (!options.schemaFile.empty()) {
    Result<std::unique_ptr<InvoiceSchema>> loaded = InvoiceSchema::Load(options.schemaFile);
    if (!loaded) {
      return loaded.error();
    }
    schema = std::move(*loaded);
  }
  Result<std::string> invoice = readInputFile(options.inFile);
  if (!invoice) {
    return invoice.error();
  }
  const CheckReport report = checkInvoice(*invoice, schema.get());
  for (const Finding& finding : report.findings) {
    out.Line(FindingLine(finding));
  }
  if (const Finding* problem = report.FirstProblem()) {
    return Fail("invoice refused by the checks: " + FindingText(*problem));
  }
  out.Line("No problems found");
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
