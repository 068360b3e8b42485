#pragma once
// The tools a user picks to work on pages: the catalogue, the properties the annotation tools
// give new marks, the state the tools keep between frames, and the one path by which a tool
// turns a gesture into an undoable change.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/document/settings/settings.h"
#include "app/view/page_view/geom.h"
#include "core/annot/comment_ops.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/text/text.h"
#include "core/write/edit.h"

namespace tirven::tab {
class Tab;
struct TextSel;
}  // namespace tirven::tab

namespace tirven::tools {

enum class Tool : std::uint8_t {
  Select = 0, Hand, MarqueeZoom, Snapshot, Loupe,
  StickyNote, Highlight, Underline, Strikethrough, Squiggly, InsertText, ReplaceText,
  TextBox, Typewriter, Callout, Line, Arrow, Rectangle, Oval, Polygon, ConnectedLines, Cloud,
  Draw, Eraser, Stamp, AttachFile, RecordAudio, Link,
  FsText, FsCheck, FsCross, FsCircle, FsLine, FsDot, FsSignature, FsInitials,
  Distance, Perimeter, Area, MarkForRedaction,
  CommentTool,
};
inline constexpr std::size_t kToolCount = static_cast<std::size_t>(Tool::CommentTool) + 1;

// Which of the comment tools Tool::CommentTool is.
enum class CommentKind : std::uint8_t {
  AreaHighlight, SelectComments, ImageAnnotation, TickMark, Calibrate, PickNumbers,
};

// The label shown in menus, tool rows and the properties bar; for the comment tool, its
// kind's label.
std::string_view label(Tool tool, CommentKind comment = CommentKind::AreaHighlight);
// The code's name in lower case ("select", "stickynote"), as the automation reports tools.
std::string_view word(Tool tool);

// A tool with what it carries: the stamp's name, the comment tool's kind and, for the tick
// mark, the mark and its size. Equal when the tools are the same and, for stamps and comment
// tools, what they carry is the same (a size that is not a number never equals).
struct ToolChoice {
  Tool tool = Tool::Select;
  std::string stamp;
  CommentKind comment = CommentKind::AreaHighlight;  // CommentTool only
  quorsel_core::comment_ops::TickMark tick{};        // CommentKind::TickMark only
  float tick_size = 0;
  friend bool operator==(const ToolChoice& a, const ToolChoice& b);
};

using Rgb = prefs::Rgb;

// What the annotation tools give the marks they make.
struct ToolProps {
  Rgb color{0, 0, 0};
  std::optional<Rgb> fill;
  float opacity = 1.0f;
  float width = 1.0f;      // points
  float font_size = 12.0f;  // points
  bool dashed = false;
  // Every field with its value, in order; the properties bar compares it before and after
  // its controls to notice a change.
  std::string debug() const;
  friend bool operator==(const ToolProps&, const ToolProps&) = default;
};

// The tool's defaults from the fixed colours and the preferences.
ToolProps default_props(const prefs::Prefs& prefs, Tool tool);

// A point placed by a tool that draws in several clicks, user space.
struct PagePoint {
  std::size_t page = 0;
  double x = 0, y = 0;
  friend bool operator==(const PagePoint&, const PagePoint&) = default;
};
// A rectangle drag: the page under the press and the press on the screen.
struct RectDrag {
  std::size_t page = 0;
  geom::Vec2 press;
};
// A drag of one callout point.
struct VertexDrag {
  quorsel_core::obj::ObjRef ref;
  std::size_t page = 0;
  std::size_t index = 0;
};
// Where a file attachment goes once its file is chosen.
struct PendingAttachment {
  std::size_t page = 0;
  geom::DPoint at;
};
// A Fill & Sign signature click while none was saved: placed once the user makes one.
struct PendingSignature {
  geom::DPoint at;
  std::size_t page = 0;
  bool initials = false;
};
// An annotation, its page and the tab it was picked on.
struct AnnotTarget {
  quorsel_core::obj::ObjRef ref;
  std::size_t page = 0;
  std::uint64_t tab = 0;
  friend bool operator==(const AnnotTarget&, const AnnotTarget&) = default;
};
// A text-selection drag of the markup tools: page and character of each end.
struct TextDrag {
  std::size_t anchor_page = 0, anchor_index = 0;
  std::size_t focus_page = 0, focus_index = 0;
};
enum class MoveKind : std::uint8_t { Move, Resize };
// A move or resize of an annotation; `handle` 0 to 7 clockwise from the top-left corner.
struct MoveDrag {
  MoveKind kind = MoveKind::Move;
  std::uint8_t handle = 0;
  quorsel_core::obj::ObjRef ref;
  std::size_t page = 0;
  geom::Vec2 press;
  geom::Rect rect;  // the annotation on the screen at the press
};
// The ink an eraser drag has cut so far, per annotation, shown over the page until the
// release commits it all as one step.
struct ErasedInk {
  quorsel_core::obj::ObjRef ref;
  std::size_t page = 0;
  float width = 1;  // the annotation's border width
  Rgb color{0, 0, 0};
  std::vector<std::vector<geom::DPoint>> original;
  std::vector<std::vector<geom::DPoint>> strokes;  // what is left
};

// The in-place free-text editor.
struct FreeTextEditor {
  bool open = false;
  std::optional<geom::DPoint> callout;  // the callout's tip, user space
  std::string text;
  std::size_t page = 0;
  geom::DRect rect;  // user space
  std::optional<quorsel_core::obj::ObjRef> existing;
  bool typewriter = false;
  bool fill_sign = false;
  bool focus = false;
  std::uint64_t tab = 0;  // the tab it edits: shown and written only there
  bool failed = false;    // its last write failed: finishing it again drops the text
};

// One reply shown under a comment.
struct NoteReply {
  std::string author;
  quorsel_core::obj::ObjRef ref;  // 0 0 when it has none
  std::string text;
};
// The open pop-up note editor.
struct NoteEditor {
  std::string text;        // the comment being edited
  std::string saved_text;  // as last opened or saved
  std::string author;      // the window title
  std::string date;        // "%Y-%m-%d %H:%M" in the date's own offset; empty when unknown
  std::vector<NoteReply> replies;
  // The replies and the status are still to come from the tab's reply index, being read on
  // another thread (settle_note_replies).
  bool replies_pending = false;
  std::string reply;  // being typed
  std::optional<std::string> status;
  quorsel_core::obj::ObjRef target;
  std::size_t page = 0;
  geom::Vec2 pos;       // where it was opened on the screen
  std::uint64_t tab = 0;  // the tab it edits: shown and saved only there
  // A note just placed: its text field takes the keyboard, so that typing goes into it.
  bool focus_text = false;
};

struct ToolState {
  // A page-editing mode (content, form preparation, media objects) owns the pointer.
  bool editing_mode = false;
  // What the active tool carries (ToolChoice's payload).
  std::string stamp;
  CommentKind comment = CommentKind::AreaHighlight;
  quorsel_core::comment_ops::TickMark tick{};
  float tick_size = 0;

