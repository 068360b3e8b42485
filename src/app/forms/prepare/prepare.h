#pragma once
// Prepare Form: the authoring mode's state, the page canvas that selects, moves, resizes and
// places widgets, the edits every gesture ends in, and the toolbar, field list and dialogs
// around it. UI thread only. The toolkit-free halves (canvas_frame and the edit routines)
// hold the logic, so tests drive them without a window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "core/formedit/arrange.h"
#include "core/formedit/create.h"
#include "core/formedit/detect.h"
#include "core/formedit/props.h"
#include "core/formedit/tree.h"
#include "core/forms/fields.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::prepare {

using quorsel_core::formedit::NewKind;
using ObjRef = quorsel_core::obj::ObjRef;
using UserRect = quorsel_core::formedit::Rect;

inline constexpr const char* kFormRefused = "This document does not allow its form fields to be changed.";
inline constexpr const char* kXfaRefused =
    "This is an XFA form; its fields are defined by the form template and cannot be edited here.";

// The rename pop-up that follows a new field.
struct Rename {
  std::string old_name, text;
  ObjRef widget;
  geom::Vec2 pos;  // screen point of its top-left corner
  bool focus_pending = true;
};

// The open field Properties window: the values being edited against those it opened with.
struct PropsDialog {
  quorsel_core::formedit::FieldProps props, initial;
  std::string opened_name;  // the field's full name when the window opened
  ObjRef widget;
  std::uint8_t tab = 0;  // General first
  std::string option_export, option_display;  // the list-entry inputs
  std::string calc_fields;                    // the simple calculation's field names, ", "-joined
};

enum class DragKind : std::uint8_t { Place, Move, Resize };
// Screen points; `rect` is the widget's shown rectangle at the press (Move, Resize).
struct PrepareDrag {
  DragKind kind = DragKind::Place;
  NewKind place = NewKind::Text;
  ObjRef widget;
  std::uint8_t handle = 0;
  geom::Rect rect;
};

// ---- field list

struct ListRow {
  std::optional<std::size_t> page_label;  // "Page N" before this row (N 1-based)
  std::string text;                       // icon, two spaces, the full name, " #N" for a second widget
  std::string shown;                      // the same with the icon as drawn
  ObjRef widget;
  std::size_t page = 0;
};
struct FieldList {
  std::size_t fields = 0;
  std::span<const ListRow> rows;     // valid until the next call or a change of the mode
  std::optional<std::size_t> focus_row;
  // The reorder buttons, shown while the focus is in the tab order.
  bool buttons = false, earlier = false, later = false;
  std::size_t order_page = 0;
  std::vector<ObjRef> page_order;  // the focus's page's widgets in tab order
  std::size_t focus_index = 0;
};
struct Prepare {
  std::optional<PropsDialog> props;
  std::vector<ObjRef> selected;  // besides the focus, in the order added
  std::optional<Rename> rename;
  std::optional<ObjRef> last_press, press;
  std::optional<PrepareDrag> drag;
  std::size_t drag_page = 0;
  geom::Vec2 drag_start;
  std::uint64_t tab_id = 0;
  // The job detecting fields on every page as the mode opened; 0 once its result is in.
  std::uint64_t detect_job = 0;
  std::optional<ObjRef> focus;
  std::optional<std::pair<ObjRef, geom::Vec2>> menu;
  std::uint8_t place_kind = 255;  // a NewKind, 255 for none
  float list_width = 220;         // the field list's panel
  // The tab order as of one version of the tab: walking every page's widgets each frame
  // would cost a large form its frame rate.
  std::uint64_t order_tab = 0, order_generation = 0;
  std::vector<quorsel_core::formedit::TabStop> order;
  std::vector<ListRow> rows;  // the field list's rows, made with `order`
  // The canvas's label of each field, for the field list they were made from.
  const void* labels_of = nullptr;
  std::vector<std::string> labels;

  std::optional<NewKind> armed() const {
    if (place_kind > static_cast<std::uint8_t>(NewKind::Signature)) return std::nullopt;
    return static_cast<NewKind>(place_kind);
  }
  void arm(std::optional<NewKind> kind) { place_kind = kind ? static_cast<std::uint8_t>(*kind) : 255; }
  bool is_selected(ObjRef w) const;
  // The focus first, then the others, each widget once.
  std::vector<ObjRef> selection() const;
};

// ---- kinds

struct KindInfo {
  const char* name;      // shown while dragging and in the toolbar
  float width, height;   // default size in points for a click
  const char* base;      // generated names: base1, base2...
};
const KindInfo& kind_info(NewKind kind);
// The icon of a field kind as named; field_glyph is what is drawn for it (the atlas lacks some).
const char* field_icon(quorsel_core::forms::FieldKind kind);
std::string field_glyph(quorsel_core::forms::FieldKind kind);

