// tirven-bench actions SEQU FOLDER OUT: the sequence run over FOLDER's PDFs in path order into
// OUT, each file's result and notes printed, then the time of the whole run. Peer: a shell
// loop of `qpdf IN --overlay STAMP.pdf --repeat=1 -- OUT` with a pre-made stamp page.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "actions/run.h"
#include "actions/sequence.h"
#include "rows.h"

namespace tirven::bench_actions {

int cmd_actions(std::span<const std::string> args) {
  namespace fs = std::filesystem;
  std::ifstream in(args[0], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto seq = quorsel_actions::sequence::parse(text);
  if (!seq) {
    std::fprintf(stderr, "%s\n", seq.error().display().c_str());
    return 1;
  }
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(args[1], ec)) {
    if (e.is_regular_file() && e.path().extension() == ".pdf") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  fs::create_directories(args[2], ec);
  quorsel_actions::RunOptions options;
  options.output_dir = args[2];
  std::optional<std::uint64_t> bates;
  const std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  std::size_t ok = 0;
  for (const auto& f : files) {
    const auto r = quorsel_actions::run_file(*seq, f, options, bates, cancel);
    ok += r.ok ? 1 : 0;
    std::printf("%s: %s\n", f.filename().string().c_str(), r.message.c_str());
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("actions files=%zu ok=%zu total_ms=%.3f per_file_ms=%.3f\n", files.size(), ok, ms,
              files.empty() ? 0.0 : ms / static_cast<double>(files.size()));
  return ok == files.size() ? 0 : 1;
}

}  // namespace tirven::bench_actions

namespace tirven::bench {

std::span<const Row> actions_rows() {
  static constexpr Row kRows[] = {
      {"actions", "SEQU FOLDER OUT (the sequence over the folder's PDFs in path order)", 3,
       tirven::bench_actions::cmd_actions},
  };
  return kRows;
}

}  // namespace tirven::bench
