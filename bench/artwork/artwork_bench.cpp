// The load-time check runs inside every host's plug-in scan; decoding runs
// once per process when the first editor opens.
#include <benchmark/benchmark.h>

#include "plugins/bass/thrumbo/editor/resources/resources.h"

namespace {

namespace res = thrumbo::resources;

// The manifest is obtained before the timing loop, so an iteration measures only the check itself.
// If it cannot be had, the case is reported as skipped with the error's text and never enters the
// loop.
void BM_VerifyEmbedded(benchmark::State& state) {
  const auto& manifest = fontstore::Manifest();
  if (!manifest) {
    state.SkipWithError(manifest.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    auto ok = res::VerifyEmbedded(*manifest);
    benchmark::DoNotOptimize(ok);
  }
  // One iteration counts both embedded blobs, so the reported throughput is over their combined
  // size.
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(res::EmbeddedDialStrip().size() + res::EmbeddedCaptions().size()));
}
BENCHMARK(BM_VerifyEmbedded)->Unit(benchmark::kMicrosecond);

void BM_DecodeDialStrip(benchmark::State& state) {
  for (auto _ : state) {
    // The result is built and destroyed inside the loop, so freeing it counts as decoding time
    // too.
    auto strip = res::DecodeDialStrip(res::EmbeddedDialStrip());
    benchmark::DoNotOptimize(strip);
  }
}
BENCHMARK(BM_DecodeDialStrip)->Unit(benchmark::kMicrosecond);

void BM_DecodeCaptions(benchmark::State& state) {
  for (auto _ : state) {
    auto caps = res::DecodeCaptions(res::EmbeddedCaptions());
    benchmark::DoNotOptimize(caps);
  }
}
BENCHMARK(BM_DecodeCaptions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
