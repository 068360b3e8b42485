// Conversion to PDF through the outside converters: one file or address through the library,
// and the web-capture job body over a site.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/convert/create/create_pdf.h"
#include "convert/convert.h"
#include "rows.h"

namespace tirven::bench_convert {

namespace {

using ConvertBenchClock = std::chrono::steady_clock;

double convert_bench_ms(ConvertBenchClock::time_point since) {
  return std::chrono::duration<double, std::milli>(ConvertBenchClock::now() - since).count();
}

bool convert_bench_write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int cmd_convert(std::span<const std::string> args) {
  const std::string& in = args[0];
  const auto start = ConvertBenchClock::now();
  auto r = in.starts_with("http://") || in.starts_with("https://") ? quorsel_convert::url_to_pdf(in)
                                                                   : quorsel_convert::file_to_pdf(in);
  const double ms = convert_bench_ms(start);
  if (!r) {
    std::fprintf(stderr, "convert: %s\n", r.error().message().c_str());
    return 1;
  }
  if (!convert_bench_write(args[1], r->bytes)) return 1;
  std::printf("convert label=%s bytes=%zu ms=%.1f\n", r->label.c_str(), r->bytes.size(), ms);
  return 0;
}

int cmd_capture(std::span<const std::string> args) {
  const std::size_t levels = std::stoul(args[1]), limit = std::stoul(args[2]);
  jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
  create_pdf::CaptureSettings settings;
  settings.check_outputs = false;
  const auto start = ConvertBenchClock::now();
  auto r = create_pdf::capture_web(ctx, args[0], limit, levels, settings);
  const double ms = convert_bench_ms(start);
  if (!r) {
    std::fprintf(stderr, "capture: %s\n", r.error().c_str());
    return 1;
  }
  auto* bytes = ctx.shared->result.get<std::vector<std::uint8_t>>();
  if (!bytes || !convert_bench_write(args[3], *bytes)) return 1;
  std::size_t ok = 0;
  for (const auto& item : ctx.shared->items) ok += item.ok ? 1 : 0;
  std::printf("capture pages=%zu failed=%zu bytes=%zu ms=%.1f ms_per_page=%.1f\n", ok, ctx.shared->items.size() - ok,
              bytes->size(), ms, ok ? ms / static_cast<double>(ok) : 0.0);
  return 0;
}

}  // namespace tirven::bench_convert

namespace tirven::bench {

std::span<const Row> convert_rows() {
  static constexpr Row kRows[] = {
      {"convert", "IN OUT.pdf (an office or HTML file, or an http(s) address, through the converters)", 2,
       tirven::bench_convert::cmd_convert},
      {"capture", "URL LEVELS LIMIT OUT.pdf (the web-capture job body over a site)", 4, tirven::bench_convert::cmd_capture},
  };
  return kRows;
}

}  // namespace tirven::bench
