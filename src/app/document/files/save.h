#pragma once
// Saving tabs: the write itself is Tab::save_checked (or its three steps, prepare_save,
// write_prepared and finish_save), the command around it (file name, outcome shown to the
// user) is QuorselApp::save_inner, which writes from a job and takes the outcome in later.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/syntax/error.h"
#include "core/write/persist.h"

namespace tirven::tab {
class Tab;
}

namespace tirven::app {

class QuorselApp;

// A library failure met while preparing a save, as the save's failure carrying its message.
quorsel_core::persist::SaveError save_error_of(quorsel_core::Error error);

// Shows the oldest save failure waiting in the window's dialogs once no error, locked-file
// question or save conflict is shown; called every frame. UI thread only.
void show_failed_saves(QuorselApp& app);

// A write of a tab's current bytes for a command that says its outcome its own way (the
// cloud's saves, a review's private copy): the file is written from a job, as a Save is, and
// the tab counts as saving (QuorselApp::saving) until the outcome is taken in.
struct TabWrite {
  std::optional<std::filesystem::path> target;  // none: the tab's own file
  bool force = false;  // overwrites a file changed by another program
  // Window thread, once the file is written: the tab (null when it was closed meanwhile) has
  // taken the file in; `unchanged` is Tab::finish_save's answer, false for a closed tab.
  std::function<void(QuorselApp&, tab::Tab*, const std::filesystem::path& written, bool unchanged)> done;
  // Window thread, when the job's write failed.
  std::function<void(QuorselApp&, const quorsel_core::persist::SaveError&)> failed;
};

// Makes what is written from the tab as it is now and starts the job writing it; the refusal
// of Tab::prepare_save, when it refuses (nothing is started then). The caller first makes sure
// the tab is not saving already: two writes would race for the file.
std::expected<void, quorsel_core::persist::SaveError> write_in_job(QuorselApp& app, tab::Tab& t, TabWrite write);

}  // namespace tirven::app
