/*
 * Writes invoice records to a CSV or JSON file, one at a time or as a whole list. Each start
 * function opens its export and writes what precedes the first record; the caller then adds
 * invoices and must end with Finish, the one place where the file is committed. Both exports
 * format into the buffer of their AtomicFile and call Spill after each invoice. The save functions
 * run the same sequence over a vector, and failures come back named after the step that failed.
 */
#include "cli/metadata_export.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/atomic_file.h"
#include "cli/go_quote.h"
#include "client/float_format.h"
#include "client/json_writer.h"

namespace quorvel::cli {
namespace {

// A separator must be one character that cannot be confused with quoting or
// record ends.
bool ValidSeparator(char32_t ch) {
  return ch != 0 && ch != '"' && ch != '\r' && ch != '\n' && ch <= 0x10FFFF &&
         !(ch >= 0xD800 && ch <= 0xDFFF) && ch != kReplacementChar;
}

// Appends an amount with `decimal` in place of the point: 1234.5 with "," becomes "1234,5". NaN
// and the infinities have no digits and are spelled out before the number formatter is reached.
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
    // The search begins at `start` because `out` may already hold text with points in it.
    const size_t point = out->find('.', start);
    if (point != std::string::npos) {
      out->replace(point, 1, decimal);
    }
  }
}

