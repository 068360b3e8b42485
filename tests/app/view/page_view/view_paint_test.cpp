#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/view/page_view/view.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;
using render_pool::Key;
using Tile = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// Textures that only count: the id is what the draw list records.
class CountingTextures : public render_pool::Textures {
 public:
  std::uint64_t next = 1;
  std::vector<std::pair<std::uint64_t, std::string>> created;
  std::optional<std::uint64_t> create(const std::string& name, std::uint32_t, std::uint32_t,
                                      const std::uint8_t*) override {
    created.emplace_back(next, name);
    return next++;
  }
  void destroy(std::uint64_t) override {}
  void* im_texture(std::uint64_t id) const override { return reinterpret_cast<void*>(id); }
  std::uint32_t max_side() const override { return 16384; }
};

constexpr std::uint64_t kVariant = 77;

tab::Tab letter_tab() {
  auto doc = Document::from_bytes(fixture::page_document(1).bytes());
  EXPECT_TRUE(doc.has_value());
  return tab::Tab(std::move(*doc), prefs::Prefs{});
}

geom::PageXf letter_xf(float scale = 1, std::uint32_t rotation = 0) {
  geom::PageXf xf;
  xf.scale = scale;
  xf.rotation = rotation;
  const bool turned = rotation == 90 || rotation == 270;
  xf.rect = {0, 0, (turned ? 792.0f : 612.0f) * scale, (turned ? 612.0f : 792.0f) * scale};
  return xf;
}

// A draw list of its own inside a frame, without anti-aliasing so that one stroked segment is
// one quad of four vertices.
class Canvas {
 public:
  tirven::testing::HeadlessGui gui;
  std::optional<ImDrawList> list;

  void draw(const std::function<void(ImDrawList*)>& paint) {
    gui.frame([&] {
      list.emplace(ImGui::GetDrawListSharedData());
      list->_ResetForNewFrame();
      list->Flags = ImDrawListFlags_None;
      list->PushClipRectFullScreen();
      paint(&*list);
    });
  }
  int vertices() const { return list->VtxBuffer.Size; }
};

TEST(SnapScale, SnapsToPowersOfOnePointOSixWithinBounds) {
  struct Case {
    float scale;
    std::uint32_t milli;
  };
  for (const Case c : {Case{0.01f, 20}, {100.0f, 62620}, {1.0f, 1000}, {1.02f, 1000}, {1.03f, 1060},
                       {1.04f, 1060}, {6.0f, 6088}, {5.0f, 5112}, {2.0f, 2012}, {64.0f, 62620}}) {
    SCOPED_TRACE(c.scale);
    const view::Snapped s = view::snap_scale(c.scale);
    EXPECT_EQ(s.milli, c.milli);
    EXPECT_FLOAT_EQ(s.scale, static_cast<float>(c.milli) / 1000.0f);
  }
}

TEST(PageColors, ReadingColoursGiveReplacementAndPaper) {
  using prefs::DocColors;
  using Rgb = prefs::Rgb;
  struct Case {
    DocColors colors;
    std::optional<std::pair<Rgb, Rgb>> light_dark;
    Rgb paper;
  };
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  for (const Case& c : std::vector<Case>{
           {DocColors::Document, std::nullopt, white},
           {DocColors::HighContrastYellowOnBlack, std::pair{black, Rgb{255, 255, 0}}, black},
           {DocColors::HighContrastGreenOnBlack, std::pair{black, Rgb{0, 255, 0}}, black},
           {DocColors::HighContrastWhiteOnBlack, std::pair{black, white}, black},
           {DocColors::BlackOnWhite, std::pair{white, black}, white}}) {
    SCOPED_TRACE(static_cast<int>(c.colors));
    prefs::Prefs p;
    p.doc_colors = c.colors;
    const view::PageColors got = view::page_colors(p);
    EXPECT_EQ(got.paper, c.paper);
    ASSERT_EQ(got.replacement.has_value(), c.light_dark.has_value());
    if (!got.replacement) continue;
    EXPECT_EQ(got.replacement->light, c.light_dark->first);
    EXPECT_EQ(got.replacement->dark, c.light_dark->second);
    EXPECT_FALSE(got.replacement->keep_colors);
  }
  prefs::Prefs custom;
  custom.doc_colors = DocColors::Custom;
  custom.custom_page_bg = {10, 20, 30};
  custom.custom_text = {200, 210, 220};
  custom.only_change_black_text = true;
  const view::PageColors got = view::page_colors(custom);
  EXPECT_EQ(got.paper, (Rgb{10, 20, 30}));
  ASSERT_TRUE(got.replacement.has_value());
  EXPECT_EQ(got.replacement->light, (Rgb{10, 20, 30}));
  EXPECT_EQ(got.replacement->dark, (Rgb{200, 210, 220}));
  EXPECT_TRUE(got.replacement->keep_colors);
}

