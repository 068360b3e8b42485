#pragma once
// The Background Tasks window: one entry per job, newest first, with its state, progress,
// item counts, failed items, warnings and output files; a job can be cancelled and finished
// jobs cleared. Drawn into the current ImGui context, UI thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/document/jobs/jobs.h"

namespace tirven::jobs {

// What the window does with output files; either may be empty (the click does nothing).
struct FileActions {
  // Opens a file with the system's default application; failures are ignored.
  std::function<void(const std::filesystem::path&)> open;
  // Shows the file selected in a file manager; failures are ignored.
  std::function<void(const std::filesystem::path&)> reveal;
};

// Limits of an entry.
inline constexpr std::size_t kMaxFailedLines = 20;
inline constexpr std::size_t kMaxWarningLines = 10;
inline constexpr std::size_t kMaxOutputLinks = 6;

// The texts and numbers one entry shows, computed from a copy of the job's record.
struct EntryView {
  std::string title;
  std::string label;                   // JobState::label
  bool unfinished = false;             // Cancel and the progress bar are shown
  float fraction = 0;                  // done / total, capped at 1; 0 without a total
  std::string progress;                // the bar's text
  std::optional<std::string> counts;   // "{} succeeded, {} failed"
  std::vector<std::string> failed;     // "{name}: {message}", at most 20
  std::vector<std::string> warnings;   // at most 10
  std::vector<std::filesystem::path> links;  // the first 6 outputs
  std::vector<std::string> link_labels;      // their last components
  std::optional<std::string> more;     // "and {} more"
  std::optional<std::filesystem::path> reveal;  // the first output, for "Show in folder"
};

EntryView entry_view(const std::string& title, const Snapshot& snapshot);

// The text a link shows for a path: its last component, invalid UTF-8 replaced by U+FFFD;
// empty when there is none.
std::string file_label(const std::filesystem::path& path);

// "Clear finished": removes the finished jobs and keeps the order of the others. A job that
// ended well after this frame's polling keeps its place until the polling has handed over
// its result and first output.
void clear_finished(Jobs& jobs);

// The window: shown while `jobs.window_open` is set and there is a job. Afterwards applies
// "Clear finished" and the close button.
void window(Jobs& jobs, const FileActions& actions);

}  // namespace tirven::jobs
