#pragma once
// The accessibility bridge. Dear ImGui keeps no accessibility tree, so the application keeps
// one of its own: while building is on, every widget drawn through the wrappers below also
// records a node (role, label, value, description, bounds, flags, children), rebuilt from
// scratch each frame. At the end of each frame the plug-in cleans the labels, settles the
// focused node and, in the main window, writes a requested dump of the tree for automation.
// The controls drawn through the wrappers are also the keyboard focus order: ImGui 1.86 moves
// Tab only between text fields, so the plug-in moves it along every control of the focused
// window in drawing order, and Space or Enter presses the control it reached.
//
// UI code calls these wrappers instead of the raw ImGui widgets: they draw exactly what ImGui
// draws and return what ImGui returns. Every function works without an installed plug-in or
// with building off; it then only draws. UI thread only.

#include <array>
#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/shell/window/focus_order.h"

struct ImGuiContext;
struct ImGuiLastItemData;

namespace tirven::app {
class QuorselApp;
class Repaint;
}  // namespace tirven::app

namespace tirven::app_a11y {

// ---- the node tree ---------------------------------------------------------------------------

enum class Role : std::uint8_t {
  Unknown,
  Window,
  Dialog,
  Group,
  Label,
  Button,
  ToggleButton,  // a selectable outside a list, e.g. a pane strip button
  CheckBox,
  RadioButton,
  TextInput,
  MultilineTextInput,
  ComboBox,
  List,
  ListItem,
  MenuBar,
  Menu,  // the open menu or context popup holding menu items
  MenuItem,
  TabList,
  Tab,
  TreeItem,
  Slider,
  ProgressIndicator,
  Image,
  Link,
};

// The role's name as it appears in a dump, e.g. "Button", "MultilineTextInput".
std::string_view role_name(Role role);

// Node ids are the widgets' ImGui ids, so that a node is found by the id a widget reports and
// the focused node is the one ImGui navigates to. Items without an id get a made-up one.
using NodeId = ImGuiID;

struct Node {
  NodeId id = 0;
  Role role = Role::Unknown;
  std::string label;  // empty: none
  std::string value;
  std::string description;
  ImVec2 min{0, 0};  // bounds in screen points
  ImVec2 max{0, 0};
  // What its window let show of it when it was drawn (scrolled away or cut off at an edge:
  // smaller than the bounds, possibly empty); containers show all of themselves.
  ImVec2 clip_min{-FLT_MAX, -FLT_MAX};
  ImVec2 clip_max{FLT_MAX, FLT_MAX};
  // The width it needs to show what it holds, measured in its font when it was drawn: a
  // button's or tab's label, a field's eight characters or a combo's or slider's value (with
  // the label beside it), a text's whole text; 0 for no need (a wrapped text).
  float needs = 0;
  // How far its bounds reach past what it shows into its neighbours' room on each side (a
  // selectable's half of the spacing around it); its window may clip that part away.
  ImVec2 pad{0, 0};
  ImGuiID window = 0;  // the ImGui window it was drawn in; 0 for none
  bool scrolls = false;  // that window, or one it lies in, scrolls up and down
  float scroll_range = 0;  // a window's: how far it scrolls up and down (0: it does not)
  bool read_only = false;
  bool disabled = false;
  bool action = false;  // drawn in its window's action row (after action_row)
  bool fixed = false;   // a bar or pane: a window without a title bar, not moved, not focused on appearing
  // A form's label: it names the controls drawn after it in its window, up to the next text.
  bool labels = false;
  // A text set above the field it asks for by design (a question, a multi-line box's caption).
  bool prompt = false;

  bool selected = false;
  std::optional<bool> checked;   // check boxes, radio buttons, toggles, checkable menu items
  bool document = false;         // the page being read
  std::optional<bool> expanded;  // menus, combo boxes, tree items, collapsing headers
  // A text's caret and selection, in characters of `value`, while the caret shows (a field
  // being edited); the document's selection on its page.
  std::optional<int> caret;
  int selection_start = 0, selection_end = 0;
  std::vector<NodeId> children;  // in drawing order
};

// One frame's nodes. `root` is the window's root node (0 when the tree has none: walks then
// start at the first node); `focus` is the node with keyboard focus, possibly not in `nodes`.
struct Tree {
  std::vector<Node> nodes;
  NodeId root = 0;
  NodeId focus = 0;

