#pragma once
// The resource-limit guard: documents that exceed safe processing limits open as a copy with
// the offending streams and images replaced by placeholders, and the tab records what was
// left out so that the user can see it and load everything on purpose.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/write/limits.h"

namespace tirven::app {
class QuorselApp;
struct Rect;
}

namespace tirven::limits_ui {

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

struct State {
  std::map<std::uint64_t, Entry> entries;  // by tab id
  bool details = false;                    // shared by all tabs
};

// True for a finding that names a stream or image the guard replaces.
bool is_left_out(const Finding& finding);

// Checks the document against the application's limits (QUORSEL_MAX_STREAM_MB applies) and
// defuses it when a stream or image goes beyond them. Costs one walk of the document.
Guarded guard(Document doc);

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

}  // namespace tirven::limits_ui
