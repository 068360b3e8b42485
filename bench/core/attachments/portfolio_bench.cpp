// tirven-bench portfolio-create OUT N: a new portfolio of N small generated files written to
// OUT (peer: qpdf adding the same files to a one-page file with --add-attachment, the files
// left beside OUT in OUT.files/). tirven-bench portfolio-items FILE: the portfolio's items read
// and sorted as each frame of the view does (peer: pdfdetach -list FILE).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/attachments/portfolio.h"
#include "core/document/document.h"
#include "rows.h"

namespace tirven::bench_portfolio {

namespace {

using PortfolioClock = std::chrono::steady_clock;

double ms_since(PortfolioClock::time_point start) {
  return std::chrono::duration<double, std::milli>(PortfolioClock::now() - start).count();
}

}  // namespace

int cmd_portfolio_create(std::span<const std::string> args) {
  const std::filesystem::path out = args[0];
  const std::size_t n = std::stoul(args[1]);
  const std::filesystem::path dir = out.string() + ".files";
  std::filesystem::create_directories(dir);
  std::vector<quorsel_core::portfolio::NewFile> files;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = "file" + std::to_string(100000 + i).substr(1) + ".txt";
    std::string text;
    for (int line = 0; line < 20; ++line) text += "line " + std::to_string(line) + " of " + name + "\n";
    std::ofstream(dir / name, std::ios::binary) << text;
    files.push_back({name, std::vector<std::uint8_t>(text.begin(), text.end()), std::nullopt});
  }
  const auto start = PortfolioClock::now();
  const auto bytes = quorsel_core::portfolio::create(files);
  const double create_ms = ms_since(start);
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  std::printf("portfolio-create files=%zu bytes=%zu create_ms=%.3f\n", n, bytes.size(), create_ms);
  return 0;
}

int cmd_portfolio_items(std::span<const std::string> args) {
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const auto p = quorsel_core::portfolio::portfolio(*doc);
  if (!p) {
    std::fprintf(stderr, "%s: not a portfolio\n", args[0].c_str());
    return 1;
  }
  constexpr int kRounds = 20;
  std::vector<double> times;
  std::size_t count = 0;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = PortfolioClock::now();
    auto items = quorsel_core::portfolio::items(*doc, *p);
    quorsel_core::portfolio::sort_items(items, {{p->schema.front().key, false}});
    times.push_back(ms_since(start));
    count = items.size();
  }
  std::sort(times.begin(), times.end());
  std::printf("portfolio-items items=%zu median_ms=%.3f max_ms=%.3f\n", count, times[times.size() / 2], times.back());
  return 0;
}

}  // namespace tirven::bench_portfolio

namespace tirven::bench {

std::span<const Row> portfolio_rows() {
  static constexpr Row kRows[] = {
      {"portfolio-create", "OUT N (a new portfolio of N small files; the files beside OUT in OUT.files/)", 2,
       tirven::bench_portfolio::cmd_portfolio_create},
      {"portfolio-items", "FILE (the portfolio's items read and sorted as each frame of its view does)", 1,
       tirven::bench_portfolio::cmd_portfolio_items},
  };
  return kRows;
}

}  // namespace tirven::bench