  const Node* find(NodeId id) const;
  Node* find(NodeId id);
};

// ---- label rules -----------------------------------------------------------------------------

// The text ImGui shows for a widget label: everything before the first "##" (which also
// covers the "###" form).
std::string_view shown_label(std::string_view imgui_label);

// What a node's label becomes at the end of a frame: icon-font glyphs (U+E000..U+F8FF) removed
// and white space trimmed when that leaves a letter or digit of any script; the description
// when it leaves none and there is one; otherwise the label unchanged.
std::string better_label(std::string_view label, std::string_view description);

// The dump of a tree: one line per node (two spaces per level, role, "label", = "value",
// [description], "  <focused>", "  <disabled>", "  <checked>" or "  <unchecked>"), then "focus: Role \"label\"". Every line ends in a line feed.
// With `rects`, each node's line ends in " @ X0,Y0-X1,Y1", its rectangle in window points.
std::string dump_text(const Tree& tree, bool rects = false);

// The first node labelled exactly `label` in the order of the dump; null when there is none
// (always for an empty label). "WINDOW > LABEL" looks only inside the windows labelled WINDOW.
// A form's label stands for the control of its row that bears its text (its field), so that
// clicking the label lands in the field.
const Node* first_labelled(const Tree& tree, std::string_view label);

// What a node of `tree` stands for when looked up by its label: for a form's label, the first
// control after it in its window, up to the next text, that bears its text (its field), as
// clicking a toolkit's label focuses its field; otherwise the node itself.
const Node& labelled_field(const Tree& tree, const Node& node);

// The part of the node its window showed when it was drawn, when enough of it to click
// showed: at least 4 points each way (all of it where it is smaller). A widget scrolled out of
// view has none; one cut off at an edge is clicked where it shows.
std::optional<std::pair<ImVec2, ImVec2>> clickable_part(const Node& node);

// The controls of the windows labelled `window` that their window cuts off: left or right
// always, above or below only where no window around them scrolls; a window that leaves the
// screen counts too. One line each: role, label, its rectangle and its window's
// ("Button \"Change…\" 610,200-660,222 outside Window \"Apply Redactions\" 100,80-640,420"),
// and its action buttons outside it or the screen whether or not it scrolls (those drawn after
// action_row or marked so, and the last row of buttons drawn in the window itself when it holds
// two or more or a marked one),
// and each control drawn over part of an earlier one of the same ImGui window, which takes the
// pointer there ("Button \"Undo\" ... over Button \"Protect\" ..."); one that holds the earlier
// whole lies under it; each control and text of one ImGui window drawn over part of the other
// ("Button \"Open file…\" ... over Label \"Open a PDF\" ..."); each fixed window (a bar or pane)
// and another fixed window, neither inside the other, drawn over part of it, the later over the
// earlier ("Window \"ws_pagectl\" ... over Window \"navpane\" ..."); and each control or text narrower than it needs ("TextInput \"Name\"
// 200,90-204,112 squeezed: 4 wide, needs 58"), except a text shortened to end in "…" whose
// description holds it whole. None when no such window was drawn.
std::optional<std::vector<std::string>> cut_controls(const Tree& tree, std::string_view window);

// The labelled fields of the windows labelled `window` that do not line up as one form: a text
// followed by a field (text box, drop-down list, slider, check box or radio button) beside it on
// its line is its label, and sits on the field's text line within a point (the field's middle,
// or a multi-line box's first line `frame_pad` below its top); every such field of one region
// (the window, or a list scrolling in a region of its own) starts at the x most of them share
// (the leftmost of equals), within a point, but for one whose label starts in that column (a
// further field of a row); and a label of a few words ending in ":" is not set on the
// line above its field. A prompt (a text marked as set above its field by design) sits right
// above the field drawn next, at its x within a point ("Label \"Script:\" ... not right above
// MultilineTextInput \"Script\" ..."), and has one ("... asks for no field"). One line each ("Label \"Reason:\" 20,60-70,76 4.0 above the text line of TextInput
// \"Reason\" 80,60-300,84"). None when no such window was drawn.
std::optional<std::vector<std::string>> misaligned_fields(const Tree& tree, std::string_view window, float frame_pad);

// The controls of the windows labelled `window` that have no accessible name (their label is
// hidden by "##" or empty, and nothing named them): role, value and rectangle, one line each
// ("TextInput \"\" = \"1-3\" 200,90-320,112 in Window \"Print\""). None when no such window was
// drawn.
std::optional<std::vector<std::string>> unnamed_controls(const Tree& tree, std::string_view window);

// The labels of the windows and dialogs of the tree other than its root, in the order of the
// nodes, each once; unlabelled ones left out.
std::vector<std::string> window_labels(const Tree& tree);

// Whether a node of this role takes the keyboard focus (buttons, boxes, fields, list items...).
bool is_control(Role role);

// ---- the plug-in -----------------------------------------------------------------------------

struct DumpRequest {
  std::filesystem::path path;
  std::uint32_t frames = 0;  // main-window frames still to wait before writing
  bool rects = false;        // each line with the node's rectangle
};

// Shared between the shell's automation words and the main window's plug-in.
struct A11yState {
  std::mutex mutex;
  std::optional<DumpRequest> dump;
};

// Asks for the tree to be written to `path` after `frames` more main-window frames (and then
// in the first frame that built a tree).
void request_dump(A11yState& state, std::filesystem::path path, std::uint32_t frames = 0, bool rects = false);

// The last page text the document node exposed, so that a page is joined only once; each
// window's plug-in keeps its own.
struct PageTextCache {
  std::uint64_t tab_id = 0;
  std::weak_ptr<const void> document;  // the tab's document when the text was taken
  std::uint64_t generation = 0;
  std::size_t page = 0;
  bool valid = false;
  std::string text;
  // The page's selected characters (first and last) and where they were found in `text`,
  // in characters; none while nothing is selected on the page.
  std::array<std::size_t, 2> selected{0, 0};
  std::optional<std::pair<int, int>> selection;
};

class A11yPlugin {
 public:
  // Installs the plug-in into `ctx`, which owns it from then on (it is deleted when the context
  // is destroyed). `state` is consulted only when `is_main`; `repaint` may be null. Installing
  // twice returns the plug-in already there.
  static A11yPlugin& install(ImGuiContext* ctx, std::shared_ptr<A11yState> state, bool is_main,
                             app::Repaint* repaint);
  // The plug-in of `ctx` (the current context when null); null when none is installed.
  static A11yPlugin* of(ImGuiContext* ctx = nullptr);

