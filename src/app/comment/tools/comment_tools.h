#pragma once
// The comment tools (area highlight, comment selection, image annotation, tick mark,
// calibration, number picking): their commands, their per-frame driver and their page canvas.
// The canvas hands what the driver must finish to it through a queue in the toolkit's memory,
// so a gesture ends in the frame after it. UI thread only, always for the current ImGui context.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/comment/tools/canvas.h"
#include "app/shell/window/temp_memory.h"
#include "core/annot/comment_ops.h"
#include "core/measure/measure_scale.h"
#include "core/document/document.h"
#include "core/text/text.h"
#include "core/syntax/obj.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::comment_tools {

namespace obj = quorsel_core::obj;

// ---- what the canvas hands to the driver

struct ImageRect {
  std::size_t page = 0;
  obj::Rect rect;  // user space
};
struct CalibrationDrag {
  std::size_t page = 0;
  double length = 0;  // points
};
struct Picked {
  std::string text;
  std::size_t page = 0;
  obj::Rect rect;  // user space
};
using CanvasEvent = std::variant<ImageRect, CalibrationDrag, Picked>;

// A number picked on a page, as drawn while picking.
struct PickedRect {
  std::uint64_t tab = 0;
  std::size_t page = 0;
  obj::Rect rect;  // user space
};

// ---- selection and clipboard

// The comments selected together, all on one page of one tab, in the order they were added.
struct MultiSel {
  std::vector<obj::ObjRef> refs;
  std::uint64_t tab = 0;
  std::size_t page = 0;
  std::optional<obj::ObjRef> anchor;  // what alignments follow; outlined in red
};

// What a command acts on: never empty.
struct Selection {
  std::vector<obj::ObjRef> refs;
  std::size_t page = 0;
  std::size_t primary = 0;  // index of the anchor in refs
};

// Copied or cut comments. `doc` is the document as it was before a cut deleted them, so a
// paste (also into another tab) reads them from there.
struct Clip {
  std::vector<obj::ObjRef> refs;
  std::shared_ptr<const quorsel_core::document::Document> doc;
  std::uint64_t tab = 0;
  std::size_t page = 0;
  obj::Rect bounds;  // all zero when none could be measured
  bool cut = false;
};

// A drag on the page in a comment mode.
struct CanvasDrag {
  std::size_t page = 0;
  geom::Vec2 start;  // screen
  bool on_selection = false;
};

// ---- the windows' state

enum class TickTab : std::uint8_t { Symbols, Letters, Numbers, Tags };

// The Add Image window. It acts on the tab it was opened for (`tab`) only: hidden while
// another is in front, closed with it.
struct ImageDialogState {
  std::string path;
  quorsel_core::comment_ops::ImageStyle style;
  std::size_t page = 0;
  obj::Rect rect;  // user space
  bool keep_proportions = true;
  bool focus_path = true;
  std::uint64_t tab = 0;
};

// The Image Annotation Properties window, bound to its tab like the Add Image window. Only
// the object is remembered, so Apply restyles that object of its own document.
struct ImagePropsState {
  obj::ObjRef ref;
  quorsel_core::comment_ops::ImageStyle style;
  std::uint64_t tab = 0;
};

// The Measurement Settings window, bound to its tab like the image windows.
struct Settings {
  quorsel_core::measure_scale::RulerScale scale;
  std::vector<std::string> notes;
  // The page's stored scale when the window opened, with its calibration line (points, length).
  std::optional<std::pair<quorsel_core::measure_scale::RulerScale, std::optional<std::pair<double, double>>>> stored;
  bool stale = false;
  std::uint64_t tab = 0;
};

// The Calibration window, bound to its tab.
struct Calibrate {
  std::string length_text;
  std::string units;
  std::size_t page = 0;
  double points = 0;
  std::uint32_t precision = 2;
  bool all_pages = false;
  bool remeasure = true;
  bool focus = true;
  std::uint64_t tab = 0;
};

enum class SettingsAction : std::uint8_t { Page, All, Default };

// Kept in the extension state store for the whole run.
struct State {
  std::optional<Settings> settings;
  std::optional<Calibrate> calibrate;
  std::optional<std::tuple<std::uint64_t, std::size_t, std::uint64_t>> calibration_checked;
  std::string tick_tag = "TB";
  float tick_size = 16;
  std::uint32_t tick_number = 1;
  bool tick_panel_open = false;
  quorsel_core::comment_ops::Enclosure tick_enclosure = quorsel_core::comment_ops::Enclosure::None;
  TickTab tick_tab = TickTab::Symbols;
  std::optional<Clip> clip;
  std::optional<ImageDialogState> image_dialog;
  std::optional<ImagePropsState> image_props;
  bool arrange_open = false;
};

// ---- the toolkit memory

