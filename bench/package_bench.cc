// The one pass over a package: each invoice inflated once, its P_2 read from
// memory and written once under its final name, or rendered (by a stand-in
// that answers at once, on the rendering thread) and only its document
// written.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_data.h"
#include "cli/package_pass.h"

namespace quorvel::cli {
namespace {

void savePackageOnce(benchmark::State& state, const std::string& format) {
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
  // The pass prints a line or two per invoice: to /dev/null while it runs.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDOUT_FILENO);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    state.ResumeTiming();
    Status done = savePackage(fd, dir.string(), PackageSettings{"seller-num", format}, render);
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

void BM_SavePackageSellerNum(benchmark::State& state) { savePackageOnce(state, "xml"); }
BENCHMARK(BM_SavePackageSellerNum)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SavePackageRendered(benchmark::State& state) { savePackageOnce(state, "pdf"); }
BENCHMARK(BM_SavePackageRendered)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::cli