  std::string_view debug_name() const { return "tirven-accessibility"; }

  // Turns node building on or off from the next frame on; off when installed. The main
  // window builds anyway while a dump is pending.
  void set_building(bool on) { want_building_ = on; }
  bool wants_building() const { return want_building_; }
  // Nodes are being recorded in the current frame.
  bool building() const { return building_; }

  // The tree of the last finished frame; empty when that frame built none.
  const Tree& last_tree() const { return last_; }
  // The tree being recorded in the current frame.
  Tree& current_tree() { return tree_; }

  // Keyboard mode was asked for by a jump to the menu bar.
  bool keyboard_mode() const { return keyboard_mode_; }

  PageTextCache& page_text_cache() { return page_cache_; }

  // Presses the control `id` of the last finished frame at the start of the next, as Space or
  // Enter on it would (a reader asked for it); a node that is not a live control is ignored.
  void press(NodeId id) { presses_.push_back(id); }
  // Moves the keyboard focus to the control `id` of the last finished frame at the start of
  // the next, as Tab reaching it would (a reader asked for it).
  void grab_focus(NodeId id) { focus_asked_ = id; }

  // ---- used by the wrappers (not for UI code) ----
  struct Anchor {
    ImGuiID id = 0;
    ImGuiID window = 0;
    int nav_layer = 0;
    ImGuiID focus_scope = 0;
    ImVec2 rel_min{0, 0};
    ImVec2 rel_max{0, 0};
  };
  // Adds a node under the current parent; id 0 (or an id already taken) gets a made-up id.
  // A window drawn twice in a frame keeps its first node.
  Node* add(Role role, NodeId id, std::string_view label, ImVec2 min, ImVec2 max);
  Node* node(NodeId id);
  void push_parent(NodeId id) { parents_.push_back(id); }
  void pop_parent();
  NodeId parent() const { return parents_.empty() ? tree_.root : parents_.back(); }
  Node* last() { return node(last_id_); }
  std::optional<Anchor>& anchor() { return anchor_; }
  void set_keyboard_mode() { keyboard_mode_ = true; }

