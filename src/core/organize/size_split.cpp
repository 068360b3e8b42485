#include <utility>
#include <vector>

#include "core/organize/extract.h"
#include "core/organize/page_tools.h"

namespace quorsel_core::pagetools {

namespace {

// A run [first, end) with the bytes of its extraction.
struct SizedRun {
  std::size_t end = 0;
  obj::Bytes bytes;
};

}  // namespace

std::expected<std::vector<SizePart>, Error> split_by_size(const document::Document& doc, std::uint64_t limit,
                                                          const SizeSplitHooks& hooks) {
  const std::size_t n = doc.page_count();
  std::vector<SizePart> parts;
  std::vector<std::size_t> pages;
  const auto stop = [&] { return hooks.cancelled && hooks.cancelled(); };
  // The run [first, end) extracted; false in `fits` when it is over the limit.
  const auto try_run = [&](std::size_t first, std::size_t end) -> std::expected<obj::Bytes, Error> {
    if (hooks.extraction) hooks.extraction(first, end);
    pages.clear();
    for (std::size_t i = first; i < end; ++i) pages.push_back(i);
    return organize::extract(doc, pages, {});
  };

  std::size_t c = 0;
  while (c < n) {
    if (stop()) return parts;
    auto single = try_run(c, c + 1);
    if (!single) return std::unexpected(single.error());
    SizedRun best{c + 1, std::move(*single)};
    if (best.bytes.size() <= limit && c + 1 < n) {
      std::size_t fail_end = 0;  // 0: no run failed yet
      for (std::size_t step = 2;; step *= 2) {
        const std::size_t end = step >= n - c ? n : c + step;
        if (stop()) return parts;
        auto run = try_run(c, end);
        if (!run) return std::unexpected(run.error());
        if (run->size() > limit) {
          fail_end = end;
          break;
        }
        best = {end, std::move(*run)};
        if (end == n) break;
      }
      if (fail_end != 0) {
        std::size_t lo = best.end + 1, hi = fail_end - 1;
        while (lo <= hi) {
          const std::size_t mid = lo + (hi - lo) / 2;
          if (stop()) return parts;
          auto run = try_run(c, mid);
          if (!run) return std::unexpected(run.error());
          if (run->size() <= limit) {
            best = {mid, std::move(*run)};
            lo = mid + 1;
          } else {
            hi = mid - 1;
          }
        }
      }
    }
    parts.push_back({c, best.end, std::move(best.bytes)});
    c = best.end;
    if (hooks.progress) hooks.progress(c, n);
  }
  return parts;
}

}  // namespace quorsel_core::pagetools
