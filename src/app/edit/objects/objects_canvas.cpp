// Object editing mode's page canvas: the caches, outlines, hit tests, drags and keys over the
// laid-out pages, and the one edit a frame may carry out.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/edit/objects/objects.h"

namespace tirven::objects {

namespace {

namespace po = quorsel_core::pageobjects;
using geom::Rect;
using geom::Vec2;

constexpr double kDoubleClickTime = 0.45;
constexpr float kDoubleClickReach = 6.0f;
constexpr float kHoverReach = 2.0f;
constexpr float kMinDrag = 3.0f;
constexpr float kFreeformStep = 2.0f;
constexpr double kReselectTolerance = 0.6;

constexpr std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
  return (a << 24) | (b << 16) | (g << 8) | r;
}
constexpr std::uint32_t kBlue = rgba(0, 120, 215, 255);
constexpr std::uint32_t kLinkColour = rgba(0, 140, 110, 255);

std::uint32_t kind_colour(Kind k, bool hovered) {
  const unsigned a = hovered ? 255 : 128;
  switch (k) {
    case Kind::Text: return rgba(0, 120, 215, a);
    case Kind::Image:
    case Kind::InlineImage: return rgba(0, 150, 90, a);
    case Kind::Path: return rgba(200, 90, 0, a);
    case Kind::Shading: return rgba(150, 60, 190, a);
    case Kind::Form: return rgba(120, 120, 120, a);
  }
  return rgba(120, 120, 120, a);
}

float objects_area(const Rect& r) { return std::max(r.width(), 0.0f) * std::max(r.height(), 0.0f); }
float objects_distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
Rect objects_norm(Vec2 a, Vec2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
geom::DRect user_rect(geom::DPoint a, geom::DPoint b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
geom::DRect box_of(const po::Box& b) { return {b.x0, b.y0, b.x1, b.y1}; }

const geom::PageXf* laid_page(const std::vector<geom::PageXf>& pages, std::size_t page) {
  for (const auto& xf : pages)
    if (xf.page == page) return &xf;
  return nullptr;
}

// The smallest of the rectangles within reach of the pointer; the earlier on equal area.
std::optional<std::size_t> smallest_under(const std::vector<Rect>& rects, Vec2 p) {
  std::optional<std::size_t> best;
  float best_area = 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (!rects[i].expand(kHoverReach).contains(p)) continue;
    const float a = objects_area(rects[i]);
    if (!best || a < best_area) {
      best = i;
      best_area = a;
    }
  }
  return best;
}

}  // namespace

void resolve_reselect(Mode& m) {
  if (!m.reselect) return;
  const auto it = m.objects.find(m.reselect->page);
  if (it == m.objects.end()) {
    if (m.failed.contains(m.reselect->page)) m.reselect.reset();
    return;
  }
  std::vector<Ref> picked;
  for (const Remembered& r : m.reselect->entries) {
    const auto& objs = it->second.objects;
    for (std::size_t i = 0; i < objs.size(); ++i) {
      const auto& b = objs[i].bbox;
      const bool taken = std::ranges::find(picked, Ref{m.reselect->page, i}) != picked.end();
      if (objs[i].kind != r.kind || taken) continue;
      if (std::abs(b.x0 - r.x0) < kReselectTolerance && std::abs(b.y0 - r.y0) < kReselectTolerance &&
          std::abs(b.x1 - r.x1) < kReselectTolerance && std::abs(b.y1 - r.y1) < kReselectTolerance) {
        picked.push_back({m.reselect->page, i});
        break;
      }
    }
  }
  m.selected = std::move(picked);
  m.reselect.reset();
}

namespace {

void toggle(std::vector<Ref>& list, Ref r) {
  if (const auto it = std::ranges::find(list, r); it != list.end())
    list.erase(it);
  else
    list.push_back(r);
}

enum class PendingKind : std::uint8_t { None, Move, Draw, Freeform, Finish, Cancel, Command };
struct Pending {
  PendingKind kind = PendingKind::None;
  std::size_t page = 0;
  geom::DPoint a{}, b{};
  std::vector<geom::DPoint> points{};
  ObjectCommand command{};
};

po::PathStyle path_style(const Mode& m, bool fill) {
  po::PathStyle s;
  s.stroke = po::Rgb{m.stroke.r, m.stroke.g, m.stroke.b};
  if (fill && m.fill_on) s.fill = po::Rgb{m.fill.r, m.fill.g, m.fill.b};
  s.width = m.line_width;
  s.opacity = m.opacity;
  return s;
}

std::vector<po::Point> points_of(const std::vector<geom::DPoint>& in) {
  std::vector<po::Point> out;
  for (const auto& p : in) out.push_back({p.x, p.y});
  return out;
}

void carry_out(app::QuorselApp& app, Mode& m, Pending p) {
  switch (p.kind) {
    case PendingKind::None: return;
    case PendingKind::Cancel:
      // With nothing to cancel, Escape leaves the mode, as it closes its palette.
      if (m.points.empty() && !m.drag && m.selected.empty() && m.blocks.empty() && m.tool.kind != ToolKind::Clip) {
        end(app);
        return;
      }
      m.points.clear();
      m.drag.reset();
      m.selected.clear();
      m.blocks.clear();
      if (m.tool.kind == ToolKind::Clip) m.tool.kind = ToolKind::Select;
      return;
    case PendingKind::Command: act(app, p.command); return;
    case PendingKind::Move: {
      Call c{.op = Op::Transform, .page = p.page};
      const double dx = p.b.x - p.a.x, dy = p.b.y - p.a.y;
      c.a = dx;
      c.b = dy;
      std::vector<Remembered> list;
      const auto it = m.objects.find(p.page);
      for (const Ref& r : m.selected) {
        if (r.page != p.page || std::ranges::find(c.targets, r.index) != c.targets.end()) continue;
        c.targets.push_back(r.index);
        if (it != m.objects.end() && r.index < it->second.objects.size()) {
          const auto& o = it->second.objects[r.index];
          list.push_back({o.kind, o.bbox.x0 + dx, o.bbox.y0 + dy, o.bbox.x1 + dx, o.bbox.y1 + dy});
        }
      }
      if (c.targets.empty()) return;
      if (edit_page(app, c, "Moved"))
        if (Mode* now = mode(app)) now->reselect = Reselect{p.page, std::move(list)};
      return;
    }
    case PendingKind::Finish: {
      std::vector<geom::DPoint> pts = std::exchange(m.points, {});
      Call c{.op = Op::AddPath, .page = m.points_page};
      const bool polygon = m.tool.kind == ToolKind::Shape && m.tool.shape == ShapeKind::Polygon;
      if (polygon)
        c.shape = po::NewShape{po::NewShape::Polygon{points_of(pts)}};
      else
        c.shape = po::NewShape{po::NewShape::Polyline{points_of(pts)}};
      c.style = path_style(m, true);
      (void)edit_page(app, c, "Added a path object");
      return;
    }
    case PendingKind::Freeform: {
      Call c{.op = Op::AddPath, .page = p.page};
      c.shape = po::NewShape{po::NewShape::Freehand{points_of(p.points)}};
      c.style = path_style(m, false);
      (void)edit_page(app, c, "Added a path object");
      return;
    }
    case PendingKind::Draw: {
      const geom::DRect r = user_rect(p.a, p.b);
      const po::Point lo{r.x0, r.y0}, hi{r.x1, r.y1};
      if (m.tool.kind == ToolKind::Clip) {
        const bool ellipse = m.tool.ellipse;
        m.tool.kind = ToolKind::Select;
        if (m.selected.empty() || m.selected.front().page != p.page) {
          message(app, "Select the object to clip on this page first.", true);
          return;
        }
        Call c{.op = Op::Clip, .page = p.page};
        c.anchor = m.selected.front().index;
        c.targets = {c.anchor};
        c.clip.type = ellipse ? po::ClipShape::Type::Ellipse : po::ClipShape::Type::Rect;
        c.clip.box = {r.x0, r.y0, r.x1, r.y1};
        (void)edit_page(app, c, "Clipped the object");
        return;
      }
      if (m.tool.kind != ToolKind::Shape) return;
      if (m.tool.shape == ShapeKind::LinearGradient || m.tool.shape == ShapeKind::RadialGradient) {
        Call c{.op = Op::AddShading, .page = p.page};
        c.box = r;
        c.radial = m.tool.shape == ShapeKind::RadialGradient;
        c.from = {m.gradient_from.r, m.gradient_from.g, m.gradient_from.b};
        c.to = {m.gradient_to.r, m.gradient_to.g, m.gradient_to.b};
        c.angle = m.gradient_angle;
        c.opacity = m.opacity;
        (void)edit_page(app, c, "Added a shading object");
        return;
      }
      Call c{.op = Op::AddPath, .page = p.page};
      c.style = path_style(m, true);
      switch (m.tool.shape) {
        case ShapeKind::Line: c.shape = po::NewShape{po::NewShape::Line{{p.a.x, p.a.y}, {p.b.x, p.b.y}}}; break;
        case ShapeKind::Ellipse: c.shape = po::NewShape{po::NewShape::Ellipse{lo, hi}}; break;
        case ShapeKind::RoundedRectangle: {
          const double radius = 0.15 * std::min(r.x1 - r.x0, r.y1 - r.y0);
          c.shape = po::NewShape{po::NewShape::Rounded{radius, lo, hi}};
          break;
        }
        default: c.shape = po::NewShape{po::NewShape::Rect{lo, hi}}; break;
      }
      (void)edit_page(app, c, "Added a path object");
      return;
    }
  }
}

}  // namespace

void cache_page(app::QuorselApp& app, Mode& m, std::size_t page) {
  if (m.objects.contains(page) || m.failed.contains(page)) return;
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  auto objs = engine().scan(*t->doc, page);
  if (!objs) {
    m.failed.insert(page);
    return;
  }
  m.links[page] = engine().links(*t->doc, objs->content);
  m.objects.emplace(page, std::move(*objs));
}

namespace {

const std::vector<Rect>& placed_rects(Mode& m, const geom::PageXf& xf, const Objects& objs, bool blocks) {
  Placed& p = m.placed[xf.page];
  const void* source = blocks ? static_cast<const void*>(objs.content.blocks.data()) : objs.objects.data();
  const std::size_t count = blocks ? objs.content.blocks.size() : objs.objects.size();
  const bool same = p.page_rect.x0 == xf.rect.x0 && p.page_rect.y0 == xf.rect.y0 && p.page_rect.x1 == xf.rect.x1 &&
                    p.page_rect.y1 == xf.rect.y1 && p.scale == xf.scale && p.rotation == xf.rotation &&
                    p.revision == m.revision && p.source == source && p.count == count && p.blocks == blocks;
  if (same) return p.rects;
  p = Placed{xf.rect, xf.scale, xf.rotation, m.revision, source, count, blocks, std::move(p.rects)};
  p.rects.clear();
  p.rects.reserve(count);
  if (!blocks) {
    for (const auto& o : objs.objects) p.rects.push_back(xf.urect(box_of(o.bbox)));
  } else {
    for (const auto& b : objs.content.blocks) p.rects.push_back(xf.urect({b.bbox.x0, b.bbox.y0, b.bbox.x1, b.bbox.y1}));
  }
  return p.rects;
}

}  // namespace

CanvasFrame canvas_frame(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages,
                         const CanvasInput& in) {
  CanvasFrame out;
  if (!check(app) || !app.active_tab()) return out;
  Mode& m = *mode(app);

  for (const auto& xf : pages)
    if (xf.rect.intersects(visible)) cache_page(app, m, xf.page);
  resolve_reselect(m);

  const std::optional<Vec2> pointer = in.pointer && visible.contains(*in.pointer) ? in.pointer : std::nullopt;
  const bool blocks_tool = m.tool.kind == ToolKind::Blocks;

  // Outlines and what the pointer is over.
  std::erase_if(m.placed, [&](const auto& entry) {
    return std::ranges::none_of(pages, [&](const geom::PageXf& xf) { return xf.page == entry.first && xf.rect.intersects(visible); });
  });
  for (const auto& xf : pages) {
    if (!xf.rect.intersects(visible)) continue;
    const auto it = m.objects.find(xf.page);
    if (it == m.objects.end()) continue;
    const Objects& objs = it->second;
    const std::vector<Rect>& rects = placed_rects(m, xf, objs, blocks_tool);
    out.outlines.reserve(out.outlines.size() + rects.size());
    std::optional<std::size_t> hovered;
    if (pointer && (blocks_tool || m.tool.kind == ToolKind::Select)) hovered = smallest_under(rects, *pointer);
    if (hovered && xf.rect.contains(*pointer)) out.hovered = Ref{xf.page, *hovered};
    if (!blocks_tool) {
      Vec2 shift;
      if (m.drag && m.drag->kind == DragKind::Move && m.drag->page == xf.page && pointer)
        shift = {pointer->x - m.drag->start.x, pointer->y - m.drag->start.y};
      for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto sel = std::ranges::find(m.selected, Ref{xf.page, i});
        if (sel != m.selected.end()) {
          const bool anchor = sel == m.selected.begin();
          out.outlines.push_back({rects[i].expand(1).translate(shift), kBlue, anchor ? 2.2f : 1.5f});
        } else {
          const bool hot = hovered == i;
          out.outlines.push_back({rects[i].expand(1), kind_colour(objs.objects[i].kind, hot), hot ? 1.0f : 0.5f});
        }
      }
    } else {
      for (std::size_t i = 0; i < rects.size(); ++i) {
        const bool picked = std::ranges::find(m.blocks, Ref{xf.page, i}) != m.blocks.end();
        if (picked)
          out.outlines.push_back({rects[i].expand(1), kBlue, 1.8f});
        else if (hovered == i)
          out.outlines.push_back({rects[i].expand(1), kBlue, 1.0f});
        else
          out.outlines.push_back({rects[i].expand(1), rgba(0, 120, 215, 120), 0.6f});
      }
    }
  }

