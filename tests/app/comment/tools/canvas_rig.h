#pragma once
// Drives tools::canvas over one laid-out page at a known transform, one headless ImGui frame
// per input, and reads back what the tools wrote.

#include <imgui.h>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "app/comment/tools/canvas.h"
#include "core/annot/annot.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "headless_gui.h"

namespace tirven::testing {

namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

// The page's top-left corner on the screen.
inline constexpr geom::Vec2 kOrigin{40, 30};

// A screen point moved by (dx, dy).
inline geom::Vec2 plus(geom::Vec2 a, float dx, float dy) { return {a.x + dx, a.y + dy}; }

inline tab::Tab tab_from(const fixture::PdfFixture& f, std::uint64_t id = 1) {
  auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
  EXPECT_TRUE(doc.has_value());
  tab::Tab t(std::move(*doc), prefs::Prefs{});
  t.id = id;
  return t;
}

// Adds an annotation to page 0 of the fixture and returns its reference.
inline obj::ObjRef add_annot(fixture::PdfFixture& f, obj::Dict annot) {
  const auto ref = f.add(obj::Object(std::move(annot)));
  auto page = *f.objects.at(obj::ObjRef{3, 0}).as_dict();
  obj::Array annots;
  if (const auto* old = page.get("Annots"); old && old->as_array()) annots = *old->as_array();
  annots.push_back(obj::Object(ref));
  page.set("Annots", obj::Object(std::move(annots)));
  f.set(3, obj::Object(std::move(page)));
  return ref;
}

inline obj::Object numbers(std::initializer_list<double> values) {
  obj::Array a;
  for (double v : values) a.emplace_back(v);
  return obj::Object(std::move(a));
}

inline obj::Dict annot_dict(std::string_view subtype, std::initializer_list<double> rect) {
  return obj::Dict::typed("Annot").with("Subtype", obj::Object::name(subtype)).with("Rect", numbers(rect));
}

// The numbers of an array entry, integers and reals alike.
inline std::vector<double> nums(const obj::Dict& d, std::string_view key) {
  std::vector<double> out;
  const obj::Object* o = d.get(key);
  if (!o || !o->as_array()) return out;
  for (const auto& v : *o->as_array()) {
    if (const auto* i = v.as_int()) out.push_back(static_cast<double>(*i));
    else if (const auto* r = v.as_real()) out.push_back(*r);
  }
  return out;
}

inline std::optional<double> num(const obj::Dict& d, std::string_view key) {
  const obj::Object* o = d.get(key);
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return static_cast<double>(*i);
  if (const auto* r = o->as_real()) return *r;
  return std::nullopt;
}

inline std::string name(const obj::Dict& d, std::string_view key) {
  const auto n = d.get_name(key);
  return n ? std::string(*n) : std::string();
}

inline void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tolerance = 1e-3) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "at " << i;
}

struct CanvasRig {
  HeadlessGui gui;
  tab::Tab tab;
  prefs::Prefs prefs;
  tools::Tool tool = tools::Tool::Select;
  tools::ToolState state;
  std::vector<geom::PageXf> pages;
  std::vector<view::ViewEvent> events;
  tools::Painter painter;
  bool consumed = false;

  explicit CanvasRig(const fixture::PdfFixture& f, float zoom = 1) : tab(tab_from(f)) {
    tab.zoom = zoom;
    pages.push_back(geom::page_xf(tab, geom::LaidPage{0, {0, 0, 612 * zoom, 792 * zoom}}, kOrigin));
  }

  geom::Vec2 at(double x, double y) const { return pages[0].u2s({x, y}); }

  bool frame(view::PointerInput in) {
    in.hovered = in.hover_pos.has_value();
    gui.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({1280, 860});
      ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration);
      painter = tools::Painter{};
      painter.draw = ImGui::GetWindowDrawList();
      consumed = tools::canvas(tab, prefs, tool, state, pages, in, painter, {0, 0, 4000, 4000}, events);
      ImGui::End();
    });
    return consumed;
  }
  bool hover(geom::Vec2 p) {
    view::PointerInput in;
    in.hover_pos = p;
    return frame(in);
  }
  bool click(geom::Vec2 p, bool twice = false) {
    view::PointerInput in;
    in.hover_pos = in.interact_pos = p;
    in.clicked = true;
    in.double_clicked = twice;
    return frame(in);
  }
  bool secondary_click(geom::Vec2 p) {
    view::PointerInput in;
    in.hover_pos = in.interact_pos = p;
    in.secondary_clicked = true;
    return frame(in);
  }
  // A click and, at once, the second click of a double click.
  bool double_click(geom::Vec2 p) {
    click(p);
    return click(p, true);
  }
  // Press at `from`, pass through `through`, release at `to`; Shift as given.
  bool drag(geom::Vec2 from, std::vector<geom::Vec2> through, geom::Vec2 to, bool shift = false) {
    view::PointerInput start;
    start.hover_pos = start.interact_pos = start.press_origin = from;
    start.drag_started = start.dragged = true;
    frame(start);
    for (geom::Vec2 p : through) {
      view::PointerInput in;
      in.hover_pos = in.interact_pos = p;
      in.press_origin = from;
      in.dragged = true;
      in.shift = shift;
      frame(in);
    }
    view::PointerInput end;
    end.hover_pos = end.interact_pos = to;
    end.drag_stopped = true;
    end.shift = shift;
    return frame(end);
  }
  bool drag(geom::Vec2 from, geom::Vec2 to, bool shift = false) { return drag(from, {to}, to, shift); }
  bool key(bool enter) {
    view::PointerInput in;
    (enter ? in.enter_pressed : in.escape_pressed) = true;
    return frame(in);
  }

  // The page's annotations as the tab reads them now.
  std::vector<quorsel_core::annot::Annotation> annots() { return *tab.annotations(0); }
  // The dictionary of the newest annotation of the subtype on page 0.
  std::optional<obj::Dict> newest(std::string_view subtype) {
    const auto list = tab.annotations(0);
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      if (it->subtype == subtype && it->reference) return dict(*it->reference);
    return std::nullopt;
  }
  std::optional<obj::Dict> dict(obj::ObjRef ref) {
    auto e = quorsel_core::edit::Edit::create(*tab.doc);
    if (!e) return std::nullopt;
    return e->dict(ref);
  }
  std::size_t count(std::string_view subtype) {
    std::size_t n = 0;
    for (const auto& a : annots()) n += a.subtype == subtype;
    return n;
  }
};

// A page without text: every drag of a markup tool draws an area.
inline fixture::PdfFixture blank_page() {
  auto f = fixture::page_document(1);
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes()}));
  return f;
}

}  // namespace tirven::testing
