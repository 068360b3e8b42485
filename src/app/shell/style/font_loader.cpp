#include "app/shell/style/font_loader.h"

#include <malloc.h>

#include <mutex>
#include <algorithm>
#include <optional>
#include <utility>

#include "platform/gui/glyph_slots.h"

namespace tirven::style {

struct FontLoader::Shared {
  std::mutex mutex;
  std::uint64_t generation = 0;  // of `built`
  std::uint64_t sequence = 0;    // of `built`
  std::uint64_t lendings = 0;    // glyph slots lent before `built` began
  std::optional<BuiltFonts> built;
};

FontLoader::Builder FontLoader::default_builder() {
  return [](bool modern, FontCoverage coverage, const FontExtras& extras) { return build_fonts(modern, coverage, extras); };
}

FontLoader::FontLoader(platform::gui::Gui& g, Builder build)
    : gui_(&g), build_(std::move(build)), shared_(std::make_shared<Shared>()) {}

FontLoader::~FontLoader() { threads_.stop_and_join(); }

EarlyFonts::EarlyFonts(bool modern) : modern_(modern) {
  prepare_font_builds();
  try {
    thread_ = std::thread([this] { built_ = build_fonts(modern_, FontCoverage::Interface); });
  } catch (...) {
    // No thread: the loader builds them itself.
  }
}

EarlyFonts::~EarlyFonts() {
  if (thread_.joinable()) thread_.join();
}

std::optional<BuiltFonts> EarlyFonts::take() {
  if (thread_.joinable()) thread_.join();
  return std::exchange(built_, std::nullopt);
}

void FontLoader::request(bool modern, EarlyFonts* early) {
  ++generation_;
  modern_ = modern;
  pending_ = true;
  start_ = true;
  requested_ = std::chrono::steady_clock::now();
  std::optional<BuiltFonts> built = early && early->modern() == modern ? early->take() : std::nullopt;
  if (built && built->atlas) {
    const StyleFonts fonts = built->fonts;
    gui_->replace_fonts(std::move(built->atlas), [fonts] { use_fonts(fonts); });
    return;
  }
  gui_->rebuild_fonts([modern](ImFontAtlas& atlas) { install_fonts(atlas, modern, FontCoverage::Interface); });
}

void FontLoader::start_build() {
  start_ = false;
  const bool modern = modern_;
  auto body = [shared = shared_, waker = gui_->waker(), hold = gui_->hold_contexts(), stop = threads_.stop_flag(),
               build = build_, modern, generation = generation_, sequence = ++sequence_, extras = extras_]() mutable {
    if (stop->load()) return;
    {
      const std::uint64_t lendings = platform::gui::glyph_slots::lendings();
      BuiltFonts built = build(modern, FontCoverage::Full, extras);
      std::lock_guard lock(shared->mutex);
      // An older build finishing late never replaces a newer one.
      if (sequence > shared->sequence) {
        shared->generation = generation;
        shared->sequence = sequence;
        shared->lendings = lendings;
        shared->built = std::move(built);
      }
    }
    // Every allocation of the toolkit's on this thread is over (a superseded atlas is gone).
    hold.reset();
    waker.request();
  };
  if (auto started = threads_.start(std::move(body)); !started) {
    // No thread: the full fonts are built here instead, as before the next frame.
    gui_->rebuild_fonts([modern, extras = extras_](ImFontAtlas& atlas) {
      install_fonts(atlas, modern, FontCoverage::Full, extras);
    });
    pending_ = false;
    growing_ = false;
  }
}

bool FontLoader::pending() const { return pending_ || growing_ || !wanted_.empty() || glyph_watch::wanted_waiting(); }

bool FontLoader::grow_extras() {
  bool grown = false;
  for (const glyph_watch::Wanted& w : std::exchange(wanted_, {})) {
    // Drawn while the first fonts were in place, say: the full ones may have it.
    const char32_t key = glyph_watch::toolkit_char(w.c);
    if (key == 0 || key > 0xFFFF) continue;  // every slot taken: nothing can draw it
    if (ImFont* f = font_in(gui_->fonts(), static_cast<TextStyle>(w.style));
        f && f->FindGlyphNoFallback(static_cast<ImWchar>(key)))
      continue;
    auto& mine = extras_[w.style];
    const auto at = std::lower_bound(mine.begin(), mine.end(), w.c);
    if (at != mine.end() && *at == w.c) {
      // A glyph's slot lent to another glyph since the fonts were built: built again.
      if (platform::gui::glyph_slots::glyph_of(key)) grown = true;
      continue;
    }
    mine.insert(at, w.c);
    grown = true;
  }
  return grown;
}

void FontLoader::poll(bool hold) {
  // What this frame drew without a glyph waits for the full fonts, then grows them.
  glyph_watch::end_frame();
  for (const glyph_watch::Wanted& w : glyph_watch::take_wanted()) wanted_.push_back(w);
  // The build starts after the frame that asked for it, and after the first page when asked:
  // its allocations would otherwise add to the memory that page is drawn with.
  if (start_ && (!hold || std::chrono::steady_clock::now() - requested_ >= kHoldAtMost)) start_build();
  if (pending_ || growing_) {
    std::optional<BuiltFonts> built;
    std::uint64_t lendings = 0;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->built) return;
      built = std::exchange(shared_->built, std::nullopt);
      lendings = shared_->lendings;
      // A superseded look's fonts are only dropped.
      if (shared_->generation != generation_) return;
    }
    const StyleFonts fonts = built->fonts;
    // A slot lent while the atlas was built may hold the glyph it stood for before.
    gui_->replace_fonts(std::move(built->atlas), [fonts, lendings] {
      use_fonts(fonts);
      glyph_watch::drop_lent_glyphs(fonts, lendings);
    });
    built.reset();
    pending_ = false;
    growing_ = false;
    // The builds' scratch (the rasterized glyphs, the first atlas) is free now, but the
    // allocator would keep it resident, most of it in the font thread's arena.
    malloc_trim(0);
    // The text drawn with the first fonts is drawn again with these.
    gui_->request_repaint();
    return;
  }
  if (wanted_.empty() || start_ || building()) return;
  if (grow_extras()) {
    growing_ = true;
    start_build();
  } else {
    // Nothing to add: the frame a script waits for comes all the same.
    gui_->request_repaint();
  }
}

}  // namespace tirven::style
