// The one pass over a package: each invoice inflated once, its P_2 read from
// memory and written once under its final name, or rendered (by a stand-in
// that answers at once, on the rendering thread; with the request written
// ahead, as the program writes it, or not) and only its document written.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_data.h"
#include "cli/package/package_pass.h"
#include "client/base64.h"
#include "client/model_ksef_invoice_visualize_request.h"

namespace quorvel::cli {
namespace {

void savePackageOnce(benchmark::State& state, const std::string& format, bool writeAhead) {
  const auto count = static_cast<size_t>(state.range(0));
  Result<std::string> zip = bench::BuildPackage(count);
  if (!zip) {
    state.SkipWithError(zip.error().message.c_str());
    return;
  }
  const int fd = ::memfd_create("package", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, zip->data(), zip->size()) != static_cast<ssize_t>(zip->size())) {
    state.SkipWithError("memfd");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "quorvel_bench_package";
  const RenderInvoice render = [](const std::string&, std::string_view) -> Result<std::string> {
    return std::string(586, '%');
  };
  const RenderInvoice prepare = [&](const std::string& ksefNumber,
                                    std::string_view xml) -> Result<std::string> {
    KsefInvoiceVisualizeRequest request =
        NewKsefInvoiceVisualizeRequest(false, Base64Encode(xml), format, "pl");
    request.SetInvoiceKsefNumber(ksefNumber);
    return request.MarshalJSON();
  };
  const Renderer renderer = writeAhead ? Renderer(render, prepare) : Renderer(render);
  // The pass prints a line or two per invoice: to /dev/null while it runs.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDOUT_FILENO);
  StandardOutput out;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    state.ResumeTiming();
    Status done =
        savePackage(fd, dir.string(), PackageSettings{"seller-num", format}, renderer, out);
    if (!done) {
      state.SkipWithError(done.error().message.c_str());
      break;
    }
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(null);
  std::filesystem::remove_all(dir);
  ::close(fd);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * zip->size()));
}

void BM_SavePackageSellerNum(benchmark::State& state) { savePackageOnce(state, "xml", false); }
BENCHMARK(BM_SavePackageSellerNum)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SavePackageRendered(benchmark::State& state) { savePackageOnce(state, "pdf", false); }
BENCHMARK(BM_SavePackageRendered)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SavePackageRenderedWrittenAhead(benchmark::State& state) {
  savePackageOnce(state, "pdf", true);
}
BENCHMARK(BM_SavePackageRenderedWrittenAhead)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::cli