  // Previews.
  if (pointer && m.drag) {
    const Drag& d = *m.drag;
    if (d.kind == DragKind::Marquee) out.marquee = objects_norm(d.start, *pointer);
    if (d.kind == DragKind::Draw) {
      if (m.tool.kind == ToolKind::Shape && m.tool.shape == ShapeKind::Line) {
        out.preview_line = true;
        out.line_from = d.start;
        out.line_to = *pointer;
      } else {
        out.preview = objects_norm(d.start, *pointer);
        out.preview_ellipse = (m.tool.kind == ToolKind::Shape && (m.tool.shape == ShapeKind::Ellipse ||
                                                                   m.tool.shape == ShapeKind::RadialGradient)) ||
                              (m.tool.kind == ToolKind::Clip && m.tool.ellipse);
      }
    }
    if (d.kind == DragKind::Freeform)
      if (const geom::PageXf* xf = laid_page(pages, d.page))
        for (const auto& p : d.points) out.polyline.push_back(xf->u2s(p));
  }
  if (!m.points.empty())
    if (const geom::PageXf* xf = laid_page(pages, m.points_page)) {
      out.polyline.clear();
      for (const auto& p : m.points) out.polyline.push_back(xf->u2s(p));
      if (pointer) out.polyline.push_back(*pointer);
    }

