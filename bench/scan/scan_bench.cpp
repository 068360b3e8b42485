// Scanning: one job through the eSCL client or through scanimage, the pages written as
// page-N files in scan order, with seconds per page.

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "scan/escl.h"
#include "scan/sane.h"
#include "rows.h"

namespace tirven::bench_scan {

namespace scan_bench_impl {

using ScanBenchClock = std::chrono::steady_clock;

struct ScanArgs {
  std::string device;
  bool feeder = false;
  std::filesystem::path out;
};

bool parse_scan_args(std::span<const std::string> args, ScanArgs& out) {
  out.device = args.front();
  out.out = args.back();
  if (args.size() == 3) {
    if (args[1] != "--feeder") return false;
    out.feeder = true;
  }
  return true;
}

int report(const char* what, const std::expected<quorsel_scan::Pages, quorsel_scan::Error>& pages,
           const std::filesystem::path& out, double seconds) {
  if (!pages) {
    std::fprintf(stderr, "%s: %s\n", what, pages.error().display().c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    std::ofstream f(out / ("page-" + std::to_string(i + 1)), std::ios::binary);
    f.write(reinterpret_cast<const char*>((*pages)[i].data()), static_cast<std::streamsize>((*pages)[i].size()));
    if (!f) return 1;
    bytes += (*pages)[i].size();
  }
  std::printf("%s pages=%zu bytes=%zu s=%.3f s_per_page=%.4f\n", what, pages->size(), bytes, seconds,
              pages->empty() ? 0.0 : seconds / static_cast<double>(pages->size()));
  return 0;
}

quorsel_scan::Settings bench_settings(bool feeder) {
  quorsel_scan::Settings s;  // the defaults: flatbed, colour, 300 dpi, Letter
  if (feeder) s.source = quorsel_scan::Source::Feeder;
  return s;
}

}  // namespace scan_bench_impl

int cmd_scan_escl(std::span<const std::string> args) {
  scan_bench_impl::ScanArgs a;
  if (!scan_bench_impl::parse_scan_args(args, a)) return 2;
  const auto start = scan_bench_impl::ScanBenchClock::now();
  const auto pages = quorsel_scan::escl::scan(a.device, scan_bench_impl::bench_settings(a.feeder), {}, {});
  const double s = std::chrono::duration<double>(scan_bench_impl::ScanBenchClock::now() - start).count();
  return scan_bench_impl::report("scan-escl", pages, a.out, s);
}

int cmd_scan_sane(std::span<const std::string> args) {
  scan_bench_impl::ScanArgs a;
  if (!scan_bench_impl::parse_scan_args(args, a)) return 2;
  const auto start = scan_bench_impl::ScanBenchClock::now();
  const auto pages = quorsel_scan::sane::scan(a.device, scan_bench_impl::bench_settings(a.feeder), {}, {});
  const double s = std::chrono::duration<double>(scan_bench_impl::ScanBenchClock::now() - start).count();
  return scan_bench_impl::report("scan-sane", pages, a.out, s);
}

}  // namespace tirven::bench_scan

namespace tirven::bench {

std::span<const Row> scan_rows() {
  static constexpr Row kRows[] = {
      {"scan-escl", "URL [--feeder] OUTDIR (one eSCL scan job at the default settings; OUTDIR/page-N)", 2,
       tirven::bench_scan::cmd_scan_escl, 1},
      {"scan-sane", "ID [--feeder] OUTDIR (one scan through scanimage at the default settings; OUTDIR/page-N)", 2,
       tirven::bench_scan::cmd_scan_sane, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
