// The CSV writer: whatever the field texts, separator and line ends, a plain
// CSV reader gets every field back, and every amount reads back to the same
// double. With the formula guard a text that a spreadsheet would take for a
// formula comes back after a ', and no text field starts a formula.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/export/metadata_export.h"
#include "cli/output/go_quote.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Directory() {
  // Made on the first call and shared by all later runs in the process. mkdtemp writes the chosen
  // name over the X's in place, so pattern has to be a writable string.
  static const fs::path directory = [] {
    std::string pattern = (fs::temp_directory_path() / "quorvel-csv-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    std::atexit([] {
      std::error_code error;
      fs::remove_all(Directory(), error);
    });
    return fs::path(pattern);
  }();
  return directory;
}

// Aborts by itself instead of using assert, so the checks also hold in builds with NDEBUG, and the
// fuzzer records the input as a crash.
void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Reads records of fields the RFC 4180 way; `end` is the record end.
class Reader {
 public:
  // Keeps views only: the text, separator and record end must outlive the reader. text_ shrinks
  // from the front as fields are read.
  Reader(std::string_view text, std::string_view separator, std::string_view end)
      : text_(text), separator_(separator), end_(end) {}

  bool AtEnd() const { return text_.empty(); }

  // After each field either a separator or the record end must follow, or the run aborts. A
  // separator always promises one more field, so "a,\n" gives "a" and an empty field.
  std::vector<std::string> Record() {
    std::vector<std::string> fields;
    while (true) {
      fields.push_back(Field());
      if (text_.starts_with(separator_)) {
        text_.remove_prefix(separator_.size());
        continue;
      }
      Require(text_.starts_with(end_));
      text_.remove_prefix(end_.size());
      return fields;
    }
  }

 private:
  std::string Field() {
    std::string field;
    if (!text_.starts_with('"')) {
      // find returns npos, the largest size_t, for a mark that is absent, so min picks the one
      // that is present; npos remains only when both are missing.
      const size_t stop = std::min(text_.find(separator_), text_.find(end_));
      Require(stop != std::string_view::npos);
      field.assign(text_.substr(0, stop));
      // A quote or line break in an unquoted field means the writer failed to quote it. A lone CR
      // counts too, even when records end in LF.
      Require(field.find_first_of("\"\r\n") == std::string::npos);
      text_.remove_prefix(stop);
      return field;
    }
    text_.remove_prefix(1);
    while (true) {
      const size_t quote = text_.find('"');
      Require(quote != std::string_view::npos);
      field.append(text_.substr(0, quote));
      text_.remove_prefix(quote + 1);
      // A quote followed by another stands for one quote, and a single one closes the field:
      // "a""b" is read as a, then a quote, then b.
      if (!text_.starts_with('"')) {
        break;
      }
      field.push_back('"');
      text_.remove_prefix(1);
    }
    // In CR LF mode line breaks inside quoted fields are folded back to LF before comparing. A
    // lone CR is kept, so it fails against Expected, which has none. At the last character compare
    // sees one character only and cannot match.
    if (end_ == "\r\n") {
      std::string joined;
      for (size_t i = 0; i < field.size(); ++i) {
        if (field.compare(i, 2, "\r\n") == 0) {
          continue;  // the "\n" that follows is kept
        }
        joined.push_back(field[i]);
      }
      field = std::move(joined);
    }
    return field;
  }

  std::string_view text_;
  std::string_view separator_;
  std::string_view end_;
};

// What the reader must give back for `field`: the guard's ' before a text that
// begins a formula; CR LF mode keeps no bare CR.
std::string Expected(std::string field, bool crlf, bool guard = false) {
  // Tested before the CRs are erased: with both options on, "\rabc" is expected as "'abc", though
  // the CR that called for the guard is gone.
  if (guard && !field.empty() &&
      std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos) {
    field.insert(0, 1, '\'');
  }
  if (crlf) {
    std::erase(field, '\r');
  }
  return field;
}

