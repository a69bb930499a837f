#ifndef QUORVEL_CLI_METADATA_H_
#define QUORVEL_CLI_METADATA_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::cli {

// The program's own invoice metadata: what the metadata download exports and
// what an invoice package carries as _metadata.json. Field order is the order
// of the JSON keys.

struct Identifier {
  std::string Type;   // "type"
  std::string Value;  // "value"
};

struct Seller {
  std::string Nip;   // "nip"
  std::string Name;  // "name"
};

struct Buyer {
  cli::Identifier Identifier;  // "identifier"
  std::string Name;            // "name"
};

struct FormCode {
  std::string SystemCode;     // "systemCode"
  std::string SchemaVersion;  // "schemaVersion"
  std::string Value;          // "value"
};

struct ThirdSubjects {
  cli::Identifier Identifier;  // "identifier"
  std::string Name;            // "name"
  int32_t Role = 0;            // "role"
};

struct Invoice {
  std::string IssueDate;                          // "issueDate", yyyy-mm-dd
  std::string PermanentStorageDate;               // "permanentStorageDate"
  std::string InvoicingDate;                      // "invoicingDate"
  std::string AcquisitionDate;                    // "acquisitionDate"
  std::string KsefNumber;                         // "ksefNumber"
  std::string InvoiceNumber;                      // "invoiceNumber"
  cli::Seller Seller;                             // "seller"
  cli::Buyer Buyer;                               // "buyer"
  double NetAmount = 0;                           // "netAmount"
  double GrossAmount = 0;                         // "grossAmount"
  double VatAmount = 0;                           // "vatAmount"
  std::string Currency;                           // "currency"
  std::string InvoicingMode;                      // "invoicingMode"
  std::string InvoiceType;                        // "invoiceType"
  cli::FormCode FormCode;                         // "formCode"
  bool IsSelfInvoicing = false;                   // "isSelfInvoicing"
  bool HasAttachment = false;                     // "hasAttachment"
  std::string InvoiceHash;                        // "invoiceHash"
  std::vector<cli::ThirdSubjects> ThirdSubjects;  // "thirdSubjects"
};

struct Metadata {
  std::vector<Invoice> Invoices;  // "invoices"
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_METADATA_H_
