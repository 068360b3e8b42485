#include "app/view/page_view/render_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/window/ui_services.h"
#include "app/view/page_view/gui_textures.h"
#include "core/annot/annot_edit.h"
#include "core/content/render.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"
#include "platform/gui/gui.h"

namespace {

using quorsel_core::document::Document;
using quorsel_core::render::Bitmap;
using quorsel_core::render::ColorReplacement;
using quorsel_core::render::RenderOptions;
using tirven::render_pool::Key;
using tirven::render_pool::RenderPool;

// Records every upload and free; hands out ids from 1.
class FakeTextures final : public tirven::render_pool::Textures {
 public:
  struct Created {
    std::string name;
    std::uint32_t width = 0, height = 0;
  };
  std::map<std::uint64_t, Created> live;
  std::vector<Created> created;
  std::vector<std::uint64_t> destroyed;
  std::vector<std::uint8_t> last_pixels;
  std::uint32_t max = 16384;
  bool refuse = false;

  std::optional<std::uint64_t> create(const std::string& name, std::uint32_t width, std::uint32_t height,
                                      const std::uint8_t* rgba) override {
    if (refuse) return std::nullopt;
    last_pixels.assign(rgba, rgba + std::size_t{width} * height * 4);
    const std::uint64_t id = next_++;
    live[id] = {name, width, height};
    created.push_back({name, width, height});
    return id;
  }
  void destroy(std::uint64_t id) override {
    destroyed.push_back(id);
    live.erase(id);
  }
  void* im_texture(std::uint64_t) const override { return nullptr; }
  std::uint32_t max_side() const override { return max; }

 private:
  std::uint64_t next_ = 1;
};

// Workers call request() from their own threads.
class RequestCounter final : public tirven::app::Repaint {
 public:
  std::atomic<int> requests{0};
  void request() override { ++requests; }
  void request_after(std::chrono::milliseconds) override { ++requests; }
};

// Puts SCREEN_QUALITY back whatever a test did to it.
class QualityGuard {
 public:
  QualityGuard() : saved_(tirven::shell::SCREEN_QUALITY.load()) {}
  ~QualityGuard() { tirven::shell::SCREEN_QUALITY.store(saved_); }

 private:
  std::uint8_t saved_;
};

Key key(std::size_t page, std::uint32_t milli = 1000, std::uint64_t doc = 1, std::uint64_t generation = 0,
        std::optional<std::pair<std::uint32_t, std::uint32_t>> tile = {}) {
  return Key{.doc = doc, .generation = generation, .page = page, .variant = 7, .scale_milli = milli, .tile = tile};
}

RenderOptions at_scale(float scale) { return RenderOptions{.scale = scale}; }

Bitmap bitmap(std::uint32_t width, std::uint32_t height) {
  return Bitmap{.pixels = std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0xff), .width = width,
                .height = height};
}

std::shared_ptr<const Document> letter_pages(std::size_t count) {
  auto doc = Document::from_bytes(quorsel_core::testing::page_document(count).bytes());
  if (!doc) return nullptr;
  return std::make_shared<const Document>(std::move(*doc));
}

// One Letter page with a red Square annotation over (300, 300)-(400, 400).
std::shared_ptr<const Document> page_with_red_square() {
  namespace obj = quorsel_core::obj;
  auto doc = Document::from_bytes(quorsel_core::testing::page_document(1).bytes());
  if (!doc) return nullptr;
  auto bytes = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    const obj::Object red(obj::Array{obj::Object(1.0), obj::Object(0.0), obj::Object(0.0)});
    auto annot = obj::Dict::typed("Annot")
                     .with("Subtype", obj::Object::name("Square"))
                     .with("Rect", obj::Object::rect({300, 300, 400, 400}))
                     .with("C", red)
                     .with("IC", red);
    auto r = quorsel_core::edit::add_annotation(e, 0, std::move(annot));
    if (!r) return std::unexpected(r.error());
    return {};
  });
  if (!bytes) return nullptr;
  auto edited = Document::from_bytes(std::move(*bytes));
  if (!edited) return nullptr;
  return std::make_shared<const Document>(std::move(*edited));
}

const auto kNoOptions = [] { return RenderOptions{}; };

