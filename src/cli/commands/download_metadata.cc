#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/commands/commands.h"
#include "cli/commands/range_download.h"
#include "cli/metadata.h"
#include "cli/metadata_convert.h"
#include "cli/metadata_export.h"
#include "cli/split_range.h"
#include "cli/time_range.h"
#include "client/model_ksef_invoice_metadata_request.h"
#include "client/model_ksef_invoice_query_start_range.h"

namespace quorvel::cli {
namespace {

constexpr int32_t kPageSize = 200;

// Empty pages that still promise more, in a row, after which the service is
// taken to be stuck rather than slow to fill the range.
constexpr int kMaxEmptyPages = 100;

constexpr const char* kTooBig = "time range is too big, try again with smaller one";

// Every page of the range, each entry converted and handed to `take` as its
// page arrives; neither the pages nor the list are kept. With `truncated`, a
// range that the service cuts short sets it and ends without a failure.
template <class Take>
Status fetchAllPages(QuorvelClient& client, const Options& options, Output& out,
                     const KsefInvoiceQueryStartRange& range, Take take,
                     bool* truncatedRange = nullptr) {
  std::vector<Invoice> invoices;
  int emptyPages = 0;
  for (int32_t page = 0;; ++page) {
    out.Progress(".");
    Result<KsefInvoiceMetadataResponse> answer = client.KsefInvoiceMetadata(
        NewKsefInvoiceMetadataRequest(options.subjectType, range, page, kPageSize, true));
    if (!answer) {
      return answer.error();
    }
    const bool hasMore = answer->GetHasMore();
    const bool truncated = answer->GetIsTruncated();
    invoices.clear();
    appendInvoices(std::move(*answer), &invoices);
    for (const Invoice& invoice : invoices) {
      take(invoice);
    }
    if (!hasMore) {
      return Ok();
    }
    if (truncated && truncatedRange != nullptr) {
      *truncatedRange = true;
      return Ok();
    }
    if (truncated) {
      return Fail(kTooBig);
    }
    emptyPages = invoices.empty() ? emptyPages + 1 : 0;
    if (emptyPages == kMaxEmptyPages) {
      return Fail(fmt::format(
          "the service sent {} empty pages in a row, each saying more would follow; giving up",
          kMaxEmptyPages));
    }
    if (page == std::numeric_limits<int32_t>::max()) {
      return Fail("too many pages of metadata");
    }
  }
}

// The range in parts as far as the service truncates it, each entry once.
template <class Take>
Status fetchSplittingPages(QuorvelClient& client, const Options& options, Output& out, Take take) {
  std::unordered_set<std::string> seen;
  auto takeNew = [&](const Invoice& invoice) {
    if (seen.insert(invoice.KsefNumber).second) {
      take(invoice);
    }
  };
  auto fetch = [&](const Timestamp& from, const Timestamp& to) -> Result<bool> {
    bool truncated = false;
    Status fetched = fetchAllPages(client, options, out, NewKsefInvoiceQueryStartRange(from, to),
                                   takeNew, &truncated);
    if (!fetched) {
      return fetched.error();
    }
    return truncated;
  };
  auto announce = [&out](const Timestamp& from, const Timestamp& to) {
    out.ProgressLine(fmt::format("Range {} - {}", rangeBoundText(from), rangeBoundText(to)));
  };
  return fetchSplitting(options.rangeFrom, options.rangeTo, fetch, announce, kTooBig);
}

Result<std::unique_ptr<MetadataExport>> startExport(const Options& options) {
  if (options.format == "csv") {
    return startCsvExport(options.outFile, options.csvByteOrderMark, options.csvCrlf,
                          options.csvSeparator, options.csvDecimalSeparator);
  }
  return startJsonExport(options.outFile);
}

}  // namespace

Status downloadMetadata(const Options& given, Output& out, QuorvelClient& client) {
  Result<Options> checked = checkRangeDownload(given);
  if (!checked) {
    return checked.error();
  }
  const Options& options = *checked;
  printRange(options, out);

  // The export is written while the pages come, into a temporary file that
  // replaces the target only once everything has arrived. A file that cannot
  // be made stops the run before the first request; a failure to write is
  // reported where saving would have failed: after the download.
  Result<std::unique_ptr<MetadataExport>> file = startExport(options);
  if (!file) {
    return file.error();
  }
  std::optional<Failure> writeFailure;
  auto take = [&](const Invoice& invoice) {
    if (!writeFailure) {
      if (Status added = (*file)->Add(invoice); !added) {
        writeFailure = added.error();
        file->reset();  // gives the disk space back now
      }
    }
  };
  out.Progress("Downloading metadata..");
  Status fetched =
      options.splitRange
          ? fetchSplittingPages(client, options, out, take)
          : fetchAllPages(client, options, out,
                          NewKsefInvoiceQueryStartRange(options.rangeFrom, options.rangeTo), take);
  if (!fetched) {
    return fetched;
  }
  out.Progress("\n");
  if (writeFailure) {
    return *writeFailure;
  }
  if (Status saved = (*file)->Finish(); !saved) {
    return saved;
  }
  out.Msg("Metadata saved to:    {}", options.outFile);
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
