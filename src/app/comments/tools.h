#pragma once
// The tools a user picks to work on pages, and what the document view needs of their page
// canvas. The annotation tools' canvases come with the annotation tools; until then every
// canvas leaves the pointer to the view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/view/geom.h"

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

// Which of the comment tools Tool::CommentTool is.
enum class CommentKind : std::uint8_t {
  AreaHighlight, SelectComments, ImageAnnotation, TickMark, Calibrate, PickNumbers,
};

// The tool that a script's "tool:" word names; none for a word that names no tool.
// Stamp words carry the stamp's name.
struct ToolChoice {
  Tool tool = Tool::Select;
  std::string stamp;
  CommentKind comment = CommentKind::AreaHighlight;  // CommentTool only
  friend bool operator==(const ToolChoice&, const ToolChoice&) = default;
};

struct ToolState {
  // A page-editing mode (content, form preparation, media objects) owns the pointer.
  bool editing_mode = false;
  // The stamp the Stamp tool places.
  std::string stamp;
  // Which comment tool Tool::CommentTool is.
  CommentKind comment = CommentKind::AreaHighlight;
  // The points placed so far by a tool that draws in several clicks (user space).
  std::vector<geom::DPoint> points{};
};

// Whether picking the tool needs the document's permission to add comments. Of the comment
// tools only Area Highlight and Tick Mark make marks.
bool needs_comment_permission(Tool tool, CommentKind comment = CommentKind::SelectComments);
// Whether the tool turns a text selection into markup when picked.
bool marks_selection(Tool tool);

// The selected text across pages: the ends put in document order, each page's characters
// from its start to its end (both ends inclusive), the pages that contribute joined with a
// line feed. Pages beyond the document contribute nothing.
std::string selection_text(tab::Tab& tab, const tab::TextSel& sel);

}  // namespace tirven::tools