// A tab change resets the state (keeping the armed kind) when the new tab's document lets its
// form be changed, and otherwise ends the mode with the refusal in the status line. True while
// the mode goes on for the active tab.
bool follow_tab(app::QuorselApp& app);

// The list as fields_panel shows it; the tab order is read once per tab version.
FieldList field_list(app::QuorselApp& app);
// A click on a row: the widget becomes the lone focus and the view goes to 36 points left of
// and above its top-left corner.
void select_row(app::QuorselApp& app, ObjRef widget, std::size_t page);

// ---- canvas

// One frame's pointer and keys as the canvas reads them.
struct CanvasInput {
  std::optional<geom::Vec2> hover;   // the pointer, when the toolkit knows it
  std::optional<geom::Vec2> latest;  // the last known pointer position
  std::optional<geom::Vec2> press_origin;
  bool over_layer = false;  // a floating window or pop-up lies under the pointer
  bool pressed = false, released = false, double_clicked = false, secondary = false, shift = false;
  bool escape = false, delete_key = false, backspace = false, duplicate = false, enter = false;
  bool left = false, right = false, up = false, down = false;
  bool widget_focus = false;  // a widget has the keyboard
};

enum class ActionKind : std::uint8_t { None, Place, SetRects, Delete, Duplicate, Properties };
struct Action {
  ActionKind kind = ActionKind::None;
  NewKind place = NewKind::Text;
  std::size_t page = 0;
  UserRect rect{};                                 // Place
  std::vector<std::pair<ObjRef, UserRect>> rects;  // SetRects
  std::vector<ObjRef> widgets;                     // Delete; Duplicate and Properties: one
};

struct Box {
  ObjRef widget;
  geom::Rect rect;  // as drawn this frame
  bool selected = false;
  std::string label;  // empty when the box is too small for one
  float font_size = 0;
};
struct CanvasFrame {
  std::vector<Box> boxes;
  std::vector<geom::Vec2> handles;  // the handle owner's handle centres, 0 to 7
  std::optional<geom::Rect> band;   // the rubber band of a new field
  const char* band_label = nullptr;
  std::optional<view::Cursor> cursor;
  std::optional<ObjRef> hovered;
  Action action;
  bool leave = false;  // Escape with nothing to cancel: the mode ends, as its bar closes
};

// The centres of the eight handles of `r`, clockwise from the top-left corner.
std::vector<geom::Vec2> handle_centres(const geom::Rect& r);

// The frame's logic: reset on a tab change, hit-test, select, start and end drags, take the
// keys and carry out at most one action. `visible` is the document area. Nothing while the
// mode is off or without an active tab.
CanvasFrame canvas_frame(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
                         const CanvasInput& in);

// Reads the toolkit's input, runs canvas_frame and draws its boxes, handles, band and cursor.
void canvas(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
            ImDrawList* painter = nullptr);

// `rect` with the edges that handle `handle` touches moved by `offset`, normalised. Handles go
// clockwise from the top-left corner: 0 left and top, 1 top, 2 right and top, 3 right, 4 right
// and bottom, 5 bottom, 6 left and bottom, 7 left. Any other number leaves the rectangle as it is.
geom::Rect resized(const geom::Rect& rect, std::uint8_t handle, geom::Vec2 offset);

// ---- edits; each is one undoable step of the active tab, failures go to the status line

// Runs the change as one form edit and installs it; false (with the status set) on failure.
bool commit(app::QuorselApp& app, const quorsel_core::formedit::Change& change);
// Creates a field of the kind on the page and, when the page is among `pages`, opens the rename
// pop-up under it; the first form takes the pages of the last drawn frame.
void place(app::QuorselApp& app, NewKind kind, std::size_t page, const UserRect& rect);
void place(app::QuorselApp& app, NewKind kind, std::size_t page, const UserRect& rect,
           const std::vector<geom::PageXf>& pages);
void set_rects(app::QuorselApp& app, const std::vector<std::pair<ObjRef, UserRect>>& rects);
void duplicate_widget(app::QuorselApp& app, ObjRef widget);
void delete_widgets(app::QuorselApp& app, const std::vector<ObjRef>& widgets);
// Aligns, distributes or sizes the selected widgets (an Arrange number); the focus is the anchor.
void arrange_selected(app::QuorselApp& app, std::uint8_t mode);
// Creates detected fields, grouped by page in the order given, as one step.
bool commit_detected(app::QuorselApp& app,
                     const std::vector<std::pair<std::size_t, quorsel_core::formedit::Detected>>& found);
// Detects fields on one page or every page and creates them as one step: the number created,
// or none after a refusal or failure, whose text has been shown.
std::optional<std::size_t> detect(app::QuorselApp& app, bool single, std::size_t page);
// Detects fields on every page of the active tab in a job, so that a long document does not
// hold the window; the fields are made when it ends, if the mode is still open on that tab.
void start_detect_all(app::QuorselApp& app);
// "Detecting form fields: page N of M" while that job runs, else none.
std::optional<std::string> detect_progress(const app::QuorselApp& app);
// Opens the Properties window on the widget's field.
void open_properties(app::QuorselApp& app, ObjRef widget);