  // The canvas's gestures. They belong to the tab they started on (`gesture_tab`): drawn
  // and committed only while it is active, dropped when it closes.
  std::uint64_t gesture_tab = 0;
  std::optional<std::size_t> ink_page;
  std::optional<RectDrag> rect_drag;
  std::optional<VertexDrag> vertex_drag;
  std::optional<PendingAttachment> pending_attachment;
  std::optional<PendingSignature> pending_signature;
  // The annotation context menu; it closes when another tab comes to the front.
  std::optional<AnnotTarget> context_target;
  // The properties dialog and the tab it edits: shown only while that tab is active.
  std::optional<quorsel_core::obj::ObjRef> properties_target;
  std::uint64_t properties_tab = 0;
  std::optional<TextDrag> text_drag;
  std::optional<MoveDrag> move_drag;
  FreeTextEditor free_text;
  std::vector<PagePoint> points;                 // a polygon or connected line being drawn
  std::vector<std::vector<geom::DPoint>> strokes;  // freehand strokes in progress
  std::vector<ErasedInk> erased;                   // an eraser drag in progress
  std::optional<std::string> last_measurement;
  // The last failure of a tool edit; the frame takes it and shows it as an error.
  std::optional<std::string> message;
  // A refusal to show in the status line ("Commenting is not allowed because ..."); the
  // frame takes it too.
  std::optional<std::string> status;
  // The user's override of the active tool's properties.
  std::optional<ToolProps> props;
  std::optional<NoteEditor> note_editor;