// ---- variant and its hash ----

// Expected values from two independent SipHash-1-3 implementations with zero keys (a
// language runtime's default hasher and another's string hash with its seed disabled).
TEST(RenderPoolHash, SipHash13KnownAnswers) {
  std::vector<std::uint8_t> fifteen, eight;
  for (std::uint8_t i = 0; i < 15; ++i) fifteen.push_back(i);
  for (std::uint8_t i = 0; i < 8; ++i) eight.push_back(i);
  const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
  EXPECT_EQ(tirven::render_pool::siphash13({}), 0xd1fba762150c532cULL);
  EXPECT_EQ(tirven::render_pool::siphash13(abc), 0xc03bc3a0042630f2ULL);
  EXPECT_EQ(tirven::render_pool::siphash13(eight), 0xead411e67ebe2eeaULL);
  EXPECT_EQ(tirven::render_pool::siphash13(fifteen), 0xf30eb725bb91c9eaULL);
}

TEST(RenderPoolHash, VariantKnownAnswers) {
  QualityGuard guard;
  struct Case {
    std::uint8_t quality;
    std::optional<ColorReplacement> replacement;
    std::uint64_t expected;
  };
  const std::vector<Case> cases{
      {3, std::nullopt, 0x2b420c12d86c834bULL},  // bytes 01 01 01
      {2, std::nullopt, 0x74358ea629f3ac5dULL},  // smooth text off
      // yellow on black: background 0,0,0, text 255,255,0, flag off
      {3, ColorReplacement{.keep_colors = false, .light = {0, 0, 0}, .dark = {255, 255, 0}}, 0xd9048571a24585bdULL},
      // smooth images off, custom colours with the flag on
      {1, ColorReplacement{.keep_colors = true, .light = {10, 20, 30}, .dark = {40, 50, 60}}, 0x3a9f9e421ba84850ULL},
  };
  for (const auto& c : cases) {
    tirven::shell::SCREEN_QUALITY.store(c.quality);
    EXPECT_EQ(tirven::render_pool::variant(1, c.replacement), c.expected) << int(c.quality);
  }
}

TEST(RenderPoolHash, VariantChangesWithQualityAndReplacement) {
  QualityGuard guard;
  const std::vector<std::optional<ColorReplacement>> replacements{
      std::nullopt,
      ColorReplacement{.keep_colors = false, .light = {0, 0, 0}, .dark = {255, 255, 255}},
      ColorReplacement{.keep_colors = true, .light = {0, 0, 0}, .dark = {255, 255, 255}},
      ColorReplacement{.keep_colors = false, .light = {255, 255, 255}, .dark = {0, 0, 0}},
      // background and text swapped against the row before
      ColorReplacement{.keep_colors = false, .light = {0, 0, 0}, .dark = {0, 255, 0}},
      ColorReplacement{.keep_colors = false, .light = {0, 255, 0}, .dark = {0, 0, 0}},
  };
  std::map<std::uint64_t, std::string> seen;
  for (std::uint8_t quality = 0; quality < 4; ++quality) {
    tirven::shell::SCREEN_QUALITY.store(quality);
    for (std::size_t r = 0; r < replacements.size(); ++r) {
      const auto v = tirven::render_pool::variant(1, replacements[r]);
      EXPECT_EQ(v, tirven::render_pool::variant(1, replacements[r]));
      const std::string what = "quality " + std::to_string(quality) + " replacement " + std::to_string(r);
      auto [it, fresh] = seen.emplace(v, what);
      EXPECT_TRUE(fresh) << what << " collides with " << it->second;
    }
  }
  tirven::shell::SCREEN_QUALITY.store(3);
  EXPECT_NE(tirven::render_pool::variant(1, std::nullopt), tirven::render_pool::variant(2, std::nullopt));
}

// ---- plain functions ----

TEST(RenderPoolCounts, WorkerCountIsClampedToTwoThroughSix) {
  const std::vector<std::pair<std::optional<unsigned>, unsigned>> cases{
      {1u, 2}, {12u, 6}, {std::nullopt, 2}, {2u, 2}, {4u, 4}, {6u, 6}, {7u, 6}};
  for (const auto& [online, expected] : cases)
    EXPECT_EQ(tirven::render_pool::worker_count(online), expected) << online.value_or(0);
}

