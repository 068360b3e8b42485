// The scanned document's assembly: every .jpg of a folder (in name order, taken as 300 dpi
// scans) made into a PDF as a finished scan is, then the same with "Reduce file size".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "app/convert/scan/scan.h"
#include "rows.h"

namespace tirven::bench_scan {

namespace scan_assemble_impl {

using AssembleClock = std::chrono::steady_clock;

std::vector<std::filesystem::path> jpegs_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".jpg") out.push_back(entry.path());
  std::ranges::sort(out);
  return out;
}

}  // namespace scan_assemble_impl

int cmd_scan_assemble(std::span<const std::string> args) {
  namespace impl = scan_assemble_impl;
  const auto files = impl::jpegs_in(args[0]);
  if (files.empty()) {
    std::fprintf(stderr, "scan-assemble: no .jpg files in %s\n", args[0].c_str());
    return 1;
  }
  std::vector<std::vector<std::uint8_t>> images;
  std::size_t in_bytes = 0;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    images.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in_bytes += images.back().size();
  }
  const std::vector<double> dpis(images.size(), 300);
  for (const bool reduce : {false, true}) {
    const auto start = impl::AssembleClock::now();
    const auto pdf = scan::assemble(images, dpis, reduce);
    const double s = std::chrono::duration<double>(impl::AssembleClock::now() - start).count();
    if (!pdf) {
      std::fprintf(stderr, "scan-assemble: %s\n", pdf.error().c_str());
      return 1;
    }
    std::printf("scan-assemble%s pages=%zu in_bytes=%zu out_bytes=%zu s=%.3f\n", reduce ? " reduced" : "",
                images.size(), in_bytes, pdf->size(), s);
  }
  return 0;
}

}  // namespace tirven::bench_scan

namespace tirven::bench {

std::span<const Row> scan_assemble_rows() {
  static constexpr Row kRows[] = {
      {"scan-assemble", "DIR (every .jpg of DIR as 300 dpi scanned pages into one PDF, plain and reduced)", 1,
       tirven::bench_scan::cmd_scan_assemble},
  };
  return kRows;
}

}  // namespace tirven::bench