  // A control drawn through the wrappers, in drawing order: what Tab moves the focus along.
  // Recorded every frame, with or without a tree.
  struct FocusStop {
    ImGuiID id = 0;
    ImGuiID window = 0;  // the ImGui window it was drawn in
    ImGuiID root = 0;    // that window's root: Tab stays within it
    int nav_layer = 0;
    ImGuiID focus_scope = 0;
    ImVec2 rel_min{0, 0};  // relative to the window's content start, as navigation keeps it
    ImVec2 rel_max{0, 0};
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    Role role = Role::Unknown;
    bool stop = false;       // takes the focus (enabled, a control)
    bool inputable = false;  // a field or slider: typing starts when it gets the focus
    bool page = false;       // the document area
    bool opens_menu = false; // a menu item that opens a submenu: Right opens it
    bool tab_skip = false;   // a row of a list or tab row that is not its Tab stop: the arrows reach it
  };
  void note_control(Role role, const ImGuiLastItemData& item);
  // The widget drawn now handles Tab itself in this frame: the focus does not move.
  void claim_tab() { tab_claimed_ = true; }
  void name_next(std::string_view text) { next_name_ = std::string(text); }
  // The current window (its root) is the keyboard region `region` in this frame.
  void set_region(focus_order::Region region);
  // The last raw item drawn (the document area) takes the focus as a control one does not type in.
  void note_stop(const ImGuiLastItemData& item);
  // The keyboard focus is on `id` and was moved there by the keyboard (Tab, F6, the menu key),
  // not by the pointer.
  bool keyboard_focus_on(ImGuiID id) const;
  // The arrow keys belong to the focused control in this frame: a row of a list or tree, an
  // item of an open menu. The page's arrow keys then do nothing.
  bool focus_takes_arrows() const;
  // The step buttons of the number field `field`, drawn just now: stops after the field, named
  // after it at the end of the frame ("Decrease Copies", "Increase Copies").
  void step_buttons(ImGuiID field, const ImGuiLastItemData& minus, const ImGuiLastItemData& plus);
  // At the end of this frame the keyboard focus goes to the document area, put there by the
  // keyboard (a tool chosen by its key), when the frame drew one.
  void focus_page() { page_wanted_ = true; }
  // The document area's widget drawn in this frame; 0 before it is drawn or without one.
  ImGuiID page_id() const;
  // The control `id` noted last opens a submenu.
  void mark_opens_menu(ImGuiID id) {
    if (!stops_.empty() && stops_.back().id == id) stops_.back().opens_menu = true;
  }
  // The focused control was drawn in the last finished frame (a control that went, or whose
  // id changed, has none to show a ring around).
  bool focus_drawn() const;
  // Changes the role the last control was noted with (a list's rows drawn as selectables);
  // without `tab_stop` it is reached by the arrows from its neighbours, not by Tab.
  void set_last_role(Role role, bool tab_stop = true);
  // Moves the keyboard focus to `id` when the last finished frame drew it as a control; false
  // when it did not.
  bool focus(ImGuiID id);
  // The focus just set was the keyboard's: Enter and Space press it, the ring shows.
  void keyboard_focused() { tab_focus_ = true; }

  // Frame boundaries, called by the context hooks.
  void begin_frame();
  // The output hook: cleans labels, settles focus, writes a due dump (main window only).
  void output_hook();