TEST(DrawTextureTinted, CornersTurnWithTheView) {
  struct Case {
    std::uint32_t rotation;
    ImVec2 corners[4];  // of display (10,20), (30,20), (30,60), (10,60)
  };
  // Page 100 × 200 at (100, 50), two screen points per display point.
  const Case cases[] = {
      {0, {{120, 90}, {160, 90}, {160, 170}, {120, 170}}},
      {90, {{460, 70}, {460, 110}, {380, 110}, {380, 70}}},
      {180, {{280, 410}, {240, 410}, {240, 330}, {280, 330}}},
      {270, {{140, 230}, {140, 190}, {220, 190}, {220, 230}}},
  };
  CountingTextures textures;
  auto texture = std::make_shared<const render_pool::Texture>(textures, 42, 8, 8);
  Canvas canvas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    geom::PageXf xf;
    xf.rect = {100, 50, 500, 450};
    xf.scale = 2;
    xf.rotation = c.rotation;
    xf.width = 100;
    xf.height = 200;
    canvas.draw([&](ImDrawList* dl) {
      view::draw_texture_tinted(dl, xf, {10, 20, 30, 60}, texture, IM_COL32(255, 255, 255, 255));
    });
    const ImDrawList& dl = *canvas.list;
    ASSERT_EQ(dl.VtxBuffer.Size, 4);
    const ImVec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(dl.VtxBuffer[i].pos.x, c.corners[i].x, 1e-3) << i;
      EXPECT_NEAR(dl.VtxBuffer[i].pos.y, c.corners[i].y, 1e-3) << i;
      EXPECT_EQ(dl.VtxBuffer[i].uv.x, uv[i].x) << i;
      EXPECT_EQ(dl.VtxBuffer[i].uv.y, uv[i].y) << i;
      EXPECT_EQ(dl.VtxBuffer[i].col, IM_COL32_WHITE);
    }
    ASSERT_EQ(dl.IdxBuffer.Size, 6);
    const int triangles[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dl.IdxBuffer[i], triangles[i]);
    std::vector<void*> drawn;
    for (const ImDrawCmd& cmd : dl.CmdBuffer)
      if (cmd.ElemCount > 0) drawn.push_back(cmd.TextureId);
    EXPECT_EQ(drawn, std::vector<void*>{reinterpret_cast<void*>(42)});
  }
}

// ---- the grid -------------------------------------------------------------------------------