void RequireAmount(std::string text, double value, bool comma) {
  // NaN is unequal even to itself, so it is checked by its text and never reaches the comparison
  // at the end.
  if (value != value) {
    Require(text == "NaN");
    return;
  }
  if (comma) {
    // Only the first comma is turned into a point: "1,5" becomes "1.5", while a text with a second
    // comma stops strtod early and fails.
    if (size_t point = text.find(','); point != std::string::npos) {
      text[point] = '.';
    }
  }
  if (text == "+Inf" || text == "-Inf") {
    text = text[0] == '+' ? "inf" : "-inf";
  }
  char* end = nullptr;
  const double back = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, not just a leading number. Zero and minus zero compare equal,
  // so a lost sign on zero is not noticed.
  Require(*end == '\0' && back == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool bom = input.ConsumeBool();
  const bool crlf = input.ConsumeBool();
  const bool comma = input.ConsumeBool();
  const bool guard = input.ConsumeBool();
  // Zero is left out, but quotes, line breaks and surrogates can all be drawn. If the writer
  // refuses one, the run ends in the failure branch below.
  const auto separator = static_cast<char32_t>(input.ConsumeIntegralInRange<uint32_t>(1, 0x10FFFF));
  std::vector<quorvel::cli::Invoice> invoices(input.ConsumeIntegralInRange<size_t>(0, 4));
  for (quorvel::cli::Invoice& invoice : invoices) {
    for (std::string* field :
         {&invoice.IssueDate, &invoice.InvoiceNumber, &invoice.KsefNumber, &invoice.InvoiceType,
          &invoice.Seller.Nip, &invoice.Seller.Name, &invoice.Buyer.Identifier.Value,
          &invoice.Buyer.Name, &invoice.Currency, &invoice.InvoicingMode}) {
      *field = input.ConsumeRandomLengthString(64);
    }
    // Raw bits instead of a number from a range, so that NaNs, infinities and subnormal values
    // turn up as well.
    for (double* amount : {&invoice.NetAmount, &invoice.VatAmount, &invoice.GrossAmount}) {
      uint64_t bits = input.ConsumeIntegral<uint64_t>();
      std::memcpy(amount, &bits, sizeof bits);
    }
  }

  const std::string path = (Directory() / "out.csv").string();
  std::error_code error;
  // The path is the same in every run. A file left by an earlier run would make the check after a
  // failed save abort wrongly.
  fs::remove(path, error);
  if (!quorvel::cli::saveToCSV(path, invoices, bom, crlf, separator, comma ? U',' : U'.', guard)) {
    Require(!fs::exists(path, error));  // no file at all, not half a file
    return 0;
  }
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string_view rest(text);
  if (bom) {
    Require(rest.starts_with("\xEF\xBB\xBF"));
    rest.remove_prefix(3);
  }
  // In UTF-8 the separator can take up to four bytes, which is why Reader matches it as text and
  // not as one char.
  std::string separator_text;
  quorvel::cli::AppendUtf8(&separator_text, separator);
  Reader reader(rest, separator_text, crlf ? "\r\n" : "\n");
  // The header is checked for its width only: nine texts, three amounts and the invoicing mode
  // make 13.
  Require(reader.Record().size() == 13);
  for (const quorvel::cli::Invoice& invoice : invoices) {
    const std::vector<std::string> fields = reader.Record();
    Require(fields.size() == 13);
    const std::string* texts[] = {&invoice.IssueDate,
                                  &invoice.InvoiceNumber,
                                  &invoice.KsefNumber,
                                  &invoice.InvoiceType,
                                  &invoice.Seller.Nip,
                                  &invoice.Seller.Name,
                                  &invoice.Buyer.Identifier.Value,
                                  &invoice.Buyer.Name,
                                  &invoice.Currency};
    for (size_t i = 0; i < std::size(texts); ++i) {
      Require(fields[i] == Expected(*texts[i], crlf, guard));
      // Looks at the field as read back, independently of what Expected computes; the empty test
      // must come first because it protects the access to the first character.
      Require(!guard || fields[i].empty() ||
              std::string_view("=+-@\t\r").find(fields[i][0]) == std::string_view::npos);
    }
    RequireAmount(fields[9], invoice.NetAmount, comma);
    RequireAmount(fields[10], invoice.VatAmount, comma);
    RequireAmount(fields[11], invoice.GrossAmount, comma);
    Require(fields[12] == Expected(invoice.InvoicingMode, crlf, guard));
  }
  // Nothing may follow the last invoice's record, so extra rows or stray bytes fail here.
  Require(reader.AtEnd());
  return 0;
}