  Pending pending;
  if (pointer) {
    bool double_click = false;
    if (in.pressed) {
      double_click = m.last_press && in.time - m.last_press->time < kDoubleClickTime &&
                     objects_distance(m.last_press->pos, *pointer) < kDoubleClickReach;
      m.last_press = Mode::Press{in.time, *pointer};
    }
    if (!in.over_layer) {
      if (m.tool.kind == ToolKind::Shape || m.tool.kind == ToolKind::Clip)
        out.cursor = view::Cursor::Crosshair;
      else if (out.hovered)
        out.cursor = blocks_tool ? view::Cursor::PointingHand : view::Cursor::Move;
      const geom::PageXf* under = nullptr;
      for (const auto& xf : pages)
        if (xf.rect.contains(*pointer)) {
          under = &xf;
          break;
        }
      if (in.pressed && under) {
        const std::size_t page = under->page;
        const std::optional<Ref> hit = out.hovered && out.hovered->page == page ? out.hovered : std::nullopt;
        switch (m.tool.kind) {
          case ToolKind::Blocks:
            if (hit) toggle(m.blocks, *hit);
            break;
          case ToolKind::Select:
            if (hit) {
              if (in.shift)
                toggle(m.selected, *hit);
              else if (std::ranges::find(m.selected, *hit) == m.selected.end())
                m.selected = {*hit};
              m.drag = Drag{DragKind::Move, page, *pointer, {}};
            } else {
              if (!in.shift) m.selected.clear();
              m.drag = Drag{DragKind::Marquee, page, *pointer, {}};
            }
            break;
          case ToolKind::Shape:
            if (m.tool.shape == ShapeKind::Polygon || m.tool.shape == ShapeKind::Polyline) {
              const geom::DPoint u = under->s2u(*pointer);
              if (!m.points.empty() && m.points_page == page) {
                if (!double_click) m.points.push_back(u);
              } else {
                m.points = {u};
                m.points_page = page;
              }
            } else if (m.tool.shape == ShapeKind::Freeform) {
              m.drag = Drag{DragKind::Freeform, page, *pointer, {under->s2u(*pointer)}};
            } else {
              m.drag = Drag{DragKind::Draw, page, *pointer, {}};
            }
            break;
          case ToolKind::Clip: m.drag = Drag{DragKind::Draw, page, *pointer, {}}; break;
        }
        if (double_click && m.tool.kind == ToolKind::Shape &&
            (m.tool.shape == ShapeKind::Polygon || m.tool.shape == ShapeKind::Polyline) && m.points.size() >= 2)
          pending = {.kind = PendingKind::Finish};
      }
    }
  }