struct Segment {
  ImVec2 min, max;
  bool vertical() const { return max.y - min.y > max.x - min.x; }
  ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

std::vector<Segment> segments(const ImDrawList& dl) {
  std::vector<Segment> out;
  for (int i = 0; i + 4 <= dl.VtxBuffer.Size; i += 4) {
    Segment s{{1e9f, 1e9f}, {-1e9f, -1e9f}};
    for (int k = 0; k < 4; ++k) {
      const ImVec2 p = dl.VtxBuffer[i + k].pos;
      s.min = {std::min(s.min.x, p.x), std::min(s.min.y, p.y)};
      s.max = {std::max(s.max.x, p.x), std::max(s.max.y, p.y)};
    }
    out.push_back(s);
  }
  return out;
}

TEST(DrawGrid, LineCountsFollowTheSpacing) {
  struct Case {
    float spacing;
    float width, height;
    int vertical, horizontal;
  };
  Canvas canvas;
  for (const Case c : {Case{72, 612, 792, 8, 10}, {700, 612, 792, 0, 1}, {792, 612, 792, 0, 0},
                       {1, 612, 792, 152, 197}, {0, 20, 12, 4, 2}, {900, 612, 792, 0, 0},
                       {50, 100, 100, 1, 1}}) {
    SCOPED_TRACE(c.spacing);
    geom::PageXf xf;
    xf.rect = {10, 20, 10 + c.width, 20 + c.height};
    xf.width = c.width;
    xf.height = c.height;
    canvas.draw([&](ImDrawList* dl) { overlays::draw_grid(dl, xf, c.spacing); });
    ASSERT_EQ(canvas.vertices() % 4, 0);
    int vertical = 0, horizontal = 0;
    for (const Segment& s : segments(*canvas.list)) (s.vertical() ? vertical : horizontal)++;
    EXPECT_EQ(vertical, c.vertical);
    EXPECT_EQ(horizontal, c.horizontal);
  }
}

TEST(DrawGrid, LinesSitOnTheSpacingAndSpanThePage) {
  Canvas canvas;
  geom::PageXf xf = letter_xf(2);
  xf.rect = xf.rect.translate({100, 40});
  canvas.draw([&](ImDrawList* dl) { overlays::draw_grid(dl, xf, 72); });
  const auto segs = segments(*canvas.list);
  ASSERT_EQ(segs.size(), 18u);
  // First the vertical lines at 72, 144, …; then the horizontal ones.
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(segs[i].centre().x, 100 + 2 * 72 * (i + 1), 0.01) << i;
    EXPECT_NEAR(segs[i].min.y, 40, 0.01);
    EXPECT_NEAR(segs[i].max.y, 40 + 2 * 792, 0.01);
    EXPECT_NEAR(segs[i].max.x - segs[i].min.x, 0.5, 0.01);
  }
  EXPECT_NEAR(segs[8].centre().y, 40 + 2 * 72, 0.01);
  EXPECT_NEAR(segs[8].max.x - segs[8].min.x, 2 * 612, 0.01);
  for (int i = 0; i < canvas.vertices(); ++i) EXPECT_EQ(canvas.list->VtxBuffer[i].col, IM_COL32(0, 120, 215, 70));
}

TEST(DrawGrid, TurnedViewShowsVerticalLinesAcross) {
  Canvas canvas;
  const geom::PageXf xf = letter_xf(1, 90);
  canvas.draw([&](ImDrawList* dl) { overlays::draw_grid(dl, xf, 72); });
  int vertical = 0, horizontal = 0;
  for (const Segment& s : segments(*canvas.list)) (s.vertical() ? vertical : horizontal)++;
  // The page's 8 vertical lines lie across the screen, its 10 horizontal ones upright.
  EXPECT_EQ(horizontal, 8);
  EXPECT_EQ(vertical, 10);
  // Page x = 72 is screen y = 72 at a quarter turn.
  EXPECT_NEAR(segments(*canvas.list)[0].centre().y, 72, 0.01);
}

// ---- paint_page: which textures it asks for ------------------------------------------------

class PaintPage : public ::testing::Test {
 protected:
  CountingTextures textures;
  fakes::FakeToolkit repaint;
  tab::Tab tab = letter_tab();
  Canvas canvas;

