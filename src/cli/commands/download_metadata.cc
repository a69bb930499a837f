#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/range_download.h"
#include "cli/export/export_page.h"
#include "cli/export/metadata.h"
#include "cli/export/metadata_export.h"
#include "cli/threads/look_ahead.h"
#include "cli/time/split_range.h"
#include "cli/time/time_range.h"
#include "client/configuration.h"
#include "client/model_ksef_invoice_metadata_request.h"
#include "client/model_ksef_invoice_query_start_range.h"
#include "client/trace.h"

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

// One page as the fetching thread hands it over: its entries, and whether
// the range goes on. `end` is empty while more pages follow; else it is the
// outcome of the range once the entries are taken.
struct PageStep {
  std::optional<ExportPage> page;
  std::optional<Status> end;
  bool truncated = false;  // cut short, with `truncatedRange` given
};

// Decides, page by page, whether the range goes on, and which page is next.
class PageRule {
 public:
  int32_t page() const { return page_; }

  // After `page`, parsed: empty while the range goes on (the page number then
  // moves on), else the outcome of the range. With `cut`, a range that the
  // service cuts short ends without a failure and sets `*cut`.
  std::optional<Status> After(const ExportPage& page, bool* cut) {
    if (!page.HasMore()) {
      return Ok();
    }
    if (page.IsTruncated() && cut != nullptr) {
      *cut = true;
      return Ok();
    }
    if (page.IsTruncated()) {
      return Fail(kRangeTooBig);
    }
    emptyPages_ = page.size() == 0 ? emptyPages_ + 1 : 0;
    if (emptyPages_ == kMaxEmptyPages) {
      return Fail(fmt::format(
          "the service sent {} empty pages in a row, each saying more would follow; giving up",
          kMaxEmptyPages));
    }
    if (page_ == std::numeric_limits<int32_t>::max()) {
      return Fail("too many pages of metadata");
    }
    ++page_;
    return std::nullopt;
  }

 private:
  int32_t page_ = 0;
  int emptyPages_ = 0;
};

// A metadata answer as it came, for reading in place (ExportPage) on the
// thread that asked for it.
struct AnswerText {
  std::string json;

  Status UnmarshalJSON(std::string_view text) {
    json.assign(text);
    return Ok();
  }
  Status TakeJSON(std::string& text) {
    json.swap(text);
    text.clear();
    return Ok();
  }
};

// Whether the next page may be asked for before the page before is read
// whole: only while the request path prints nothing of its own (retry
// notices, the trace, the dumps), since that comes after the page's dot,
// which is due only once the page before has been read.
bool mayAskEarly(QuorvelClient& client) {
  const Configuration& config = client.Client().GetConfig();
  return config.Retry.retries == 0 && !Tracing() && !config.Debug;
}

// Which thread reads each page whole once the fetching thread has parsed it
// and decided from its flags: the fetching thread, when what the writing
// thread does with the entries takes longer than a request (the JSON export),
// else the writing thread, so that the next request goes out sooner.
enum class PageReader { kFetchingThread, kWritingThread };

// The pages done with, for the next ones to be parsed into their memory.
class SparePages {
 public:
  ExportPage Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pages_.empty()) {
      return ExportPage();
    }
    ExportPage page = std::move(pages_.back());
    pages_.pop_back();
    return page;
  }
  void Give(ExportPage page) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pages_.push_back(std::move(page));
  }

 private:
  std::mutex mutex_;
  std::vector<ExportPage> pages_;
};

