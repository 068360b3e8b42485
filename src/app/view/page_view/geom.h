#pragma once
// Where the pages of a tab sit in the document view's scrollable content, how points move
// between the screen and a page's PDF user space, and the zoom ladder. Plain functions, no
// toolkit: the view, its overlays and every tool that turns pointer positions into PDF
// coordinates share them.
//
// Spaces: PDF user space (y up); display space (points, the page upright with its /Rotate
// applied, origin at the top-left of the visible box, y down); screen space (toolkit points,
// y down). Content space is display space laid out and zoomed, origin at the content's
// top-left; the view adds its own origin to get the screen.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/document/settings/settings.h"
#include "core/document/document.h"

namespace tirven::tab {
class Tab;
}

namespace tirven::geom {

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// min x, min y, max x, max y.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  Vec2 min() const { return {x0, y0}; }
  Vec2 max() const { return {x1, y1}; }
  Vec2 center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  // Edges included.
  bool contains(Vec2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  // Touching edges count.
  bool intersects(const Rect& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
  // The overlap; inverted (max below min) when the two do not meet.
  Rect intersect(const Rect& o) const;
  Rect translate(Vec2 d) const { return {x0 + d.x, y0 + d.y, x1 + d.x, y1 + d.y}; }
  Rect expand(float by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A user-space point or rectangle (64-bit).
struct DPoint {
  double x = 0, y = 0;
  friend bool operator==(const DPoint&, const DPoint&) = default;
};
struct DRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // min x, min y, max x, max y once normalised
  friend bool operator==(const DRect&, const DRect&) = default;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  DPoint apply(DPoint p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // The inverse mapping of one point; the point itself when the matrix is singular.
  DPoint invert(DPoint p) const;
  friend bool operator==(const Affine&, const Affine&) = default;
};

// The size of a page index beyond the document.
inline constexpr float kLetterWidth = 612.0f;
inline constexpr float kLetterHeight = 792.0f;

// The zoom presets, and the bounds every setter keeps the zoom within.
inline constexpr std::array<float, 20> kZoomLadder{0.0833f, 0.125f, 0.25f, 0.333f, 0.5f, 0.6667f,
                                                   0.75f,   1.0f,   1.25f, 1.5f,   2.0f, 3.0f,
                                                   4.0f,    6.0f,   8.0f,  12.0f,  16.0f, 24.0f,
                                                   32.0f,   64.0f};
inline constexpr float kMinZoom = 0.0833f;
inline constexpr float kMaxZoom = 64.0f;

// One laid-out page, built by the document view each frame.
struct PageXf {
  Rect rect;         // the page on the screen
  Affine to_device;  // user space to display space (identity beyond the document)
  std::size_t page = 0;
  float scale = 1;   // screen points per display point
  std::uint32_t rotation = 0;  // view rotation: 0, 90, 180, 270
  float width = kLetterWidth, height = kLetterHeight;  // page size in display points

  // A display point turned by the view rotation (before scaling).
  Vec2 rotate(DPoint display) const;
  // Display point to screen.
  Vec2 d2s(DPoint display) const;
  Vec2 u2s(DPoint user) const;
  DPoint s2d(Vec2 screen) const;
  DPoint s2u(Vec2 screen) const;
  // Bounding boxes of the mapped corners, normalised.
  Rect urect(const DRect& user) const;
  DRect srect_to_user(const Rect& screen) const;
};

// The page size in display points (612 × 792 beyond the document).
std::pair<float, float> page_size(const quorsel_core::document::Document& doc, std::size_t page);
// The same with width and height exchanged for a view rotation of 90 or 270.
std::pair<float, float> displayed_size(const quorsel_core::document::Document& doc, std::size_t page,
                                       std::uint32_t rotation);
// User space to display space (y down, /Rotate applied); the identity beyond the document.
Affine to_device(const quorsel_core::document::Document& doc, std::size_t page);

using Row = std::vector<std::size_t>;

std::vector<Row> rows(const tab::Tab& tab);
std::pair<float, float> row_size(const quorsel_core::document::Document& doc, std::uint32_t rotation,
                                 const Row& row, float gap);
std::pair<float, float> two_up_halves(const tab::Tab& tab, const Row& row);

struct LaidPage {
  std::size_t page = 0;
  Rect rect;  // content coordinates
};
struct Layout {
  std::vector<LaidPage> pages;
  Vec2 size;  // content size
  // The content rectangle of `page`, or none when it is not laid out.
  const Rect* find(std::size_t page) const;
};

// The page gap: 12 points with gaps shown, else 2.
inline float gap(bool show_gaps) { return show_gaps ? 12.0f : 2.0f; }

Layout layout(const tab::Tab& tab, bool show_gaps, float zoom);
std::size_t layout_kind_spread_start(const tab::Tab& tab, std::size_t page);
inline bool is_continuous(prefs::PageLayout l) {
  return l == prefs::PageLayout::SingleContinuous || l == prefs::PageLayout::TwoContinuous;
}
inline bool is_two_up(prefs::PageLayout l) {
  return l == prefs::PageLayout::TwoPage || l == prefs::PageLayout::TwoContinuous;
}

float zoom_in(float zoom);
float zoom_out(float zoom);

// The PageXf of a laid-out page, its content rectangle moved by `origin`.
PageXf page_xf(const tab::Tab& tab, const LaidPage& laid, Vec2 origin);

// Where the content starts on the screen for a view rectangle and scroll offset: centred on
// an axis where the view is at least as large as the content, else view min − scroll.
Vec2 content_origin(const Rect& view, Vec2 content, std::pair<float, float> scroll);

}  // namespace tirven::geom