TEST(RenderPoolCounts, TileSizes) {
  struct Case {
    std::uint32_t width, height, column, row;
    std::pair<std::uint32_t, std::uint32_t> expected;
  };
  const std::vector<Case> cases{
      {3073, 2048, 3, 0, {1, 1024}},      // last column of 3 × 1024 + 1 is one pixel wide
      {3073, 2048, 2, 1, {1024, 1024}},
      {1025, 1025, 1, 1, {1, 1}},
      {1024, 1024, 1, 0, {1, 1024}},      // origin exactly at the width
      {1000, 3000, 4, 2, {1, 952}},       // origin far beyond the width
      {0, 0, 0, 0, {1, 1}},               // page out of range: 0 × 0
      {500, 300, 0, 0, {500, 300}},
      {2500, 1500, 1, 1, {1024, 476}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tirven::render_pool::tile_size(c.width, c.height, c.column, c.row), c.expected)
        << c.width << "x" << c.height << " tile " << c.column << "," << c.row;
}

TEST(RenderPoolKey, EveryFieldTellsKeysApart) {
  const tirven::render_pool::KeyHash hash;
  const Key base = key(2, 1000, 5, 3);
  std::vector<Key> others(7, base);
  others[0].doc = 6;
  others[1].generation = 4;
  others[2].page = 3;
  others[3].variant = 8;
  others[4].scale_milli = 1060;
  others[5].tile = std::pair{0u, 0u};
  others[6].tile = std::pair{0u, 1u};
  for (const auto& k : others) {
    EXPECT_FALSE(k == base);
    EXPECT_NE(hash(k), hash(base));
  }
  EXPECT_NE(hash(others[5]), hash(others[6]));
  EXPECT_EQ(hash(key(2, 1000, 5, 3)), hash(base));
}

// ---- queueing, with no workers so jobs stay where get and end_frame put them ----

TEST(RenderPoolQueue, SameMissingKeyTwiceInOneFrameQueuesOnce) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  auto doc = letter_pages(1);
  pool.begin_frame();
  int made = 0;
  const auto options = [&] { ++made; return at_scale(1); };
  EXPECT_FALSE(pool.get(key(0), doc, options));
  EXPECT_FALSE(pool.get(key(0), doc, options));
  EXPECT_EQ(pool.queued(), std::vector<Key>{key(0)});
  EXPECT_EQ(made, 1);  // options are made only for the job
  EXPECT_TRUE(pool.is_in_flight(key(0)));
  EXPECT_TRUE(pool.in_flight());
  pool.end_frame();
  EXPECT_EQ(pool.queued(), std::vector<Key>{key(0)});
}

TEST(RenderPoolQueue, KeyNotAskedForIsDroppedAtNextFrameEndAndCanBeQueuedAgain) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  auto doc = letter_pages(2);
  pool.begin_frame();
  pool.get(key(0), doc, kNoOptions);
  pool.get(key(1), doc, kNoOptions);
  pool.end_frame();
  EXPECT_EQ(pool.queued(), (std::vector<Key>{key(0), key(1)}));

  pool.begin_frame();
  pool.get(key(1), doc, kNoOptions);
  EXPECT_EQ(pool.queued().size(), 2u);  // dropping waits for the frame's end
  pool.end_frame();
  EXPECT_EQ(pool.queued(), std::vector<Key>{key(1)});
  EXPECT_FALSE(pool.is_in_flight(key(0)));
  EXPECT_TRUE(pool.is_in_flight(key(1)));

  pool.begin_frame();
  pool.get(key(0), doc, kNoOptions);
  pool.end_frame();
  EXPECT_EQ(pool.queued(), std::vector<Key>{key(0)});
  EXPECT_TRUE(pool.is_in_flight(key(0)));
  EXPECT_FALSE(pool.is_in_flight(key(1)));
}

