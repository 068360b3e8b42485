// The canvas branches of freehand drawing and the eraser, and the ink shown while they work.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/comment/tools/canvas_parts.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace tirven::tools::parts {

namespace obj = quorsel_core::obj;
namespace annot = quorsel_core::annot;
namespace edit = quorsel_core::edit;
using geom::DPoint;
using geom::Vec2;
using quorsel_core::Error;
using Strokes = std::vector<std::vector<DPoint>>;

namespace {

constexpr float kEraserPixels = 6.0f;

obj::Object ink_list(const Strokes& strokes) {
  obj::Array list;
  for (const auto& stroke : strokes) {
    std::vector<double> numbers;
    for (const DPoint& p : stroke) {
      numbers.push_back(p.x);
      numbers.push_back(p.y);
    }
    list.push_back(reals(numbers));
  }
  return obj::Object(std::move(list));
}

// The bounding box of every point grown by `margin`.
obj::Object bounds(const Strokes& strokes, double margin) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& stroke : strokes)
    for (const DPoint& p : stroke) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  return obj::Object(obj::Array{obj::Object(x0 - margin), obj::Object(y0 - margin), obj::Object(x1 + margin),
                                obj::Object(y1 + margin)});
}

Strokes strokes_of(const annot::Annotation& a) {
  Strokes out;
  for (const auto& stroke : a.ink) {
    auto& s = out.emplace_back();
    for (const auto& p : stroke) s.push_back(to_point(p));
  }
  return out;
}

bool touches(const Strokes& strokes, DPoint at, double r) {
  for (const auto& stroke : strokes)
    for (const DPoint& p : stroke)
      if (distance(p, at) < r) return true;
  return false;
}

// The strokes with every point within `r` of `at` cut out: the runs of two or more points
// that are left, in order.
Strokes cut(const Strokes& strokes, DPoint at, double r) {
  Strokes out;
  for (const auto& stroke : strokes) {
    std::vector<DPoint> run;
    const auto close_run = [&] {
      if (run.size() >= 2) out.push_back(std::move(run));
      run.clear();
    };
    for (const DPoint& p : stroke) {
      if (distance(p, at) < r) close_run();
      else run.push_back(p);
    }
    close_run();
  }
  return out;
}

// One step for the whole eraser gesture: emptied annotations go (with their pop-ups and
// replies), the others get their remaining strokes, a new Rect and M and a new appearance.
bool commit_erased(Frame& f) {
  std::vector<ErasedInk> erased = std::exchange(f.state.erased, {});
  std::erase_if(erased, [](const ErasedInk& e) { return e.strokes == e.original; });
  if (erased.empty()) return false;
  return commit(f.tab, f.state, [&](edit::Edit& e) -> std::expected<void, Error> {
    for (const ErasedInk& ink : erased) {
      if (ink.strokes.empty()) {
        TRY(edit::delete_annotation(e, ink.ref));
        continue;
      }
      auto dict = e.dict(ink.ref);
      if (!dict) return std::unexpected(Error::malformed("annotation not found"));
      dict->set("InkList", ink_list(ink.strokes));
      dict->set("Rect", bounds(ink.strokes, ink.width + 2.0));
      dict->set("M", obj::Object::string(quorsel_core::textstr::now_pdf_date()));
      edit::refresh_appearance(e, ink.ref, std::move(*dict));
    }
    return {};
  });
}

// Rubs out around the pointer in the first ink annotation of the page it touches; the cut
// is kept in the working copy until the gesture ends.
void erase_at(Frame& f, const geom::PageXf& xf, Vec2 at) {
  const DPoint u = xf.s2u(at);
  const double r = kEraserPixels / xf.scale;
  auto& erased = f.state.erased;
  for (const auto& a : *f.tab.annotations(xf.page)) {
    // Locked annotations cannot be deleted or changed.
    if (a.subtype != "Ink" || !a.reference || (a.flags & 128) != 0) continue;
    auto it = std::find_if(erased.begin(), erased.end(), [&](const ErasedInk& e) { return e.ref == *a.reference; });
    const Strokes& now = it != erased.end() ? it->strokes : strokes_of(a);
    if (!touches(now, u, r)) continue;
    if (it == erased.end()) {
      ErasedInk entry;
      entry.ref = *a.reference;
      entry.page = xf.page;
      entry.width = a.border_width;
      entry.original = strokes_of(a);
      if (a.color && a.color->size() == 3)
        for (std::size_t i = 0; i < 3; ++i)
          entry.color[i] = static_cast<std::uint8_t>(std::lround(std::clamp((*a.color)[i], 0.0f, 1.0f) * 255));
      entry.strokes = entry.original;
      erased.push_back(std::move(entry));
      it = erased.end() - 1;
    }
    it->strokes = cut(it->strokes, u, r);
    return;
  }
}

}  // namespace

