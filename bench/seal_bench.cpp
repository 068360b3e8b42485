// The paging seal's picture reduction: a generated 6000 × 4000 picture brought to 1500 px on
// its longer side, median of RUNS runs. bench/compare-seal sets it against PIL's LANCZOS.
// Usage: seal_bench [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/sign/seals/seal.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  constexpr std::uint32_t kW = 6000, kH = 4000;
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      auto* p = &px[(std::size_t{y} * kW + x) * 4];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  namespace ps = tirven::sign::seal;
  const std::uint32_t w = ps::reduced_side(kW, kW, ps::kLongestSide);
  const std::uint32_t h = ps::reduced_side(kH, kW, ps::kLongestSide);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto out = ps::lanczos(px, kW, kH, w, h);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (out.size() != std::size_t{w} * h * 4) return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("seal reduction %ux%u -> %ux%u ms=%.0f\n", kW, kH, w, h, ms[ms.size() / 2]);
  return 0;
}