 private:
  A11yPlugin(ImGuiContext* ctx, std::shared_ptr<A11yState> state, bool is_main,
             app::Repaint* repaint)
      : ctx_(ctx), state_(std::move(state)), is_main_(is_main), repaint_(repaint) {}
  void dump_if_due(bool updated);
  // At the start of a frame: ImGui's own Tab (text fields only) is cancelled, and Space or
  // Enter presses the control that Tab moved the focus to.
  void keyboard_at_frame_start();
  // At the end of a frame: Tab or Shift+Tab moves the focus along this frame's controls.
  void move_focus_on_tab();
  // At the end of a frame: F6 or Shift+F6 moves the focus to the next or previous region.
  void move_focus_on_f6();
  // The regions this frame drew controls in, in the order F6 visits them, each with its
  // controls in the order Tab visits them.
  struct RegionStops {
    ImGuiID root = 0;
    focus_order::Region region = focus_order::Region::Window;
    std::vector<const FocusStop*> stops;
  };
  std::vector<RegionStops> regions_in_order() const;
  // The order Tab visits the controls of one root window in, on its navigation layer.
  std::vector<const FocusStop*> tab_order(ImGuiID root, int nav_layer) const;
  void move_focus_to(const FocusStop& target);
  // At the end of a frame: the arrows walk an open menu and the rows of a list or tree.
  void move_focus_on_arrows();
  bool up_ = false, down_ = false, left_ = false, right_ = false;

