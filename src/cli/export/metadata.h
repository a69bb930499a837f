// The invoice metadata record, its field list, and its conversion, reading and export.
#ifndef QUORVEL_CLI_EXPORT_METADATA_H_
#define QUORVEL_CLI_EXPORT_METADATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cli/export/field_list.h"

namespace quorvel::cli {

// The program's own invoice metadata: what the metadata download exports and
// what an invoice package carries as _metadata.json. Fields in the order of
// the JSON keys; see field_list.h.

#define QUORVEL_IDENTIFIER_FIELDS(FIELD) \
  FIELD(Type, "type", std::string)       \
  FIELD(Value, "value", std::string)
// The table marks each listed field as present, so an unset Type or Value keeps its key and goes
// out as an empty string.
struct Identifier {
  QUORVEL_FIELD_LIST(Identifier, QUORVEL_IDENTIFIER_FIELDS)
};

#define QUORVEL_SELLER_FIELDS(FIELD) \
  FIELD(Nip, "nip", std::string)     \
  FIELD(Name, "name", std::string)
struct Seller {
  QUORVEL_FIELD_LIST(Seller, QUORVEL_SELLER_FIELDS)
};

// The type is written cli::Identifier because the member has the same name: inside Buyer a bare
// Identifier would mean the member, and the field table could not name the type.
#define QUORVEL_BUYER_FIELDS(FIELD)                \
  FIELD(Identifier, "identifier", cli::Identifier) \
  FIELD(Name, "name", std::string)
struct Buyer {
  QUORVEL_FIELD_LIST(Buyer, QUORVEL_BUYER_FIELDS)
};

#define QUORVEL_FORM_CODE_FIELDS(FIELD)              \
  FIELD(SystemCode, "systemCode", std::string)       \
  FIELD(SchemaVersion, "schemaVersion", std::string) \
  FIELD(Value, "value", std::string)
struct FormCode {
  QUORVEL_FIELD_LIST(FormCode, QUORVEL_FORM_CODE_FIELDS)
};

#define QUORVEL_THIRD_SUBJECTS_FIELDS(FIELD)       \
  FIELD(Identifier, "identifier", cli::Identifier) \
  FIELD(Name, "name", std::string)                 \
  FIELD(Role, "role", int32_t)
// One entry of the list, despite the plural name; Invoice holds a vector of these. Role starts at
// 0 when nothing sets it.
struct ThirdSubjects {
  QUORVEL_FIELD_LIST(ThirdSubjects, QUORVEL_THIRD_SUBJECTS_FIELDS)
};

// The position of a line here is the position of its JSON key. A new field reaches the JSON export
// through the table, but the CSV export only if it is added to kColumns in metadata_export.cc.
// saveToJSON checks the three amounts by name before it touches the file, so a further double
// needs a place in that check too. Notes inside the list must be block comments, since a // would
// swallow the lines joined after it.
#define QUORVEL_INVOICE_FIELDS(FIELD)                              \
  FIELD(IssueDate, "issueDate", std::string) /* yyyy-mm-dd */      \
  FIELD(PermanentStorageDate, "permanentStorageDate", std::string) \
  FIELD(InvoicingDate, "invoicingDate", std::string)               \
  FIELD(AcquisitionDate, "acquisitionDate", std::string)           \
  FIELD(KsefNumber, "ksefNumber", std::string)                     \
  FIELD(InvoiceNumber, "invoiceNumber", std::string)               \
  FIELD(Seller, "seller", cli::Seller)                             \
  FIELD(Buyer, "buyer", cli::Buyer)                                \
  FIELD(NetAmount, "netAmount", double)                            \
  FIELD(GrossAmount, "grossAmount", double)                        \
  FIELD(VatAmount, "vatAmount", double)                            \
  FIELD(Currency, "currency", std::string)                         \
  FIELD(InvoicingMode, "invoicingMode", std::string)               \
  FIELD(InvoiceType, "invoiceType", std::string)                   \
  FIELD(FormCode, "formCode", cli::FormCode)                       \
  FIELD(IsSelfInvoicing, "isSelfInvoicing", bool)                  \
  FIELD(HasAttachment, "hasAttachment", bool)                      \
  FIELD(InvoiceHash, "invoiceHash", std::string)                   \
  FIELD(ThirdSubjects, "thirdSubjects", std::vector<cli::ThirdSubjects>)
struct Invoice {
  QUORVEL_FIELD_LIST(Invoice, QUORVEL_INVOICE_FIELDS)
};

// The root object of the JSON. JsonExport writes the "invoices" key and its array itself, to send
// invoices out one by one, so a change of this key has to be made there as well.
#define QUORVEL_METADATA_FIELDS(FIELD) FIELD(Invoices, "invoices", std::vector<cli::Invoice>)
struct Metadata {
  QUORVEL_FIELD_LIST(Metadata, QUORVEL_METADATA_FIELDS)
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_METADATA_H_
