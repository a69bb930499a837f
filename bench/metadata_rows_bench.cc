// A metadata page as the service sends it (200 entries with the keys the
// export never shows) read into export rows: the library's record with every
// key kept, against the export's reader, for each export's set of values.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_data.h"
#include "cli/export/export_page.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {
namespace {

constexpr size_t kPageSize = 200;

void Count(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["entries"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kPageSize), benchmark::Counter::kIsRate);
}

// The library's record with every key kept, then the export's records.
void BM_MetadataRowsThroughRecords(benchmark::State& state) {
  const std::string text = bench::MetadataPage(100'000, 3, kPageSize);
  std::vector<Invoice> rows;
  for (auto _ : state) {
    KsefInvoiceMetadataResponse page;
    Status read = page.UnmarshalJSON(text);
    if (!read) {
      state.SkipWithError(read.error().message.c_str());
      return;
    }
    rows.clear();
    for (const KsefInvoiceMetadata& entry : page.GetInvoices()) {
      rows.push_back(toInvoice(entry));
    }
    benchmark::DoNotOptimize(rows.data());
  }
  Count(state, text.size());
}
BENCHMARK(BM_MetadataRowsThroughRecords);

// The export's reader: the page read in place, each entry into one export
// record reused, timestamps formatted (JSON) or checked only (CSV).
void BM_MetadataRowsForExport(benchmark::State& state) {
  const auto times = state.range(0) != 0 ? Timestamps::kFormat : Timestamps::kSkip;
  const std::string text = bench::MetadataPage(100'000, 3, kPageSize);
  Invoice row;
  for (auto _ : state) {
    ExportPage page;
    Status read = page.UnmarshalJSON(text);
    if (!read || page.size() != kPageSize) {
      state.SkipWithError("the page did not give 200 rows");
      return;
    }
    for (size_t i = 0; i < page.size(); ++i) {
      page.Fill(i, times, &row);
      benchmark::DoNotOptimize(row.KsefNumber.data());
    }
  }
  Count(state, text.size());
}
BENCHMARK(BM_MetadataRowsForExport)->ArgName("json")->Arg(1)->Arg(0);

}  // namespace
}  // namespace quorvel::cli