  if (m.drag && m.drag->kind == DragKind::Freeform && pointer && !in.released)
    if (const geom::PageXf* xf = laid_page(pages, m.drag->page)) {
      const geom::DPoint u = xf->s2u(*pointer);
      const geom::DPoint last = m.drag->points.back();
      if (std::hypot(u.x - last.x, u.y - last.y) * xf->scale >= kFreeformStep) m.drag->points.push_back(u);
    }

  if (in.released && m.drag) {
    Drag d = std::move(*m.drag);
    m.drag.reset();
    const std::optional<Vec2> at = pointer ? pointer : in.latest;
    const geom::PageXf* xf = laid_page(pages, d.page);
    if (xf && at) {
      const geom::DPoint a = xf->s2u(d.start), b = xf->s2u(*at);
      const bool far = objects_distance(d.start, *at) >= kMinDrag;
      switch (d.kind) {
        case DragKind::Move:
          if (far) pending = {.kind = PendingKind::Move, .page = d.page, .a = a, .b = b};
          break;
        case DragKind::Marquee:
          if (far) {
            const geom::DRect r = user_rect(a, b);
            if (const auto it = m.objects.find(d.page); it != m.objects.end())
              for (std::size_t i = 0; i < it->second.objects.size(); ++i) {
                const auto& bb = it->second.objects[i].bbox;
                const Ref ref{d.page, i};
                if (bb.x0 >= r.x0 && bb.y0 >= r.y0 && bb.x1 <= r.x1 && bb.y1 <= r.y1 &&
                    std::ranges::find(m.selected, ref) == m.selected.end())
                  m.selected.push_back(ref);
              }
          }
          break;
        case DragKind::Draw:
          if (far) pending = {.kind = PendingKind::Draw, .page = d.page, .a = a, .b = b};
          break;
        case DragKind::Freeform:
          if (d.points.size() >= 2)
            pending = {.kind = PendingKind::Freeform, .page = d.page, .points = std::move(d.points)};
          break;
      }
    }
  }

