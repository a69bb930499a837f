#ifndef QUORVEL_CLI_EXPORT_METADATA_EXPORT_H_
#define QUORVEL_CLI_EXPORT_METADATA_EXPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "cli/export/metadata.h"
#include "client/result.h"

namespace quorvel::cli {

/// An export being written: invoices go out as they are added, into a
/// temporary file in the target's directory that replaces the target only when
/// Finish() succeeds. Dropped unfinished, it leaves the target as it was.
class MetadataExport {
 public:
  virtual ~MetadataExport() = default;
  /// Errors read "write row: ..." (CSV) or "marshal JSON: ..." / "write file: ...".
  virtual Status Add(const Invoice& invoice) = 0;
  /// Errors read "flush csv: ..." or "write file: ...".
  virtual Status Finish() = 0;
  /// Whether the export shows the acquisition and storage times, so that the
  /// caller may leave them out of the invoices when it does not.
  virtual bool ShowsTimestamps() const = 0;
};

/// Starts a CSV export as saveToCSV writes it; the errors of its first steps
/// ("create file: ...", "write BOM: ...", "write header: ...").
Result<std::unique_ptr<MetadataExport>> startCsvExport(const std::string& path, bool bom, bool crlf,
                                                       char32_t separator,
                                                       char32_t decimalSeparator,
                                                       bool guardFormulas = false);

/// Starts a JSON export as saveToJSON writes it ("write file: ..." on failure).
Result<std::unique_ptr<MetadataExport>> startJsonExport(const std::string& path);

/// Writes the invoices as CSV: optional byte-order mark, a header record and
/// one record per invoice, each ended by CR LF or LF. Fields are quoted only
/// when they must be (see the .cc). With `guardFormulas` (the variant opened in
/// a spreadsheet) a text that begins with = + - @, a tab or a CR is written
/// after a ' so that it is not taken for a formula; amounts stay as they are.
/// The file appears whole or not at all, with mode 0666 narrowed by the umask.
Status saveToCSV(const std::string& path, const std::vector<Invoice>& invoices, bool bom, bool crlf,
                 char32_t separator, char32_t decimalSeparator, bool guardFormulas = false);

/// Writes {"invoices": [...]} as indented JSON, every key of every invoice in
/// declaration order and no line end after the final brace. Mode 0644 narrowed
/// by the umask; the file appears whole or not at all.
Status saveToJSON(const std::string& path, const std::vector<Invoice>& invoices);

/// The amount in plain decimal notation with the fewest digits that read back
/// to it, its point replaced by `decimalSeparator`.
std::string formatFloat(char32_t decimalSeparator, double value);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_METADATA_EXPORT_H_
