// The view commands: turning and rotating pages, the view history, the page layouts, the
// zoom, the layout aids (rulers, guides, grid) and the split window.

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "app/view/page_view/viewtools.h"

namespace tirven::view_commands {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

// The top of the current page, for the view to go to once the layout has changed.
void target_current_page(tab::Tab& t) { t.nav_target = tab::NavTarget{t.page, std::nullopt, std::nullopt}; }

void rotate(QuorselApp& app, int degrees) {
  if (tab::Tab* t = app.active_tab()) {
    t->rotation = (t->rotation + degrees) % 360;
    target_current_page(*t);
  }
}
void rotate_cw(QuorselApp& app, Windows&, const Cmd&) { rotate(app, 90); }
void rotate_ccw(QuorselApp& app, Windows&, const Cmd&) { rotate(app, 270); }

void first_page(QuorselApp& app, Windows&, const Cmd&) {
  if (app.active_tab()) app.go_to(0);
}
void last_page(QuorselApp& app, Windows&, const Cmd&) {
  if (tab::Tab* t = app.active_tab()) app.go_to(t->doc->page_count() == 0 ? 0 : t->doc->page_count() - 1);
}

void step_row(QuorselApp& app, bool forward) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const auto rows = geom::rows(*t);
  std::size_t at = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::ranges::find(rows[i], t->page) != rows[i].end()) {
      at = i;
      break;
    }
  std::size_t to = 0;
  if (forward) {
    if (at + 1 >= rows.size()) return;
    to = at + 1;
  } else {
    if (at == 0) return;
    to = at - 1;
  }
  if (rows[to].empty()) return;
  app.go_to(std::ranges::min(rows[to]));
}
void prev_page(QuorselApp& app, Windows&, const Cmd&) { step_row(app, false); }
void next_page(QuorselApp& app, Windows&, const Cmd&) { step_row(app, true); }

void go_to_page(QuorselApp& app, Windows&, const Cmd&) {
  const tab::Tab* t = app.active_tab();
  app.dialogs.goto_page = t && t->page < t->page_labels.size() ? t->page_labels[t->page] : std::string();
}

// The position is the index of the entry shown; it equals the history's length just after a
// jump, when the view shown has no entry yet. (Read as a count, Back from the first entry would
// have nothing to show, and Back after Forward would record the shown entry twice.)
void step_history(QuorselApp& app, bool forward) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const bool gaps = app.prefs.show_gaps;
  if (forward) {
    if (t->history_pos + 1 >= t->history.size()) return;
    ++t->history_pos;
  } else {
    if (t->history_pos == 0) return;
    // Keep where Back was pressed, so that Forward can come back to it.
    if (t->history_pos >= t->history.size()) {
      t->history_pos = t->history.size();
      t->history.push_back(view::current_pos(*t, gaps));
    }
    --t->history_pos;
  }
  view::restore_pos(*t, app.doc_area, t->history[t->history_pos], gaps);
}
void prev_view(QuorselApp& app, Windows&, const Cmd&) { step_history(app, false); }
void next_view(QuorselApp& app, Windows&, const Cmd&) { step_history(app, true); }

void layout(QuorselApp& app, Windows&, const Cmd& cmd) {
  tab::Tab* t = app.active_tab();
  if (!t || cmd.value > static_cast<std::uint8_t>(prefs::PageLayout::TwoContinuous)) return;
  t->layout = static_cast<prefs::PageLayout>(cmd.value);
  t->spread = geom::layout_kind_spread_start(*t, t->page);
  target_current_page(*t);
}

void gaps(QuorselApp& app, Windows&, const Cmd&) { app.prefs.show_gaps = !app.prefs.show_gaps; }
void cover_page(QuorselApp& app, Windows&, const Cmd&) {
  if (tab::Tab* t = app.active_tab()) t->cover_page = !t->cover_page;
}
void auto_scroll(QuorselApp& app, Windows&, const Cmd&) {
  if (tab::Tab* t = app.active_tab()) t->auto_scroll = tab::AutoScroll{!t->auto_scroll.on, 1.0f};
}

// The zoom as a whole percentage: 1.25 gives "125", 0.333 gives "33".
std::string percent(float zoom) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(zoom) * 100.0);
  return text;
}

void zoom_to(QuorselApp& app, Windows&, const Cmd&) {
  const tab::Tab* t = app.active_tab();
  app.dialogs.zoom_to = t ? percent(t->zoom) : std::string();
}

void zoom_mode(QuorselApp& app, Windows&, const Cmd& cmd) {
  // Custom is never carried: a zoom mode row always names a mode the view applies.
  const auto mode = static_cast<prefs::ZoomMode>(cmd.value);
  if (cmd.value == 0 || mode > prefs::ZoomMode::ActualSize) return;
  app.reflow = false;
  tab::Tab* t = app.active_tab();
  if (!t) return;
  t->zoom_mode = mode;
  if (mode == prefs::ZoomMode::ActualSize) view::anchor_zoom(*t, app.doc_area, std::nullopt, app.prefs.show_gaps, 1.0f);
}