  if (!in.widget_focus) {
    if (in.escape) pending = {.kind = PendingKind::Cancel};
    if (in.enter && m.points.size() >= 2) pending = {.kind = PendingKind::Finish};
    if ((in.delete_key || in.backspace) && !m.selected.empty() && m.tool.kind == ToolKind::Select)
      pending = {.kind = PendingKind::Command, .command = {CommandKind::Delete, 0}};
  }

  out.acted = pending.kind != PendingKind::None;
  carry_out(app, m, std::move(pending));
  return out;
}

OutlinePixels raster_outlines(const std::vector<Stroke>& strokes, const Rect& area, float scale) {
  OutlinePixels out;
  out.width = static_cast<std::uint32_t>(std::max(0.0f, std::ceil(area.width() * scale)));
  out.height = static_cast<std::uint32_t>(std::max(0.0f, std::ceil(area.height() * scale)));
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  const auto w = static_cast<long>(out.width), h = static_cast<long>(out.height);
  auto put = [&](long x, long y, const std::uint8_t* px) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::uint8_t* at = &out.rgba[(static_cast<std::size_t>(y) * out.width + static_cast<std::size_t>(x)) * 4];
    // Where outlines cross, the stronger stays.
    if (at[3] < px[3]) std::copy(px, px + 4, at);
  };
  for (const Stroke& s : strokes) {
    if (s.width >= 1) continue;
    const std::uint32_t c = s.colour;
    const std::uint8_t px[4] = {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
                                static_cast<std::uint8_t>((c >> 16) & 0xFF),
                                static_cast<std::uint8_t>(std::lround(static_cast<float>(c >> 24) * s.width))};
    // The pixels a one-pixel stroke along the rectangle's inside edge covers.
    const long x0 = std::lround(std::floor((s.rect.x0 - area.x0) * scale));
    const long y0 = std::lround(std::floor((s.rect.y0 - area.y0) * scale));
    const long x1 = std::max(x0, std::lround(std::floor((s.rect.x1 - area.x0) * scale)) - 1);
    const long y1 = std::max(y0, std::lround(std::floor((s.rect.y1 - area.y0) * scale)) - 1);
    if (x1 < 0 || y1 < 0 || x0 >= w || y0 >= h) continue;
    for (long x = std::max(x0, 0L); x <= std::min(x1, w - 1); ++x) {
      put(x, y0, px);
      put(x, y1, px);
    }
    for (long y = std::max(y0 + 1, 0L); y <= std::min(y1 - 1, h - 1); ++y) {
      put(x0, y, px);
      put(x1, y, px);
    }
  }
  return out;
}

