// Writing the metadata export of one page (200 invoices) in each format.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_data.h"
#include "cli/export/metadata_export.h"

namespace quorvel::cli {
namespace {

// Builds the same 200 rows for each format, so the timings can be compared. Third subjects are
// emptied and add nothing to the cost.
std::vector<Invoice> Page() {
  std::vector<Invoice> invoices;
  for (size_t i = 0; i < 200; ++i) {
    Invoice record = bench::PackageRecord(bench::MakeInvoice(i));
    record.ThirdSubjects.clear();
    invoices.push_back(std::move(record));
  }
  return invoices;
}

// Each benchmark passes its own file name, so none overwrites another's output.
std::string OutputPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

void Report(benchmark::State& state, const std::string& path) {
  std::error_code error;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path, error)));
  std::remove(path.c_str());
}

void BM_SaveCsvExcel(benchmark::State& state) {
  const std::vector<Invoice> invoices = Page();
  const std::string path = OutputPath("quorvel_bench_excel.csv");
  for (auto _ : state) {
    Status saved = saveToCSV(path, invoices, true, true, U';', U',');
    if (!saved) {
      // SkipWithError does not leave the loop by itself; the return does, and it also skips the
      // throughput report for a failed run.
      state.SkipWithError(saved.error().message.c_str());
      return;
    }
  }
  Report(state, path);
}
BENCHMARK(BM_SaveCsvExcel);

void BM_SaveCsvStd(benchmark::State& state) {
  const std::vector<Invoice> invoices = Page();
  const std::string path = OutputPath("quorvel_bench_std.csv");
  for (auto _ : state) {
    // The rows are those of the Excel variant; only the first flag and the two characters differ.
    Status saved = saveToCSV(path, invoices, false, true, U',', U'.');
    if (!saved) {
      state.SkipWithError(saved.error().message.c_str());
      return;
    }
  }
  Report(state, path);
}
BENCHMARK(BM_SaveCsvStd);

void BM_SaveJson(benchmark::State& state) {
  const std::vector<Invoice> invoices = Page();
  const std::string path = OutputPath("quorvel_bench.json");
  for (auto _ : state) {
    // Takes the records alone, with no format options.
    Status saved = saveToJSON(path, invoices);
    if (!saved) {
      state.SkipWithError(saved.error().message.c_str());
      return;
    }
  }
  Report(state, path);
}
BENCHMARK(BM_SaveJson);

// Rows added to an export that is open already, written to a device: the
// rows' own cost, without making and replacing a file.
void BM_AddCsvRows(benchmark::State& state) {
  const std::vector<Invoice> invoices = Page();
  // Opened once before the timed loop, so the cost of starting an export is not part of the
  // result.
  auto out = startCsvExport("/dev/null", false, false, U',', U'.');
  if (!out) {
    state.SkipWithError(out.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    for (const Invoice& invoice : invoices) {
      if (Status added = (*out)->Add(invoice); !added) {
        state.SkipWithError(added.error().message.c_str());
        return;
      }
    }
  }
  // An item is one row, so an iteration counts 200.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * invoices.size()));
}
BENCHMARK(BM_AddCsvRows);

void BM_FormatAmount(benchmark::State& state) {
  const double amounts[] = {1234.5, 100, -0.5, 128031.78, 0.07, 99999999.99};
  for (auto _ : state) {
    for (double amount : amounts) {
      // The result is otherwise unused, and without this the compiler could drop the call being
      // timed.
      benchmark::DoNotOptimize(formatFloat(U',', amount));
    }
  }
  // The 6 is the number of amounts above and must change with that list.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 6);
}
BENCHMARK(BM_FormatAmount);

}  // namespace
}  // namespace quorvel::cli