TEST(RenderPoolQueue, QueueFollowsTheOrderOfThisFramesRequests) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  auto doc = letter_pages(4);
  pool.begin_frame();
  for (std::size_t p : {0, 1, 2, 3}) pool.get(key(p), doc, kNoOptions);
  pool.end_frame();
  EXPECT_EQ(pool.queued(), (std::vector<Key>{key(0), key(1), key(2), key(3)}));

  pool.begin_frame();
  // The first request of a key decides its place; repeats do not move it.
  for (std::size_t p : {2, 0, 2, 3, 0, 1}) pool.get(key(p), doc, kNoOptions);
  pool.end_frame();
  EXPECT_EQ(pool.queued(), (std::vector<Key>{key(2), key(0), key(3), key(1)}));

  pool.begin_frame();
  for (std::size_t p : {3, 1}) pool.get(key(p), doc, kNoOptions);
  pool.end_frame();
  EXPECT_EQ(pool.queued(), (std::vector<Key>{key(3), key(1)}));
}

TEST(RenderPoolQueue, WindowlessPoolRecordsButNeverQueues) {
  RenderPool pool;
  auto doc = letter_pages(1);
  pool.begin_frame();
  EXPECT_FALSE(pool.get(key(0), doc, kNoOptions));
  EXPECT_FALSE(pool.in_flight());
  EXPECT_TRUE(pool.queued().empty());
  EXPECT_FALSE(pool.any_for_page(1, 0, 0, 7));
  pool.end_frame();
  EXPECT_EQ(pool.max_texture_side(), 4096u);
  EXPECT_EQ(pool.budget, 100'663'296u);
  EXPECT_EQ(pool.frame(), 1u);
}

TEST(RenderPoolQueue, MaxTextureSideIsTheGpuLimitUpTo4096) {
  RequestCounter repaint;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{{16384, 4096}, {4096, 4096}, {2048, 2048}};
  for (const auto& [gpu, expected] : cases) {
    FakeTextures textures;
    textures.max = gpu;
    RenderPool pool(textures, repaint, 0u);
    EXPECT_EQ(pool.max_texture_side(), expected) << gpu;
  }
}

// ---- results, textures and eviction (results handed in as a worker would) ----

TEST(RenderPoolTextures, ResultBecomesNamedTextureAtNextFrame) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  auto doc = letter_pages(4);
  const Key k = key(3, 1504, 1, 2);
  pool.begin_frame();
  pool.get(k, doc, kNoOptions);
  pool.end_frame();
  pool.deliver(k, bitmap(30, 20));
  EXPECT_FALSE(pool.has_texture(k));  // nothing moves until the frame starts
  pool.begin_frame();
  ASSERT_TRUE(pool.has_texture(k));
  EXPECT_FALSE(pool.is_in_flight(k));
  ASSERT_EQ(textures.created.size(), 1u);
  EXPECT_EQ(textures.created[0].name, "page-3-1504-2");
  EXPECT_EQ(pool.pixels(), 600u);
  auto handle = pool.get(k, doc, kNoOptions);
  ASSERT_TRUE(handle);
  EXPECT_EQ((*handle)->width(), 30u);
  EXPECT_EQ((*handle)->height(), 20u);
}

TEST(RenderPoolTextures, NewTextureUnderSameKeyReplacesAndFreesTheOld) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  const Key k = key(0);
  pool.deliver(k, bitmap(10, 10));
  pool.begin_frame();
  ASSERT_EQ(textures.live.size(), 1u);
  const std::uint64_t first = textures.live.begin()->first;
  pool.deliver(k, bitmap(20, 5));
  pool.begin_frame();
  EXPECT_EQ(textures.destroyed, std::vector<std::uint64_t>{first});
  EXPECT_EQ(textures.live.size(), 1u);
  EXPECT_EQ(pool.texture_count(), 1u);
  EXPECT_EQ(pool.pixels(), 100u);
  auto handle = pool.get(k, nullptr, kNoOptions);
  ASSERT_TRUE(handle);
  EXPECT_EQ((*handle)->width(), 20u);
}

TEST(RenderPoolTextures, HandleKeepsTextureAliveAfterTheCacheLetsGo) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  pool.deliver(key(0, 1000, 4), bitmap(2, 2));
  pool.begin_frame();
  auto handle = pool.get(key(0, 1000, 4), nullptr, kNoOptions);
  ASSERT_TRUE(handle);
  pool.forget_doc(4);
  EXPECT_FALSE(pool.has_texture(key(0, 1000, 4)));
  EXPECT_EQ(pool.pixels(), 0u);
  EXPECT_TRUE(textures.destroyed.empty());
  handle.reset();
  EXPECT_EQ(textures.destroyed.size(), 1u);
}

