#include "app/view/page_view/geom.h"

#include <algorithm>
#include <cmath>

#include "app/document/tabs/tab.h"
#include "core/text/text.h"

namespace tirven::geom {

namespace {

namespace pdf = tirven::platform::pdf;
using quorsel_core::document::Document;

// Anything but a quarter turn is treated as upright.
std::uint32_t quarter(std::uint32_t rotation) {
  rotation %= 360;
  return rotation % 90 == 0 ? rotation : 0;
}

bool sideways(std::uint32_t rotation) {
  const auto r = quarter(rotation);
  return r == 90 || r == 270;
}

std::size_t page_count(const tab::Tab& tab) { return tab.doc ? tab.doc->page_count() : 0; }

}  // namespace

Rect Rect::intersect(const Rect& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

DPoint Affine::invert(DPoint p) const {
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return p;
  return {(d * p.x - c * p.y + c * f - d * e) / det, (a * p.y - b * p.x + b * e - a * f) / det};
}

// ---- one page on the screen --------------------------------------------------------------------

Vec2 PageXf::rotate(DPoint display) const {
  const float dx = static_cast<float>(display.x);
  const float dy = static_cast<float>(display.y);
  switch (quarter(rotation)) {
    case 90: return {height - dy, dx};
    case 180: return {width - dx, height - dy};
    case 270: return {dy, width - dx};
    default: return {dx, dy};
  }
}

Vec2 PageXf::d2s(DPoint display) const {
  const Vec2 r = rotate(display);
  return {rect.x0 + scale * r.x, rect.y0 + scale * r.y};
}

Vec2 PageXf::u2s(DPoint user) const { return d2s(to_device.apply(user)); }

DPoint PageXf::s2d(Vec2 screen) const {
  // A zero scale has no inverse; the page's origin is the only sensible answer.
  const double s = scale != 0 ? scale : 1;
  const double ax = (screen.x - rect.x0) / s;
  const double ay = (screen.y - rect.y0) / s;
  const double w = width, h = height;
  switch (quarter(rotation)) {
    case 90: return {ay, h - ax};
    case 180: return {w - ax, h - ay};
    case 270: return {w - ay, ax};
    default: return {ax, ay};
  }
}

DPoint PageXf::s2u(Vec2 screen) const { return to_device.invert(s2d(screen)); }

namespace {
// The normalised bounding box of four points, whatever the turn that mapped them.
template <typename Box, typename Point>
Box bounds(const Point (&p)[4]) {
  Box out{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const Point& q : p) {
    out.x0 = std::min(out.x0, q.x);
    out.y0 = std::min(out.y0, q.y);
    out.x1 = std::max(out.x1, q.x);
    out.y1 = std::max(out.y1, q.y);
  }
  return out;
}
}  // namespace

Rect PageXf::urect(const DRect& user) const {
  const Vec2 p[4] = {u2s({user.x0, user.y0}), u2s({user.x1, user.y0}), u2s({user.x0, user.y1}),
                     u2s({user.x1, user.y1})};
  return bounds<Rect>(p);
}

DRect PageXf::srect_to_user(const Rect& screen) const {
  const DPoint p[4] = {s2u({screen.x0, screen.y0}), s2u({screen.x1, screen.y0}),
                       s2u({screen.x0, screen.y1}), s2u({screen.x1, screen.y1})};
  return bounds<DRect>(p);
}

// ---- page sizes ----------------------------------------------------------------------------------

std::pair<float, float> page_size(const Document& doc, std::size_t page) {
  if (page >= doc.page_count()) return {kLetterWidth, kLetterHeight};
  auto size = doc.page_size(page);
  return size ? *size : std::pair{kLetterWidth, kLetterHeight};
}

std::pair<float, float> displayed_size(const Document& doc, std::size_t page, std::uint32_t rotation) {
  auto [w, h] = page_size(doc, page);
  if (sideways(rotation)) std::swap(w, h);
  return {w, h};
}

Affine to_device(const Document& doc, std::size_t page) {
  const auto* info = doc.page(page);
  if (!info) return {};
  const auto box = [](const quorsel_core::obj::Rect& r) { return pdf::Box{r.x0, r.y0, r.x1, r.y1}; };
  const auto m = quorsel_core::text::page_geometry(box(info->media_box), box(info->crop_box),
                                                   info->rotation)
                     .ctm;
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

// ---- rows and layout -----------------------------------------------------------------------------

std::vector<Row> rows(const tab::Tab& tab) {
  const std::size_t n = page_count(tab);
  std::vector<Row> out;
  if (n == 0) return out;
  if (!is_two_up(tab.layout)) {
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back({i});
  } else {
    std::size_t i = 0;
    if (tab.cover_page) {
      out.push_back({0});
      i = 1;
    }
    for (; i < n; i += 2) {
      if (i + 1 < n) out.push_back(tab.right_to_left ? Row{i + 1, i} : Row{i, i + 1});
      else out.push_back({i});
    }
  }
  if (tab.reverse) {
    std::reverse(out.begin(), out.end());
    for (Row& r : out) std::reverse(r.begin(), r.end());
  }
  return out;
}

std::pair<float, float> row_size(const Document& doc, std::uint32_t rotation, const Row& row, float gap) {
  if (row.empty()) return {0, 0};
  float w = 0, h = 0;
  for (std::size_t p : row) {
    const auto [pw, ph] = displayed_size(doc, p, rotation);
    w += pw;
    h = std::max(h, ph);
  }
  w += gap * static_cast<float>(row.size() - 1);
  return {w, h};
}

namespace {

// A lone page of a two-up row stands right of the spine when it is the cover, unless the
// order is reversed.
bool lone_page_right(const tab::Tab& tab, std::size_t page) {
  return (tab.cover_page && page == 0) != tab.reverse;
}

}  // namespace

std::pair<float, float> two_up_halves(const tab::Tab& tab, const Row& row) {
  if (row.empty() || !tab.doc) return {0, 0};
  const float first = displayed_size(*tab.doc, row[0], tab.rotation).first;
  if (row.size() >= 2) return {first, displayed_size(*tab.doc, row[1], tab.rotation).first};
  return lone_page_right(tab, row[0]) ? std::pair{0.0f, first} : std::pair{first, 0.0f};
}

const Rect* Layout::find(std::size_t page) const {
  for (const LaidPage& p : pages)
    if (p.page == page) return &p.rect;
  return nullptr;
}

Layout layout(const tab::Tab& tab, bool show_gaps, float zoom) {
  const float g = gap(show_gaps);
  const bool two_up = is_two_up(tab.layout);
  std::vector<Row> all = rows(tab);
  if (!is_continuous(tab.layout)) {
    auto it = std::find_if(all.begin(), all.end(), [&](const Row& r) {
      return std::find(r.begin(), r.end(), tab.spread) != r.end();
    });
    all = it == all.end() ? std::vector<Row>{} : std::vector<Row>{*it};
  }

  Layout out;
  if (all.empty() || !tab.doc) {
    out.size = {two_up ? g + 32 : 32, 32};
    return out;
  }
  const Document& doc = *tab.doc;

  float w = 0;
  if (two_up) {
    float half = 0;
    for (const Row& r : all) {
      const auto [l, rt] = two_up_halves(tab, r);
      half = std::max({half, zoom * l, zoom * rt});
    }
    w = g + 2 * half;
  } else {
    for (const Row& r : all) w = std::max(w, zoom * row_size(doc, tab.rotation, r, 0).first);
  }
  const float cx = (w + 32) / 2;

  float y = 16;
  for (const Row& r : all) {
    const float row_h = zoom * row_size(doc, tab.rotation, r, 0).second;
    const auto place = [&](std::size_t page, bool right) {
      const auto [dw, dh] = displayed_size(doc, page, tab.rotation);
      const float pw = zoom * dw, ph = zoom * dh;
      const float top = y + (row_h - ph) / 2;
      const float x0 = right ? cx + g / 2 : cx - g / 2 - pw;
      out.pages.push_back({page, Rect{x0, top, x0 + pw, top + ph}});
    };
    if (!two_up) {
      for (std::size_t page : r) {
        const auto [dw, dh] = displayed_size(doc, page, tab.rotation);
        const float pw = zoom * dw;
        out.pages.push_back({page, Rect{cx - pw / 2, y, cx + pw / 2, y + zoom * dh}});
      }
    } else if (r.size() >= 2) {
      place(r[0], false);
      place(r[1], true);
    } else {
      place(r[0], lone_page_right(tab, r[0]));
    }
    y += row_h + g;
  }
  out.size = {w + 32, std::max(y - g + 16, 32.0f)};
  return out;
}

std::size_t layout_kind_spread_start(const tab::Tab& tab, std::size_t page) {
  for (const Row& r : rows(tab))
    if (std::find(r.begin(), r.end(), page) != r.end()) return *std::min_element(r.begin(), r.end());
  return page;
}

// ---- zoom ladder ---------------------------------------------------------------------------------

float zoom_in(float zoom) {
  const float t = zoom * 1.01f;
  for (float z : kZoomLadder)
    if (z > t) return z;
  return kMaxZoom;
}

float zoom_out(float zoom) {
  const float t = zoom * 0.99f;
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it)
    if (*it < t) return *it;
  return kMinZoom;
}

// ---- placing the content -------------------------------------------------------------------------

PageXf page_xf(const tab::Tab& tab, const LaidPage& laid, Vec2 origin) {
  PageXf xf;
  xf.rect = laid.rect.translate(origin);
  xf.page = laid.page;
  xf.scale = tab.zoom;
  xf.rotation = tab.rotation;
  if (tab.doc) {
    xf.to_device = to_device(*tab.doc, laid.page);
    std::tie(xf.width, xf.height) = page_size(*tab.doc, laid.page);
  }
  return xf;
}

Vec2 content_origin(const Rect& view, Vec2 content, std::pair<float, float> scroll) {
  const auto axis = [](float lo, float size, float extent, float offset) {
    return size >= extent ? lo + (size - extent) / 2 : lo - offset;
  };
  return {axis(view.x0, view.width(), content.x, scroll.first),
          axis(view.y0, view.height(), content.y, scroll.second)};
}

}  // namespace tirven::geom