inline constexpr std::string_view kEvents = "comment_tools.events";
inline constexpr std::string_view kSelection = "comment_tools.selection";
inline constexpr std::string_view kDrag = "comment_tools.drag";
inline constexpr std::string_view kPicked = "comment_tools.picked";

// The whole value under the id, or none.
template <class T>
std::optional<T> temp(std::string_view id) {
  return temp_memory::get<T>(temp_memory::id(id));
}
// Replaces the whole value under the id.
template <class T>
void set_temp(std::string_view id, T value) {
  temp_memory::insert(temp_memory::id(id), std::move(value));
}

// Appends the event to the queue the driver drains at the start of the next frame.
void push_event(CanvasEvent event);

// ---- the driver

// Whether the active tab's document may get comments; a refusal shows on the status line.
// False without a tab.
bool can_annotate(app::QuorselApp& app);
// Once per frame after the page canvases: takes the queued events, drops the selection
// outside Select Comments mode, draws the module's windows.
void frame(app::QuorselApp& app);

// ---- selection, clipboard and arrangement

// Annotation flag Locked (ISO 32000 bit 8): not moved by arranging or dragging, not deleted.
inline constexpr std::uint32_t kLockedFlag = 128;

struct Move {
  obj::ObjRef ref;
  double dx = 0, dy = 0;
};

// The annotation of the list with that reference, or null.
const quorsel_core::annot::Annotation* find_annotation(const std::vector<quorsel_core::annot::Annotation>& list,
                                                        const obj::ObjRef& ref);
// Makes Select Comments the active tool, dropping the gesture in progress.
void select_comments_mode(app::QuorselApp& app);
// Moves the comments in one undoable step; false when it failed (the tool state says why).
bool move_comments(tab::Tab& t, tools::ToolState& state, const std::vector<Move>& moves);
// Where a paste puts comments whose union is `bounds` on a page whose box is `box`: centred
// on the page, or in place (`nudge`: 12 right and 12 down, for a copy onto its own page),
// then moved back onto the page: left and top edges win when the group is too large.
quorsel_core::comment_ops::Offset paste_offset(const obj::Rect& bounds, const obj::Rect& box, bool in_place,
                                               bool nudge);

// Whether Select Comments may pick the annotation: a markup annotation with a reference,
// not a pop-up, not a reply, neither Hidden nor NoView.
bool selectable(const quorsel_core::annot::Annotation& a);
// The multi-selection when it still holds comments of the active tab, else the Select
// tool's single annotation, else none.
std::optional<Selection> current_selection(app::QuorselApp& app);
// The least number of comments the arrangement needs: 2, 1 or 3.
std::size_t arrangement_minimum(int mode);
// Arranges the selection: 0 align left, 1 right, 2 top, 3 bottom, 4 centres in a column, 5 in a
// row; 6 centre on the page horizontally, 7 vertically, 8 both; 9 distribute horizontally,
// 10 vertically.
void arrange(app::QuorselApp& app, int mode);
// comment.copy and comment.cut: the selection onto the module's clipboard (a cut deletes it).
void copy_or_cut(app::QuorselApp& app, bool cut);
// comment.select_all: every selectable comment of the current page.
void select_all(app::QuorselApp& app);
// comment.delete_selected.
void delete_command(app::QuorselApp& app);
void paste(app::QuorselApp& app, bool in_place);
// The Arrange Comments window's contents; the command id of a pressed button.
std::optional<std::string> arrange_panel(app::QuorselApp& app);

// ---- tick marks

// The marks a tab of the Tick Marks window offers, in order, each with no enclosure.
std::vector<quorsel_core::comment_ops::TickMark> tick_marks(TickTab tab);
// "Use" of an own tag: its printable ASCII characters (33 to 126) as a Text mark, or none
// when nothing is left.
std::optional<quorsel_core::comment_ops::TickMark> own_tag_mark(std::string_view text,
                                                                quorsel_core::comment_ops::Enclosure enclosure);
// Whether two marks draw the same: the same glyph (and text for Text) and enclosure.
bool same_mark(const quorsel_core::comment_ops::TickMark& a, const quorsel_core::comment_ops::TickMark& b);

