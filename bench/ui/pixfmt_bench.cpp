// Conversion of whole editor frames (1x and 2x scale) into a window's pixel
// format: the byte-shuffling fast path of 24-bit screens and the general path
// of a 16-bit 5-6-5 screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pkg/ui/native/internal/pixfmt/pixfmt.h"

namespace {

using norvan::native::pixfmt::Image;
using norvan::native::pixfmt::Visual;

constexpr Visual kFast{24, 32, 32, false, 0xff0000, 0x00ff00, 0x0000ff};
constexpr Visual kGeneral{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};

void convertFrame(benchmark::State& state, const Visual& v) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint8_t> src(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> dst(v.Stride(w) * h);
  const Image im{src, w, h, 4 * w};
  for (auto _ : state) {
    auto r = v.Convert(im, w, dst, h, 0, h);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

void BM_ConvertFast(benchmark::State& s) { convertFrame(s, kFast); }
void BM_ConvertGeneral565(benchmark::State& s) { convertFrame(s, kGeneral); }

BENCHMARK(BM_ConvertFast)->Args({339, 229})->Args({678, 458});
BENCHMARK(BM_ConvertGeneral565)->Args({339, 229})->Args({678, 458});

}  // namespace

BENCHMARK_MAIN();