TEST(RenderPoolTextures, FailedKeyNeverQueuesAgainUntilForgetDoc) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  auto doc = letter_pages(1);
  const Key bad = key(0, 1000, 3), other_doc = key(0, 1000, 9);
  pool.deliver(bad, std::nullopt);
  pool.deliver(other_doc, std::nullopt);
  for (int frame = 0; frame < 3; ++frame) {
    pool.begin_frame();
    EXPECT_FALSE(pool.get(bad, doc, kNoOptions));
    EXPECT_TRUE(pool.is_failed(bad));
    EXPECT_FALSE(pool.is_in_flight(bad));
    EXPECT_TRUE(pool.queued().empty());
    pool.end_frame();
  }
  pool.forget_doc(3);
  EXPECT_FALSE(pool.is_failed(bad));
  EXPECT_TRUE(pool.is_failed(other_doc));
  pool.begin_frame();
  pool.get(bad, doc, kNoOptions);
  EXPECT_EQ(pool.queued(), std::vector<Key>{bad});
}

TEST(RenderPoolTextures, RefusedUploadCountsAsFailed) {
  FakeTextures textures;
  textures.refuse = true;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  pool.deliver(key(0), bitmap(4, 4));
  pool.begin_frame();
  EXPECT_FALSE(pool.has_texture(key(0)));
  EXPECT_TRUE(pool.is_failed(key(0)));
  EXPECT_EQ(pool.pixels(), 0u);
}

TEST(RenderPoolTextures, AnyForPageTakesTheSharpestWholePage) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  pool.deliver(key(1, 500), bitmap(5, 5));
  pool.deliver(key(1, 2000), bitmap(20, 20));
  pool.deliver(key(1, 1000), bitmap(10, 10));
  pool.deliver(key(1, 9000, 1, 0, std::pair{0u, 0u}), bitmap(90, 90));  // a tile never stands in
  pool.deliver(key(1, 4000, 1, 1), bitmap(40, 40));                     // another generation
  pool.deliver(key(2, 3000), bitmap(30, 30));                           // another page
  pool.begin_frame();
  auto best = pool.any_for_page(1, 0, 1, 7);
  ASSERT_TRUE(best);
  EXPECT_EQ((*best)->width(), 20u);
  EXPECT_FALSE(pool.any_for_page(1, 0, 1, 8));
  EXPECT_FALSE(pool.any_for_page(1, 0, 5, 7));
  auto older = pool.any_for_page(1, 1, 1, 7);
  ASSERT_TRUE(older);
  EXPECT_EQ((*older)->width(), 40u);
}

TEST(RenderPoolTextures, ForgetDocFreesOnlyThatDocument) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  pool.deliver(key(0, 1000, 1), bitmap(10, 10));
  pool.deliver(key(1, 1000, 1), bitmap(10, 20));
  pool.deliver(key(0, 1000, 2), bitmap(3, 3));
  pool.begin_frame();
  EXPECT_EQ(pool.pixels(), 309u);
  pool.forget_doc(1);
  EXPECT_EQ(pool.texture_count(), 1u);
  EXPECT_EQ(pool.pixels(), 9u);
  EXPECT_EQ(textures.destroyed.size(), 2u);
  EXPECT_TRUE(pool.has_texture(key(0, 1000, 2)));
}

// Installs `count` textures of `side` × `side` in frame 1 and runs empty frames up to `last`.
struct EvictionCase {
  std::uint64_t budget;
  std::uint32_t count, side;
  std::uint64_t last;         // the frame whose end is looked at
  std::size_t expected_left;  // textures left after that frame's end
};

