/*
 * Runs checkRangeDownload over a table of cases, each starting from options that both commands
 * accept and changing at most one thing. An empty expected error means the options must be
 * accepted; otherwise the error text must match exactly.
 */
#include "cli/commands/range_download.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/time/time_range.h"

namespace quorvel::cli {
namespace {

// What the two range downloads refuse before anything is sent, in the order
// they check it.
TEST(CheckRangeDownloadTest, RefusesInOrder) {
  // Both outFile and outDir are set, so one base serves both commands and a case can clear just
  // the output it is about.
  Options base;
  base.rangeFrom = *parseDateTime("2025-01-01", "00:00:00");
  base.rangeTo = *parseDateTime("2025-01-31", "23:59:59");
  base.outFile = "meta.csv";
  base.outDir = "out";
  const struct {
    Command command;
    void (*change)(Options&);
    std::string error;  // empty: accepted
  } cases[] = {
      {Command::DownloadMetadata, [](Options&) {}, ""},
      {Command::DownloadInvoices, [](Options&) {}, ""},
      {Command::DownloadMetadata, [](Options& o) { o.rangeTo = {}; }, "time range not specified"},
      {Command::DownloadInvoices, [](Options& o) { std::swap(o.rangeFrom, o.rangeTo); },
       "invalid time range"},
      {Command::DownloadMetadata, [](Options& o) { o.subjectType.clear(); },
       "subject type not specified"},
      {Command::DownloadMetadata, [](Options& o) { o.format = "pdf"; },
       "unsupported output format: pdf"},
      {Command::DownloadInvoices, [](Options& o) { o.format = "csv"; },
       "unsupported output format: csv"},
      {Command::DownloadMetadata, [](Options& o) { o.outFile.clear(); },
       "output file not specified"},
      {Command::DownloadInvoices, [](Options& o) { o.outDir.clear(); },
       "output directory not specified"},
      {Command::DownloadInvoices, [](Options& o) { o.outFile.clear(); }, ""},
  };
  for (const auto& c : cases) {
    Options options = base;
    options.command = c.command;
    // Set before the case's change runs, so a case can override it: the "pdf" case starts from
    // "csv" and is checked with "pdf".
    options.format = c.command == Command::DownloadMetadata ? "csv" : "xml";
    c.change(options);
    Result<Options> checked = checkRangeDownload(options);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().text();
    } else {
      // Ends the whole test on an unexpected success, because the next line reads an error that
      // would not be there.
      ASSERT_FALSE(checked.has_value()) << c.error;
      EXPECT_EQ(checked.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace quorvel::cli
