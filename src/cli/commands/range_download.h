#ifndef QUORVEL_CLI_COMMANDS_RANGE_DOWNLOAD_H_
#define QUORVEL_CLI_COMMANDS_RANGE_DOWNLOAD_H_

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "cli/command_line/options.h"
#include "cli/export/metadata.h"
#include "cli/output/output.h"
#include "client/quorvel_client.h"
#include "client/result.h"
#include "client/temp_file.h"

namespace quorvel::cli {

/// The checks both range downloads (--download-metadata, --download-invoices)
/// start with, before anything is sent: the time range, the subject type, the
/// command's --format, and its output (--out-file or --out-dir) given. Gives
/// the options with the range's end capped to the present.
Result<Options> checkRangeDownload(const Options& options);

/// The "Time range" and "Subject type" lines both range downloads print.
void printRange(const Options& options, Output& out);

/// Why a metadata range that the service truncates cannot be fetched whole.
inline constexpr const char* kRangeTooBig = "time range is too big, try again with smaller one";

/// The metadata of one range, every page of it.
struct MetadataPart {
  std::vector<Invoice> invoices;  // in the service's order; timestamps filled
  size_t listed = 0;              // how many the range lists, kept or not
  bool truncated = false;         // the service cut the range short
  /// The earliest permanent-storage date that a page of the range gave.
  std::optional<Timestamp> storedUpTo;
};

/// Fetches the metadata of [from, to] for `options.subjectType`, page by
/// page (a dot each through `out`), the way --download-metadata does. Only
/// the first `keep` invoices are kept; the rest are counted.
Result<MetadataPart> fetchMetadataPart(QuorvelClient& client, const Options& options, Output& out,
                                       const Timestamp& from, const Timestamp& to,
                                       size_t keep = std::numeric_limits<size_t>::max());

/// Asks for the package of `options`' range and subject type and waits for
/// it, with the lines --download-invoices prints.
Result<TempFile> fetchPackage(QuorvelClient& client, const Options& options, Output& out);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_COMMANDS_RANGE_DOWNLOAD_H_