namespace {

bool same_stroke(const Stroke& x, const Stroke& y) {
  return x.colour == y.colour && x.width == y.width && x.rect.x0 == y.rect.x0 && x.rect.y0 == y.rect.y0 &&
         x.rect.x1 == y.rect.x1 && x.rect.y1 == y.rect.y1;
}

// An outline as the layer holds it: the faint ones as they are and the hovered one as it
// looks unhovered, so that the layer stays the same while the pointer moves (the hovered one
// is drawn on top as it is); none for the selected ones.
std::optional<Stroke> in_layer(const Stroke& o) {
  if (o.width < 1) return o;
  if (o.width == 1.0f) return Stroke{o.rect, (o.colour & 0x00FFFFFFu) | (128u << 24), 0.5f};
  return std::nullopt;
}

bool layer_holds(const std::vector<Stroke>& held, const std::vector<Stroke>& outlines) {
  std::size_t k = 0;
  for (const Stroke& o : outlines) {
    const std::optional<Stroke> s = in_layer(o);
    if (!s) continue;
    if (k == held.size() || !same_stroke(held[k], *s)) return false;
    ++k;
  }
  return k == held.size();
}

// Draws the faint outlines through the layer's texture, made again only when they or the area
// changed; false when no texture could be had (then they are drawn one by one).
bool draw_layer(app::QuorselApp& app, OutlineLayer& layer, const std::vector<Stroke>& outlines, const Rect& clip,
                ImDrawList* dl) {
  render_pool::Textures* textures = app.render_pool ? app.render_pool->textures_if_any() : nullptr;
  if (!textures || clip.width() <= 0 || clip.height() <= 0) return false;
  const float scale = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
  const Rect area{std::floor(clip.x0), std::floor(clip.y0), std::ceil(clip.x1), std::ceil(clip.y1)};
  const bool same = layer.texture && layer.scale == scale && layer.area.x0 == area.x0 && layer.area.y0 == area.y0 &&
                    layer.area.x1 == area.x1 && layer.area.y1 == area.y1 && layer_holds(layer.strokes, outlines);
  if (!same) {
    std::vector<Stroke> faint;
    faint.reserve(outlines.size());
    for (const Stroke& o : outlines)
      if (const std::optional<Stroke> s = in_layer(o)) faint.push_back(*s);
    layer.texture.reset();
    const OutlinePixels px = raster_outlines(faint, area, scale);
    if (px.width == 0 || px.height == 0 || px.width > textures->max_side() || px.height > textures->max_side())
      return false;
    const auto id = textures->create("object-outlines", px.width, px.height, px.rgba.data());
    if (!id) return false;
    layer.texture = std::make_shared<const render_pool::Texture>(*textures, *id, px.width, px.height);
    layer.strokes = std::move(faint);
    layer.area = area;
    layer.scale = scale;
    ++layer.uploads;
  }
  const float w = static_cast<float>(layer.texture->width()) / scale;
  const float h = static_cast<float>(layer.texture->height()) / scale;
  dl->AddImage(layer.texture->im_texture(), {area.x0, area.y0}, {area.x0 + w, area.y0 + h});
  return true;
}

}  // namespace

