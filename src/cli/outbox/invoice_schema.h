#ifndef QUORVEL_CLI_OUTBOX_INVOICE_SCHEMA_H_
#define QUORVEL_CLI_OUTBOX_INVOICE_SCHEMA_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/outbox/invoice_scan.h"
#include "client/result.h"

namespace quorvel::cli {

/// One place where a document breaks the schema, and how.
struct SchemaError {
  XmlPlace place;
  std::string message;
};

/// An XML schema the user supplied (the official one of the invoice form),
/// read once and used for every document of the run. Nothing is fetched: a
/// schema that imports or includes another over the network fails to load,
/// so the imported files must lie beside it.
class InvoiceSchema {
 public:
  /// Reads the schema at `path`; "schema <path>: <reason>" when it cannot be
  /// read or is no schema.
  static Result<std::unique_ptr<InvoiceSchema>> Load(const std::string& path);
  /// `Load` of the --schema option's path, or no schema when none is given.
  static Result<std::unique_ptr<InvoiceSchema>> LoadIfGiven(const std::string& path);

  ~InvoiceSchema();
  InvoiceSchema(const InvoiceSchema&) = delete;
  InvoiceSchema& operator=(const InvoiceSchema&) = delete;

  /// Validates a well-formed document without entity declarations (as
  /// `scanInvoice` found it). Gives at most `kMaxErrors` errors, in order.
  std::vector<SchemaError> Validate(std::string_view document) const;

  static constexpr size_t kMaxErrors = 20;

 private:
  struct Parts;
  explicit InvoiceSchema(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_OUTBOX_INVOICE_SCHEMA_H_
