/*
 * Holds the steps on either side of the service call that renders a document. prepareVisualization
 * checks the options, reads the input and opens the output; the caller renders; saveVisualization
 * writes and commits. Both must get the same AtomicFile, since the first opens what the second
 * writes.
 */
#include "cli/commands/visualization.h"

#include "cli/files/input_file.h"
#include "cli/text/case_fold.h"

namespace quorvel::cli {

Result<std::string> prepareVisualization(const Options& options, Output& out, AtomicFile* file) {
  if (options.inFile.empty()) {
    return Fail("input file not specified");
  }
  if (!TakesFormat(options.command, options.format)) {
    return Fail("unsupported output format: " + options.format);
  }
  if (options.outFile.empty()) {
    return Fail("output file not specified");
  }
  out.Msg("Output format:   {}", toUpperAscii(options.format));
  out.Msg("Output language: {}", toUpperAscii(options.lang));
  out.Report().Set("format", options.format);
  out.Report().Set("lang", options.lang);
  Result<std::string> input = readInputFile(options.inFile);
  if (!input.has_value()) {
    return input;
  }
  // Must come before Open, so that an output path naming the input is refused before anything is
  // opened for writing.
  if (Status distinct = checkOutputIsNotInput(options.inFile, options.outFile); !distinct) {
    return distinct.error();
  }
  if (Status opened = file->Open(options.outFile, 0644); !opened) {
    return opened.error();
  }
  return input;
}

Status saveVisualization(const Options& options, Output& out, AtomicFile* file,
                         const std::string& document, const char* savedLabel) {
  if (Status written = file->Write(document); !written.has_value()) {
    return written.error();
  }
  // Reached only after a complete Write; a failed one returns with nothing committed.
  if (Status committed = file->Commit(); !committed.has_value()) {
    return committed.error();
  }
  out.Msg("{} visualization saved to: {}", savedLabel, options.outFile);
  // Set after the commit, so the report names an output file only once it is in place.
  out.Report().Set("out_file", options.outFile);
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