TEST(RenderPoolEviction, BudgetThreeQuartersAndRecency) {
  const std::vector<EvictionCase> cases{
      {400, 5, 10, 3, 5},   // over budget but all drawn in the last three frames
      {400, 5, 10, 4, 3},   // old enough: down to 300 and no further
      {400, 8, 10, 4, 3},   // stops at three quarters while older textures remain
      {10, 11, 1, 4, 7},    // three quarters of 10 is 7.5: 7 pixels stay
      {400, 4, 10, 9, 4},   // at the budget exactly: nothing goes
  };
  for (const auto& c : cases) {
    FakeTextures textures;
    RequestCounter repaint;
    RenderPool pool(textures, repaint, 0u);
    pool.budget = c.budget;
    for (std::uint32_t i = 0; i < c.count; ++i) pool.deliver(key(i), bitmap(c.side, c.side));
    for (std::uint64_t f = 1; f <= c.last; ++f) {
      pool.begin_frame();
      pool.end_frame();
    }
    EXPECT_EQ(pool.texture_count(), c.expected_left) << c.budget << " " << c.count << " frame " << c.last;
    EXPECT_EQ(pool.pixels(), std::uint64_t{c.expected_left} * c.side * c.side);
    EXPECT_EQ(textures.live.size(), c.expected_left);
  }
}

TEST(RenderPoolEviction, LeastRecentlyDrawnGoFirst) {
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 0u);
  pool.budget = 350;  // eviction walks down to 262
  for (std::uint32_t i = 0; i < 6; ++i) pool.deliver(key(i), bitmap(10, 10));
  pool.begin_frame();  // 1
  pool.end_frame();
  pool.begin_frame();  // 2
  pool.get(key(4), nullptr, kNoOptions);
  pool.end_frame();
  pool.begin_frame();  // 3
  pool.get(key(2), nullptr, kNoOptions);
  pool.end_frame();
  pool.begin_frame();  // 4
  pool.get(key(5), nullptr, kNoOptions);
  EXPECT_TRUE(pool.any_for_page(1, 0, 3, 7));  // a placeholder counts as drawn
  pool.end_frame();
  // 600 pixels: pages 0 and 1 (frame 1) go; page 4 (frame 2) is next, but frame 2 + 2 >= 4
  // stops the walk although 400 is still above the budget.
  EXPECT_FALSE(pool.has_texture(key(0)));
  EXPECT_FALSE(pool.has_texture(key(1)));
  for (std::size_t p : {2, 3, 4, 5}) EXPECT_TRUE(pool.has_texture(key(p))) << p;
  EXPECT_EQ(pool.pixels(), 400u);
  pool.begin_frame();  // 5: page 4 (frame 2) goes; page 2 (frame 3) is still too recent
  pool.end_frame();
  EXPECT_FALSE(pool.has_texture(key(4)));
  EXPECT_EQ(pool.pixels(), 300u);
  EXPECT_EQ(textures.destroyed.size(), 3u);
}

// ---- real renders on worker threads ----

TEST(RenderPoolWorkers, WholePageRenderArrives) {
  auto doc = letter_pages(3);
  ASSERT_TRUE(doc);
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 2u);
  const Key k = key(1, 500, 11, 7);
  pool.begin_frame();
  EXPECT_FALSE(pool.get(k, doc, [] { return at_scale(0.5f); }));
  pool.end_frame();
  pool.wait_idle();
  EXPECT_GE(repaint.requests.load(), 1);
  pool.begin_frame();
  ASSERT_TRUE(pool.has_texture(k));
  EXPECT_FALSE(pool.in_flight());
  ASSERT_EQ(textures.created.size(), 1u);
  EXPECT_EQ(textures.created[0].name, "page-1-500-7");
  EXPECT_EQ(textures.created[0].width, static_cast<std::uint32_t>(std::ceil(0.5 * 612)));
  EXPECT_EQ(textures.created[0].height, static_cast<std::uint32_t>(std::ceil(0.5 * 792)));
  EXPECT_EQ(pool.pixels(), 306u * 396u);
}

// Callers leave the annotation flag alone; the pool always sets it.
TEST(RenderPoolWorkers, AnnotationsAreAlwaysDrawn) {
  auto doc = page_with_red_square();
  ASSERT_TRUE(doc);
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 2u);
  pool.begin_frame();
  pool.get(key(0), doc, [] { return RenderOptions{.scale = 1, .with_annotations = false}; });
  pool.end_frame();
  pool.wait_idle();
  pool.begin_frame();
  ASSERT_TRUE(pool.has_texture(key(0)));
  ASSERT_EQ(textures.last_pixels.size(), 612u * 792u * 4u);
  // The square's middle: x 350, y 792 - 350 = 442.
  const std::size_t at = (442u * 612u + 350u) * 4u;
  EXPECT_EQ(textures.last_pixels[at], 255);
  EXPECT_EQ(textures.last_pixels[at + 1], 0);
  EXPECT_EQ(textures.last_pixels[at + 2], 0);
}