void zoom_step(QuorselApp& app, bool in) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const float z = in ? geom::zoom_in(t->zoom) : geom::zoom_out(t->zoom);
  t->zoom_mode = prefs::ZoomMode::Custom;
  view::anchor_zoom(*t, app.doc_area, std::nullopt, app.prefs.show_gaps, z);
}
void zoom_in(QuorselApp& app, Windows&, const Cmd&) { zoom_step(app, true); }
void zoom_out(QuorselApp& app, Windows&, const Cmd&) { zoom_step(app, false); }

void reflow(QuorselApp& app, Windows&, const Cmd&) { app.reflow = !app.reflow; }
void pan_zoom(QuorselApp& app, Windows&, const Cmd&) { app.view_tools.pan_zoom = !app.view_tools.pan_zoom; }

void flip(QuorselApp& app, bool& pref) {
  pref = !pref;
  app.save_prefs();
}
void rulers(QuorselApp& app, Windows&, const Cmd&) { flip(app, app.prefs.show_rulers); }
void guides(QuorselApp& app, Windows&, const Cmd&) { flip(app, app.prefs.show_guides); }
void clear_guides(QuorselApp& app, Windows&, const Cmd&) {
  if (tab::Tab* t = app.active_tab()) t->guides.clear();
}
void grid(QuorselApp& app, Windows&, const Cmd&) { flip(app, app.prefs.show_grid); }
void snap_to_grid(QuorselApp& app, Windows&, const Cmd&) { flip(app, app.prefs.snap_to_grid); }
void coordinates(QuorselApp& app, Windows&, const Cmd&) { flip(app, app.prefs.show_coordinates); }
void line_weights(QuorselApp& app, Windows&, const Cmd&) { flip(app, app.prefs.line_weights); }

// Asking for the split shown removes it.
void split_to(QuorselApp& app, std::uint8_t mode) {
  if (tab::Tab* t = app.active_tab()) viewtools::set_split(*t, t->split_mode == mode ? 0 : mode);
}
void split(QuorselApp& app, Windows&, const Cmd&) { split_to(app, 1); }
void spreadsheet_split(QuorselApp& app, Windows&, const Cmd&) { split_to(app, 2); }
void remove_split(QuorselApp& app, Windows&, const Cmd&) { split_to(app, 0); }

// Guides are not kept per tab yet, so there are none to clear.
bool never(const app::QuorselApp&) { return false; }
bool split_shown(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && t->split_mode != 0;
}