// The form edit that creates detected fields: one create_detected call per run of a page.
std::expected<void, quorsel_core::Error> create_detected_all(
    quorsel_core::edit::Edit& e, const std::vector<std::pair<std::size_t, quorsel_core::formedit::Detected>>& found,
    std::vector<ObjRef>& touched,
    const std::function<std::expected<std::vector<ObjRef>, quorsel_core::Error>(
        quorsel_core::edit::Edit&, std::size_t, const std::vector<quorsel_core::formedit::Detected>&)>& create);

// Gives the new widget the page's /Rotate as /MK /R, so its appearance reads upright.
std::expected<void, quorsel_core::Error> turn_with_page(quorsel_core::edit::Edit& e, ObjRef widget, std::size_t page);

// ---- toolbar, field list, dialogs

// Draws the Prepare Form toolbar row and carries out what was clicked.
void toolbar(app::QuorselApp& app);
// Draws the field list in tab order and carries out what was clicked.
void fields_panel(app::QuorselApp& app);
// Draws the rename pop-up, the context menu and the Properties window.
void dialogs(app::QuorselApp& app);

// ---- the Actions and Format tabs

// The "Mouse Up:" kinds as offered: 0 None, 1 a page view, 2 a web link, 3 a menu item, 4 reset,
// 5 submit, 6 JavaScript; 7 is "Other" (a file or any other target), shown but never offered.
inline constexpr std::uint8_t kActionOther = 7;
// The submit export formats FDF, HTML, XFDF and PDF as flags.
inline constexpr std::array<std::uint32_t, 4> kSubmitFlags{0, 4, 0x20, 0x100};
// Separator styles 0 to 4 by their samples.
inline constexpr std::array<const char*, 5> kSeparatorSamples{"1,234.56", "1234.56", "1.234,56", "1234,56",
                                                              "1'234.56"};
inline constexpr std::array<const char*, 11> kDatePatterns{
    "m/d",        "m/d/yy",     "m/d/yyyy",   "mm/dd/yy",    "mm/dd/yyyy",  "dd/mm/yyyy",
    "dd.mm.yyyy", "yyyy-mm-dd", "d-mmm-yyyy", "mmm d, yyyy", "mmmm d, yyyy"};
inline constexpr std::array<const char*, 8> kNamedActionNames{"NextPage", "PrevPage", "FirstPage", "LastPage",
                                                              "GoBack",   "Print",    "FullScreen", "Find"};

std::uint8_t action_kind(const quorsel_core::formedit::ButtonAction& action);
// A kind's starting value: page view of the first page, "https://", "NextPage", a submit to
// "https://" as HTML, an empty script.
quorsel_core::formedit::ButtonAction action_start(std::uint8_t kind);
// Another kind replaces the action with its starting value; the kind shown changes nothing.
// True when the action was replaced.
bool choose_action(quorsel_core::formedit::ButtonAction& action, std::uint8_t kind);
// The export format button of submit flags; none when they are not exactly one of the four.
std::optional<std::uint8_t> submit_format(std::uint32_t flags);
// A multi-line monospace script entry `rows` lines high, named for accessibility.
void script_box(const char* id, const char* name, std::string& script, int rows);
void actions_tab(PropsDialog& d);
void format_tab(PropsDialog& d);

// The Format category's starting value (0 None ... 6 Custom, as the window lists them).
quorsel_core::formedit::Format format_start(std::uint8_t category);
// The tabs the window shows for a field kind: 0 General, 1 Appearance, 2 Options, 3 Actions
// (push buttons), 4 Format, 5 Validate, 6 Calculate (text fields and dropdowns).
std::vector<std::uint8_t> props_tabs(quorsel_core::forms::FieldKind kind);
// A simple calculation's field names from their text: the texts between commas, trimmed, empty
// ones dropped.
std::vector<std::string> calc_names(std::string_view text);
// The Options tab's "Add": the item text trimmed as shown, the export value trimmed or the
// shown text; both entries are cleared. False (nothing added) for a blank item text.
bool add_option(PropsDialog& d);
// A list entry as the Options tab shows it: the shown text, with the export value in
// parentheses after two spaces when they differ.
std::string option_label(const std::pair<std::string, std::string>& option);
// The Properties window of `props`; OK writes every tab as one step.
void properties_window(app::QuorselApp& app);
// OK: finds the field through the window's widget, else by the name it opened with, and writes
// the properties; the window closes only when that succeeded.
bool apply_properties(app::QuorselApp& app);

// The rename pop-up's commit: the cleaned name, unchanged names write nothing.
void commit_rename(app::QuorselApp& app, const std::string& old_name, ObjRef widget, const std::string& text);

}  // namespace tirven::prepare