// Each job renders with the screen quality of the moment it was queued: without smooth text
// the glyph edges are pure black and white.
TEST(RenderPoolWorkers, JobsCarryTheScreenQualityOfTheirQueueing) {
  QualityGuard guard;
  auto doc = letter_pages(1);
  ASSERT_TRUE(doc);
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 2u);
  const auto greys = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < textures.last_pixels.size(); i += 4)
      if (textures.last_pixels[i] > 16 && textures.last_pixels[i] < 239) ++n;
    return n;
  };
  std::vector<std::size_t> counts;
  for (std::uint8_t quality : {0, 3}) {
    tirven::shell::SCREEN_QUALITY.store(quality);
    Key k = key(0, 3000);
    k.variant = tirven::render_pool::variant(1, std::nullopt);
    pool.begin_frame();
    pool.get(k, doc, [] { return at_scale(3); });
    tirven::shell::SCREEN_QUALITY.store(quality ^ 3);  // later changes do not reach the job
    pool.end_frame();
    pool.wait_idle();
    pool.begin_frame();
    ASSERT_TRUE(pool.has_texture(k));
    counts.push_back(greys());
  }
  EXPECT_EQ(counts[0], 0u);
  EXPECT_GT(counts[1], 20u);
}

TEST(RenderPoolWorkers, TilesAreCutFromThePagePixels) {
  auto doc = letter_pages(1);
  ASSERT_TRUE(doc);
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 2u);
  // At scale 2 the page is 1224 × 1584 pixels.
  const Key inner = key(0, 2000, 1, 0, std::pair{0u, 0u});
  const Key corner = key(0, 2000, 1, 0, std::pair{1u, 1u});
  const Key beyond = key(0, 2000, 1, 0, std::pair{3u, 0u});
  pool.begin_frame();
  for (const Key& k : {inner, corner, beyond}) pool.get(k, doc, [] { return at_scale(2); });
  pool.end_frame();
  pool.wait_idle();
  pool.begin_frame();
  const std::vector<std::pair<Key, std::pair<std::uint32_t, std::uint32_t>>> expected{
      {inner, {1024, 1024}}, {corner, {200, 560}}, {beyond, {1, 1024}}};
  for (const auto& [k, size] : expected) {
    auto handle = pool.get(k, doc, kNoOptions);
    ASSERT_TRUE(handle) << k.tile->first << "," << k.tile->second;
    EXPECT_EQ((*handle)->width(), size.first);
    EXPECT_EQ((*handle)->height(), size.second);
  }
}

TEST(RenderPoolWorkers, PageOutOfRangeFailsAndIsNotRetried) {
  auto doc = letter_pages(2);
  ASSERT_TRUE(doc);
  FakeTextures textures;
  RequestCounter repaint;
  RenderPool pool(textures, repaint, 2u);
  const Key whole = key(5, 1000, 3), tile = key(5, 1000, 3, 0, std::pair{0u, 0u});
  pool.begin_frame();
  pool.get(whole, doc, [] { return at_scale(1); });
  pool.get(tile, doc, [] { return at_scale(1); });
  pool.end_frame();
  pool.wait_idle();
  pool.begin_frame();
  EXPECT_TRUE(pool.is_failed(whole));
  EXPECT_TRUE(pool.is_failed(tile));
  EXPECT_FALSE(pool.get(whole, doc, kNoOptions));
  EXPECT_FALSE(pool.is_in_flight(whole));
  EXPECT_TRUE(textures.created.empty());
  pool.forget_doc(3);
  EXPECT_FALSE(pool.is_failed(whole));
  pool.get(whole, doc, kNoOptions);
  EXPECT_TRUE(pool.is_in_flight(whole));
}

