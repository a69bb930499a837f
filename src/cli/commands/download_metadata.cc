#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "cli/atomic_file.h"
#include "cli/commands/commands.h"
#include "cli/commands/range_download.h"
#include "cli/look_ahead.h"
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

// Pages fetched and read while this thread writes: more than one, so that
// the next request is sent the moment a page is read, without waiting for this
// thread to take the page before.
constexpr size_t kPagesAhead = 3;

constexpr const char* kTooBig = "time range is too big, try again with smaller one";

// One page as the fetching thread hands it over: its entries, and whether
// the range goes on. `end` is empty while more pages follow; else it is the
// outcome of the range once the entries are taken.
struct PageStep {
  std::optional<ExportPage> page;
  std::optional<Status> end;
  bool truncated = false;  // cut short, with `truncatedRange` given
};

// Every page of the range, each entry converted and handed to `take` as its
// page arrives; neither the pages nor the list are kept. With `truncated`, a
// range that the service cuts short sets it and ends without a failure.
// The pages are fetched and read up to kPagesAhead ahead on a thread of their
// own, which has the client and the progress dots to itself until the range
// ends; the checks that end the range come from the page alone, so the next
// page is asked for exactly when it would be asked for one after the other.
template <class Take>
Status fetchAllPages(QuorvelClient& client, const Options& options, Output& out,
                     const KsefInvoiceQueryStartRange& range, Timestamps times, Take take,
                     bool* truncatedRange = nullptr) {
  int32_t page = 0;
  int emptyPages = 0;
  auto fetch = [&]() -> PageStep {
    PageStep step;
    out.Progress(".");
    Result<ExportPage> answer = client.KsefInvoiceMetadataAs<ExportPage>(
        NewKsefInvoiceMetadataRequest(options.subjectType, range, page, kPageSize, true));
    if (!answer) {
      step.end = answer.error();
      return step;
    }
    const bool hasMore = answer->HasMore();
    const bool truncated = answer->IsTruncated();
    step.page = std::move(*answer);
    if (!hasMore) {
      step.end = Ok();
      return step;
    }
    if (truncated && truncatedRange != nullptr) {
      step.truncated = true;
      step.end = Ok();
      return step;
    }
    if (truncated) {
      step.end = Fail(kTooBig);
      return step;
    }
    emptyPages = step.page->size() == 0 ? emptyPages + 1 : 0;
    if (emptyPages == kMaxEmptyPages) {
      step.end = Fail(fmt::format(
          "the service sent {} empty pages in a row, each saying more would follow; giving up",
          kMaxEmptyPages));
    } else if (page == std::numeric_limits<int32_t>::max()) {
      step.end = Fail("too many pages of metadata");
    } else {
      ++page;
    }
    return step;
  };
  LookAhead<PageStep> pages(
      fetch, [](const PageStep& step) { return step.end.has_value(); }, kPagesAhead);
  Invoice invoice;  // every entry in turn, its texts' room reused
  for (;;) {
    PageStep step = pages.Next();
    for (size_t i = 0; step.page && i < step.page->size(); ++i) {
      step.page->Fill(i, times, &invoice);
      take(invoice);
    }
    if (step.end) {
      if (step.truncated) {
        *truncatedRange = true;
      }
      return *step.end;
    }
  }
}

// The range in parts as far as the service truncates it, each entry once.
template <class Take>
Status fetchSplittingPages(QuorvelClient& client, const Options& options, Output& out,
                           Timestamps times, Take take) {
  std::unordered_set<std::string> seen;
  auto takeNew = [&](const Invoice& invoice) {
    if (seen.insert(invoice.KsefNumber).second) {
      take(invoice);
    }
  };
  auto fetch = [&](const Timestamp& from, const Timestamp& to) -> Result<bool> {
    bool truncated = false;
    Status fetched = fetchAllPages(client, options, out, NewKsefInvoiceQueryStartRange(from, to),
                                   times, takeNew, &truncated);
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
  const Timestamps times = (*file)->ShowsTimestamps() ? Timestamps::kFormat : Timestamps::kSkip;
  out.Progress("Downloading metadata..");
  Status fetched =
      options.splitRange
          ? fetchSplittingPages(client, options, out, times, take)
          : fetchAllPages(client, options, out,
                          NewKsefInvoiceQueryStartRange(options.rangeFrom, options.rangeTo), times,
                          take);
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
