#include "cli/metadata_export.h"

#include <array>
#include <cmath>
#include <string_view>

#include "cli/atomic_file.h"
#include "cli/go_quote.h"
#include "client/float_format.h"
#include "client/json_writer.h"

namespace quorvel::cli {
namespace {

constexpr std::string_view kHeader[] = {
    "issue_date",  "invoice_number", "ksef_number",   "invoice_type", "seller_number",
    "seller_name", "buyer_number",   "buyer_name",    "currency",     "net_amount",
    "vat_amount",  "gross_amount",   "invoicing_mode"};

// A separator must be one character that cannot be confused with quoting or
// record ends.
bool ValidSeparator(char32_t ch) {
  return ch != 0 && ch != '"' && ch != '\r' && ch != '\n' && ch <= 0x10FFFF &&
         !(ch >= 0xD800 && ch <= 0xDFFF) && ch != kReplacementChar;
}

void AppendAmount(std::string* out, double value, std::string_view decimal) {
  if (std::isnan(value)) {
    out->append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out->append(value > 0 ? "+Inf" : "-Inf");
    return;
  }
  const size_t start = out->size();
  AppendPlainFloat(out, value);
  if (decimal != ".") {
    const size_t point = out->find('.', start);
    if (point != std::string::npos) {
      out->replace(point, 1, decimal);
    }
  }
}

class CsvRecords {
 public:
  CsvRecords(std::string* out, std::string_view separator, bool crlf)
      : out_(out), separator_(separator), crlf_(crlf) {
    for (const unsigned char c : {'"', '\r', '\n'}) {
      special_[c] = true;
    }
    if (separator_.size() == 1) {
      special_[static_cast<unsigned char>(separator_[0])] = true;
    }
  }

  void Field(std::string_view field) {
    if (!first_) {
      out_->append(separator_);
    }
    first_ = false;
    if (!NeedsQuotes(field)) {
      out_->append(field);
      return;
    }
    out_->push_back('"');
    while (!field.empty()) {
      const size_t special = field.find_first_of("\"\r\n");
      out_->append(field.substr(0, special));
      if (special == std::string_view::npos) {
        break;
      }
      switch (field[special]) {
        case '"':
          out_->append("\"\"");
          break;
        case '\r':
          if (!crlf_) {
            out_->push_back('\r');
          }
          break;
        default:
          out_->append(crlf_ ? "\r\n" : "\n");
      }
      field.remove_prefix(special + 1);
    }
    out_->push_back('"');
  }

  // Amounts go through the same rules: an unusual separator may need quotes.
  void Amount(double value, std::string_view decimal) {
    scratch_.clear();
    AppendAmount(&scratch_, value, decimal);
    Field(scratch_);
  }

  void End() {
    out_->append(crlf_ ? "\r\n" : "\n");
    first_ = true;
  }

 private:
  bool NeedsQuotes(std::string_view field) const {
    if (field.empty()) {
      return false;
    }
    if (field == "\\.") {
      return true;
    }
    for (const char c : field) {
      if (special_[static_cast<unsigned char>(c)]) {
        return true;
      }
    }
    if (separator_.size() > 1 && field.find(separator_) != std::string_view::npos) {
      return true;
    }
    char32_t first;
    DecodeUtf8(field, 0, &first);
    return IsUnicodeSpace(first);
  }

