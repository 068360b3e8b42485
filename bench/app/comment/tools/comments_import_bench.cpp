// Import Comments into a tab, as one undoable step:
//   tirven-bench comments-import IN.pdf COMMENTS.xfdf|.fdf OUT.pdf

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "app/comment/tools/comments_io.h"
#include "app/document/settings/prefs.h"
#include "app/document/tabs/tab.h"
#include "core/document/document.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// Import Comments' work: the comments of an FDF or XFDF file added to the file opened as a
// tab, as one undoable step, and the new bytes written to OUT.pdf.
int cmd_comments_import(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const tirven::prefs::Prefs prefs;
  tirven::tab::Tab tab(std::move(*doc), prefs, std::filesystem::path(args[0]));
  auto start = Clock::now();
  auto comments = document::read_file(args[1]);
  if (!comments) {
    std::fprintf(stderr, "%s: %s\n", args[1].c_str(), comments.error().message().c_str());
    return 1;
  }
  const double read_ms = ms_since(start);
  start = Clock::now();
  auto added = tirven::comments_io::import_into(tab, *comments);
  const double import_ms = ms_since(start);
  if (!added) {
    std::fprintf(stderr, "import: %s\n", added.error().c_str());
    return 1;
  }
  if (!write_whole(args[2], tab.bytes()->span())) return 1;
  std::printf("comments-import added=%zu bytes=%zu open_ms=%.3f read_ms=%.3f import_ms=%.3f total_ms=%.3f "
              "peak_mib=%.1f\n",
              *added, tab.bytes()->size(), open_ms, read_ms, import_ms, ms_since(total_start), peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> comments_import_rows() {
  static constexpr Row kRows[] = {
      {"comments-import", "IN.pdf COMMENTS.xfdf|.fdf OUT.pdf", 3, cmd_comments_import},
  };
  return kRows;
}

}  // namespace tirven::bench
