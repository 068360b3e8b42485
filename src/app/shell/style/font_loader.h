#pragma once
// The fonts of a look in two steps: the scripts the interface is written in at once, so that
// the first frame does not wait for thousands of ideographs, then every fallback on a thread
// of its own, put in place between frames. UI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/document/tabs/owned_threads.h"
#include "app/shell/style/glyph_watch.h"
#include "app/shell/style/style.h"
#include "platform/gui/gui.h"

namespace tirven::style {

// A look's interface fonts built on a thread of their own while the window layer starts (the
// atlas is work for the processor alone; only its upload needs the window's GL context). Make
// it on the UI thread, before the window layer if it can be; FontLoader::request takes it.
// Its allocations are counted in whatever toolkit context is current, as the full build's are.
class EarlyFonts {
 public:
  // Starts the build; nothing is built when no thread can start.
  explicit EarlyFonts(bool modern);
  // Waits for a build still running.
  ~EarlyFonts();
  EarlyFonts(const EarlyFonts&) = delete;
  EarlyFonts& operator=(const EarlyFonts&) = delete;

  bool modern() const { return modern_; }
  // Waits for the build and hands it over, once; none when no thread ran.
  std::optional<BuiltFonts> take();

 private:
  bool modern_;
  std::optional<BuiltFonts> built_;
  std::thread thread_;
};

class FontLoader {
 public:
  // Builds a look's full fonts on the font thread.
  using Builder = std::function<BuiltFonts(bool modern, FontCoverage coverage, const FontExtras& extras)>;
  explicit FontLoader(platform::gui::Gui& g, Builder build = default_builder());
  static Builder default_builder();
  // Waits for a build still running.
  ~FontLoader();
  FontLoader(const FontLoader&) = delete;
  FontLoader& operator=(const FontLoader&) = delete;

  // The look's interface fonts now (before the next frame when called inside one) and its
  // full fonts when their thread, started by the next poll, is done. A later request
  // supersedes one still building. `early`, when it holds this look's interface fonts, is
  // put in place instead of building them here.
  void request(bool modern, EarlyFonts* early = nullptr);
  // Call after each frame: starts the build asked for, and puts the full fonts of the last
  // request in place once built. `hold` keeps the build from starting, for at most
  // kHoldAtMost after the request: the first page of a file opened at start-up goes first.
  // Once the full fonts are in place, characters the frames drew without a glyph
  // (glyph_watch) grow them: a larger atlas is built on the font thread, one at a time, and
  // put in place between frames.
  void poll(bool hold = false);
  static constexpr std::chrono::milliseconds kHoldAtMost{2000};
  // The full fonts of the last request are not in place yet, or characters drawn without a
  // glyph are still to be added.
  bool pending() const;
  // The characters added to the full fonts so far, by text style.
  const FontExtras& extras() const { return extras_; }
  // A build's thread is still running.
  bool building() const { return threads_.running() > 0; }

 private:
  struct Shared;
  platform::gui::Gui* gui_;
  Builder build_;
  std::shared_ptr<Shared> shared_;
  void start_build();

  // Adds the characters waiting to the extras, those the installed fonts lack; true when
  // that changed the extras.
  bool grow_extras();

  std::uint64_t generation_ = 0;
  std::uint64_t sequence_ = 0;  // of the builds started
  bool modern_ = true;
  bool pending_ = false;
  bool growing_ = false;  // a larger full atlas is being built
  FontExtras extras_;
  std::vector<glyph_watch::Wanted> wanted_;
  bool start_ = false;  // the build of the last request waits for the next poll
  std::chrono::steady_clock::time_point requested_;
  app::OwnedThreads threads_;
};

}  // namespace tirven::style
