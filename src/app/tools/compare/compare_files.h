#pragma once
// Compare Documents: the dialog that picks an old and a new version, the background job that
// compares them and writes the report, and the Comparison Results window that lists each change
// and jumps to its page of the report. UI thread only, but the job.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/compare/comparedocs.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::compare_files {

struct Dialog {
  std::optional<std::filesystem::path> old, new_;
};

struct Done {
  std::optional<std::uint64_t> report_tab;
  quorsel_core::comparedocs::Comparison comparison;
  std::string old_name, new_name;
  std::uint8_t filter = kAll;  // a MarkKind value, or kAll

  static constexpr std::uint8_t kAll = 255;
};

struct State {
  std::optional<Done> done;
  std::optional<Dialog> dialog;
  bool use_open_document = false;
  bool compare_text = false;
  bool compare_graphics = false;
};

inline constexpr const char* kOldUnreadable = "The old version could not be opened.";
inline constexpr const char* kNewUnreadable = "The new version could not be opened.";

// The last component of the path when it is a plain name, else "(none)".
std::string name_of(const std::optional<std::filesystem::path>& path);
// Whether "Compare" may be pressed.
bool can_compare(const app::QuorselApp& app, const State& s);
// The results window's row text of one mark.
std::string row_text(const quorsel_core::comparedocs::Mark& mark);
// Takes the dialog and starts the job, or sets the error.
void start(app::QuorselApp& app);
// Shows the results of a finished job: opens the report and keeps the comparison.
void finish(app::QuorselApp& app, quorsel_core::comparedocs::Comparison comparison, std::string old_name,
            std::string new_name, std::vector<std::uint8_t> report);
// Activates the report's tab at the page of this mark's pair; false when it cannot.
bool show_mark(app::QuorselApp& app, const Done& done, const quorsel_core::comparedocs::Mark& mark);

// Compares the file at `path` with the active document on the next frame.
State& compare_with(app::QuorselApp& app, const std::filesystem::path& path);

void frame(app::QuorselApp& app);

}  // namespace tirven::compare_files
