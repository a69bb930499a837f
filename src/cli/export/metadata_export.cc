#include "cli/export/metadata_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cli/export/metadata_writer.h"
#include "cli/files/atomic_file.h"
#include "cli/output/go_quote.h"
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
  CsvRecords(std::string* out, std::string_view separator, std::string_view decimal, bool crlf,
             bool guardFormulas)
      : out_(out),
        separator_(separator),
        decimal_(decimal),
        crlf_(crlf),
        guardFormulas_(guardFormulas) {
    for (const unsigned char c : {'"', '\r', '\n'}) {
      special_[c] = true;
    }
    // A separator of several bytes is looked for as a whole; a second quote
    // stands in for it among the single bytes.
    single_ = separator_.size() == 1 ? separator_[0] : '"';
    special_[single_] = true;
    // An amount starts with a digit, '-', 'N' or '+' and holds only those,
    // "aInf" and the decimal separator: unless one of those bytes forces
    // quotes, no amount needs them.
    plainAmounts_ = separator_.size() == 1;
    for (const char c : std::string("0123456789-+NaInf") + std::string(decimal)) {
      plainAmounts_ = plainAmounts_ && !special_[static_cast<unsigned char>(c)];
    }
  }

  void Field(std::string_view field) {
    if (first_) {
      first_ = false;
    } else if (separator_.size() == 1) {
      out_->push_back(separator_[0]);
    } else {
      out_->append(separator_);
    }
    if (!NeedsQuotes(field)) {
      out_->append(field);
      return;
    }
    out_->push_back('"');
    while (!field.empty()) {
      const size_t special = NextChanged(field);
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

  // A text of the service. A spreadsheet reads a cell that begins with one of
  // =+-@, a tab or a CR as a formula, so with `guardFormulas` such a text gets
  // a leading ' that makes it plain text again (seller names on received
  // invoices are chosen by others).
  void Text(std::string_view field) {
    if (guardFormulas_ && !field.empty() &&
        std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos) {
      scratch_.assign(1, '\'');
      scratch_.append(field);
      Field(scratch_);
      return;
    }
    Field(field);
  }

  // Amounts go through the same rules: an unusual separator may need quotes.
  void Amount(double value) {
    if (plainAmounts_ && !first_) {
      out_->push_back(separator_[0]);
      AppendAmount(out_, value, decimal_);
      return;
    }
    scratch_.clear();
    AppendAmount(&scratch_, value, decimal_);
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
    // Only a space, a control or a byte beyond ASCII may start a Unicode space.
    const auto lead = static_cast<unsigned char>(field[0]);
    if (lead >= 0x80 || lead <= ' ') {
      char32_t first;
      DecodeUtf8(field, 0, &first);
      if (IsUnicodeSpace(first)) {
        return true;
      }
    }
    return field == "\\." || HoldsSpecial(field) ||
           (separator_.size() > 1 && field.find(separator_) != std::string_view::npos);
  }

  // The first byte that quoting changes, or npos. (find_first_of would look
  // each byte up in the set with a call of its own.)
  static size_t NextChanged(std::string_view field) {
    for (size_t at = 0; at < field.size(); ++at) {
      if (field[at] == '"' || field[at] == '\r' || field[at] == '\n') {
        return at;
      }
    }
    return std::string_view::npos;
  }

  static constexpr uint64_t Broadcast(unsigned char byte) { return 0x0101010101010101u * byte; }

  // Whether a byte of `word` is the byte `pattern` repeats (exact).
  static bool HoldsByte(uint64_t word, uint64_t pattern) {
    const uint64_t x = word ^ pattern;
    return ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0;
  }

  bool WordHoldsSpecial(const char* at) const {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return HoldsByte(word, Broadcast('"')) || HoldsByte(word, Broadcast('\r')) ||
           HoldsByte(word, Broadcast('\n')) || HoldsByte(word, Broadcast(single_));
  }

  // Whether `field` holds a byte that forces quotes: sixteen bytes at a time
  // (the last sixteen overlapping the ones before); a shorter field as two
  // words that may overlap, or byte by byte.
  bool HoldsSpecial(std::string_view field) const {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    constexpr size_t kWidth = sizeof(Bytes);
    if (field.size() < kWidth) {
      if (field.size() >= sizeof(uint64_t)) {
        return WordHoldsSpecial(field.data()) ||
               WordHoldsSpecial(field.data() + field.size() - sizeof(uint64_t));
      }
      for (const char c : field) {
        if (special_[static_cast<unsigned char>(c)]) {
          return true;
        }
      }
      return false;
    }
    for (size_t at = 0;; at += kWidth) {
      at = std::min(at, field.size() - kWidth);
      Bytes chunk;
      std::memcpy(&chunk, field.data() + at, kWidth);
      const auto hits = (chunk == '"') | (chunk == '\r') | (chunk == '\n') | (chunk == single_);
      uint64_t halves[2];
      std::memcpy(halves, &hits, sizeof halves);
      if ((halves[0] | halves[1]) != 0) {
        return true;
      }
      if (at + kWidth == field.size()) {
        return false;
      }
    }
  }

  std::string* out_;
  std::string_view separator_;
  std::string_view decimal_;
  bool plainAmounts_ = false;        // no amount needs quotes
  std::array<bool, 256> special_{};  // bytes that force quotes
  unsigned char single_ = '"';       // the single-byte separator
  std::string scratch_;
  bool crlf_;
  bool guardFormulas_;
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

// One column of a row: its header and the field it shows, reached through
// `Members`; text as it is, amounts through the decimal separator.
struct Column {
  std::string_view header;
  void (*cell)(CsvRecords& out, const Invoice& invoice);
};

template <auto... Members>
void Cell(CsvRecords& out, const Invoice& invoice) {
  const auto& value = (invoice.*....*Members);
  if constexpr (std::is_same_v<std::decay_t<decltype(value)>, double>) {
    out.Amount(value);
  } else {
    out.Text(value);
  }
}

constexpr Column kColumns[] = {
    {"issue_date", Cell<&Invoice::IssueDate>},
    {"invoice_number", Cell<&Invoice::InvoiceNumber>},
    {"ksef_number", Cell<&Invoice::KsefNumber>},
    {"invoice_type", Cell<&Invoice::InvoiceType>},
    {"seller_number", Cell<&Invoice::Seller, &Seller::Nip>},
    {"seller_name", Cell<&Invoice::Seller, &Seller::Name>},
    {"buyer_number", Cell<&Invoice::Buyer, &Buyer::Identifier, &Identifier::Value>},
    {"buyer_name", Cell<&Invoice::Buyer, &Buyer::Name>},
    {"currency", Cell<&Invoice::Currency>},
    {"net_amount", Cell<&Invoice::NetAmount>},
    {"vat_amount", Cell<&Invoice::VatAmount>},
    {"gross_amount", Cell<&Invoice::GrossAmount>},
    {"invoicing_mode", Cell<&Invoice::InvoicingMode>},
};

class CsvExport final : public MetadataExport {
 public:
  Status Begin(const std::string& path, bool bom, bool crlf, char32_t separator,
               char32_t decimalSeparator, bool guardFormulas) {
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
    AppendUtf8(&separator_, separator);
    AppendUtf8(&decimal_, decimalSeparator);
    records_.emplace(&file_.buffer(), separator_, decimal_, crlf, guardFormulas);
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
      column.cell(*records_, invoice);
    }
    records_->End();
    if (Status spilled = file_.Spill(); !spilled) {
      return Wrap("write row", spilled.error());
    }
    return Ok();
  }

  Status Finish() override {
    if (Status committed = file_.Commit(); !committed) {
      return Wrap("flush csv", committed.error());
    }
    return Ok();
  }

  bool ShowsTimestamps() const override { return false; }  // not a column of kColumns

 private:
  AtomicFile file_;
  std::string separator_;
  std::string decimal_;
  std::optional<CsvRecords> records_;
};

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
    if (Status written = WriteFields(json_, invoice); !written) {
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

  bool ShowsTimestamps() const override { return true; }

 private:
  AtomicFile file_;
  JsonWriter json_;
};

Status addAll(MetadataExport& out, const std::vector<Invoice>& invoices) {
  for (const Invoice& invoice : invoices) {
    if (Status added = out.Add(invoice); !added) {
      return added;
    }
  }
  return out.Finish();
}

}  // namespace

Result<std::unique_ptr<MetadataExport>> startCsvExport(const std::string& path, bool bom, bool crlf,
                                                       char32_t separator,
                                                       char32_t decimalSeparator,
                                                       bool guardFormulas) {
  auto out = std::make_unique<CsvExport>();
  if (Status begun = out->Begin(path, bom, crlf, separator, decimalSeparator, guardFormulas);
      !begun) {
    return begun.error();
  }
  return std::unique_ptr<MetadataExport>(std::move(out));
}

Result<std::unique_ptr<MetadataExport>> startJsonExport(const std::string& path) {
  auto out = std::make_unique<JsonExport>();
  if (Status begun = out->Begin(path); !begun) {
    return begun.error();
  }
  return std::unique_ptr<MetadataExport>(std::move(out));
}

Status saveToCSV(const std::string& path, const std::vector<Invoice>& invoices, bool bom, bool crlf,
                 char32_t separator, char32_t decimalSeparator, bool guardFormulas) {
  auto out = startCsvExport(path, bom, crlf, separator, decimalSeparator, guardFormulas);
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
