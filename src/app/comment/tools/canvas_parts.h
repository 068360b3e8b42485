#pragma once
// What the canvas's tool branches share: one frame's inputs, page lookup, the preview pen and
// the few drawing calls they make. Internal to the canvas files.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/comment/tools/canvas.h"
#include "core/syntax/obj.h"

namespace tirven::tools::parts {

struct Frame {
  tab::Tab& tab;
  const prefs::Prefs& prefs;
  Tool& tool;
  ToolState& state;
  const std::vector<geom::PageXf>& pages;
  const view::PointerInput& in;
  Painter& painter;
  geom::Rect area;
  std::vector<view::ViewEvent>& events;
  std::optional<geom::Vec2> hover;  // the pointer, only while it is on the area

  bool primary_click() const { return in.clicked || in.clicked_by_keyboard; }
};

// The first page whose screen rectangle holds the point, edges included.
const geom::PageXf* page_under(const std::vector<geom::PageXf>& pages, geom::Vec2 at);
// The laid-out page with this index.
const geom::PageXf* laid(const std::vector<geom::PageXf>& pages, std::size_t page);

geom::Rect ordered(geom::Vec2 a, geom::Vec2 b);
double distance(geom::DPoint a, geom::DPoint b);
geom::DPoint to_point(const quorsel_core::annot::Point& p);

// The preview pen: the tool's colour, fully opaque; its width at the zoom, at least 1 pixel.
struct Pen {
  std::uint32_t colour = 0;
  float width = 1;
};
Pen pen(const Frame& f);
std::uint32_t colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

void line(const Frame& f, geom::Vec2 a, geom::Vec2 b, std::uint32_t colour, float width);
void polyline(const Frame& f, std::span<const geom::Vec2> points, bool closed, std::uint32_t colour, float width);
void outline(const Frame& f, const geom::Rect& r, std::uint32_t colour, float width, float rounding = 0);
void fill(const Frame& f, const geom::Rect& r, std::uint32_t colour, float rounding = 0);
void circle(const Frame& f, geom::Vec2 centre, float radius, std::uint32_t colour, float width);
void disc(const Frame& f, geom::Vec2 centre, float radius, std::uint32_t colour);
// 13-point text whose bottom-left corner is at `at`.
void label(const Frame& f, geom::Vec2 at, std::uint32_t colour, std::string_view text);

// Adds one prepared annotation to the page through tools::commit.
bool add(Frame& f, std::size_t page, quorsel_core::obj::Dict dict);
quorsel_core::obj::Object reals(std::span<const double> values);
quorsel_core::obj::Object border(float width, bool dashed = false);

// The tool branches; each returns the canvas result of the frame.
bool select(Frame& f);
bool place_note(Frame& f);
bool text_markup(Frame& f);
bool drag_shape(Frame& f);
bool point_shape(Frame& f);
bool pencil(Frame& f);
bool eraser(Frame& f);
bool free_text(Frame& f);
bool attach_file(Frame& f);
bool fill_sign(Frame& f);
bool comment(Frame& f);
// Commits what an eraser drag cut when another tool took over before its release.
void settle_eraser(Frame& f);

// The previews drawn whatever the active tool.
void draw_rect_drag(const Frame& f);
void draw_points(const Frame& f);
void draw_ink(const Frame& f);

}  // namespace tirven::tools::parts
