/*
 * Totals the indexed invoices by month, subject type and currency, and gives the result as CSV or
 * JSON. The amounts are read from an existing index, filtered by issue day and added up in a
 * sorted map, from which both the report and the output text are made. The text goes to the output
 * line by line, or to a file when one is named. Failures return early, and an unreadable amount
 * stops the summary before anything is reported.
 */
#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "cli/archive/archive_commands.h"
#include "cli/archive/archive_files.h"
#include "cli/archive/archive_index.h"
#include "cli/archive/decimal_sum.h"
#include "cli/files/atomic_file.h"
#include "cli/files/download_files.h"
#include "cli/time/time_range.h"
#include "client/json_writer.h"

namespace quorvel::cli {
namespace {

// One row of the summary: a month, a subject type and a currency.
using SummaryKey = std::tuple<std::string, std::string, std::string>;
// Starts at zero, so a key's first invoice needs no special handling. The sums are kept as
// decimals, so the order of the invoices can't change a total.
struct SummaryRow {
  int64_t count = 0;
  DecimalSum net;
  DecimalSum vat;
  DecimalSum gross;
};

// Replaces the point in a DecimalSum text, which has no digit grouping: with ',' the amount
// "1487.55" becomes "1487,55".
std::string WithDecimalSeparator(std::string amount, char32_t separator) {
  if (separator != U'.') {
    for (char& c : amount) {
      if (c == '.') {
        c = static_cast<char>(separator);
      }
    }
  }
  return amount;
}

// Rows come out in the map's order: by month, then subject type, then currency. With no rows the
// header still stands alone.
std::string CsvText(const Options& options, const std::map<SummaryKey, SummaryRow>& rows) {
  const std::string end = options.csvCrlf ? "\r\n" : "\n";
  const char separator = static_cast<char>(options.csvSeparator);
  // The UTF-8 byte order mark has to be the very first bytes of the text, ahead of the header.
  std::string text = options.csvByteOrderMark ? "\xEF\xBB\xBF" : "";
  text +=
      fmt::format("month{0}subjectType{0}currency{0}count{0}netAmount{0}vatAmount{0}grossAmount",
                  separator) +
      end;
  for (const auto& [key, row] : rows) {
    const auto& [month, subject, currency] = key;
    text +=
        fmt::format("{1}{0}{2}{0}{3}{0}{4}{0}{5}{0}{6}{0}{7}", separator, month, subject, currency,
                    row.count, WithDecimalSeparator(row.net.Text(), options.csvDecimalSeparator),
                    WithDecimalSeparator(row.vat.Text(), options.csvDecimalSeparator),
                    WithDecimalSeparator(row.gross.Text(), options.csvDecimalSeparator)) +
        end;
  }
  return text;
}

// The sums as JSON texts, so that no reader rounds them through binary
// floating point.
std::string JsonText(const std::map<SummaryKey, SummaryRow>& rows) {
  // The writer holds a pointer to this string, so the string must outlive it; the final newline is
  // appended once the outer object is closed.
  std::string text;
  JsonWriter json(&text, 2);
  json.BeginObject();
  json.Key("months");
  json.BeginArray();
  for (const auto& [key, row] : rows) {
    const auto& [month, subject, currency] = key;
    json.BeginObject();
    json.Key("month");
    json.String(month);
    json.Key("subjectType");
    json.String(subject);
    json.Key("currency");
    json.String(currency);
    json.Key("count");
    json.Int(row.count);
    json.Key("netAmount");
    json.String(row.net.Text());
    json.Key("vatAmount");
    json.String(row.vat.Text());
    json.Key("grossAmount");
    json.String(row.gross.Text());
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  text += '\n';
  return text;
}

}  // namespace

// The format is checked first, so an unsupported one fails before the index is opened. Without a
// given subject type, the empty text passed to Amounts() selects all of them.
Status summarizeArchive(const Options& options, Output& out) {
  const std::string format = options.formatGiven ? options.format : "csv";
  if (format != "csv" && format != "json") {
    return Fail("unsupported output format: " + format);
  }
  Result<ArchiveIndex> index = openExistingIndex(options.archive);
  if (!index) {
    return index.error();
  }
  Result<std::vector<IndexedAmounts>> amounts =
      index->Amounts(options.subjectTypeGiven ? options.subjectType : "");
  if (!amounts) {
    return amounts.error();
  }
  // A range selects by issue date, its bounds as days.
  const std::string from = options.rangeFrom.IsZero() ? "" : toDateString(options.rangeFrom);
  // An empty bound leaves that side of the range open.
  const std::string to = options.rangeTo.IsZero() ? "" : toDateString(options.rangeTo);
  std::map<SummaryKey, SummaryRow> rows;
  for (const IndexedAmounts& invoice : *amounts) {
    // Only the first ten characters, the day, are compared, as text. Both bounds are inclusive:
    // with `to` at 2026-03-15, an invoice of that day stays and one of 2026-03-16 is skipped.
    const std::string day = invoice.issueDate.substr(0, 10);
    if ((!from.empty() && day < from) || (!to.empty() && day > to)) {
      continue;
    }
    // Creates the row at its first invoice, so combinations without invoices don't appear.
    // Currencies are part of the key and are never added together.
    SummaryRow& row = rows[{MonthFolder(invoice.issueDate), invoice.subjectType, invoice.currency}];
    ++row.count;
    // One bad amount fails the whole summary, as leaving the invoice out would give a total that
    // looks complete.
    if (!row.net.Add(invoice.net) || !row.vat.Add(invoice.vat) || !row.gross.Add(invoice.gross)) {
      return Fail(fmt::format("{}: unreadable amount in the index", index->db().path()));
    }
  }
  out.Report().Set("archive", options.archive);
  out.Report().Set("format", format);
  // The report gets the same rows whichever format is chosen, with amounts as texts and always
  // with a point, whatever the CSV decimal separator is.
  nlohmann::json months = nlohmann::json::array();
  for (const auto& [key, row] : rows) {
    const auto& [month, subject, currency] = key;
    months.push_back({{"month", month},
                      {"subject_type", subject},
                      {"currency", currency},
                      {"count", row.count},
                      {"net_amount", row.net.Text()},
                      {"vat_amount", row.vat.Text()},
                      {"gross_amount", row.gross.Text()}});
  }
  out.Report().Set("months", std::move(months));
  // The whole text is built in memory first, so both destinations below get the same content.
  const std::string text = format == "csv" ? CsvText(options, rows) : JsonText(rows);
  if (options.outFile.empty()) {
    std::string_view rest = text;
    while (!rest.empty()) {
      // Each line is passed on without its '\n'. The npos case needs its own branch, since npos +
      // 1 wraps to 0 and the loop would never end.
      const size_t end = rest.find('\n');
      out.Line(rest.substr(0, end == std::string_view::npos ? rest.size() : end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return Ok();
  }
  // Each step runs only if the one before succeeded, and `written` keeps the first failure. The
  // report names the file only after Commit() has succeeded.
  AtomicFile file;
  Status written = file.Open(options.outFile, 0666);
  if (written) {
    written = file.Write(text);
  }
  if (written) {
    written = file.Commit();
  }
  if (!written) {
    return written;
  }
  out.Report().Set("out_file", options.outFile);
  out.Msg("Summary saved to:     {}", options.outFile);
  return Ok();
}

}  // namespace quorvel::cli
