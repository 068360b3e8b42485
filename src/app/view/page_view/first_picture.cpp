#include "app/view/page_view/first_picture.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/document/files/early_open.h"
#include "app/document/files/open.h"
#include "app/document/tabs/app.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"

namespace tirven::first_picture {

namespace {

// As the view lays page 1 out at the top of a single column (geom::layout): the page centred
// across the view, 16 points below its top.
constexpr float kTop = 16.0f;

std::uint32_t rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// Only the view the picture can stand for: the default single column, no page asked for.
bool stands_for_first_view(const app::QuorselApp& app) {
  const auto& p = app.prefs;
  return p.default_layout == prefs::PageLayout::SingleContinuous && p.default_zoom != prefs::ZoomMode::Custom;
}

// The texture of the picture now shown, and what it was made from.
struct Shown {
  std::shared_ptr<const isolation::FirstPage> page;
  render_pool::TextureHandle texture;
};
Shown& shown() {
  static Shown s;
  return s;
}

std::shared_ptr<const isolation::FirstPage> shown_page(const app::QuorselApp& app) {
  if (app.active_tab() || app.opening.size() != 1 || !app.render_pool || app.full_screen || app.read_mode)
    return nullptr;
  const auto page = app::early_open::picture(app.opening.front().path);
  if (!page || !stands_for_first_view(app) || page->page_mode == "FullScreen") return nullptr;
  if (app.prefs.remember_view && app.remembered_views.get(app.opening.front().path)) return nullptr;
  return page;
}

}  // namespace

bool showing(app::QuorselApp& app) {
  const auto page = shown_page(app);
  if (!page) return false;
  Shown& s = shown();
  if (s.page != page && !page->page_mode.empty()) app::apply_page_mode(app, page->page_mode);
  return true;
}

bool draw(app::QuorselApp& app, const app::Rect& area) {
  const auto page = shown_page(app);
  if (!page) return false;
  render_pool::Textures* textures = app.render_pool->textures_if_any();
  if (!textures) return false;
  Shown& s = shown();
  if (s.page != page) {
    s.texture.reset();
    const auto& bitmap = page->picture;
    if (auto id = textures->create("first page", bitmap.width, bitmap.height, bitmap.pixels.data()))
      s.texture = std::make_shared<const render_pool::Texture>(*textures, *id, bitmap.width, bitmap.height);
    s.page = page;
  }
  if (!s.texture) return false;

  const float W = area.width(), H = area.max.y - area.min.y;
  const auto fit = view::fit_zoom(app.prefs.default_zoom, W, H, page->width, page->height);
  if (!fit) return false;
  const float z = std::clamp(*fit, geom::kMinZoom, geom::kMaxZoom);
  const float pw = z * page->width, ph = z * page->height;
  // A short document is centred down the view as well.
  const float g = geom::gap(app.prefs.show_gaps);
  const float content_h = static_cast<float>(page->pages) * (ph + g) - g + 2 * kTop;
  const float y0 = area.min.y + (content_h <= H ? (H - content_h) / 2 : 0) + kTop;
  const float x0 = area.min.x + (W - pw) / 2;

  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(area.min, area.max, view::canvas_color());
  painter->AddRectFilled({x0 + 1.5f, y0 + 2.0f}, {x0 + pw + 1.5f, y0 + ph + 2.0f}, rgba(0, 0, 0, 60));
  const auto paper = view::page_colors(app.prefs).paper;
  painter->AddRectFilled({x0, y0}, {x0 + pw, y0 + ph}, rgba(paper[0], paper[1], paper[2]));
  painter->AddImage(s.texture->im_texture(), {x0, y0}, {x0 + pw, y0 + ph});
  painter->AddRect({x0 - 0.25f, y0 - 0.25f}, {x0 + pw + 0.25f, y0 + ph + 0.25f}, rgba(0, 0, 0, 80), 0.0f, 0, 0.5f);
  return true;
}

void adopt(app::QuorselApp& app, const tab::Tab& tab) {
  Shown& s = shown();
  s.texture.reset();
  s.page.reset();
  const auto page = tab.path ? app::early_open::picture(*tab.path) : nullptr;
  app::early_open::forget_picture();
  if (!page || !app.render_pool || tab.page != 0 || tab.nav_target || tab.rotation != 0) return;
  const auto colors = view::page_colors(app.prefs);
  quorsel_core::render::Bitmap bitmap = page->picture;
  if (colors.replacement) colors.replacement->apply(bitmap);
  // A scale no render asks for: the tab's own drawing of the page is always queued, and wins
  // over this one as soon as it comes.
  render_pool::Key key{tab.id, tab.generation, 0, render_pool::variant(1, colors.replacement), 1, std::nullopt};
  app.render_pool->deliver(key, std::move(bitmap));
}

}  // namespace tirven::first_picture
