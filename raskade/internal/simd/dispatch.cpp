/*
 * Chooses one kernel table for the process and sends the public span calls to it. An entry point
 * first limits the pixel count to what its buffers hold, then calls Active. On first use that
 * takes the installed test features or else the detected ones, turns them into a name and the name
 * into a table. The choice is final, so InstallFeaturesForTesting has to run before the first
 * kernel call to have an effect.
 */
#include <atomic>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "pkg/base/cpu.h"
#include "raskade/internal/simd/kernels.h"

namespace raskade::simd {

namespace {

std::once_flag detectOnce;
Features detected;

std::shared_mutex testMu;
std::optional<Features> testFeatures;

std::once_flag chooseOnce;
std::atomic<const Kernels*> chosen{nullptr};

// Returns a copy, and the inner block releases the shared lock before detection runs.
Features Current() {
  {
    std::shared_lock lock(testMu);
    if (testFeatures) return *testFeatures;
  }
  return DetectFeatures();
}

const Kernels* ByName(std::string_view name) {
  if (name == "avx2") return &kAVX2Kernels;
  if (name == "sse41") return &kSSE41Kernels;
  if (name == "sse2") return &kSSE2Kernels;
  return &kGenericKernels;
}

}  // namespace

Features DetectFeatures() {
  std::call_once(detectOnce, [] {
    // The process-wide query, shared with the filter kernels.
    const norvan::cpu::Features& c = norvan::cpu::Detected();
    detected.HasSSE = true;
    detected.HasSSE2 = c.SSE2;
    detected.HasSSE3 = c.SSE3;
    detected.HasSSSE3 = c.SSSE3;
    detected.HasSSE41 = c.SSE41;
    detected.HasAVX = c.AVX;
    detected.HasAVX2 = c.AVX2;
    detected.HasAVX512 = c.AVX512F;
    detected.HasNEON = false;
    detected.ForceGeneric = false;
    detected.Architecture = "amd64";
  });
  return detected;
}

void InstallFeaturesForTesting(const Features& f) {
  std::unique_lock lock(testMu);
  testFeatures = f;
}

// AVX2 wins over the narrower sets, and ForceGeneric over everything. SSE4.1 without SSSE3 yields
// "sse2", because the sse41 kernels are built with both enabled.
std::string_view SelectImplementation(const Features& f) {
  if (f.ForceGeneric) return "generic";
  if (f.HasAVX2) return "avx2";
  if (!f.HasSSE2) return "generic";
  if (f.HasSSSE3 && f.HasSSE41) return "sse41";
  return "sse2";
}

const Kernels& Active() {
  // Read on every span: an acquire load instead of a lock once chosen.
  if (const Kernels* k = chosen.load(std::memory_order_acquire)) return *k;
  // Threads that arrive together wait here until the store is done, so the load below cannot yield
  // null.
  std::call_once(chooseOnce, [] { chosen.store(ByName(SelectImplementation(Current())), std::memory_order_release); });
  return *chosen.load(std::memory_order_acquire);
}

const Kernels& Generic() { return kGenericKernels; }

// Follows the detected features, not the ones installed for testing. The list is static, so the
// returned span stays valid.
std::span<const Kernels* const> Available() {
  static const std::vector<const Kernels*> list = [] {
    Features f = DetectFeatures();
    std::vector<const Kernels*> v{&kGenericKernels};
    if (f.HasSSE2) v.push_back(&kSSE2Kernels);
    if (f.HasSSE41 && f.HasSSSE3) v.push_back(&kSSE41Kernels);
    if (f.HasAVX2) v.push_back(&kAVX2Kernels);
    return v;
  }();
  return list;
}

void FillRGBA(std::span<uint8_t> dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int count) {
  // Only whole pixels count: 30 bytes hold 7, so a count of 10 becomes 7. A negative count ends at
  // the test below.
  int64_t n = std::min<int64_t>(count, int64_t(dst.size() / 4));
  if (n <= 0) return;
  Active().fill(dst.data(), int(n), color::RGBA8{r, g, b, a});
}

void BlendSolidHspanRGBA(std::span<uint8_t> dst, std::span<const uint8_t> covers, uint8_t r, uint8_t g,
                         uint8_t b, uint8_t a, bool premulSrc) {
  int64_t n = std::min<int64_t>(int64_t(covers.size()), int64_t(dst.size() / 4));
  if (n <= 0) return;
  Active().solidHspan(dst.data(), covers.data(), int(n), color::RGBA8{r, g, b, a}, premulSrc);
}

void BlendHlineRGBA(std::span<uint8_t> dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t cover,
                    int count, bool premulSrc) {
  int64_t n = std::min<int64_t>(count, int64_t(dst.size() / 4));
  if (n <= 0) return;
  Active().hline(dst.data(), int(n), color::RGBA8{r, g, b, a}, cover, premulSrc);
}

void BlendColorHspanRGBA(std::span<uint8_t> dst, std::span<const uint8_t> srcColors,
                         std::span<const uint8_t> covers, int count, bool premulSrc) {
  int64_t n = std::min<int64_t>(count, int64_t(dst.size() / 4));
  n = std::min<int64_t>(n, int64_t(srcColors.size() / 4));
  // Empty covers stand for full cover, so they must not reduce the count to 0.
  if (!covers.empty()) n = std::min<int64_t>(n, int64_t(covers.size()));
  if (n <= 0) return;
  Active().colorHspan(dst.data(), srcColors.data(), covers.empty() ? nullptr : covers.data(), int(n), premulSrc);
}

}  // namespace raskade::simd
