#pragma once
// The tools a user picks to work on pages, and what the document view needs of their page
// canvas. The annotation tools' canvases come with the annotation tools; until then every
// canvas leaves the pointer to the view.

#include <cstdint>
#include <string>
#include <string_view>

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

// The tool that a script's "tool:" word names; none for a word that names no tool.
// Stamp words carry the stamp's name.
struct ToolChoice {
  Tool tool = Tool::Select;
  std::string stamp;
  friend bool operator==(const ToolChoice&, const ToolChoice&) = default;
};

struct ToolState {
  // A page-editing mode (content, form preparation, media objects) owns the pointer.
  bool editing_mode = false;
  // The stamp the Stamp tool places.
  std::string stamp;
};

// Whether picking the tool needs the document's permission to add comments.
bool needs_comment_permission(Tool tool);
// Whether the tool turns a text selection into markup when picked.
bool marks_selection(Tool tool);

}  // namespace tirven::tools