  ImGuiContext* ctx_;
  std::shared_ptr<A11yState> state_;
  bool is_main_;
  app::Repaint* repaint_;
  bool want_building_ = false;
  bool building_ = false;
  Tree tree_;
  Tree last_;
  std::unordered_map<NodeId, std::size_t> index_;  // into tree_.nodes
  std::vector<NodeId> parents_;
  NodeId last_id_ = 0;
  std::uint32_t made_up_ = 0;
  std::optional<Anchor> anchor_;
  bool keyboard_mode_ = false;
  PageTextCache page_cache_;
  std::vector<FocusStop> stops_;        // this frame's
  std::vector<FocusStop> shown_stops_;  // the last finished frame's
  bool tab_pressed_ = false;
  bool tab_claimed_ = false;
  bool tab_focus_ = false;  // the focus was moved by Tab and the pointer has not been used since
  bool page_wanted_ = false;
  bool f6_pressed_ = false;
  bool f6_back_ = false;
  std::unordered_map<ImGuiID, focus_order::Region> regions_;  // this frame's, by root window
  std::unordered_map<ImGuiID, ImGuiID> region_focus_;          // the control last focused in each root
  struct StepButton {
    NodeId button = 0;
    NodeId field = 0;
    bool increase = false;
  };
  std::vector<StepButton> steps_;  // this frame's
  std::string next_name_;
  std::vector<NodeId> presses_;
  NodeId focus_asked_ = 0;
  ImGuiID named_id_ = 0;  // the control that takes next_name_ when the tree records it
  std::string named_text_;
};

// ---- application functions ---------------------------------------------------------------------

// Sets the label of the last drawn widget (or of the widget `id`): for icon-only controls.
void name(std::string_view text);
void name(ImGuiID id, std::string_view text);
// Names the next control drawn through the wrappers when its own label shows nothing: for a
// field whose label sits in a column of its own.
void name_next(std::string_view text);
// The control drawn now reads Tab itself in this frame, so the keyboard focus stays.
void claim_tab();
// The last drawn widget shows `whole` cut short: its accessible name (a combo box's value) is
// the whole text, as toolkits keep it for a label they elide, and the whole shows as its hover
// text.
void elided(std::string_view whole);
// The text just drawn is a form's label, naming the controls drawn after it in its window up to
// the next text (its row); with `above`, it is set above its field by design (a question, a
// multi-line box's caption) rather than on its text line.
void label_next(bool above = false);
// Sets the description of the last drawn widget.
void describe(std::string_view text);
// Sets the selected state of the last drawn widget (a button drawn as chosen).
void mark_selected(bool selected);
// Counts the last drawn widget among its window's action buttons, wherever it is drawn: the
// buttons Enter and Escape press are.
void mark_action();
// Records `text` as the description of the last drawn widget and shows it as its hover text
// while the widget is hovered, also when it is disabled; callers need not test the hover
// themselves.
void tooltip(std::string_view text);
// The ImGui id of the last widget drawn through a wrapper (0 for texts), also when it opened a
// popup and whether or not a tree is built: what menu_anchor wants.
ImGuiID last_item_id();
// Records a node for the last item drawn with a raw ImGui call (an image, a custom canvas); a
// control role also makes it a stop of the keyboard focus.
void item(Role role, std::string_view label = {}, std::string_view value = {});
// The last item drawn with a raw ImGui call (the document area) is a stop of the keyboard
// focus that Enter and Space press, without a node of its own.
void page_stop();
// The keyboard focus is on the widget `id` and the keyboard put it there.
bool keyboard_focus_on(ImGuiID id);
// The arrow keys belong to the focused control (a row, an open menu's item), not to the page.
bool focus_takes_arrows();
// The last control drawn is a row of a tree (`Role::TreeItem`, with its expanded state when it
// has children) or of a list (`Role::ListItem`): one Tab stop, Up and Down move between rows;
// or a tab of a row of tabs drawn as buttons (`Role::Tab`), which Left and Right move between.
// Without `tab_stop` (a list or tab row whose chosen entry is its one Tab stop) the arrows reach
// it, Tab does not.
void row(Role role, std::optional<bool> expanded = std::nullopt, bool tab_stop = true);
// The last control drawn has the keyboard focus in its window and `key` was pressed in this
// frame; the press is then taken from the rest of the frame.
bool focused_key(ImGuiKey key);

// Remembers `id` (drawn in the current window, just now) as the control that receives the
// focus on a jump to the menu bar. Call it right after drawing that control.
void menu_anchor(ImGuiContext* ctx, ImGuiID id);
// Moves the keyboard focus to the remembered menu anchor, when there is one, and in every case
// turns keyboard mode on.
void focus_menu_bar(ImGuiContext* ctx);

// Exposes the active tab's current page through the node of the document area's widget
// `area` (0: the widget the document area drew as its keyboard stop): "{title}, page {label} of {pages}" with the page's text (at most 100000 characters,
// "This page has no text." for a blank page) as a read-only multi-line text. Nothing happens
// without an active tab or while no tree is built.
void document_node(ImGuiID area, app::QuorselApp& app, ImVec2 min, ImVec2 max);

// A visual scheme: ImGui's style plus the colours ImGui has no slot for.
struct Visuals {
  ImGuiStyle style;
  ImVec4 hyperlink{0, 0, 0, 1};
  ImVec4 warning{0, 0, 0, 1};
  ImVec4 error{0, 0, 0, 1};
  ImVec4 code_bg{0, 0, 0, 1};
  ImVec4 faint_bg{0, 0, 0, 1};
  // The stroke around check boxes, radio buttons, fields, combo boxes and sliders; transparent
  // for the toolkit's own (the window border colour, where the look strokes frames at all).
  ImVec4 field_edge{0, 0, 0, 0};
  bool striped = false;  // striped rows in tables
};

// The installed look's field edge, set with the look; the widget wrappers stroke with it.
inline ImVec4 FIELD_EDGE{0, 0, 0, 0};

// The high-contrast scheme: ImGui's dark colours with white outlines, yellow hover, focus and
// press, and black backgrounds.
Visuals high_contrast_visuals();

// ---- widget wrappers -----------------------------------------------------------------------
// Same arguments and results as the ImGui function of the same name; labels follow ImGui's
// "##" and "###" rules.

bool begin_window(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0);
void end_window();  // call whatever begin_window returned
// A window with an action row (OK, Cancel, Create, Apply, Go To…): what is drawn before
// action_row() is its content, which scrolls in a region of its own when the window cannot show
// it all; the row drawn after it stays at the window's bottom, inside the window and the screen.
// The window takes the height its content and row need, up to the screen, and takes it again
// whenever that need changes (results arriving); a window that sizes itself keeps doing so.
// End it with end_window.
bool begin_action_window(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0);
// Ends the content of the action window drawn now and starts its action row; does nothing in
// any other window or when called twice.
void action_row();
// While not empty, begin_window makes its windows distinct from same-named ones of another
// scope (a child document window drawn inside the main window's context).
inline std::string WINDOW_SCOPE;
bool begin_child(const char* id, ImVec2 size = {0, 0}, bool border = false,
                 ImGuiWindowFlags flags = 0);
void end_child();  // call whatever begin_child returned
bool begin_popup(const char* id, ImGuiWindowFlags flags = 0);                          // Menu
bool begin_popup_context_item(const char* id = nullptr,
                              ImGuiPopupFlags flags = ImGuiPopupFlags_MouseButtonRight);  // Menu
bool begin_popup_modal(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0);  // Dialog
// A modal dialog with an action row, as begin_action_window's: a width set every frame with the
// height 0 gets the height its content and row need, up to the screen. Ends with end_popup.
bool begin_action_popup_modal(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0);  // Dialog
void end_popup();  // only when a begin_popup* returned true

void text(std::string_view text);
void text_disabled(std::string_view text);
void text_wrapped(std::string_view text);

bool button(const char* label, ImVec2 size = {0, 0});
bool small_button(const char* label);
// An area that reacts to the pointer; recorded with `role` and no label.
bool invisible_button(const char* id, ImVec2 size, ImGuiButtonFlags flags = 0,
                      Role role = Role::Unknown);
bool checkbox(const char* label, bool* value);
bool radio_button(const char* label, bool active);
// A ListItem inside a list box or combo box, a ToggleButton elsewhere.
bool selectable(const char* label, bool selected = false, ImGuiSelectableFlags flags = 0,
                ImVec2 size = {0, 0});
bool input_text(const char* label, std::string* value, ImGuiInputTextFlags flags = 0);
// Draws the text field `id` (one line or several) with `draw`: while it is active and `value`
// holds right-to-left text (each line drawn in visual order), its caret and selection are drawn
// at the visual places of their characters instead of the toolkit's.
bool with_visual_caret(ImGuiID id, std::string_view value, ImGuiInputTextFlags flags, const std::function<bool()>& draw);
// The hint is recorded as the description.
bool input_text_with_hint(const char* label, const char* hint, std::string* value,
                          ImGuiInputTextFlags flags = 0);
bool input_text_multiline(const char* label, std::string* value, ImVec2 size = {0, 0},
                          ImGuiInputTextFlags flags = 0);
// With a step, ImGui draws the field and its - and + buttons as a group; the field is recorded.
bool input_int(const char* label, int* value, int step = 1, int step_fast = 100, ImGuiInputTextFlags flags = 0);
bool input_float(const char* label, float* value, float step = 0, float step_fast = 0, const char* format = "%.3f",
                 ImGuiInputTextFlags flags = 0);
bool slider_float(const char* label, float* value, float min, float max,
                  const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool slider_int(const char* label, int* value, int min, int max, const char* format = "%d",
                ImGuiSliderFlags flags = 0);
void progress_bar(float fraction, ImVec2 size = {-FLT_MIN, 0}, const char* overlay = nullptr);

bool begin_combo(const char* label, const char* preview, ImGuiComboFlags flags = 0);
void end_combo();  // only when begin_combo returned true
bool begin_list_box(const char* label, ImVec2 size = {0, 0});
void end_list_box();  // only when begin_list_box returned true

bool begin_menu_bar();
void end_menu_bar();  // only when begin_menu_bar returned true
// The main menu bar. Its menus that do not fit go under a last menu, kMoreMenus ("More
// menus" to assistive tools), as its submenus; end_main_menu_spill closes that menu, so that
// what follows the menus is drawn in the bar again (end_main_menu_bar does it too).
inline constexpr const char* kMoreMenus = "\u00bb###more_menus";
bool begin_main_menu_bar();
void end_main_menu_spill();
void end_main_menu_bar();  // only when begin_main_menu_bar returned true
bool begin_menu(const char* label, bool enabled = true);
void end_menu();  // only when begin_menu returned true
bool menu_item(const char* label, const char* shortcut = nullptr, bool selected = false,
               bool enabled = true);
bool menu_item(const char* label, const char* shortcut, bool* selected, bool enabled = true);

bool begin_tab_bar(const char* id, ImGuiTabBarFlags flags = 0);
void end_tab_bar();  // only when begin_tab_bar returned true
bool begin_tab_item(const char* label, bool* open = nullptr, ImGuiTabItemFlags flags = 0);
void end_tab_item();  // only when begin_tab_item returned true
bool tab_item_button(const char* label, ImGuiTabItemFlags flags = 0);

bool tree_node(const char* label, ImGuiTreeNodeFlags flags = 0);
void tree_pop();  // only when tree_node returned true (and NoTreePushOnOpen is not set)
bool collapsing_header(const char* label, ImGuiTreeNodeFlags flags = 0);

}  // namespace tirven::app_a11y
