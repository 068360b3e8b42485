#pragma once
// The state of the Edit Text & Images mode: what is selected, dragged or about to be placed,
// the paragraph editor, and the scanned content of the pages seen since the document last
// changed. Plain values held by the application while the mode is on. UI thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/view/page_view/geom.h"
#include "core/contentedit/fontchoice.h"
#include "core/contentedit/model.h"

namespace tirven::content_edit {

using TextStyle = quorsel_core::contentedit::ParagraphStyle;

// What a selection or a press is on: a text block or an image placement of a page, by its
// index in that page's scanned content.
enum class ItemKind : std::uint8_t { None, Text, Image };
struct ItemRef {
  ItemKind kind = ItemKind::None;
  std::size_t page = 0, index = 0;
  bool is(ItemKind k) const { return kind == k; }
  friend bool operator==(const ItemRef&, const ItemRef&) = default;
};
using EditSelection = ItemRef;
using PressTarget = ItemRef;

enum class DragKind : std::uint8_t { None, Move, Resize, Draw };
// Screen points; `rect` is the item's shown rectangle at the press (Move, Resize) or the
// rectangle drawn so far (Draw).
struct EditDrag {
  DragKind kind = DragKind::None;
  std::uint8_t handle = 0;  // Resize: 0 to 7 clockwise from the top-left corner
  std::size_t page = 0;
  geom::Vec2 start;
  geom::Rect rect;
};

enum class PendingKind : std::uint8_t { Nothing, AddText, Image };
// What the next press on a page places; the picture is RGBA, rows top to bottom.
struct PendingPlacement {
  PendingKind kind = PendingKind::Nothing;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// The open paragraph editor; `block` is none for a new paragraph.
struct TextEditor {
  std::optional<std::size_t> block;
  std::string text, initial_text;
  TextStyle style, initial_style;
  std::size_t page = 0;
  double anchor_x = 0, anchor_y = 0;  // top-left corner, user space
  double width = 0;                   // points; 0 or less: lines are not wrapped
  bool focus_request = true;
  bool columns = false;  // vertical writing: set down columns as tall as the block
};

struct EditMode {
  EditSelection selection;
  std::optional<TextEditor> editor;
  PressTarget previous_press, last_press;
  EditDrag drag;
  PendingPlacement pending;
  std::map<std::size_t, quorsel_core::contentedit::PageContent> pages;
  // Pages whose scan failed in this generation: not tried again until the document changes,
  // so a page that takes long to fail costs that once, not every frame.
  std::set<std::size_t> failed;
  std::size_t scans = 0;  // scans run in this generation, for tests and measurements
  std::uint64_t tab_id = 0, generation = 0;
  bool crop = false;
};

// Every style field equal.
bool same_style(const TextStyle& a, const TextStyle& b);

}  // namespace tirven::content_edit
