// tirven-bench replace FILE FIND WITH [--pages RANGE] [--case] [--whole]: what the Search &
// Replace window does on the UI thread: the content-stream search over the pages (all without
// a range; case-insensitive and within words unless asked), then one edit replacing every
// occurrence and the tab installing the new bytes. Prints the occurrences, the find time and
// the replace-and-apply time. Its peer for the count is `pdftotext FILE - | grep -ow FIND |
// wc -l`, which matches what --case --whole finds.

#include <chrono>
#include <cstdio>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/settings/prefs.h"
#include "app/document/tabs/tab.h"
#include "core/document/document.h"
#include "core/redact/searchreplace.h"
#include "core/write/edit.h"
#include "rows.h"

namespace tirven::bench_replace {

int cmd_replace(std::span<const std::string> args) {
  using Clock = std::chrono::steady_clock;
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  bool case_sensitive = false, whole_words = false;
  std::optional<std::string> range;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--case") {
      case_sensitive = true;
    } else if (args[i] == "--whole") {
      whole_words = true;
    } else if (args[i] == "--pages" && i + 1 < args.size()) {
      range = args[++i];
    } else {
      std::fprintf(stderr, "usage: tirven-bench replace FILE FIND WITH [--pages RANGE] [--case] [--whole]\n");
      return 2;
    }
  }
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  std::vector<std::size_t> pages(doc->page_count());
  std::iota(pages.begin(), pages.end(), std::size_t{0});
  if (range) {
    auto chosen = ext::parse_range(*range, doc->page_count());
    if (!chosen) {
      std::fprintf(stderr, "%s\n", chosen.error().c_str());
      return 2;
    }
    pages = std::move(*chosen);
  }
  prefs::Prefs prefs;
  tab::Tab tab(std::move(*doc), prefs);

  const auto t0 = Clock::now();
  auto found = quorsel_core::searchreplace::find(*tab.doc, pages, args[1], case_sensitive, whole_words,
                                                 [](std::size_t, std::size_t) { return true; });
  const double find_ms = ms_since(t0);
  if (!found) {
    std::fprintf(stderr, "find: %s\n", found.error().message().c_str());
    return 1;
  }
  const auto t1 = Clock::now();
  quorsel_core::searchreplace::ReplaceReport report;
  auto bytes = quorsel_core::edit::apply_shared(
      *tab.doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        auto r = quorsel_core::searchreplace::replace(e, *found, args[2]);
        if (!r) return std::unexpected(r.error());
        report = std::move(*r);
        return {};
      });
  if (!bytes) {
    std::fprintf(stderr, "replace: %s\n", bytes.error().message().c_str());
    return 1;
  }
  if (auto installed = tab.apply_edit(std::move(*bytes)); !installed) {
    std::fprintf(stderr, "apply: %s\n", installed.error().message().c_str());
    return 1;
  }
  const double replace_ms = ms_since(t1);
  std::printf("replace pages=%zu occurrences=%zu find_ms=%.3f replaced=%llu reflowed=%llu skipped=%zu "
              "replace_apply_ms=%.3f\n",
              pages.size(), found->size(), find_ms, static_cast<unsigned long long>(report.replaced),
              static_cast<unsigned long long>(report.reflowed), report.skipped.size(), replace_ms);
  return 0;
}

}  // namespace tirven::bench_replace

namespace tirven::bench {

std::span<const Row> replace_rows() {
  static constexpr Row kRows[] = {
      {"replace", "FILE.pdf FIND WITH [--pages RANGE] [--case] [--whole] (find, then Replace All as a tab's edit)", 3,
       tirven::bench_replace::cmd_replace, 4},
  };
  return kRows;
}

}  // namespace tirven::bench