bool pencil(Frame& f) {
  if (f.in.hovered) f.painter.cursor = view::Cursor::Crosshair;
  auto& s = f.state;
  if (f.in.drag_started) {
    const auto at = press_point(f.in);
    if (const geom::PageXf* xf = at ? page_under(f.pages, *at) : nullptr) {
      if (s.ink_page != xf->page) s.strokes.clear();
      s.ink_page = xf->page;
      s.strokes.push_back({xf->s2u(*at)});
      return true;
    }
  }
  if (f.in.dragged && f.hover && s.ink_page) {
    if (const geom::PageXf* xf = laid(f.pages, *s.ink_page)) {
      const DPoint u = xf->s2u(*f.hover);
      // Points closer than three quarters of a screen pixel add nothing to the line.
      if (!s.strokes.empty() && (s.strokes.back().empty() || distance(s.strokes.back().back(), u) > 0.75 / xf->scale))
        s.strokes.back().push_back(u);
      return true;
    }
  }
  if (f.in.drag_stopped) {
    std::vector<DPoint> stroke;
    if (!s.strokes.empty()) {
      stroke = std::move(s.strokes.back());
      s.strokes.pop_back();
    }
    if (s.ink_page && !stroke.empty()) {
      const ToolProps props = s.props_for(f.prefs, f.tool);
      obj::Dict d = base_markup(f.prefs, "Ink", props);
      const Strokes one{stroke};
      d.set("InkList", ink_list(one));
      d.set("Rect", bounds(one, props.width + 2.0));
      d.set("BS", border(props.width));
      add(f, *s.ink_page, std::move(d));
    }
    s.strokes.clear();
    return true;
  }
  return false;
}

bool eraser(Frame& f) {
  // The release ends the gesture wherever the pointer is.
  const bool ended = f.in.drag_stopped && !f.state.erased.empty();
  if (ended) commit_erased(f);
  if (!f.hover) return ended;
  circle(f, *f.hover, kEraserPixels, colour(160, 160, 160), 1.0f);
  const bool erasing = f.in.dragged || f.primary_click();
  if (!erasing) return ended;
  const geom::PageXf* xf = page_under(f.pages, *f.hover);
  if (!xf) return true;
  erase_at(f, *xf, *f.hover);
  // A click is a gesture of its own.
  if (!f.in.dragged) commit_erased(f);
  return true;
}

void settle_eraser(Frame& f) {
  if (f.tool != Tool::Eraser && !f.state.erased.empty()) commit_erased(f);
}

void draw_ink(const Frame& f) {
  const auto& s = f.state;
  if (s.ink_page)
    if (const geom::PageXf* xf = laid(f.pages, *s.ink_page)) {
      const Pen p = pen(f);
      for (const auto& stroke : s.strokes) {
        std::vector<Vec2> screen;
        for (const DPoint& u : stroke) screen.push_back(xf->u2s(u));
        polyline(f, screen, false, p.colour, p.width);
      }
    }
  // The page still shows the erased ink until the release commits: paper covers it and the
  // strokes left are drawn again on top.
  if (s.erased.empty()) return;
  const auto paper = view::page_colors(f.prefs).paper;
  for (const ErasedInk& ink : s.erased) {
    const geom::PageXf* xf = laid(f.pages, ink.page);
    if (!xf) continue;
    const float width = std::max(ink.width * xf->scale, 1.0f);
    const auto draw = [&](const Strokes& strokes, std::uint32_t c, float w) {
      for (const auto& stroke : strokes) {
        std::vector<Vec2> screen;
        for (const DPoint& u : stroke) screen.push_back(xf->u2s(u));
        polyline(f, screen, false, c, w);
        if (screen.size() == 1) disc(f, screen[0], w / 2, c);
      }
    };
    draw(ink.original, colour(paper[0], paper[1], paper[2]), width + 2);
    draw(ink.strokes, colour(ink.color[0], ink.color[1], ink.color[2]), width);
  }
}

}  // namespace tirven::tools::parts