  Key key(std::uint32_t milli, Tile tile = std::nullopt, std::optional<std::uint64_t> generation = {}) const {
    return Key{.doc = tab.id, .generation = generation.value_or(tab.generation), .page = 0,
               .variant = kVariant, .scale_milli = milli, .tile = tile};
  }
  void paint(render_pool::RenderPool& pool, const geom::PageXf& xf, const geom::Rect& clip, float scale,
             int max_side = 16384) {
    canvas.draw([&](ImDrawList* dl) {
      view::paint_page(dl, pool, tab, xf, clip, {255, 255, 255}, std::nullopt, kVariant, scale, max_side);
    });
  }
  static std::vector<Key> tiles(std::uint32_t milli, std::uint64_t doc, std::uint64_t gen,
                                std::vector<std::pair<std::uint32_t, std::uint32_t>> cr) {
    std::vector<Key> out;
    for (auto t : cr) out.push_back(Key{doc, gen, 0, kVariant, milli, t});
    return out;
  }
};

TEST_F(PaintPage, FittingPageAsksForOneWholeTexture) {
  render_pool::RenderPool pool(textures, repaint, 0);
  pool.begin_frame();
  paint(pool, letter_xf(), {0, 0, 1000, 1000}, 5);
  EXPECT_EQ(pool.queued(), std::vector<Key>{key(5112)});
  EXPECT_EQ(canvas.vertices(), 0);  // nothing to draw yet, not even a placeholder
}

TEST_F(PaintPage, PageOutsideTheClipIsOnlyPrefetched) {
  render_pool::RenderPool pool(textures, repaint, 0);
  pool.begin_frame();
  geom::PageXf xf = letter_xf();
  xf.rect = xf.rect.translate({0, 2000});
  paint(pool, xf, {0, 0, 1000, 1000}, 1);
  EXPECT_EQ(pool.queued(), std::vector<Key>{key(1000)});
  EXPECT_EQ(canvas.vertices(), 0);
  // A large page out of sight asks for nothing.
  paint(pool, xf, {0, 0, 1000, 1000}, 6);
  EXPECT_EQ(pool.queued(), std::vector<Key>{key(1000)});
}