constexpr ext::CommandRow kPageRows[] = {
    {.id = "view.rotate_cw", .category = "View", .title = "Rotate View Clockwise", .keywords = "turn", .needs = 1, .act = rotate_cw,
     .shortcut = "cmd+shift+Plus",
     .palette = "Rotate View Clockwise", .menu_title = "Clockwise", .words = "rotate:*"},
    {.id = "view.rotate_ccw", .category = "View", .title = "Rotate View Counterclockwise", .keywords = "turn", .needs = 1,
     .act = rotate_ccw, .shortcut = "cmd+shift+Minus",
     .palette = "Rotate View Counterclockwise", .menu_title = "Counterclockwise"},
    {.id = "view.first_page", .category = "View", .title = "First Page", .keywords = "start beginning navigate", .needs = 1, .act = first_page,
     .palette = "First Page", .words = "first:*"},
    {.id = "view.prev_page", .category = "View", .title = "Previous Page", .keywords = "back navigate", .needs = 1, .act = prev_page,
     .palette = "Previous Page", .words = "prev:*"},
    {.id = "view.next_page", .category = "View", .title = "Next Page", .keywords = "forward navigate", .needs = 1, .act = next_page,
     .palette = "Next Page", .words = "next:*"},
    {.id = "view.last_page", .category = "View", .title = "Last Page", .keywords = "end navigate", .needs = 1, .act = last_page,
     .palette = "Last Page", .words = "last:*"},
    {.id = "view.go_to_page", .category = "View", .title = "Go To Page\u2026", .keywords = "jump navigate", .needs = 1, .act = go_to_page,
     .shortcut = "cmd+shift+N",
     .palette = "Go to Page\u2026"},
    {.id = "view.prev_view", .category = "View", .title = "Previous View", .needs = 1, .act = prev_view,
     .shortcut = "cmd+OpenBracket"},
    {.id = "view.next_view", .category = "View", .title = "Next View", .needs = 1, .act = next_view,
     .shortcut = "cmd+CloseBracket"},
    {.id = "view.layout_single", .category = "View", .title = "Single Page View", .needs = 1, .act = layout,
     .value = 0, .shortcut = "cmd+alt+1", .enabled = ext::any_time, .words = "layout:single"},
    {.id = "view.layout_continuous", .category = "View", .title = "Enable Scrolling", .needs = 1, .act = layout,
     .value = 1, .shortcut = "cmd+alt+2", .enabled = ext::any_time, .words = "layout:scroll"},
    {.id = "view.layout_two", .category = "View", .title = "Two Page View", .needs = 1, .act = layout, .value = 2,
     .shortcut = "cmd+alt+3", .enabled = ext::any_time, .words = "layout:two"},
    {.id = "view.layout_two_continuous", .category = "View", .title = "Two Page Scrolling", .needs = 1,
     .act = layout, .value = 3, .shortcut = "cmd+alt+4", .enabled = ext::any_time, .words = "layout:twoscroll"},
    {.id = "view.gaps", .category = "View", .title = "Show Gaps Between Pages", .act = gaps},
    {.id = "view.cover_page", .category = "View", .title = "Show Cover Page in Two Page View", .needs = 1,
     .act = cover_page, .enabled = ext::any_time},
    {.id = "view.auto_scroll", .category = "View", .title = "Automatically Scroll", .needs = 1, .act = auto_scroll,
     .shortcut = "cmd+shift+H", .enabled = ext::any_time},
    {.id = "view.zoom_to", .category = "View", .title = "Zoom To\u2026", .needs = 1, .act = zoom_to,
     .shortcut = "cmd+Y"},
    {.id = "view.actual_size", .category = "View", .title = "Actual Size", .needs = 1, .act = zoom_mode, .value = 5,
     .shortcut = "cmd+1", .words = "zoom:actual"},
    {.id = "view.fit_page", .category = "View", .title = "Zoom to Page Level", .needs = 1, .act = zoom_mode,
     .value = 1, .shortcut = "cmd+0", .words = "zoom:fitpage"},
    {.id = "view.fit_width", .category = "View", .title = "Fit Width", .needs = 1, .act = zoom_mode, .value = 2,
     .shortcut = "cmd+2", .words = "zoom:fitwidth"},
    {.id = "view.fit_height", .category = "View", .title = "Fit Height", .needs = 1, .act = zoom_mode, .value = 3, .words = "zoom:fitheight"},
    {.id = "view.fit_visible", .category = "View", .title = "Fit Visible", .needs = 1, .act = zoom_mode, .value = 4,
     .shortcut = "cmd+3"},
    {.id = "view.reflow", .category = "View", .title = "Reflow", .keywords = "accessibility wrap", .needs = 1, .act = reflow, .shortcut = "cmd+4",
     .palette = "Reflow", .words = "reflow:*"},
    {.id = "view.zoom_in", .category = "View", .title = "Zoom In", .keywords = "magnify bigger", .needs = 1, .act = zoom_in,
     .shortcut = "cmd+Equals",
     .palette = "Zoom In", .words = "zoom:in"},
    {.id = "view.zoom_out", .category = "View", .title = "Zoom Out", .keywords = "smaller", .needs = 1, .act = zoom_out,
     .shortcut = "cmd+Minus",
     .palette = "Zoom Out", .words = "zoom:out"},
    {.id = "view.pan_zoom", .category = "View", .title = "Pan & Zoom", .needs = 1, .act = pan_zoom, .enabled = ext::any_time, .words = "panzoom:*"},
};

constexpr ext::CommandRow kAidRows[] = {
    {.id = "view.rulers", .category = "View", .title = "Rulers", .keywords = "guides", .act = rulers, .shortcut = "cmd+R",
     .palette = "Rulers", .palette_asks_document = true, .words = "rulers:*"},
    {.id = "view.guides", .category = "View", .title = "Guides", .act = guides, .words = "guides:*"},
    {.id = "view.clear_guides", .category = "View", .title = "Clear Guides", .needs = 1, .act = clear_guides, .enabled = never, .words = "clearguides:*"},
    {.id = "view.grid", .category = "View", .title = "Grid", .keywords = "snap", .act = grid, .shortcut = "cmd+U",
     .palette = "Grid", .palette_asks_document = true, .words = "grid:*"},
    {.id = "view.snap_to_grid", .category = "View", .title = "Snap to Grid", .act = snap_to_grid,
     .shortcut = "cmd+shift+U"},
    {.id = "view.coordinates", .category = "View", .title = "Cursor Coordinates", .act = coordinates},
};

constexpr ext::CommandRow kWeightRows[] = {
    {.id = "view.line_weights", .category = "View", .title = "Line Weights", .act = line_weights,
     .shortcut = "cmd+shift+5", .words = "lineweights:*"},
};

constexpr ext::CommandRow kSplitRows[] = {
    {.id = "window.split", .category = "Window", .title = "Split", .needs = 1, .act = split, .enabled = ext::any_time, .words = "split:*"},
    {.id = "window.spreadsheet_split", .category = "Window", .title = "Spreadsheet Split", .needs = 1,
     .act = spreadsheet_split, .enabled = ext::any_time, .words = "spreadsheet:*"},
    {.id = "window.remove_split", .category = "Window", .title = "Remove Split", .needs = 1, .act = remove_split, .enabled = split_shown, .words = "nosplit:*"},
};

}  // namespace

RowSpan page_rows() { return kPageRows; }
RowSpan aid_rows() { return kAidRows; }
RowSpan weight_rows() { return kWeightRows; }
RowSpan split_rows() { return kSplitRows; }

}  // namespace tirven::view_commands
