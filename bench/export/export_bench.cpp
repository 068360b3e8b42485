// tirven-bench export IN FORMAT OUT [PAGE X0 Y0 X1 Y1]: the document (or an area of page PAGE,
// from 1, in user space) exported; the files written beside OUT with their suffixes, the timing
// to standard error. Peers: pdftotext for txt, pdftoppm -r 150 -png and mutool draw -r 150 for png.

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "core/document/document.h"
#include "export/export.h"
#include "rows.h"

namespace tirven::bench_export {

namespace {

using ExportClock = std::chrono::steady_clock;

bool write_all(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int cmd_export(std::span<const std::string> args) {
  const auto format = quorsel_export::format_from_extension(args[1]);
  if (!format) {
    std::fprintf(stderr, "%s: not an export format\n", args[1].c_str());
    return 2;
  }
  if (args.size() != 3 && args.size() != 8) {
    std::fprintf(stderr, "an area needs PAGE X0 Y0 X1 Y1\n");
    return 2;
  }
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const auto start = ExportClock::now();
  std::expected<quorsel_export::Exported, quorsel_export::ExportError> r;
  if (args.size() == 8) {
    const std::size_t page = std::stoul(args[3]);
    if (page == 0) return 2;
    const quorsel_core::obj::Rect area{std::stod(args[4]), std::stod(args[5]), std::stod(args[6]), std::stod(args[7])};
    r = quorsel_export::export_area(*doc, page - 1, area, *format, {});
  } else {
    r = quorsel_export::export_document(*doc, *format, {});
  }
  const double ms = std::chrono::duration<double, std::milli>(ExportClock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "export: %s\n", r.error().message().c_str());
    return 1;
  }
  const std::filesystem::path out = args[2];
  std::size_t bytes = 0;
  for (const auto& o : r->outputs) {
    const auto path = out.parent_path() / (out.stem().string() + o.suffix + out.extension().string());
    if (!write_all(path, o.bytes)) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
    bytes += o.bytes.size();
  }
  std::fprintf(stderr, "export pages=%zu outputs=%zu bytes=%zu ms=%.3f\n", r->pages, r->outputs.size(), bytes, ms);
  return 0;
}

}  // namespace tirven::bench_export

namespace tirven::bench {

std::span<const Row> export_rows() {
  static constexpr Row kRows[] = {
      {"export", "IN FORMAT OUT [PAGE X0 Y0 X1 Y1] (the document or an area exported, files beside OUT)", 3,
       tirven::bench_export::cmd_export, 5},
  };
  return kRows;
}

}  // namespace tirven::bench
