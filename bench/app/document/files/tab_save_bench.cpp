// The application's own Save of one added note, read, tab, edit and checked save:
//   tirven-bench save FILE.pdf   (FILE is changed: the note is appended to it)

#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "app/document/files/open.h"
#include "app/document/settings/prefs.h"
#include "app/document/tabs/tab.h"
#include "core/document/document.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "rows.h"
#include "timed_note.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// The application's own Save of one added note, as a user's Save runs it: open the file as a
// tab does, add the note with the edit transaction and land it in the tab, then the tab's
// save over the file it was opened from (conflict check, temporary file, sync, read-back,
// validation). FILE is changed: the note is appended to it.
int cmd_save(std::span<const std::string> args) {
  const std::filesystem::path path = args[0];
  auto start = Clock::now();
  auto read = tirven::app::read_document_file(path);
  if (!read) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), read.error().message().c_str());
    return 1;
  }
  const double read_ms = ms_since(start);

  start = Clock::now();
  auto opened = document::Document::from_bytes(read->bytes, std::nullopt);
  if (!opened) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), opened.error().message().c_str());
    return 1;
  }
  const double parse_ms = ms_since(start);
  start = Clock::now();
  auto fingerprint = persist::Fingerprint::of_bytes(*read->bytes, read->modified);
  const double fingerprint_ms = ms_since(start);
  read->bytes.reset();  // the document holds them
  const tirven::prefs::Prefs prefs;
  tirven::tab::Tab tab(std::move(*opened), prefs, path, fingerprint);

  start = Clock::now();
  auto updated = edit::apply_shared(*tab.doc, tirven::bench::add_timed_note);
  if (!updated) {
    std::fprintf(stderr, "edit: %s\n", updated.error().message().c_str());
    return 1;
  }
  if (auto landed = tab.apply_edit(std::move(*updated)); !landed) {
    std::fprintf(stderr, "edit: %s\n", landed.error().message().c_str());
    return 1;
  }
  const double edit_ms = ms_since(start);

  persist::StepTimes steps;
  start = Clock::now();
  {
    const persist::StepTimer timer(steps);
    auto saved = tab.save_checked(std::nullopt, false);
    if (!saved) {
      std::fprintf(stderr, "save: %s\n", saved.error().message().c_str());
      return 1;
    }
  }
  const double save_ms = ms_since(start);
  std::printf(
      "save bytes=%zu read_ms=%.3f parse_ms=%.3f fingerprint_ms=%.3f edit_ms=%.3f save_ms=%.3f "
      "check_ms=%.3f validate_ms=%.3f write_ms=%.3f sync_ms=%.3f verify_ms=%.3f rename_ms=%.3f "
      "peak_mib=%.1f\n",
      tab.doc->data()->size(), read_ms, parse_ms, fingerprint_ms, edit_ms, save_ms, steps.check,
      steps.validate, steps.write, steps.sync, steps.verify, steps.rename, peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> tab_save_rows() {
  static constexpr Row kRows[] = {
      {"save", "FILE.pdf (changed: one note is appended)", 1, cmd_save},
  };
  return kRows;
}

}  // namespace tirven::bench
