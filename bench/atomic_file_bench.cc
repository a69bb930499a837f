// One small output file written whole, as extraction writes each invoice:
// with an anonymous temporary file (argument 1) or a named one (0), to a new
// name or over an existing file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/files/atomic_file.h"

namespace quorvel::cli {
namespace {

const std::string kDocument(4096, 'x');

// Writes `name` in a fresh directory per run; `replace` keeps the target
// there between writes, else it is removed after each.
void WriteOne(benchmark::State& state, bool replace) {
  AtomicFile::UseAnonymousTemporaries(state.range(0) != 0);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quorvel_bench_atomic_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (auto _ : state) {
    AtomicFile file;
    Status done = file.OpenAt(dir_fd, "invoice.xml", "invoice.xml", 0644);
    if (done) {
      done = file.Write(kDocument);
    }
    if (done) {
      done = file.Commit();
    }
    if (!done) {
      state.SkipWithError(done.error().message.c_str());
      break;
    }
    if (!replace) {
      unlinkat(dir_fd, "invoice.xml", 0);
    }
  }
  close(dir_fd);
  std::filesystem::remove_all(dir);
  AtomicFile::UseAnonymousTemporaries(true);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_AtomicFileNew(benchmark::State& state) { WriteOne(state, false); }
BENCHMARK(BM_AtomicFileNew)->Arg(0)->Arg(1);

void BM_AtomicFileReplace(benchmark::State& state) { WriteOne(state, true); }
BENCHMARK(BM_AtomicFileReplace)->Arg(0)->Arg(1);

}  // namespace
}  // namespace quorvel::cli
