/*
 * Checks a range download's options on a copy and returns that copy, so a caller has to go on with
 * the result rather than with the options it passed in.
 */
#include "cli/commands/range_download.h"

#include "cli/time/time_range.h"

namespace quorvel::cli {

Result<Options> checkRangeDownload(const Options& options) {
  Options checked = options;
  // Takes the copy because the range's end is capped in place; the caller's options stay as they
  // were.
  if (Status range = checkTimeRange(checked); !range) {
    return range.error();
  }
  if (checked.subjectType.empty()) {
    return Fail("subject type not specified");
  }
  if (!TakesFormat(checked.command, checked.format)) {
    return Fail("unsupported output format: " + checked.format);
  }
  // An invoice download with an empty outFile passes, since outFile is looked at only for other
  // commands.
  if (checked.command == Command::DownloadInvoices) {
    if (checked.outDir.empty()) {
      return Fail("output directory not specified");
    }
  } else if (checked.outFile.empty()) {
    return Fail("output file not specified");
  }
  return checked;
}

void printRange(const Options& options, Output& out) {
  out.Msg("Time range:           {} - {}", toDateString(options.rangeFrom),
          toDateString(options.rangeTo));
  out.Msg("Subject type:         {}", options.subjectType);
  out.Report().Set("range_from", toDateString(options.rangeFrom));
  out.Report().Set("range_to", toDateString(options.rangeTo));
  out.Report().Set("subject_type", options.subjectType);
  out.Report().Set("format", options.format);
}

}  // namespace quorvel::cli
