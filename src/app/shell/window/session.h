#pragma once
// What one document window shows or is doing, and the set of document windows. The application
// record holds the window being drawn in its own fields; every other window keeps the same
// parts in its Session, exchanged in and out by windows::swap. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/comment/tools/tools.h"
#include "app/edit/content/edit_mode.h"
#include "app/document/files/datafiles.h"
#include "app/document/jobs/jobs.h"
#include "app/document/files/pending_open.h"
#include "app/document/tabs/tab.h"
#include "app/sign/fill_sign/sign_dialog.h"
#include "app/view/find/find.h"
#include "app/forms/fill/form_fill.h"
#include "app/forms/fill/submit.h"
#include "app/forms/prepare/prepare.h"
#include "app/shell/dialogs/dialogs.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "app/view/page_view/viewtools.h"

namespace tirven::app {

struct StatusLine {
  std::optional<std::string> text;
  double time = 0;  // the toolkit's input time when it was set
  // The text that timed out, until the next one is set: what the line last said, for a script
  // that checks it after the fact on a machine slow enough for it to have faded.
  std::optional<std::string> faded;
};

}  // namespace tirven::app

namespace tirven::windows {

// The window-scoped part of the application state, for a window that is not being drawn. Every
// member has a QuorselApp field of the same name holding the drawn window's value.
// A field belongs here when it describes what one window shows or is doing (its documents and
// their views, tools, find, dialogs, panes, feature windows, jobs, status line); settings,
// caches and services shared by all windows stay in QuorselApp. Whoever adds window-scoped
// state adds it here, beside its QuorselApp field, and to swap (windows.cpp).
struct Session {
  std::vector<tab::Tab> tabs;
  ::tirven::find::FindState find;
  std::size_t active = 0;
  std::optional<tools::Tool> tool;  // none: Select when the window is first drawn
  tools::ToolState tool_state;
  fillsign::SignDialog sign_dialog;
  std::optional<content_edit::EditMode> edit_content;
  std::optional<prepare::Prepare> prepare;
  form_fill::FormsUi forms;
  submit::SubmitState submit;
  std::optional<std::uint8_t> nav_pane;
  dialogs::Dialogs dialogs;
  bool full_screen = false;
  bool read_mode = false;
  bool reflow = false;
  bool organize_view = false;
  std::uint8_t tile_mode = 2;
  std::optional<geom::Rect> doc_area;  // none: the application's start value when first drawn
  app::StatusLine status;
  std::optional<std::string> hint;
  std::vector<geom::PageXf> visible_pages;
  view::ViewInteraction interaction;
  viewtools::ViewToolsState view_tools;
  ext::ExtState ext;
  jobs::Jobs jobs;
  std::vector<app::PendingOpen> opening;  // the opens of this window's jobs
  datafiles::DataFilesState datafiles;
};

// One child window: a further OS window with its own tabs.
struct Window {
  Session session;
  // While the window is closing: the modified tab whose unsaved-changes question was asked last.
  std::optional<std::uint64_t> pending;
  std::string title;                // the title it was created with
  std::set<std::uint64_t> known;    // the tab ids this window has seen
  std::uint64_t number = 0;         // 1, 2, 3 ... never reused
  std::optional<geom::Vec2> position;  // where the OS window is first placed; none lets the system choose
  bool closing = false;             // the user asked to close it; its tabs are being closed
};

enum class Op : std::uint8_t {
  ToMain = 0,  // the queued tab goes from its child window into the main window
  Merge = 1,   // every child window's tabs go into the main window
};

struct Entry {
  std::uint64_t number = 0;  // 0 is the main window
  std::string title;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The child windows and what the frame does with them; process-wide, never exchanged.
struct Windows {
  std::optional<std::uint64_t> current;  // the child window being drawn; none for the main window
  std::vector<Window> list;              // creation order
  std::vector<std::pair<std::optional<std::uint64_t>, Op>> ops;  // carried out after all windows are drawn
  std::vector<Entry> entries;            // the main window first, then `list`; rebuilt every frame
  std::set<std::uint64_t> known;         // the tab ids the main window has seen
  std::uint64_t next = 0;                // the last window number given out
  std::optional<geom::Rect> outer;       // the main window's outer rectangle at the frame's start
  std::optional<geom::Rect> drawn_outer; // the outer rectangle of the window being drawn, if known
  // The window (0 the main one) the user asked to bring to the front; the window layer takes it.
  std::optional<std::uint64_t> focus_request;
  // Child windows are drawn as floating windows inside the main window instead of OS windows.
  bool embedded = false;
};

}  // namespace tirven::windows
