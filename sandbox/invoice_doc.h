#ifndef QUORVEL_SANDBOX_INVOICE_DOC_H_
#define QUORVEL_SANDBOX_INVOICE_DOC_H_

#include <string>
#include <string_view>
#include <vector>

#include "client/result.h"

namespace quorvel::sandbox {

struct Party {
  std::string nip;       // empty when the party has no Polish tax number
  std::string other_id;  // EU VAT number or foreign id otherwise
  std::string name;
  std::string country_code;
  std::string address_line1;
  std::string address_line2;
};

struct InvoiceLine {
  std::string description;
  std::string unit;
  std::string quantity;    // decimal texts as written in the document
  std::string unit_price;  // net
  std::string net_amount;
  std::string vat_rate;  // "23", "8", "zw", ...
};

/// The net and VAT of one VAT rate as the document states them.
struct RateTotal {
  std::string rate;  // "23", "0 WDT", "zw", ...
  double net = 0;
  double vat = 0;
};

/// What the sandbox reads from (and writes into) an invoice document in the
/// structured FA layout.
struct InvoiceDoc {
  std::string system_code = "FA (3)";
  std::string schema_version = "1-0E";
  std::string form_value = "FA";
  std::string number;  // P_2
  bool has_number = false;
  std::string issue_date;  // P_1, yyyy-mm-dd
  std::string place;       // P_1M
  std::string sale_date;   // P_6
  std::string currency = "PLN";
  std::string kind = "VAT";
  Party seller;
  Party buyer;
  std::vector<InvoiceLine> lines;
  double net_total = 0;
  double vat_total = 0;
  double gross_total = 0;
  std::vector<RateTotal> rate_totals;  // in document order
  std::string payment_due;
  std::string payment_method;       // FormaPlatnosci code, "1" to "7"; written as "6" when empty
  std::string payment_description;  // OpisPlatnosci, for a method outside those codes
  std::string bank_account;
};

/// Reads an invoice document. Fails only when the bytes are not a well-formed
/// XML document (see ParseXml); missing elements leave their fields empty.
Result<InvoiceDoc> ReadInvoice(std::string_view xml);

/// The document in the FA(3) layout, UTF-8.
std::string WriteInvoice(const InvoiceDoc& doc);

/// Sets the totals from the lines: net summed, VAT computed per rate on the
/// net sum of that rate and rounded to the cent.
void ComputeTotals(InvoiceDoc* doc);

/// "1234.50": an amount with two decimals and a point.
std::string FormatAmount(double amount);

/// The value of a decimal text such as "27292.28"; 0 when it is not one.
double ParseAmount(std::string_view text);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_INVOICE_DOC_H_
