#pragma once
// The platform rasterizer: draws one page into premultiplied RGBA pixels.
//
// Threads: render may be called from many threads at once. The page is recorded under the
// view's lock (the parser's document is not thread-safe); rasterising happens outside it, on
// the calling thread's own engine context, so pages of one document rasterise in parallel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/pdf/interp.h"
#include "platform/pdf/parser.h"

namespace tirven::platform::pdf {

struct RasterRequest {
  Matrix ctm;  // default user space into pixel space
  std::uint32_t width = 1, height = 1;
  // The pixel of `ctm`'s space that becomes the top-left one. Drawing at an offset, rather
  // than with a translated ctm, keeps tiles identical to the same area of a whole page.
  std::int32_t x = 0, y = 0;
  std::array<std::uint8_t, 4> background{255, 255, 255, 255};  // straight RGBA
  bool antialias = true;       // off: each pixel is either covered or not
  bool smooth_images = false;  // interpolate every scaled image
  bool annotations = false;    // draw annotation and widget appearances too
  bool background_laid = false;  // `out` holds the premultiplied background already
};

// What a page that could not be drawn off the main thread fails with (render, run_page).
inline constexpr const char* kPageNotDrawn = "This page could not be drawn.";

// Draws page `index` into `out`, which holds width * height * 4 bytes: premultiplied RGBA,
// rows top to bottom. The background is laid down first. Content the engine cannot draw is
// skipped. Fails ("no such page") when the index is out of range or the request does not fit,
// and with kPageNotDrawn when a thread other than the main one cannot draw the page in its
// own engine (the file does not open again there, or the page does not load there): such a
// thread never draws through the shared engine.
// `opaque`, when given, is set to whether every pixel of `out` is sure to be opaque: the
// background is, and the page drew nothing translucent over it (no alpha below one, masked
// image, shading, group, soft mask, pattern or Type 3 glyph). Such pixels read the same
// straight or premultiplied.
std::expected<void, std::string> render(const View& view, std::size_t index, const RasterRequest& request,
                                       std::span<std::uint8_t> out, bool* opaque = nullptr);

// While one lives on a thread, that thread's renders and page runs (run_page) use an engine of
// its own: its own context (glyph cache, font context, object store, no locks) and its own parser document for
// each view it draws, opened again from the view's bytes. Threads that render in parallel then
// never wait on each other's locks, nor on the view's. The cost is a parser document per view
// and thread (its cross-reference table and the objects it loads), a glyph cache and an object
// store of up to 64 MiB; it suits threads that render many pages, like a pool's workers.
// Scopes nest; on the main thread the engine goes with the outermost, on any other it stays
// until the thread ends. A page without an object of its own is read from its dictionary's text
// into the thread's copy. The copy of a view is opened once and kept while the view lives,
// however many pages and jobs the thread runs on it (up to four views at a time, the least
// recently used going first).
// A thread other than the main one has such an engine whether or not a scope is open (kept
// until the thread ends): only the main thread interprets pages through the shared engine, and
// every entry into it checks that (mu::shared_context). Off the main thread, a page that the
// thread's engine cannot draw or read fails with kPageNotDrawn instead.
class OwnEngine {
 public:
  OwnEngine() noexcept { enter(); }
  ~OwnEngine() { leave(); }
  OwnEngine(const OwnEngine&) = delete;
  OwnEngine& operator=(const OwnEngine&) = delete;

  // The scope's two ends, for wrappers of their own.
  static void enter() noexcept;
  static void leave() noexcept;

  // Drops this thread's documents of views that no longer exist (and the bytes they hold);
  // for a worker about to wait for work.
  static void prune() noexcept;
  // How many documents this thread's engine holds now.
  static std::size_t documents() noexcept;
  // How many times this thread's engine has opened a view's file again, over the thread's life.
  static std::size_t copies_opened() noexcept;
};

// Whether an entry that reaches the shared engine off the main thread aborts the process,
// naming the entry on standard error, rather than refusing the call with the error its caller
// handles. On by default in builds without NDEBUG and in sanitizer builds; test programs turn
// it on. Any thread.
void abort_on_shared_engine_misuse(bool on) noexcept;

// A font program the system offers for a font that a PDF does not embed. The bytes must live
// as long as the process.
struct SystemFont {
  std::span<const std::uint8_t> program;
  std::uint32_t index = 0;
};
// Called on any thread, possibly under a view's lock; must not throw nor call into a view.
// False lets the engine use its own built-in substitute.
using SystemFontLoader = bool (*)(const char* name, bool bold, bool italic, SystemFont* out) noexcept;
// Installs the loader for every engine context of the process; the first call wins.
void install_system_font_loader(SystemFontLoader loader) noexcept;

}  // namespace tirven::platform::pdf
