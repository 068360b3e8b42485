// Writing a file: the whole-file rewrite, and one note saved as an incremental update:
//   tirven-bench rebuild FILE.pdf OUT.pdf, annotate-save FILE.pdf OUT.pdf

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "core/write/save.h"
#include "rows.h"
#include "timed_note.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// A whole-file rewrite: open, copy every page and what the catalog reaches into a new
// classic file, write it to OUT (compare with `qpdf FILE OUT`).
int cmd_rebuild(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  auto bytes = save::rewrite(*doc);
  const double rewrite_ms = ms_since(start);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), bytes.error().message().c_str());
    return 1;
  }
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  file.close();
  if (!file) return 1;
  const double total_ms = ms_since(start) + open_ms;
  std::printf("rebuild pages=%zu bytes=%zu ms=%.3f open_ms=%.3f rewrite_ms=%.3f\n", doc->page_count(),
              bytes->size(), total_ms, open_ms, rewrite_ms);
  return 0;
}

// One user change saved: open, add a note with the edit transaction, save atomically over a
// copy of the file (conflict check on, validation off), then validation on its own. OUT is
// overwritten. The memcpy figure is one plain copy of the file's bytes, the floor of apply.
int cmd_annotate_save(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto& bytes = *doc->data();

  auto start = Clock::now();
  std::vector<std::uint8_t> copy(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  const double memcpy_ms = ms_since(start);

  start = Clock::now();
  auto updated = edit::apply(*doc, tirven::bench::add_timed_note);
  const double apply_ms = ms_since(start);
  if (!updated) {
    std::fprintf(stderr, "apply: %s\n", updated.error().message().c_str());
    return 1;
  }

  // The target holds the original, as when a tab saves over the file it opened.
  if (auto placed = persist::save(args[1], bytes); !placed) {
    std::fprintf(stderr, "%s\n", placed.error().message().c_str());
    return 1;
  }
  const auto expected = persist::Fingerprint::of_file(args[1]);
  if (!expected) return 1;
  start = Clock::now();
  auto saved = persist::save(args[1], *updated, persist::SaveOptions{.expected = *expected});
  const double save_ms = ms_since(start);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  auto valid = persist::validate_pdf(*updated, std::nullopt, !doc->was_repaired());
  const double validate_ms = ms_since(start);
  // A repaired file is written whole, often shorter than it was: its growth is then no append.
  const bool incremental =
      updated->size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), updated->begin());
  std::printf(
      "annotate-save bytes=%zu %s=%zu open_ms=%.3f memcpy_ms=%.3f apply_ms=%.3f save_ms=%.3f "
      "validate_ms=%.3f valid=%d\n",
      bytes.size(), incremental ? "appended" : "rewritten", incremental ? updated->size() - bytes.size() : updated->size(),
      open_ms, memcpy_ms, apply_ms, save_ms, validate_ms, valid ? 1 : 0);
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> write_rows() {
  static constexpr Row kRows[] = {
      {"rebuild", "FILE.pdf OUT.pdf", 2, cmd_rebuild},
      {"annotate-save", "FILE.pdf OUT.pdf", 2, cmd_annotate_save},
  };
  return kRows;
}

}  // namespace tirven::bench
