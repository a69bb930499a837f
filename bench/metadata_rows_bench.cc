// A metadata page as the service sends it (200 entries with the keys the
// export never shows) read into export rows: the library's record with every
// key kept, against the export's reader, for each export's set of values.
#include <benchmark/benchmark.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench_data.h"
#include "cli/metadata_convert.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {
namespace {

constexpr size_t kPageSize = 200;

template <class Page>
void DecodeIntoRows(benchmark::State& state, Timestamps times) {
  const std::string text = bench::MetadataPage(100'000, 3, kPageSize);
  std::vector<Invoice> rows;
  for (auto _ : state) {
    Page page;
    Status read = page.UnmarshalJSON(text);
    if (!read) {
      state.SkipWithError(read.error().message.c_str());
      return;
    }
    rows.clear();
    if constexpr (std::is_same_v<Page, ExportPage>) {
      appendInvoices(std::move(page.page), &rows, times);
    } else {
      appendInvoices(std::move(page), &rows, times);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  if (rows.size() != kPageSize) {
    state.SkipWithError("the page did not give 200 rows");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["entries"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kPageSize), benchmark::Counter::kIsRate);
}

// Every key kept as the library's records keep them, timestamps formatted.
void BM_MetadataRowsThroughRecords(benchmark::State& state) {
  DecodeIntoRows<KsefInvoiceMetadataResponse>(state, Timestamps::kFormat);
}
BENCHMARK(BM_MetadataRowsThroughRecords);

// The JSON export's reader: unknown keys skipped, timestamps formatted.
void BM_MetadataRowsForJson(benchmark::State& state) {
  DecodeIntoRows<ExportPage>(state, Timestamps::kFormat);
}
BENCHMARK(BM_MetadataRowsForJson);

// The CSV export's reader: unknown keys skipped, timestamps checked only.
void BM_MetadataRowsForCsv(benchmark::State& state) {
  DecodeIntoRows<ExportPage>(state, Timestamps::kSkip);
}
BENCHMARK(BM_MetadataRowsForCsv);

}  // namespace
}  // namespace quorvel::cli
