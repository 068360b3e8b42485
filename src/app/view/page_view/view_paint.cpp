// Painting one laid-out page from the render pool's textures: one texture when the page fits,
// else a low-resolution base image under the visible 1024-pixel tiles.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/view/page_view/view.h"

namespace tirven::view {

namespace {

constexpr double kStep = 1.06;
constexpr float kMinScale = 0.02f;
constexpr float kMaxScale = 64.0f;
// Textures larger than this are never asked for, whatever the GPU accepts.
constexpr int kMaxSide = 4096;
constexpr float kMaxBaseScale = 2.0f;

quorsel_core::render::ColorReplacement replacement_of(prefs::Rgb background, prefs::Rgb text,
                                                      bool only_black) {
  return {.keep_colors = only_black, .light = background, .dark = text};
}

ImVec2 to_im(geom::Vec2 v) { return {v.x, v.y}; }

}  // namespace

void stroke_rect(ImDrawList* painter, const geom::Rect& path, std::uint32_t colour, float rounding,
                 float thickness) {
  if (!painter || (colour & IM_COL32_A_MASK) == 0) return;
  painter->PathRect(to_im(path.min()), to_im(path.max()), rounding);
  painter->PathStroke(colour, ImDrawFlags_Closed, thickness);
}

Snapped snap_scale(float scale) {
  // NaN lands on the floor as well.
  double s = scale >= kMinScale ? std::min(static_cast<double>(scale), static_cast<double>(kMaxScale))
                                : static_cast<double>(kMinScale);
  const double n = std::round(std::log(s) / std::log(kStep));
  s = std::pow(kStep, n);
  const auto milli = static_cast<std::uint32_t>(std::round(s * 1000.0));
  return {static_cast<float>(milli) / 1000.0f, milli};
}

PageColors page_colors(const prefs::Prefs& prefs) {
  using prefs::DocColors;
  constexpr prefs::Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};
  switch (prefs.doc_colors) {
    case DocColors::Document: return {std::nullopt, kWhite};
    case DocColors::HighContrastYellowOnBlack: return {replacement_of(kBlack, {255, 255, 0}, false), kBlack};
    case DocColors::HighContrastGreenOnBlack: return {replacement_of(kBlack, {0, 255, 0}, false), kBlack};
    case DocColors::HighContrastWhiteOnBlack: return {replacement_of(kBlack, kWhite, false), kBlack};
    case DocColors::BlackOnWhite: return {replacement_of(kWhite, kBlack, false), kWhite};
    case DocColors::Custom:
      return {replacement_of(prefs.custom_page_bg, prefs.custom_text, prefs.only_change_black_text),
              prefs.custom_page_bg};
  }
  return {std::nullopt, kWhite};
}

void draw_texture_tinted(ImDrawList* painter, const geom::PageXf& xf, const geom::DRect& display,
                         const render_pool::TextureHandle& texture, std::uint32_t tint_rgba) {
  if (!painter || !texture) return;
  const ImVec2 a = to_im(xf.d2s({display.x0, display.y0}));
  const ImVec2 b = to_im(xf.d2s({display.x1, display.y0}));
  const ImVec2 c = to_im(xf.d2s({display.x1, display.y1}));
  const ImVec2 d = to_im(xf.d2s({display.x0, display.y1}));
  // Triangles (0, 1, 2) and (0, 2, 3), the texture's corners fixed to the display corners so
  // that the picture turns with the view.
  painter->AddImageQuad(texture->im_texture(), a, b, c, d, {0, 0}, {1, 0}, {1, 1}, {0, 1}, tint_rgba);
}

void paint_page(ImDrawList* painter, render_pool::RenderPool& pool, const tab::Tab& tab,
                const geom::PageXf& xf, const geom::Rect& clip, prefs::Rgb paper,
                const std::optional<quorsel_core::render::ColorReplacement>& replacement,
                std::uint64_t variant, float scale, int max_texture_side) {
  const Snapped snapped = snap_scale(scale);
  const float S = snapped.scale;
  const float L = static_cast<float>(std::min(max_texture_side, kMaxSide));
  const float W = xf.width, H = xf.height;
  const bool visible = xf.rect.intersects(clip);
  const std::uint32_t white = IM_COL32_WHITE;

  auto options_at = [&](float s) {
    return [s, paper, replacement] {
      quorsel_core::render::RenderOptions o;
      o.scale = s;
      o.background = {paper[0], paper[1], paper[2], 255};
      o.color_replacement = replacement;
      o.with_annotations = true;
      return o;
    };
  };
  auto key_at = [&](std::uint32_t milli, std::optional<std::pair<std::uint32_t, std::uint32_t>> tile) {
    return render_pool::Key{.doc = tab.id, .generation = tab.generation, .page = xf.page,
                            .variant = variant, .scale_milli = milli, .tile = tile};
  };
  const geom::DRect whole{0, 0, W, H};

  if (S * W <= L && S * H <= L) {
    auto texture = pool.get(key_at(snapped.milli, std::nullopt), tab.display, options_at(S));
    if (!visible) return;  // asked only to prefetch it
    if (!texture) texture = pool.any_for_page(tab.id, tab.generation, xf.page, variant);
    if (!texture)
      texture = pool.any_for_page(tab.id, tab.generation == 0 ? 0 : tab.generation - 1, xf.page, variant);
    if (texture) draw_texture_tinted(painter, xf, whole, *texture, white);
    return;
  }
  if (!visible) return;

  // The base image's scale comes from L before snapping, so it may pass L by up to 3 %.
  const Snapped base = snap_scale(std::max(std::min(L / std::max(W, H), kMaxBaseScale), kMinScale));
  if (auto texture = pool.get(key_at(base.milli, std::nullopt), tab.display, options_at(base.scale)))
    draw_texture_tinted(painter, xf, whole, *texture, white);

  // Tiles follow the display rectangle that shows, which a turned view maps from the screen.
  const geom::Rect shown = xf.rect.intersect(clip);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (geom::Vec2 corner : {shown.min(), geom::Vec2{shown.x1, shown.y0}, shown.max(), geom::Vec2{shown.x0, shown.y1}}) {
    const geom::DPoint p = xf.s2d(corner);
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const double s = S, tile = render_pool::kTile;
  // The last tile is the one holding the page's last pixel: a page exactly k tiles tall has no
  // row k, which would only be a one-pixel sliver beyond its edge.
  auto last_of = [&](double extent) { return std::max(std::ceil(s * extent / tile), 1.0) - 1.0; };
  const double row_first = std::floor(s * std::max(y0, 0.0) / tile);
  const double row_last = std::min(std::floor(s * y1 / tile), last_of(H));
  const double col_first = std::floor(s * std::max(x0, 0.0) / tile);
  const double col_last = std::min(std::floor(s * x1 / tile), last_of(W));
  if (!(row_first <= row_last) || !(col_first <= col_last)) return;
  for (auto row = static_cast<std::uint32_t>(row_first); row <= static_cast<std::uint32_t>(row_last); ++row) {
    for (auto col = static_cast<std::uint32_t>(col_first); col <= static_cast<std::uint32_t>(col_last); ++col) {
      auto texture = pool.get(key_at(snapped.milli, std::pair{col, row}), tab.display, options_at(S));
      if (!texture) continue;  // the base image shows through
      const double left = tile * col / s, top = tile * row / s;
      draw_texture_tinted(painter, xf,
                          {left, top, left + (*texture)->width() / s, top + (*texture)->height() / s},
                          *texture, white);
    }
  }
}

}  // namespace tirven::view
