#pragma once
// The resource-limit guard: documents that exceed safe processing limits open as a copy with
// the offending streams and images replaced by placeholders, and the tab records what was
// left out so that the user can see it and load everything on purpose.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/owned_threads.h"
#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/write/limits.h"
#include "core/write/persist.h"

namespace tirven::app {
class QuorselApp;
struct Rect;
}
namespace tirven::tab {
class Tab;
struct PendingPrint;
}
namespace tirven::render_pool {
struct Key;
}

namespace tirven::limits_guard {

using quorsel_core::document::Document;
using quorsel_core::limits::Finding;

struct Guarded {
  Document doc;                            // what to open: the defused copy or the document
  std::optional<std::vector<Finding>> findings;  // absent when there are none
  std::shared_ptr<const Document> full;    // present only when a defused copy replaced it
};

struct Entry {
  std::vector<Finding> findings;
  std::shared_ptr<const Document> full;
};

// What the document-wide check of one opened file hands back to the window's thread.
struct CheckResult {
  std::mutex mutex;
  std::condition_variable changed;
  bool go = false;    // the window's thread lets the walk start
  bool done = false;
  std::vector<Finding> findings;
  // The display copy's appearances, made first when the tab waits for them.
  bool display_done = false;
  quorsel_core::document::SharedBytes display;  // null when none was missing
  quorsel_core::appearance::SynthesisMemo memo;
};

struct Check {
  std::uint64_t tab_id = 0;
  std::shared_ptr<CheckResult> result;
  std::chrono::steady_clock::time_point queued;
  bool stepped = false;  // a step has seen it
};

// The pages of a tab's document examined so far, and findings waiting for the next frame.
struct PageChecks {
  std::uint64_t doc_id = 0;
  std::vector<bool> checked;
  std::vector<Finding> waiting;
};

struct State {
  std::map<std::uint64_t, Entry> entries;  // by tab id
  bool details = false;                    // shared by all tabs
  std::map<std::uint64_t, PageChecks> pages;  // by tab id
  std::vector<Check> checks;                  // document-wide checks not yet taken in
  // Last: joined before the rest goes.
  std::unique_ptr<app::OwnedThreads> threads = std::make_unique<app::OwnedThreads>();
};

// True for a finding that names a stream or image the guard replaces.
bool is_left_out(const Finding& finding);

// Checks the document against the application's limits (QUORSEL_MAX_STREAM_MB applies) and
// defuses it when a stream or image goes beyond them. Costs one walk of the document.
Guarded guard(Document doc);

// Opening without waiting for the whole document: the tab shows `doc` at once; each page is
// examined the first time it is drawn (page_gate), and the whole document, with the same
// bytes opened afresh, on a thread of the state's own (with the fingerprint of the bytes
// first, for `print`). step() takes the outcomes in on the window's thread.
// `bytes` are the file's as read, from which the tab's document was opened.
void start_check(app::QuorselApp& app, const tab::Tab& t, quorsel_core::document::SharedBytes bytes,
                 std::optional<quorsel_core::persist::FileTime> modified, std::shared_ptr<tab::PendingPrint> print);
// Whether the page of the key may be drawn now: false while its own examination found parts
// over the limits, which the next step() leaves out of the tab. Examines each page once per
// document of the tab.
bool page_gate(app::QuorselApp& app, const render_pool::Key& key);
// The same for page `index` of tab `t`.
bool check_page(app::QuorselApp& app, const tab::Tab& t, std::size_t index);
// On the window's thread, each frame before anything is drawn: takes in what the checks and
// the pages found, and the fingerprints that are ready. Findings with left-out parts give
// the tab its defused bytes (Tab::take_defused) and the entry the bar shows, as at opening;
// a tab that cannot take them is closed with the bar's words as the error.
void step(app::QuorselApp& app);
// Waits for every document-wide check, then steps (tests; a window never waits).
void finish_checks(app::QuorselApp& app);
// Takes findings in for the tab with that id, as step() does.
void take_findings(app::QuorselApp& app, std::uint64_t tab_id, std::vector<Finding> findings);

// Records the findings and the full document for the tab; nothing without findings.
void attach(app::QuorselApp& app, std::uint64_t tab_id, Guarded remainder);

// What the info bar shows for the active tab.
struct Bar {
  std::size_t left_out = 0;
  std::string text;
  bool offer_load = false;     // "Load Everything…" is shown
  bool load_enabled = false;
  std::string load_hover;
  std::vector<std::string> details;  // "• {}" lines, only while the details flag is on
};
// Nothing when the active tab has no entry.
std::optional<Bar> bar_state(const app::QuorselApp& app);

// Removes the tab's entry; the tab keeps the defused document.
void dismiss(app::QuorselApp& app, std::uint64_t tab_id);
// Draws the info bar "resource_limits" for the active tab at the top of `area` (the free part
// of the window) and takes its room; nothing when the tab has no entry. Dismiss and Load
// Everything… act after drawing. Runs inside an ImGui frame.
void bar(app::QuorselApp& app, app::Rect& area);

// Asks for confirmation, then gives the tab with that id the full document's bytes. A tab
// with unsaved changes is left alone. A failure to open the full bytes is dropped silently.
void load_everything(app::QuorselApp& app, std::uint64_t tab_id);

}  // namespace tirven::limits_guard
