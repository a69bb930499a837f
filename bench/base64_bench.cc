// Base64 of file contents: invoices and packages sent, documents received.
#include <benchmark/benchmark.h>

#include <string>

#include "client/base64.h"

namespace quorvel::cli {
namespace {

constexpr size_t kTenMegabytes = 10u << 20;

// Fills the buffer by xorshift32 from a fixed seed, so repeated runs code the same bytes. The seed
// must not be zero, because xorshift maps zero to zero and the buffer would hold nothing but zero
// bytes.
std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = Bytes(kTenMegabytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Base64Encode(bytes));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
  // Encoding happens before the loop, so its cost stays out of the timing.
  const std::string text = Base64Encode(Bytes(kTenMegabytes));
  for (auto _ : state) {
    Result<std::string> bytes = Base64Decode(text);
    if (!bytes) {
      state.SkipWithError(bytes.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(*bytes);
  }
  // Counts base64 characters read, about 4/3 of the bytes produced, whereas the encoder's rate
  // counts raw bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::cli