// Every page of the range, each entry converted and handed to `take` as its
// page arrives; neither the pages nor the list are kept. With `truncated`, a
// range that the service cuts short sets it and ends without a failure.
//
// One thread (a LookAhead) owns the client until the range ends: it asks for
// each page, parses it and decides from its flags whether the range goes on,
// a few pages ahead of this thread, which reads each page's entries, converts
// and writes them. When the request path prints nothing of its own, this
// thread prints the dots, each once the page before has been read whole, so
// that they are those of one page after the other; a page that fails to read
// whole then ends the range here, after the thread has stopped, and the
// pages asked for after it (at most kPagesAhead) are dropped. Otherwise the
// thread prints each page's dot, asks for the page and reads it whole, and
// its requests, their retry notices and its dots are those of one page after
// the other; they reach standard output through `out`, as every line does.
template <class Take>
Status fetchAllPages(QuorvelClient& client, const Options& options, Output& out,
                     const KsefInvoiceQueryStartRange& range, Timestamps times, PageReader reader,
                     Take take, bool* truncatedRange = nullptr,
                     std::optional<Timestamp>* storedUpTo = nullptr) {
  const bool early = mayAskEarly(client);
  SparePages spare;
  PageRule rule;  // the fetching thread's
  auto fetch = [&]() -> PageStep {
    PageStep step;
    if (!early) {
      out.Progress(".");
    }
    Result<AnswerText> text = client.KsefInvoiceMetadataAs<AnswerText>(
        NewKsefInvoiceMetadataRequest(options.subjectType, range, rule.page(), kPageSize, true));
    if (!text) {
      step.end = text.error();
      return step;
    }
    ExportPage page = spare.Take();
    Status read = page.Parse(text->json);
    if (read && (!early || reader == PageReader::kFetchingThread)) {
      read = page.ReadEntries();
    }
    if (!read) {
      step.end = client.UnreadableMetadataAnswer(page.TakeText(), read.error());
      return step;
    }
    step.end = rule.After(page, truncatedRange ? &step.truncated : nullptr);
    step.page = std::move(page);
    return step;
  };
  std::optional<LookAhead<PageStep>> pages;
  pages.emplace(
      fetch, [](const PageStep& step) { return step.end.has_value(); }, kPagesAhead);
  Invoice invoice;  // every entry in turn, its texts' room reused
  for (;;) {
    if (early) {
      out.Progress(".");
    }
    PageStep step = pages->Next();
    if (step.page && !step.page->EntriesRead()) {
      if (Status read = step.page->ReadEntries(); !read) {
        pages.reset();  // the client is this thread's again
        return client.UnreadableMetadataAnswer(step.page->TakeText(), read.error());
      }
    }
    if (storedUpTo != nullptr && step.page) {
      const std::optional<Timestamp> date = step.page->StorageDate();
      if (date && (!*storedUpTo || After(**storedUpTo, *date))) {
        *storedUpTo = date;
      }
    }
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
    spare.Give(std::move(*step.page));
  }
}

// The range in parts as far as the service truncates it, each entry once.
template <class Take>
Status fetchSplittingPages(QuorvelClient& client, const Options& options, Output& out,
                           Timestamps times, PageReader reader, Take take) {
  std::unordered_set<std::string> seen;
  auto takeNew = [&](const Invoice& invoice) {
    if (seen.insert(invoice.KsefNumber).second) {
      take(invoice);
    }
  };
  auto fetch = [&](const Timestamp& from, const Timestamp& to) -> Result<bool> {
    bool truncated = false;
    Status fetched = fetchAllPages(client, options, out, NewKsefInvoiceQueryStartRange(from, to),
                                   times, reader, takeNew, &truncated);
    if (!fetched) {
      return fetched.error();
    }
    return truncated;
  };
  auto announce = [&out](const Timestamp& from, const Timestamp& to) {
    out.ProgressLine(fmt::format("Range {} - {}", rangeBoundText(from), rangeBoundText(to)));
  };
  return fetchSplitting(options.rangeFrom, options.rangeTo, fetch, announce, kRangeTooBig);
}

Result<std::unique_ptr<MetadataExport>> startExport(const Options& options) {
  if (options.format == "csv") {
    return startCsvExport(options.outFile, options.csvByteOrderMark, options.csvCrlf,
                          options.csvSeparator, options.csvDecimalSeparator,
                          options.csvGuardFormulas);
  }
  return startJsonExport(options.outFile);
}

}  // namespace

Result<MetadataPart> fetchMetadataPart(QuorvelClient& client, const Options& options, Output& out,
                                       const Timestamp& from, const Timestamp& to, size_t keep) {
  MetadataPart part;
  Status fetched = fetchAllPages(
      client, options, out, NewKsefInvoiceQueryStartRange(from, to), Timestamps::kFormat,
      PageReader::kWritingThread,
      [&part, keep](const Invoice& invoice) {
        if (part.listed++ < keep) {
          part.invoices.push_back(invoice);
        }
      },
      &part.truncated, &part.storedUpTo);
  if (!fetched) {
    return fetched.error();
  }
  return part;
}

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
  int64_t count = 0;
  auto take = [&](const Invoice& invoice) {
    ++count;
    if (!writeFailure) {
      if (Status added = (*file)->Add(invoice); !added) {
        writeFailure = added.error();
        file->reset();  // gives the disk space back now
      }
    }
  };
  const Timestamps times = (*file)->ShowsTimestamps() ? Timestamps::kFormat : Timestamps::kSkip;
  const PageReader reader =
      options.format == "csv" ? PageReader::kWritingThread : PageReader::kFetchingThread;
  out.Progress("Downloading metadata..");
  Status fetched =
      options.splitRange
          ? fetchSplittingPages(client, options, out, times, reader, take)
          : fetchAllPages(client, options, out,
                          NewKsefInvoiceQueryStartRange(options.rangeFrom, options.rangeTo), times,
                          reader, take);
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
  out.Report().Set("out_file", options.outFile);
  out.Report().Set("count", count);
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