void canvas(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages, ImDrawList* painter) {
  if (!app.active_tab()) return;
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  CanvasInput in;
  if (ImGui::IsMousePosValid(&io.MousePos)) {
    in.latest = Vec2{io.MousePos.x, io.MousePos.y};
    if (visible.contains(*in.latest)) in.pointer = in.latest;
  }
  const ImGuiWindow* under = g.HoveredWindow;
  const ImGuiWindow* mine = ImGui::GetCurrentWindowRead();
  in.over_layer = (under && mine && under->RootWindow != mine->RootWindow) || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
  in.shift = io.KeyShift || io.KeySuper;
  in.pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  in.released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  in.time = ImGui::GetTime();
  const auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
  in.delete_key = key(ImGuiKey_Delete);
  in.backspace = key(ImGuiKey_Backspace);
  in.enter = key(ImGuiKey_Enter) || key(ImGuiKey_KeyPadEnter);
  in.escape = key(ImGuiKey_Escape);
  in.widget_focus = io.WantTextInput || ImGui::GetActiveID() != 0;

  const CanvasFrame f = canvas_frame(app, visible, pages, in);
  Mode* m = mode(app);

  ImDrawList* dl = painter ? painter : ImGui::GetWindowDrawList();
  const Rect clip = visible.intersect({dl->GetClipRectMin().x, dl->GetClipRectMin().y, dl->GetClipRectMax().x,
                                       dl->GetClipRectMax().y});
  dl->PushClipRect({clip.x0, clip.y0}, {std::max(clip.x0, clip.x1), std::max(clip.y0, clip.y1)}, false);
  const auto faint_count = static_cast<std::size_t>(
      std::ranges::count_if(f.outlines, [](const Stroke& o) { return o.width < 1; }));
  bool layered = false;
  if (faint_count >= kLayerFrom && m) {
    // The layer spans only the outlines it holds: the margins beside a page hold none, and
    // every pixel of the layer is blended again each frame.
    std::optional<Rect> held;
    for (const Stroke& o : f.outlines) {
      if (o.width > 1) continue;
      held = held ? Rect{std::min(held->x0, o.rect.x0), std::min(held->y0, o.rect.y0), std::max(held->x1, o.rect.x1),
                         std::max(held->y1, o.rect.y1)}
                  : o.rect;
    }
    if (held) layered = draw_layer(app, m->outline_layer, f.outlines, clip.intersect(held->expand(1)), dl);
  }
  if (!layered && m) m->outline_layer.texture.reset();
  for (const auto& o : f.outlines)
    if (!layered || o.width >= 1) dl->AddRect({o.rect.x0, o.rect.y0}, {o.rect.x1, o.rect.y1}, o.colour, 0, 0, o.width);
  if (m && m->tool.kind == ToolKind::Blocks) {
    // Order badges of the picked blocks, and the chain labels and connectors.
    for (const auto& xf : pages) {
      const auto it = m->objects.find(xf.page);
      if (it == m->objects.end()) continue;
      const auto& blocks = it->second.content.blocks;
      const auto frame_of = [&](std::size_t b) {
        const auto& bb = blocks[b].bbox;
        return xf.urect({bb.x0, bb.y0, bb.x1, bb.y1}).expand(1);
      };
      for (std::size_t k = 0; k < m->blocks.size(); ++k) {
        const Ref& r = m->blocks[k];
        if (r.page != xf.page || r.index >= blocks.size()) continue;
        const Rect fr = frame_of(r.index);
        const ImVec2 c{fr.x0 - 2, fr.y0 - 2};
        dl->AddCircleFilled(c, 9, kBlue);
        const std::string n = std::to_string(k + 1);
        const ImVec2 sz = ImGui::GetFont()->CalcTextSizeA(11, FLT_MAX, 0, n.c_str());
        dl->AddText(ImGui::GetFont(), 11, {c.x - sz.x / 2, c.y - sz.y / 2}, IM_COL32_WHITE, n.c_str());
      }
      const auto links = m->links.find(xf.page);
      if (links == m->links.end()) continue;
      std::map<std::size_t, std::vector<std::pair<std::size_t, Rect>>> chains;
      for (const auto& e : links->second) {
        if (e.block >= blocks.size()) continue;
        const Rect fr = frame_of(e.block);
        chains[e.chain].emplace_back(e.position, fr);
        const ImVec2 c{fr.x0 - 18, fr.y0 + 14};
        dl->AddRectFilled({c.x - 14, c.y - 7.5f}, {c.x + 14, c.y + 7.5f}, kLinkColour, 3);
        const std::string label = std::to_string(e.chain + 1) + "." + std::to_string(e.position + 1);
        const ImVec2 sz = ImGui::GetFont()->CalcTextSizeA(10, FLT_MAX, 0, label.c_str());
        dl->AddText(ImGui::GetFont(), 10, {c.x - sz.x / 2, c.y - sz.y / 2}, IM_COL32_WHITE, label.c_str());
      }
      for (auto& [chain, frames] : chains) {
        std::ranges::sort(frames, {}, &std::pair<std::size_t, Rect>::first);
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
          const Vec2 a = frames[i].second.max(), b = frames[i + 1].second.min();
          const float len = objects_distance(a, b);
          for (float s = 0; s < len; s += 8) {
            const float e = std::min(s + 5, len);
            dl->AddLine({a.x + (b.x - a.x) * s / len, a.y + (b.y - a.y) * s / len},
                        {a.x + (b.x - a.x) * e / len, a.y + (b.y - a.y) * e / len}, kLinkColour, 1.2f);
          }
        }
      }
    }
  }
  if (f.marquee) {
    dl->AddRectFilled({f.marquee->x0, f.marquee->y0}, {f.marquee->x1, f.marquee->y1}, rgba(0, 120, 215, 30));
    dl->AddRect({f.marquee->x0, f.marquee->y0}, {f.marquee->x1, f.marquee->y1}, kBlue, 0, 0, 1.0f);
  }
  if (f.preview_line) dl->AddLine({f.line_from.x, f.line_from.y}, {f.line_to.x, f.line_to.y}, kBlue, 1.5f);
  if (f.preview) {
    if (f.preview_ellipse) {
      const Vec2 c = f.preview->center();
      const float rx = f.preview->width() / 2, ry = f.preview->height() / 2;
      for (int i = 0; i < 48; ++i) {
        const float t = static_cast<float>(i) * 6.2831853f / 48;
        dl->PathLineTo({c.x + rx * std::cos(t), c.y + ry * std::sin(t)});
      }
      dl->PathStroke(kBlue, ImDrawFlags_Closed, 1.5f);
    } else {
      dl->AddRect({f.preview->x0, f.preview->y0}, {f.preview->x1, f.preview->y1}, kBlue, 0, 0, 1.5f);
    }
  }
  if (f.polyline.size() >= 2) {
    std::vector<ImVec2> pts;
    for (const Vec2 p : f.polyline) pts.push_back({p.x, p.y});
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), kBlue, 0, 1.5f);
  }
  dl->PopClipRect();
  if (f.cursor) view::apply_cursor(*f.cursor);
}

}  // namespace tirven::objects