TEST_F(PaintPage, LargePageAsksForBaseImageThenVisibleTilesInReadingOrder) {
  struct Case {
    const char* name;
    geom::PageXf xf;
    geom::Rect clip;
    float scale;
    int max_side;
    std::uint32_t milli;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;
  };
  const std::vector<Case> cases{
      {"whole page at 6", letter_xf(), {0, 0, 612, 792}, 6, 16384, 6088,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2},
        {2, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}},
      {"middle at 6", letter_xf(), {200, 300, 400, 500}, 6, 16384, 6088, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      // Display x 0..150, y 600..792 seen through a quarter-turned view: chosen from the
      // display rectangle, not the screen one (which would give columns 0..1 of row 0).
      {"turned view", letter_xf(1, 90), {0, 0, 192, 150}, 6, 16384, 6088, {{0, 3}, {0, 4}}},
      // The GPU's limit below 4096 splits a page that 4096 would hold.
      {"small GPU", letter_xf(), {0, 0, 100, 100}, 3, 2048, 3026, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render_pool::RenderPool pool(textures, repaint, 0);
    pool.begin_frame();
    paint(pool, c.xf, c.clip, c.scale, c.max_side);
    std::vector<Key> want{key(2012)};
    for (const Key& k : tiles(c.milli, tab.id, tab.generation, c.tiles)) want.push_back(k);
    EXPECT_EQ(pool.queued(), want);
  }
}

// ---- paint_page with rendered textures --------------------------------------------------------

class PaintPageRendered : public PaintPage {
 protected:
  render_pool::RenderPool pool{textures, repaint, 1};

  // Paints, lets the renders finish and takes them in as the next frame does.
  void settle(const geom::PageXf& xf, const geom::Rect& clip, float scale) {
    pool.begin_frame();
    paint(pool, xf, clip, scale);
    pool.wait_idle();
    pool.begin_frame();
  }
  std::vector<void*> drawn_textures() const {
    std::vector<void*> out;
    for (const ImDrawCmd& cmd : canvas.list->CmdBuffer)
      if (cmd.ElemCount > 0) out.push_back(cmd.TextureId);
    return out;
  }
  void* id_of(const Key& k) {
    auto t = pool.any_for_page(k.doc, k.generation, k.page, k.variant);
    return t ? (*t)->im_texture() : nullptr;
  }
};

TEST_F(PaintPageRendered, DrawsTheTextureOverThePage) {
  settle(letter_xf(), {0, 0, 612, 792}, 1);
  ASSERT_TRUE(pool.has_texture(key(1000)));
  paint(pool, letter_xf(), {0, 0, 612, 792}, 1);
  ASSERT_EQ(canvas.vertices(), 4);
  EXPECT_EQ(canvas.list->VtxBuffer[2].pos.x, 612);
  EXPECT_EQ(canvas.list->VtxBuffer[2].pos.y, 792);
  EXPECT_EQ(drawn_textures(), std::vector<void*>{id_of(key(1000))});
}

TEST_F(PaintPageRendered, MissingTextureShowsTheSharpestOfThePageOrThePreviousGeneration) {
  settle(letter_xf(), {0, 0, 612, 792}, 1);
  void* sharp = id_of(key(1000));
  ASSERT_NE(sharp, nullptr);

  // Another scale: the cached one stands in while the new one renders.
  pool.begin_frame();
  paint(pool, letter_xf(2), {0, 0, 2000, 2000}, 2);
  EXPECT_TRUE(pool.is_in_flight(key(2012)));
  ASSERT_EQ(canvas.vertices(), 4);
  EXPECT_EQ(drawn_textures(), std::vector<void*>{sharp});
  pool.wait_idle();
  pool.begin_frame();
  void* sharpest = id_of(key(2012));
  ASSERT_NE(sharpest, nullptr);
  ASSERT_NE(sharpest, sharp);

  // After an edit the page shows the previous generation's sharpest picture.
  const std::uint64_t old = tab.generation;
  tab.generation = old + 1;
  paint(pool, letter_xf(), {0, 0, 612, 792}, 1);
  EXPECT_TRUE(pool.is_in_flight(key(1000)));
  EXPECT_EQ(drawn_textures(), std::vector<void*>{sharpest});
  pool.wait_idle();
  pool.begin_frame();

  // Two generations past the newest picture, nothing of the page is shown.
  tab.generation = old + 3;
  paint(pool, letter_xf(), {0, 0, 612, 792}, 1);
  EXPECT_EQ(canvas.vertices(), 0);
}

TEST_F(PaintPageRendered, LargePageDrawsBaseThenTilesWithoutPlaceholder) {
  settle(letter_xf(), {0, 0, 612, 792}, 1);  // a whole-page texture at 1000 exists
  pool.begin_frame();
  paint(pool, letter_xf(), {560, 760, 612, 792}, 6);
  EXPECT_EQ(canvas.vertices(), 0);  // the small whole-page texture is no stand-in for tiles
  pool.wait_idle();
  pool.begin_frame();
  paint(pool, letter_xf(), {560, 760, 612, 792}, 6);
  // Base image, then the bottom-right tile (3, 4) of a 3726 × 4822 pixel page.
  const auto drawn = drawn_textures();
  ASSERT_EQ(drawn.size(), 2u);
  ASSERT_EQ(canvas.vertices(), 8);
  const ImDrawVert* v = canvas.list->VtxBuffer.Data;
  EXPECT_NEAR(v[2].pos.x, 612, 0.01);
  EXPECT_NEAR(v[2].pos.y, 792, 0.01);
  const double s = 6.088;
  EXPECT_NEAR(v[4].pos.x, 3072 / s, 0.01);
  EXPECT_NEAR(v[4].pos.y, 4096 / s, 0.01);
  // The last tile is the page's remainder, so it ends at the page's edge to within a pixel.
  EXPECT_NEAR(v[6].pos.x, 612, 1 / s);
  EXPECT_NEAR(v[6].pos.y, 792, 1 / s);
}

}  // namespace
