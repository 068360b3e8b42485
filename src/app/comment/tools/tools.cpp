#include "app/comment/tools/tools.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>

#include "app/document/tabs/tab.h"
#include "core/document/security.h"
#include "core/syntax/textstr.h"

namespace tirven::tools {

namespace obj = quorsel_core::obj;

namespace {

struct Entry {
  std::string_view label;
  std::string_view word;
};

constexpr std::array<Entry, kToolCount> kCatalogue{{
    {"Select", "select"},
    {"Hand", "hand"},
    {"Marquee Zoom", "marqueezoom"},
    {"Snapshot", "snapshot"},
    {"Loupe Tool", "loupe"},
    {"Sticky Note", "stickynote"},
    {"Highlight", "highlight"},
    {"Underline", "underline"},
    {"Strikethrough", "strikethrough"},
    {"Squiggly", "squiggly"},
    {"Insert Text", "inserttext"},
    {"Replace Text", "replacetext"},
    {"Text Box", "textbox"},
    {"Typewriter", "typewriter"},
    {"Callout", "callout"},
    {"Line", "line"},
    {"Arrow", "arrow"},
    {"Rectangle", "rectangle"},
    {"Oval", "oval"},
    {"Polygon", "polygon"},
    {"Connected Lines", "connectedlines"},
    {"Cloud", "cloud"},
    {"Draw", "draw"},
    {"Eraser", "eraser"},
    {"Stamp", "stamp"},
    {"Attach File", "attachfile"},
    {"Record Audio", "recordaudio"},
    {"Link", "link"},
    {"Add Text", "fstext"},
    {"Checkmark", "fscheck"},
    {"Cross", "fscross"},
    {"Circle", "fscircle"},
    {"Line", "fsline"},
    {"Dot", "fsdot"},
    {"Signature", "fssignature"},
    {"Initials", "fsinitials"},
    {"Distance", "distance"},
    {"Perimeter", "perimeter"},
    {"Area", "area"},
    {"Mark for Redaction", "markforredaction"},
    {"", "commenttool"},
}};

constexpr std::array<std::string_view, 6> kCommentLabels{
    "Area Highlight", "Select Comments", "Image Annotation", "Tick Mark", "Calibrate", "Pick Numbers",
};

bool same_tick(const quorsel_core::comment_ops::TickMark& a, const quorsel_core::comment_ops::TickMark& b) {
  return a.glyph == b.glyph && a.enclosure == b.enclosure && a.custom == b.custom;
}

// A preference width that is not a number gives the floor.
float at_least(float value, float floor) { return std::isnan(value) ? floor : std::max(value, floor); }

}  // namespace

std::string_view label(Tool tool, CommentKind comment) {
  if (tool == Tool::CommentTool) return kCommentLabels[static_cast<std::size_t>(comment) % kCommentLabels.size()];
  return kCatalogue[static_cast<std::size_t>(tool) % kToolCount].label;
}

std::string_view word(Tool tool) { return kCatalogue[static_cast<std::size_t>(tool) % kToolCount].word; }

bool operator==(const ToolChoice& a, const ToolChoice& b) {
  if (a.tool != b.tool) return false;
  if (a.tool == Tool::Stamp) return a.stamp == b.stamp;
  if (a.tool != Tool::CommentTool) return true;
  if (a.comment != b.comment) return false;
  if (a.comment != CommentKind::TickMark) return true;
  // Compared as 32-bit floats: NaN never equals.
  return a.tick_size == b.tick_size && same_tick(a.tick, b.tick);
}

std::string ToolProps::debug() const {
  char out[256];
  char fill_text[32] = "None";
  if (fill) std::snprintf(fill_text, sizeof fill_text, "Some([%u, %u, %u])", (*fill)[0], (*fill)[1], (*fill)[2]);
  // Floats by their bits as well: a change that prints the same still shows.
  std::snprintf(out, sizeof out,
                "ToolProps { color: [%u, %u, %u], fill: %s, opacity: %g (%#x), width: %g (%#x), font_size: %g (%#x), "
                "dashed: %s }",
                color[0], color[1], color[2], fill_text, static_cast<double>(opacity),
                std::bit_cast<std::uint32_t>(opacity), static_cast<double>(width), std::bit_cast<std::uint32_t>(width),
                static_cast<double>(font_size), std::bit_cast<std::uint32_t>(font_size), dashed ? "true" : "false");
  return out;
}

ToolProps default_props(const prefs::Prefs& prefs, Tool tool) {
  ToolProps p;
  switch (tool) {
    case Tool::StickyNote: p.color = prefs.default_note; break;
    case Tool::Highlight: p.color = prefs.default_highlight; break;
    case Tool::Underline:
    case Tool::Squiggly: p.color = {0, 160, 60}; break;
    case Tool::Strikethrough:
    case Tool::InsertText:
    case Tool::ReplaceText:
    case Tool::MarkForRedaction: p.color = {220, 30, 40}; break;
    case Tool::TextBox:
    case Tool::Typewriter:
    case Tool::Callout:
    case Tool::FsText: p.color = {0, 0, 0}; break;
    case Tool::Draw: p.color = {30, 90, 220}; break;
    case Tool::FsCheck:
    case Tool::FsCross:
    case Tool::FsCircle:
    case Tool::FsLine:
    case Tool::FsDot:
    case Tool::FsSignature:
    case Tool::FsInitials: p.color = prefs.fill_sign_color; break;
    case Tool::Distance:
    case Tool::Perimeter:
    case Tool::Area: p.color = {200, 40, 40}; break;
    default: p.color = prefs.default_shape; break;
  }
  p.fill.reset();
  p.opacity = tool == Tool::Highlight ? 1.0f : prefs.default_opacity;
  p.width = tool == Tool::Draw ? at_least(prefs.default_line_width, 2.0f) : at_least(prefs.default_line_width, 1.0f);
  p.font_size = tool == Tool::FsText ? 11.0f : prefs.comment_font_size;
  p.dashed = false;
  return p;
}

ToolProps ToolState::props_for(const prefs::Prefs& prefs, Tool tool) const {
  return props ? *props : default_props(prefs, tool);
}

ToolChoice ToolState::choice(Tool tool) const {
  ToolChoice c;
  c.tool = tool;
  if (tool == Tool::Stamp) c.stamp = stamp;
  if (tool == Tool::CommentTool) {
    c.comment = comment;
    if (comment == CommentKind::TickMark) {
      c.tick = tick;
      c.tick_size = tick_size;
    }
  }
  return c;
}

void ToolState::drop_gestures() {
  ink_page.reset();
  rect_drag.reset();
  vertex_drag.reset();
  text_drag.reset();
  move_drag.reset();
  points.clear();
  strokes.clear();
  erased.clear();
}

bool needs_comment_permission(Tool tool, CommentKind comment) {
  const auto n = static_cast<unsigned>(tool);
  if (n >= static_cast<unsigned>(Tool::StickyNote) && n <= static_cast<unsigned>(Tool::AttachFile)) return true;
  if (n >= static_cast<unsigned>(Tool::Distance) && n <= static_cast<unsigned>(Tool::MarkForRedaction)) return true;
  if (tool == Tool::CommentTool) return comment == CommentKind::AreaHighlight || comment == CommentKind::TickMark;
  return false;
}

bool places_by_click(Tool tool) {
  switch (tool) {
    case Tool::StickyNote:
    case Tool::TextBox:
    case Tool::Typewriter:
    case Tool::Stamp:
    case Tool::AttachFile:
    case Tool::FsText:
    case Tool::FsCheck:
    case Tool::FsCross:
    case Tool::FsCircle:
    case Tool::FsLine:
    case Tool::FsDot:
    case Tool::FsSignature:
    case Tool::FsInitials:
      return true;
    default:
      return false;
  }
}

bool marks_selection(Tool tool) {
  switch (tool) {
    case Tool::Highlight:
    case Tool::Underline:
    case Tool::Strikethrough:
    case Tool::Squiggly:
    case Tool::ReplaceText:
    case Tool::MarkForRedaction:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> refusal(const tab::Tab& tab, Needs needs) {
  if (!tab.doc) return std::nullopt;
  namespace document = quorsel_core::document;
  const auto allows = [needs](const document::Permissions& p) {
    return needs == Needs::Annotate ? p.annotate : needs == Needs::Modify ? p.modify : p.fill_forms;
  };
  if (allows(document::permissions(tab.rights()))) return std::nullopt;
  if (needs == Needs::FillForms) return "Filling in form fields is not allowed by this document's security settings.";
  // Certified only counts when the certification itself forbids the change: a level that
  // allows comments in a file whose encryption forbids them is a matter of security settings.
  const bool certified =
      !allows(document::restrict_by_docmdp(document::Permissions{}, document::docmdp_level(tab.rights())));
  return std::string("Commenting is not allowed because ") +
         (certified ? "the document is certified" : "of the document's security settings") + ".";
}

std::string selection_text(tab::Tab& tab, const tab::TextSel& sel) {
  const tab::TextEnd start = std::min(sel.anchor, sel.head);
  const tab::TextEnd end = std::max(sel.anchor, sel.head);
  const std::size_t pages = tab.doc ? tab.doc->page_count() : 0;
  std::string out;
  bool first = true;
  for (std::size_t p = start.page; p <= end.page && p < pages; ++p) {
    const auto text = tab.text_page(p);
    const std::size_t n = text ? text->chars.size() : 0;
    const std::size_t from = p == start.page ? start.index : 0;
    const std::size_t to = p == end.page && end.index < n ? end.index + 1 : n;
    if (n == 0 || from >= to) continue;
    if (!first) out += '\n';
    out += text->text_in(from, to);
    first = false;
  }
  return out;
}

bool commit(tab::Tab& tab, ToolState& state, const Step& step, Needs needs) {
  if (auto refused = refusal(tab, needs)) {
    state.status = std::move(*refused);
    return false;
  }
  if (!tab.doc) return false;
  auto bytes = quorsel_core::edit::apply_shared(*tab.doc, step);
  if (!bytes) {
    state.message = "Could not change the document: " + bytes.error().message();
    return false;
  }
  if (auto installed = tab.apply_edit(std::move(*bytes)); !installed) {
    state.message = "Could not change the document: " + installed.error().message();
    return false;
  }
  return true;
}

obj::Dict base_markup(const prefs::Prefs& prefs, std::string_view subtype, const ToolProps& props) {
  obj::Dict d;
  d.set("Subtype", obj::Object::name(subtype));
  d.set("C", rgb(props.color));
  d.set("T", obj::Object::string(quorsel_core::textstr::encode(prefs.author)));
  if (props.opacity < 1.0f) d.set("CA", obj::Object(static_cast<double>(props.opacity)));
  return d;
}

obj::Object rgb(std::uint32_t bgr) {
  return rgb(Rgb{static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
                 static_cast<std::uint8_t>((bgr >> 16) & 0xFF)});
}

obj::Object rgb(const Rgb& color) {
  return obj::Object(obj::Array{color[0] / 255.0, color[1] / 255.0, color[2] / 255.0});
}

void finish_tool(Tool& tool, bool keep) {
  if (!keep) tool = Tool::Select;
}

}  // namespace tirven::tools