// Builds CSV records in a string owned by the caller. Both `out` and the characters behind
// `separator` are only referred to, so they must outlive this object, and the separator must not
// change meanwhile.
class CsvRecords {
 public:
  CsvRecords(std::string* out, std::string_view separator, bool crlf)
      : out_(out), separator_(separator), crlf_(crlf) {
    for (const unsigned char c : {'"', '\r', '\n'}) {
      special_[c] = true;
    }
    // Only a one-byte separator fits the byte table. The bytes of a longer one also occur in other
    // characters, as the first byte of "§" does in "£", so NeedsQuotes looks for the whole
    // sequence instead.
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
    // Inside quotes the text is copied in runs up to the next quote, CR or LF, each of which is
    // rewritten: say "hi" becomes "say ""hi""".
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
          // With CRLF line ends the LF below brings its own CR, so this one is dropped; "a\r\nb"
          // would otherwise come out with two. A CR without an LF goes as well.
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
    // Some database loaders take a bare \. as the end of the data; quoted, it stays a value.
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
    // A leading space, Unicode ones included, is quoted because some readers trim it from a bare
    // field.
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

namespace {

// The columns of a row, in order: text fields as they are, amounts through
// the decimal separator.
struct Column {
  // Each column sets one of the two getters and leaves the other null. A text getter returns a
  // view into the invoice, so it must point at a field and not at a temporary.
  std::string_view header;
  std::string_view (*text)(const Invoice&);
  double (*amount)(const Invoice&);
};

// Begin writes the headers and Add the values from this one table, so they cannot drift apart;
// moving an entry moves the column in both.
constexpr Column kColumns[] = {
    {"issue_date", [](const Invoice& i) -> std::string_view { return i.IssueDate; }, nullptr},
    {"invoice_number", [](const Invoice& i) -> std::string_view { return i.InvoiceNumber; },
     nullptr},
    {"ksef_number", [](const Invoice& i) -> std::string_view { return i.KsefNumber; }, nullptr},
    {"invoice_type", [](const Invoice& i) -> std::string_view { return i.InvoiceType; }, nullptr},
    {"seller_number", [](const Invoice& i) -> std::string_view { return i.Seller.Nip; }, nullptr},
    {"seller_name", [](const Invoice& i) -> std::string_view { return i.Seller.Name; }, nullptr},
    {"buyer_number",
     [](const Invoice& i) -> std::string_view { return i.Buyer.Identifier.Value; }, nullptr},
    {"buyer_name", [](const Invoice& i) -> std::string_view { return i.Buyer.Name; }, nullptr},
    {"currency", [](const Invoice& i) -> std::string_view { return i.Currency; }, nullptr},
    {"net_amount", nullptr, [](const Invoice& i) { return i.NetAmount; }},
    {"vat_amount", nullptr, [](const Invoice& i) { return i.VatAmount; }},
    {"gross_amount", nullptr, [](const Invoice& i) { return i.GrossAmount; }},
    {"invoicing_mode", [](const Invoice& i) -> std::string_view { return i.InvoicingMode; },
     nullptr},
};

class CsvExport final : public MetadataExport {
 public:
  Status Begin(const std::string& path, bool bom, bool crlf, char32_t separator,
               char32_t decimalSeparator) {
    if (Status opened = file_.Open(path, 0666); !opened) {
      return Wrap("create file", opened.error());
    }
    if (bom) {
      if (Status written = file_.Write("\xEF\xBB\xBF"); !written) {
        return Wrap("write BOM", written.error());
      }
    }
    if (!ValidSeparator(separator)) {
      return Wrap("write header", Fail("csv: invalid field or comment delimiter"));
    }
    // Both strings are appended to, so Begin may run only once per object. `records_` keeps a view
    // of `separator_` and a pointer to the file's buffer, so the separator has to be complete
    // before the writer is made, and the object must stay where it is afterwards.
    AppendUtf8(&separator_, separator);
    AppendUtf8(&decimal_, decimalSeparator);
    records_.emplace(&file_.buffer(), separator_, crlf);
    for (const Column& column : kColumns) {
      records_->Field(column.header);
    }
    records_->End();
    if (Status spilled = file_.Spill(); !spilled) {
      return Wrap("write header", spilled.error());
    }
    return Ok();
  }

  Status Add(const Invoice& invoice) override {
    for (const Column& column : kColumns) {
      if (column.text != nullptr) {
        records_->Field(column.text(invoice));
      } else {
        records_->Amount(column.amount(invoice), decimal_);
      }
    }
    records_->End();
    if (Status spilled = file_.Spill(); !spilled) {
      return Wrap("write row", spilled.error());
    }
    return Ok();
  }

  Status Finish() override {
    // Commit is reached only from here, so an export given up after an error is never committed.
    if (Status committed = file_.Commit(); !committed) {
      return Wrap("flush csv", committed.error());
    }
    return Ok();
  }

 private:
  AtomicFile file_;
  std::string separator_;
  std::string decimal_;
  std::optional<CsvRecords> records_;
};

// Keeps one JSON document open across calls: Begin opens the object and its array, Add puts one
// object into the array, Finish closes both. An export without invoices is still a complete
// document with an empty array.
class JsonExport final : public MetadataExport {
 public:
  JsonExport() : json_(&file_.buffer(), 2) {}

  Status Begin(const std::string& path) {
    if (Status opened = file_.Open(path, 0644); !opened) {
      return Wrap("write file", opened.error());
    }
    json_.BeginObject();
    json_.Key("invoices");
    json_.BeginArray();
    return Ok();
  }

  Status Add(const Invoice& invoice) override {
    // If an amount is refused, the invoice's object is left half written in the buffer, so the
    // export cannot go on after this error.
    if (Status written = Write(invoice); !written) {
      return Wrap("marshal JSON", written.error());
    }
    if (Status spilled = file_.Spill(); !spilled) {
      return Wrap("write file", spilled.error());
    }
    return Ok();
  }

  Status Finish() override {
    json_.EndArray();
    json_.EndObject();
    if (Status committed = file_.Commit(); !committed) {
      return Wrap("write file", committed.error());
    }
    return Ok();
  }

 private:
  void Text(std::string_view key, std::string_view value) {
    json_.Key(key);
    json_.String(value);
  }

  void Identifier(const cli::Identifier& id) {
    json_.BeginObject();
    Text("type", id.Type);
    Text("value", id.Value);
    json_.EndObject();
  }

  // Keys in the order of the record's fields.
  Status Write(const Invoice& invoice) {
    json_.BeginObject();
    Text("issueDate", invoice.IssueDate);
    Text("permanentStorageDate", invoice.PermanentStorageDate);
    Text("invoicingDate", invoice.InvoicingDate);
    Text("acquisitionDate", invoice.AcquisitionDate);
    Text("ksefNumber", invoice.KsefNumber);
    Text("invoiceNumber", invoice.InvoiceNumber);
    json_.Key("seller");
    json_.BeginObject();
    Text("nip", invoice.Seller.Nip);
    Text("name", invoice.Seller.Name);
    json_.EndObject();
    json_.Key("buyer");
    json_.BeginObject();
    json_.Key("identifier");
    Identifier(invoice.Buyer.Identifier);
    Text("name", invoice.Buyer.Name);
    json_.EndObject();
    const std::pair<std::string_view, double> amounts[] = {{"netAmount", invoice.NetAmount},
                                                           {"grossAmount", invoice.GrossAmount},
                                                           {"vatAmount", invoice.VatAmount}};
    // JSON has no form for NaN or infinity, so each amount can be refused here; the CSV export
    // writes them as text.
    for (const auto& [key, value] : amounts) {
      json_.Key(key);
      if (Status written = json_.Double(value); !written) {
        return written;
      }
    }
    Text("currency", invoice.Currency);
    Text("invoicingMode", invoice.InvoicingMode);
    Text("invoiceType", invoice.InvoiceType);
    json_.Key("formCode");
    json_.BeginObject();
    Text("systemCode", invoice.FormCode.SystemCode);
    Text("schemaVersion", invoice.FormCode.SchemaVersion);
    Text("value", invoice.FormCode.Value);
    json_.EndObject();
    json_.Key("isSelfInvoicing");
    json_.Bool(invoice.IsSelfInvoicing);
    json_.Key("hasAttachment");
    json_.Bool(invoice.HasAttachment);
    Text("invoiceHash", invoice.InvoiceHash);
    json_.Key("thirdSubjects");
    json_.BeginArray();
    for (const ThirdSubjects& subject : invoice.ThirdSubjects) {
      json_.BeginObject();
      json_.Key("identifier");
      Identifier(subject.Identifier);
      Text("name", subject.Name);
      json_.Key("role");
      json_.Int(subject.Role);
      json_.EndObject();
    }
    json_.EndArray();
    json_.EndObject();
    return Ok();
  }

  // Must stay declared before `json_`: members are built in this order, and the constructor gives
  // the writer this file's buffer.
  AtomicFile file_;
  JsonWriter json_;
};

// Returns at the first failure without calling Finish, so a partial list is not committed. An
// empty list goes straight to Finish and leaves a CSV header alone or an empty JSON array.
Status addAll(MetadataExport& out, const std::vector<Invoice>& invoices) {
  for (const Invoice& invoice : invoices) {
    if (Status added = out.Add(invoice); !added) {
      return added;
    }
  }
  return out.Finish();
}

}  // namespace

Result<std::unique_ptr<MetadataExport>> startCsvExport(const std::string& path, bool bom,
                                                       bool crlf, char32_t separator,
                                                       char32_t decimalSeparator) {
  auto out = std::make_unique<CsvExport>();
  if (Status begun = out->Begin(path, bom, crlf, separator, decimalSeparator); !begun) {
    return begun.error();
  }
  return std::unique_ptr<MetadataExport>(std::move(out));
}

// Unlike saveToJSON this cannot check amounts ahead, so a bad one shows up as an error from Add.
Result<std::unique_ptr<MetadataExport>> startJsonExport(const std::string& path) {
  auto out = std::make_unique<JsonExport>();
  if (Status begun = out->Begin(path); !begun) {
    return begun.error();
  }
  return std::unique_ptr<MetadataExport>(std::move(out));
}

Status saveToCSV(const std::string& path, const std::vector<Invoice>& invoices, bool bom, bool crlf,
                 char32_t separator, char32_t decimalSeparator) {
  auto out = startCsvExport(path, bom, crlf, separator, decimalSeparator);
  return out ? addAll(**out, invoices) : Status(out.error());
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
  auto out = startJsonExport(path);
  return out ? addAll(**out, invoices) : Status(out.error());
}

}  // namespace quorvel::cli
