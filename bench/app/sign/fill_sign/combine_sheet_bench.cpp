// The form-data sheet job over many forms:
//   tirven-bench combine-sheet OUT.csv FORM.pdf...

#include <cstdint>
#include <cstdio>
#include <expected>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "app/document/jobs/jobs.h"
#include "app/sign/fill_sign/forms_extra.h"
#include "core/document/document.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// The form-data sheet job's body over the files (read here, outside the timing), run on this
// thread: every form's values into one sheet saved as OUT.csv.
int cmd_combine_sheet(std::span<const std::string> args) {
  std::vector<tirven::forms_extra::CombineInput> inputs;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::ifstream in(args[i], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    inputs.push_back({args[i], quorsel_core::document::share_bytes(std::move(bytes))});
  }
  const std::size_t files = inputs.size();
  tirven::jobs::BasicJobs<int> jobs;
  jobs.start_thread = [](const std::string&, std::move_only_function<void()> body) -> std::expected<void, std::string> {
    body();
    return {};
  };
  std::expected<void, std::string> result;
  const auto start = Clock::now();
  const auto id = jobs.spawn(nullptr, "combine", [&](tirven::jobs::JobCtx& ctx) {
    result = tirven::forms_extra::combine_body(std::move(inputs), args[0], ctx);
    return result;
  });
  const double ms = ms_since(start);
  if (!result) {
    std::fprintf(stderr, "combine-sheet: %s\n", result.error().c_str());
    return 1;
  }
  const auto items = jobs.find(id)->items();
  std::printf("combine-sheet files=%zu items=%zu total_ms=%.3f per_file_ms=%.3f peak_mib=%.1f\n", files, items.size(), ms,
              files ? ms / static_cast<double>(files) : 0.0, peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> combine_sheet_rows() {
  static constexpr Row kRows[] = {
      {"combine-sheet", "OUT.csv FORM.pdf... (the form-data sheet job over the forms)", 2, cmd_combine_sheet, 100000},
  };
  return kRows;
}

}  // namespace tirven::bench