  // The override when set, else the tool's defaults.
  ToolProps props_for(const prefs::Prefs& prefs, Tool tool) const;
  // The active tool with what it carries.
  ToolChoice choice(Tool tool) const;
  // Drops the gestures in progress (not the editors).
  void drop_gestures();
};

// Whether picking the tool needs the document's permission to add comments. Of the comment
// tools only Area Highlight and Tick Mark make marks.
bool needs_comment_permission(Tool tool, CommentKind comment = CommentKind::SelectComments);
// Whether the tool turns a text selection into markup when picked.
bool marks_selection(Tool tool);
// Whether one click on the page makes the tool's mark (a note, a text box, a stamp, a Fill &
// Sign mark, an attachment): what Enter does at the keyboard's point on the page.
bool places_by_click(Tool tool);

// The permission an edit needs.
enum class Needs : std::uint8_t { Annotate, Modify, FillForms };
// Why the tab's document refuses the permission: "Commenting is not allowed because ...";
// none when it allows it.
std::optional<std::string> refusal(const tab::Tab& tab, Needs needs = Needs::Annotate);

// The selected text across pages: the ends put in document order, each page's characters
// from its start to its end (both ends inclusive), the pages that contribute joined with a
// line feed. Pages beyond the document contribute nothing.
std::string selection_text(tab::Tab& tab, const tab::TextSel& sel);

// The one path from a gesture to an undoable change: tests the permission, runs the step over
// an edit of the tab's document and installs the new bytes as one undo step. On failure the
// document is unchanged and `state.message` reads "Could not change the document: " and the
// error (a refusal goes to `state.status` instead). True when the bytes were installed.
using Step = std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>;
bool commit(tab::Tab& tab, ToolState& state, const Step& step, Needs needs = Needs::Annotate);

// A new markup annotation's first keys: Subtype, C (from the colour), T (the author), and CA
// when the opacity is below 1.
quorsel_core::obj::Dict base_markup(const prefs::Prefs& prefs, std::string_view subtype, const ToolProps& props);
// For every page the selection touches, one markup annotation over the selected lines (a
// StrikeOut and a Caret for Replace Text, a Redact mark for Mark for Redaction), all in one
// undoable step. False when nothing was selected on any page or the edit failed.
bool markup_selection(tab::Tab& tab, const std::vector<geom::PageXf>& pages, const prefs::Prefs& prefs,
                      ToolState& state, Tool tool, const tab::TextSel& sel);
// QuadPoints in user space over the line rectangles of characters [from, to): eight numbers per
// rectangle, its corners top-left, top-right, bottom-left, bottom-right as seen on the page.
std::vector<double> text_quads(const quorsel_core::text::TextPage& text, std::size_t from, std::size_t to,
                               const geom::Affine& to_device);

// Whether opening a note editor looks for the note's replies. Looking reads the pages the
// tab's reply index names for the note (a reply may sit on any page); a note the last step
// added has none, since no annotation could point at it yet.
enum class Replies { Read, None };

// Opens (or replaces) the pop-up note editor on the annotation `target` of the page, at the
// screen point `pos`; nothing when the page does not hold it. With Replies::None only that
// page's annotations are read. With Replies::Read, the pages holding replies are read too;
// while the tab's reply index is still being read elsewhere, the editor opens with its
// replies pending.
void open_note_editor(tab::Tab& tab, ToolState& state, quorsel_core::obj::ObjRef target, std::size_t page,
                      geom::Vec2 pos, Replies replies = Replies::Read);
// Gives the open note editor of `tab` its replies and status once the tab's reply index is
// there. True when the editor still waits for them.
bool settle_note_replies(tab::Tab& tab, ToolState& state);

// A 0xBBGGRR colour as an array of three reals.
quorsel_core::obj::Object rgb(std::uint32_t bgr);
// Three colour bytes as an array of three reals.
quorsel_core::obj::Object rgb(const Rgb& color);
// After a tool placed a mark: back to Select unless `keep`.
void finish_tool(Tool& tool, bool keep);

}  // namespace tirven::tools
