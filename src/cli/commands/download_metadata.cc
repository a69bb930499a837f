#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "cli/commands/commands.h"
#include "cli/commands/range_download.h"
#include "cli/export/export_page.h"
#include "cli/export/metadata.h"
#include "cli/export/metadata_export.h"
#include "cli/export/page_text.h"
#include "cli/package/look_ahead.h"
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

// Processors from which the pages are decided on a thread of their own while
// this thread writes, when the network thread asks for them early. With
// fewer, handing each page over costs more than the overlap gives (on two
// processors the run took 4% longer with that thread, on four 2% less).
constexpr size_t kProcessorsToDecideAhead = 4;

// Threads that read the pages in full, each page in turn, while the network
// thread receives the next: reading a page takes longer than receiving it.
constexpr size_t kReaders = 2;

// Pages the network thread may have received before the deciding thread
// takes them: a few per reader, so that one page read late does not hold up
// the next request. (With one per reader, the network thread waited about a
// sixth of the run for room.)
constexpr size_t kPagesAsked = 3 * kReaders;

// One page as the deciding thread hands it over: its entries, and whether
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

  // After a page that says `flags`: empty while the range goes on (the page
  // number then moves on), else the outcome of the range. With `cut`, a range
  // that the service cuts short ends without a failure and sets `*cut`.
  std::optional<Status> After(const PageFlags& flags, bool* cut) {
    if (!flags.hasMore) {
      return Ok();
    }
    if (flags.isTruncated && cut != nullptr) {
      *cut = true;
      return Ok();
    }
    if (flags.isTruncated) {
      return Fail(kRangeTooBig);
    }
    emptyPages_ = flags.empty ? emptyPages_ + 1 : 0;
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

// A page's answer read in full: the page, or the reader's failure and the
// text it refused.
struct PageRead {
  ExportPage page;
  Status read = Ok();
  std::string refused;
};

PageRead readPage(PageText text) {
  PageRead page;
  page.read = page.page.UnmarshalJSONInPlace(text.json);
  if (!page.read) {
    page.refused = std::move(text.json);
  }
  return page;
}

// One answer as the network thread hands it over: the page being read, or
// the failure of its request.
struct PageAnswer {
  Result<std::future<PageRead>> read;
  bool goesOn = false;  // the next page was asked for from the page's flags
};

// Whether a request may go out before the page before it is read: only while
// the request path prints nothing of its own (retry notices, the trace, the
// dumps), since that would have to come after the page's dot, which is due
// only once the page before has been read.
bool mayAskEarly(QuorvelClient& client) {
  const Configuration& config = client.Client().GetConfig();
  return config.Retry.retries == 0 && !Tracing() && !config.Debug;
}

// Every page of the range, each entry converted and handed to `take` as its
// page arrives; neither the pages nor the list are kept. With `truncated`, a
// range that the service cuts short sets it and ends without a failure.
//
// The work is shared out. The network thread asks for page N+1 the moment
// page N has come and its first members (PeekPageFlags) say that the range
// goes on, and hands each page to one of kReaders threads, in turn, to be
// read in full; the deciding thread takes the pages in order, decides from
// each alone whether the range goes on, and prints the dots; this thread
// writes (and decides as well, on fewer than kProcessorsToDecideAhead
// processors). The pages asked for are those one after the other would ask for:
// when the full read of a page disagrees with its flags (it fails, or the
// flags could not be told), the pages asked for early (at most kPagesAsked) are
// dropped and the deciding thread asks for the right one. Until the range
// ends the deciding thread has the progress dots to itself, and the client
// whenever the network thread is not running.
template <class Take>
Status fetchAllPages(QuorvelClient& client, const Options& options, Output& out,
                     const KsefInvoiceQueryStartRange& range, Timestamps times, Take take,
                     bool* truncatedRange = nullptr,
                     std::optional<Timestamp>* storedUpTo = nullptr) {
  const bool early = mayAskEarly(client);
  auto ask = [&](int32_t page) {
    return client.KsefInvoiceMetadataAs<PageText>(
        NewKsefInvoiceMetadataRequest(options.subjectType, range, page, kPageSize, true));
  };
  std::array<std::optional<TaskThread<PageRead>>, kReaders> readers;
  if (early) {
    for (auto& reader : readers) {
      reader.emplace();
    }
  }
  // The pages asked for from `rule` on, while their flags say the range goes on.
  auto askFrom = [&](PageRule rule) {
    return [&ask, &readers, truncatedRange, rule]() mutable -> PageAnswer {
      const int32_t page = rule.page();
      Result<PageText> text = ask(page);
      if (!text) {
        return PageAnswer{text.error()};
      }
      bool cut = false;
      const bool goesOn = text->flags && !rule.After(*text->flags, truncatedRange ? &cut : nullptr);
      return PageAnswer{
          readers[static_cast<size_t>(page) % kReaders]->Run(
              [text = std::move(*text)]() mutable { return readPage(std::move(text)); }),
          goesOn};
    };
  };
  PageRule rule;
  std::optional<LookAhead<PageAnswer>> asked;  // the network thread, while it runs
  // The page `rule` names, read: from the network thread, started there when
  // it is not running, or asked for and read here.
  auto nextRead = [&]() -> Result<PageRead> {
    if (!early) {
      Result<PageText> text = ask(rule.page());
      if (!text) {
        return text.error();
      }
      return readPage(std::move(*text));
    }
    if (!asked) {
      asked.emplace(
          askFrom(rule), [](const PageAnswer& answer) { return !answer.goesOn; }, kPagesAsked);
    }
    PageAnswer next = asked->Next();
    if (!next.goesOn) {
      asked.reset();
    }
    if (!next.read) {
      return next.read.error();
    }
    return next.read->get();
  };
  auto read = [&]() -> PageStep {
    PageStep step;
    out.Progress(".");
    Result<PageRead> got = nextRead();
    if (!got) {
      step.end = got.error();
      return step;
    }
    if (!got->read) {
      asked.reset();  // the client is this thread's again
      step.end = client.UnreadableMetadataAnswer(std::move(got->refused), got->read.error());
      return step;
    }
    ExportPage& page = got->page;
    step.end = rule.After(PageFlags{page.HasMore(), page.IsTruncated(), page.size() == 0},
                          truncatedRange ? &step.truncated : nullptr);
    if (step.end) {
      asked.reset();
    }
    step.page = std::move(page);
    return step;
  };
  // Without early requests the deciding thread also waits for each answer,
  // which pays on any machine.
  const bool decideAhead = !early || UsableProcessors() >= kProcessorsToDecideAhead;
  LookAhead<PageStep> pages(
      read, [](const PageStep& step) { return step.end.has_value(); }, kPagesAhead, decideAhead);
  Invoice invoice;  // every entry in turn, its texts' room reused
  for (;;) {
    PageStep step = pages.Next();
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
                                       const Timestamp& from, const Timestamp& to) {
  MetadataPart part;
  Status fetched = fetchAllPages(
      client, options, out, NewKsefInvoiceQueryStartRange(from, to), Timestamps::kFormat,
      [&part](const Invoice& invoice) { part.invoices.push_back(invoice); }, &part.truncated,
      &part.storedUpTo);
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
  out.Report().Set("out_file", options.outFile);
  out.Report().Set("count", count);
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