  std::string* out_;
  std::string_view separator_;
  std::array<bool, 256> special_{};  // bytes that force quotes
  std::string scratch_;
  bool crlf_;
  bool first_ = true;
};

}  // namespace

std::string formatFloat(char32_t decimalSeparator, double value) {
  std::string decimal;
  AppendUtf8(&decimal, decimalSeparator);
  std::string out;
  AppendAmount(&out, value, decimal);
  return out;
}

Status saveToCSV(const std::string& path, const std::vector<Invoice>& invoices, bool bom, bool crlf,
                 char32_t separator, char32_t decimalSeparator) {
  AtomicFile file;
  if (Status opened = file.Open(path, 0666); !opened) {
    return Wrap("create file", opened.error());
  }
  if (bom) {
    if (Status written = file.Write("\xEF\xBB\xBF"); !written) {
      return Wrap("write BOM", written.error());
    }
  }
  if (!ValidSeparator(separator)) {
    return Wrap("write header", Fail("csv: invalid field or comment delimiter"));
  }
  std::string sep;
  AppendUtf8(&sep, separator);
  std::string decimal;
  AppendUtf8(&decimal, decimalSeparator);

  CsvRecords records(&file.buffer(), sep, crlf);
  for (std::string_view name : kHeader) {
    records.Field(name);
  }
  records.End();
  if (Status spilled = file.Spill(); !spilled) {
    return Wrap("write header", spilled.error());
  }
  for (const Invoice& invoice : invoices) {
    records.Field(invoice.IssueDate);
    records.Field(invoice.InvoiceNumber);
    records.Field(invoice.KsefNumber);
    records.Field(invoice.InvoiceType);
    records.Field(invoice.Seller.Nip);
    records.Field(invoice.Seller.Name);
    records.Field(invoice.Buyer.Identifier.Value);
    records.Field(invoice.Buyer.Name);
    records.Field(invoice.Currency);
    records.Amount(invoice.NetAmount, decimal);
    records.Amount(invoice.VatAmount, decimal);
    records.Amount(invoice.GrossAmount, decimal);
    records.Field(invoice.InvoicingMode);
    records.End();
    if (Status spilled = file.Spill(); !spilled) {
      return Wrap("write row", spilled.error());
    }
  }
  if (Status committed = file.Commit(); !committed) {
    return Wrap("flush csv", committed.error());
  }
  return Ok();
}

Status saveToJSON(const std::string& path, const std::vector<Invoice>& invoices) {
  // Amounts are the only values the writer refuses; they are checked before
  // the file is touched, so a bad list leaves no trace.
  for (const Invoice& invoice : invoices) {
    for (const double value : {invoice.NetAmount, invoice.GrossAmount, invoice.VatAmount}) {
      std::string scratch;
      if (Status ok = JsonWriter(&scratch).Double(value); !ok) {
        return Wrap("marshal JSON", ok.error());
      }
    }
  }
  // Written as it is formatted: a quarter of invoices is tens of megabytes.
  AtomicFile file;
  if (Status opened = file.Open(path, 0644); !opened) {
    return Wrap("write file", opened.error());
  }
  JsonWriter json(&file.buffer(), 2);
  const auto identifier = [&](const Identifier& id) {
    json.BeginObject();
    json.Key("type");
    json.String(id.Type);
    json.Key("value");
    json.String(id.Value);
    json.EndObject();
  };
  const auto amount = [&](std::string_view key, double value) -> Status {
    json.Key(key);
    return json.Double(value);
  };
  json.BeginObject();
  json.Key("invoices");
  json.BeginArray();
  for (const Invoice& invoice : invoices) {
    json.BeginObject();
    json.Key("issueDate");
    json.String(invoice.IssueDate);
    json.Key("permanentStorageDate");
    json.String(invoice.PermanentStorageDate);
    json.Key("invoicingDate");
    json.String(invoice.InvoicingDate);
    json.Key("acquisitionDate");
    json.String(invoice.AcquisitionDate);
    json.Key("ksefNumber");
    json.String(invoice.KsefNumber);
    json.Key("invoiceNumber");
    json.String(invoice.InvoiceNumber);
    json.Key("seller");
    json.BeginObject();
    json.Key("nip");
    json.String(invoice.Seller.Nip);
    json.Key("name");
    json.String(invoice.Seller.Name);
    json.EndObject();
    json.Key("buyer");
    json.BeginObject();
    json.Key("identifier");
    identifier(invoice.Buyer.Identifier);
    json.Key("name");
    json.String(invoice.Buyer.Name);
    json.EndObject();
    Status amounts = amount("netAmount", invoice.NetAmount);
    if (amounts) {
      amounts = amount("grossAmount", invoice.GrossAmount);
    }
    if (amounts) {
      amounts = amount("vatAmount", invoice.VatAmount);
    }
    if (!amounts) {
      return Wrap("marshal JSON", amounts.error());
    }
    json.Key("currency");
    json.String(invoice.Currency);
    json.Key("invoicingMode");
    json.String(invoice.InvoicingMode);
    json.Key("invoiceType");
    json.String(invoice.InvoiceType);
    json.Key("formCode");
    json.BeginObject();
    json.Key("systemCode");
    json.String(invoice.FormCode.SystemCode);
    json.Key("schemaVersion");
    json.String(invoice.FormCode.SchemaVersion);
    json.Key("value");
    json.String(invoice.FormCode.Value);
    json.EndObject();
    json.Key("isSelfInvoicing");
    json.Bool(invoice.IsSelfInvoicing);
    json.Key("hasAttachment");
    json.Bool(invoice.HasAttachment);
    json.Key("invoiceHash");
    json.String(invoice.InvoiceHash);
    json.Key("thirdSubjects");
    json.BeginArray();
    for (const ThirdSubjects& subject : invoice.ThirdSubjects) {
      json.BeginObject();
      json.Key("identifier");
      identifier(subject.Identifier);
      json.Key("name");
      json.String(subject.Name);
      json.Key("role");
      json.Int(subject.Role);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    if (Status spilled = file.Spill(); !spilled) {
      return Wrap("write file", spilled.error());
    }
  }
  json.EndArray();
  json.EndObject();
  if (Status committed = file.Commit(); !committed) {
    return Wrap("write file", committed.error());
  }
  return Ok();
}

}  // namespace quorvel::cli