TEST(RenderPoolWorkers, DestructorJoinsWorkersWithJobsStillQueued) {
  auto doc = letter_pages(3);
  ASSERT_TRUE(doc);
  FakeTextures textures;
  RequestCounter repaint;
  {
    RenderPool pool(textures, repaint, 2u);
    pool.begin_frame();
    for (std::uint32_t milli = 1000; milli < 1040; ++milli)
      for (std::size_t page = 0; page < 3; ++page) pool.get(key(page, milli), doc, [] { return at_scale(1); });
    EXPECT_GT(doc.use_count(), 1);
  }
  // Every job and every worker let go of the document: nothing runs any more.
  EXPECT_EQ(doc.use_count(), 1);
  EXPECT_TRUE(textures.live.empty());
}

TEST(RenderPoolWorkers, CacheFreesEveryTextureWhenDestroyed) {
  FakeTextures textures;
  RequestCounter repaint;
  {
    RenderPool pool(textures, repaint, 1u);
    pool.deliver(key(0), bitmap(3, 3));
    pool.deliver(key(1), bitmap(3, 3));
    pool.begin_frame();
    EXPECT_EQ(textures.live.size(), 2u);
  }
  EXPECT_TRUE(textures.live.empty());
  EXPECT_EQ(textures.destroyed.size(), 2u);
}

// ---- the window layer's textures (needs a display: xvfb-run) ----

TEST(RenderPoolGui, RenderUploadsThroughTheWindowLayer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto gui = tirven::platform::gui::Gui::create({});
  if (!gui) GTEST_SKIP() << gui.error();
  auto doc = letter_pages(1);
  ASSERT_TRUE(doc);
  tirven::app::GuiTextures textures(**gui);
  EXPECT_GE(textures.max_side(), 1024u);
  RequestCounter repaint;
  {
    RenderPool pool(textures, repaint, 2u);
    const Key k = key(0, 250);
    pool.begin_frame();
    pool.get(k, doc, [] { return at_scale(0.25f); });
    pool.end_frame();
    pool.wait_idle();
    pool.begin_frame();
    auto handle = pool.get(k, doc, kNoOptions);
    ASSERT_TRUE(handle);
    EXPECT_EQ((*handle)->width(), 153u);
    EXPECT_EQ((*handle)->height(), 198u);
    EXPECT_NE((*handle)->im_texture(), nullptr);
  }
}

// Freed textures are refilled by the next upload of their size instead of being made anew,
// within a byte budget; other sizes get textures of their own.
TEST(RenderPoolGui, FreedTexturesAreReusedForTheSameSize) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto gui = tirven::platform::gui::Gui::create({});
  if (!gui) GTEST_SKIP() << gui.error();
  constexpr std::uint64_t kOne = 64 * 32 * 4;
  tirven::app::GuiTextures textures(**gui, 2 * kOne);
  const std::vector<std::uint8_t> pixels(kOne, 200);
  const auto a = textures.create("a", 64, 32, pixels.data());
  ASSERT_TRUE(a);
  textures.destroy(*a);
  EXPECT_EQ(textures.spare_bytes(), kOne);
  const auto other_size = textures.create("b", 32, 64, pixels.data());
  ASSERT_TRUE(other_size);
  EXPECT_NE(*other_size, *a);
  const auto same_size = textures.create("c", 64, 32, pixels.data());
  ASSERT_TRUE(same_size);
  EXPECT_EQ(*same_size, *a);
  EXPECT_EQ(textures.spare_bytes(), 0u);

  // Beyond the budget a freed texture is deleted, not kept: of three freed, two stay.
  std::vector<std::uint64_t> made;
  for (int i = 0; i < 3; ++i) {
    auto t = textures.create("d", 64, 32, pixels.data());
    ASSERT_TRUE(t);
    made.push_back(*t);
  }
  for (std::uint64_t id : made) textures.destroy(id);
  EXPECT_EQ(textures.spare_bytes(), 2 * kOne);
  std::set<std::uint64_t> reused;
  for (int i = 0; i < 3; ++i) reused.insert(*textures.create("e", 64, 32, pixels.data()));
  EXPECT_EQ(reused.size(), 3u);
  EXPECT_EQ(std::count_if(made.begin(), made.end(), [&](std::uint64_t id) { return reused.contains(id); }), 2);
}

}  // namespace