// What paint_mark draws with: screen points, y down.
class MarkPainter {
 public:
  virtual ~MarkPainter() = default;
  virtual void polyline(const std::vector<geom::Vec2>& points, std::uint32_t colour, float width) = 0;
  virtual void circle(geom::Vec2 centre, float radius, std::uint32_t colour, float width) = 0;
  virtual void disc(geom::Vec2 centre, float radius, std::uint32_t colour) = 0;
  virtual void square(geom::Vec2 centre, float half, std::uint32_t colour, float width) = 0;
  // The text centred on the point.
  virtual void text(geom::Vec2 centre, float size, std::string_view text, std::uint32_t colour) = 0;
};
// Draws into an ImGui draw list.
class DrawListPainter final : public MarkPainter {
 public:
  explicit DrawListPainter(ImDrawList* draw) : draw_(draw) {}
  void polyline(const std::vector<geom::Vec2>& points, std::uint32_t colour, float width) override;
  void circle(geom::Vec2 centre, float radius, std::uint32_t colour, float width) override;
  void disc(geom::Vec2 centre, float radius, std::uint32_t colour) override;
  void square(geom::Vec2 centre, float half, std::uint32_t colour, float width) override;
  void text(geom::Vec2 centre, float size, std::string_view text, std::uint32_t colour) override;

 private:
  ImDrawList* draw_;
};
// The mark centred in the screen rectangle, in the colour (ImGui's packed RGBA).
void paint_mark(MarkPainter& painter, const geom::Rect& rect, const quorsel_core::comment_ops::TickMark& mark,
                std::uint32_t colour);
// The Tick Marks window's contents; the mark chosen this frame.
std::optional<quorsel_core::comment_ops::TickMark> tick_panel(app::QuorselApp& app, State& st);

// ---- image comments

// The style grid: opacity, border width and colour, Locked and Hidden; `label_width` is the
// window's label column (0 fits the grid's own labels).
void style_controls(quorsel_core::comment_ops::ImageStyle& style, float label_width = 0);
// The Add Image window's contents; true when Add was pressed.
bool image_dialog(app::QuorselApp& app, ImageDialogState& dlg);
// Add: reads and decodes the file and adds the comment. False when the window stays open
// (the file could not be read or decoded; the pending error says why).
bool add_image(app::QuorselApp& app, tab::Tab& t, const ImageDialogState& dlg);
// The Image Annotation Properties window's contents; true when Apply was pressed.
bool image_props_dialog(ImagePropsState& props);
// Apply: restyles the object in one edit of the tab.
void apply_image_props(app::QuorselApp& app, tab::Tab& t, const ImagePropsState& props);
// comment.image_properties.
void open_image_properties(app::QuorselApp& app);

// ---- measurement scales

// The warning shown once per tab, page and revision when a measuring tool is active on a page
// whose calibration no longer fits it.
inline constexpr std::string_view kStaleCalibration =
    "This page was rotated or cropped after its scale was calibrated: measurements may be wrong. Use Comment > "
    "Calibrate Measurement Scale again.";
// comment.measure_settings: the window for the current page of the active tab.
void open_settings(app::QuorselApp& app);
// A calibration drag of `points` on the page opens the Calibration window.
void open_calibration(app::QuorselApp& app, std::size_t page, double points);
// The Measurement Settings window's contents; the action chosen this frame.
std::optional<SettingsAction> settings_dialog(app::QuorselApp& app, Settings& s);
// Runs the action: the preferences' default, or the scale stored in this or every page.
void apply_settings(app::QuorselApp& app, tab::Tab& t, const Settings& s, SettingsAction action);
// The typed real length: white space trimmed, "," read as "."; none unless above 0.
std::optional<double> calibration_length(std::string_view text);
// The Calibration window's contents; true when Apply was asked.
bool calibrate_dialog(app::QuorselApp& app, Calibrate& c);
// Stores the drawn line's scale (and remeasures); false when nothing could be applied.
void apply_calibration(app::QuorselApp& app, tab::Tab& t, const Calibrate& c);
// The stale calibration warning (frame step).
void check_stale_calibration(app::QuorselApp& app);

// ---- the canvas

// The numbers of a page's text: ranges of characters, in text order (see comment_canvas.cpp).
std::vector<quorsel_core::text::Range> number_tokens(std::span<const quorsel_core::text::TextChar> chars);
// With Shift, the end turned to the nearest multiple of 45 degrees around the start, at the
// same distance; else the end.
geom::Vec2 snap(bool shift, geom::Vec2 start, geom::Vec2 end);
// A display-space rectangle of the page in user space: the bounding box of its corners.
obj::Rect user_rect(const geom::PageXf& xf, const quorsel_core::text::Box& display);

// The frame of the comment tool `kind`; true when it consumed the pointer input (the comment
// tools always take it).
bool canvas(tab::Tab& tab, const prefs::Prefs& prefs, tools::Tool& tool, tools::CommentKind kind,
            tools::ToolState& state, const std::vector<geom::PageXf>& pages, const view::PointerInput& input,
            std::optional<geom::Vec2> hover, tools::Painter& painter);

// Select Comments on the page: click, Shift-click, marquee and dragging the selection.
void select_canvas(tab::Tab& tab, tools::ToolState& state, const std::vector<geom::PageXf>& pages,
                   const view::PointerInput& input, tools::Painter& painter);

}  // namespace tirven::comment_tools
