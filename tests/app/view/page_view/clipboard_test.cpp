#include "app/view/page_view/clipboard.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/content/render.h"
#include "core/syntax/obj.h"
#include "pdf_fixture.h"
#include "platform/gui/image.h"
#include "platform/os/process.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;

class FakeClipboard : public app::Clipboard {
 public:
  struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
      const std::size_t i = (std::size_t{y} * width + x) * 4;
      return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
  };
  std::optional<Picture> picture;
  std::optional<std::string> refuse;
  int calls = 0;
  void set_text(const std::string&) override {}
  std::expected<void, std::string> set_image(std::uint32_t w, std::uint32_t h,
                                             const std::vector<std::uint8_t>& rgba) override {
    ++calls;
    if (refuse) return std::unexpected(*refuse);
    picture = Picture{w, h, rgba};
    return {};
  }
};

// A 100 × 50 point page, white but for a red 10-point square in its top-left corner.
Document corner_page() {
  auto f = fixture::page_document(1, {0, 0, 100, 50});
  const std::string content = "1 0 0 rg 0 40 10 10 re f";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}));
  auto doc = Document::from_bytes(f.bytes());
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

geom::PageXf page_xf(float scale, std::uint32_t rotation = 0) {
  geom::PageXf xf;
  xf.scale = scale;
  xf.rotation = rotation;
  xf.width = 100;
  xf.height = 50;
  const bool turned = rotation == 90 || rotation == 270;
  xf.rect = {0, 0, (turned ? 50.0f : 100.0f) * scale, (turned ? 100.0f : 50.0f) * scale};
  return xf;
}

bool red(std::array<std::uint8_t, 3> c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; }
bool white(std::array<std::uint8_t, 3> c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; }

TEST(CopySnapshot, DragOutsideThePageIsEmpty) {
  const Document doc = corner_page();
  const geom::PageXf xf = page_xf(2);
  for (const geom::Rect drag : {geom::Rect{-50, 10, -10, 40}, geom::Rect{210, 10, 260, 40},
                                geom::Rect{20, 120, 60, 160}, geom::Rect{-30, -30, -1, -1}}) {
    FakeClipboard clipboard;
    auto r = clipboard::copy_snapshot(clipboard, doc, xf, drag);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "empty snapshot");
    EXPECT_EQ(clipboard.calls, 0);
  }
}

TEST(CopySnapshot, RendersAtTwiceTheViewScaleCappedAtEight) {
  struct Case {
    float scale;
    geom::Rect drag;
    std::uint32_t width, height;
  };
  const Document doc = corner_page();
  // Display (2, 2)–(4, 6) at a view scale of 5 is rendered at 8, not 10.
  for (const Case c : {Case{5, {10, 10, 20, 30}, 16, 32}, Case{4, {10, 10, 20, 30}, 20, 40},
                       Case{1, {10, 10, 20, 30}, 20, 40}, Case{0.5f, {10, 10, 20, 20}, 20, 20},
                       // Partly off the page: only the page's part is copied.
                       Case{1, {-20, 40, 30, 80}, 60, 20}}) {
    SCOPED_TRACE(c.scale);
    FakeClipboard clipboard;
    ASSERT_TRUE(clipboard::copy_snapshot(clipboard, doc, page_xf(c.scale), c.drag).has_value());
    ASSERT_TRUE(clipboard.picture.has_value());
    EXPECT_EQ(clipboard.picture->width, c.width);
    EXPECT_EQ(clipboard.picture->height, c.height);
    EXPECT_EQ(clipboard.picture->rgba.size(), std::size_t{c.width} * c.height * 4);
  }
}

TEST(CopySnapshot, HoldsAllOfTheChosenAreaAtTheCappedScale) {
  const Document doc = corner_page();
  FakeClipboard clipboard;
  // At view scale 6 the drag covers display 7/6 ..= 8/6 on both axes: pixels 9.33 ..= 10.67
  // at the capped scale 8, which only pixels 9 and 10 hold whole.
  ASSERT_TRUE(clipboard::copy_snapshot(clipboard, doc, page_xf(6), {7, 7, 8, 8}).has_value());
  ASSERT_TRUE(clipboard.picture.has_value());
  EXPECT_EQ(clipboard.picture->width, 2u);
  EXPECT_EQ(clipboard.picture->height, 2u);
  // The corner square fills it.
  EXPECT_TRUE(red(clipboard.picture->at(0, 0)));
}

// The area is rendered on its own; its pixels are those of the same area of the whole page
// rendered at that scale (an area across the red square's edge shows where it was taken).
TEST(CopySnapshot, AreaHoldsThePixelsOfTheWholePageThere) {
  const Document doc = corner_page();
  FakeClipboard clipboard;
  const geom::Rect drag{4, 3, 31, 20};  // view scale 1: rendered at 2
  ASSERT_TRUE(clipboard::copy_snapshot(clipboard, doc, page_xf(1), drag).has_value());
  ASSERT_TRUE(clipboard.picture.has_value());
  quorsel_core::render::RenderOptions options;
  options.scale = 2;
  options.with_annotations = true;
  const auto page = quorsel_core::render::render_page(*doc.pdf(), 0, options);
  ASSERT_TRUE(page.has_value());
  const auto& pic = *clipboard.picture;
  ASSERT_EQ(pic.width, 54u);
  ASSERT_EQ(pic.height, 34u);
  std::size_t differing = 0;
  for (std::uint32_t y = 0; y < pic.height; ++y)
    for (std::uint32_t x = 0; x < pic.width; ++x)
      for (int c = 0; c < 4; ++c) {
        const std::size_t i = (std::size_t{y} * pic.width + x) * 4 + c;
        const std::size_t j = (std::size_t{y + 6} * page->width + x + 8) * 4 + c;
        if (std::abs(int{pic.rgba[i]} - int{page->pixels[j]}) > 2) ++differing;
      }
  EXPECT_EQ(differing, 0u);
  EXPECT_TRUE(red(pic.at(0, 0)));
  EXPECT_TRUE(white(pic.at(pic.width - 1, pic.height - 1)));
}

TEST(CopySnapshot, TurnedViewGivesTheScreensOrientation) {
  const Document doc = corner_page();
  FakeClipboard upright;
  ASSERT_TRUE(clipboard::copy_snapshot(upright, doc, page_xf(1), page_xf(1).rect).has_value());
  const auto& u = *upright.picture;
  ASSERT_EQ(u.width, 200u);
  ASSERT_EQ(u.height, 100u);
  ASSERT_TRUE(red(u.at(2, 2)));
  ASSERT_TRUE(white(u.at(u.width - 3, u.height - 3)));

  struct Case {
    std::uint32_t rotation;
    // Where upright pixel (x, y) lands in the turned picture of size (w, h).
    std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)> to;
    std::uint32_t red_x, red_y;  // a pixel inside the corner square on the screen
  };
  const std::uint32_t W = u.width, H = u.height;
  const Case cases[] = {
      {90, [&](std::uint32_t x, std::uint32_t y) { return std::pair{H - 1 - y, x}; }, H - 3, 2},
      {180, [&](std::uint32_t x, std::uint32_t y) { return std::pair{W - 1 - x, H - 1 - y}; }, W - 3, H - 3},
      {270, [&](std::uint32_t x, std::uint32_t y) { return std::pair{y, W - 1 - x}; }, 2, W - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    FakeClipboard turned;
    const geom::PageXf xf = page_xf(1, c.rotation);
    ASSERT_TRUE(clipboard::copy_snapshot(turned, doc, xf, xf.rect).has_value());
    const auto& t = *turned.picture;
    const bool quarter = c.rotation != 180;
    ASSERT_EQ(t.width, quarter ? H : W);
    ASSERT_EQ(t.height, quarter ? W : H);
    // The red square is where the view shows the page's top-left corner.
    EXPECT_TRUE(red(t.at(c.red_x, c.red_y)));
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        const auto [tx, ty] = c.to(x, y);
        differing += t.at(tx, ty) != u.at(x, y);
      }
    EXPECT_EQ(differing, 0u);
  }
}

TEST(CopySnapshot, DragTallerThanWideOnATurnedViewGivesATallPicture) {
  const Document doc = corner_page();
  FakeClipboard clipboard;
  ASSERT_TRUE(clipboard::copy_snapshot(clipboard, doc, page_xf(1, 90), {5, 10, 15, 60}).has_value());
  ASSERT_TRUE(clipboard.picture.has_value());
  EXPECT_EQ(clipboard.picture->width, 20u);
  EXPECT_EQ(clipboard.picture->height, 100u);
}

TEST(CopySnapshot, FailuresAreReturned) {
  const Document doc = corner_page();
  FakeClipboard refusing;
  refusing.refuse = "the clipboard cannot be reached: no display";
  auto r = clipboard::copy_snapshot(refusing, doc, page_xf(1), {0, 0, 20, 20});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), *refusing.refuse);

  FakeClipboard clipboard;
  geom::PageXf beyond = page_xf(1);
  beyond.page = 3;
  auto missing = clipboard::copy_snapshot(clipboard, doc, beyond, {0, 0, 20, 20});
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().empty());
  EXPECT_EQ(clipboard.calls, 0);
}

// ---- the system clipboard ---------------------------------------------------------------

TEST(EncodePng, RoundTripsThePixels) {
  platform::gui::Image image{3, 2, {}};
  for (int i = 0; i < 3 * 2; ++i)
    image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(40 * i), 7, static_cast<std::uint8_t>(255 - i), 255});
  auto png = platform::gui::encode_png(image);
  ASSERT_TRUE(png.has_value()) << png.error();
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&read, png->data(), png->size()));
  read.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(back, image.rgba);

  EXPECT_FALSE(platform::gui::encode_png({2, 2, {1, 2, 3}}).has_value());
}

TEST(SystemClipboard, WithoutADisplayTheClipboardCannotBeReached) {
  fixture::ScopedEnv x("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  auto r = app::system_clipboard().set_image(1, 1, {0, 0, 0, 255});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("the clipboard cannot be reached: ")) << r.error();
}

TEST(SystemClipboard, PictureReachesTheX11Clipboard) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || !fixture::have_program("xclip")) GTEST_SKIP() << "needs an X display and xclip";
  fixture::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  std::vector<std::uint8_t> rgba(7 * 5 * 4, 200);
  const auto before = std::chrono::steady_clock::now();
  auto r = app::system_clipboard().set_image(7, 5, rgba);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The program's server stays behind; the call must not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));

  std::string xclip = "/usr/bin/xclip";
  if (::access(xclip.c_str(), X_OK) != 0) xclip = "/bin/xclip";
  platform::os::SpawnOptions options;
  options.argv = {xclip, "-selection", "clipboard", "-t", "image/png", "-o"};
  options.env = platform::os::environment_subset({"DISPLAY", "XAUTHORITY", "HOME"}, false);
  platform::os::Watch watch;
  watch.timeout = std::chrono::seconds(10);
  auto out = platform::os::run(options, watch);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->status.code, 0) << out->err;
  // The IHDR chunk right after the signature holds the big-endian width and height.
  const std::string& png = out->out;
  ASSERT_GE(png.size(), 24u);
  ASSERT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(png[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(png[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(png[at + 2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(png[at + 3])};
  };
  EXPECT_EQ(be32(16), 7u);
  EXPECT_EQ(be32(20), 5u);
}

// ---- reading ------------------------------------------------------------------------------

// A folder standing in for PATH, with stand-in programs written as small scripts.
class FakePrograms {
 public:
  FakePrograms() : file_("unused") {}
  std::string dir() const { return file_.folder().string(); }
  // A program that prints `out` (printf escapes) and ends with `status`.
  void add(const std::string& name, const std::string& out = "", int status = 0, bool executable = true) {
    const auto path = file_.folder() / name;
    const std::string body = "#!/bin/sh\nprintf '" + out + "'\nexit " + std::to_string(status) + "\n";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(body.c_str(), f);
    std::fclose(f);
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  }

 private:
  fixture::TempFile file_;
};

using Argv = std::vector<std::string>;

struct PasteCase {
  const char* name;
  std::vector<const char*> programs;
  const char* display;
  const char* wayland;
  std::optional<Argv> image;  // program name first, resolved in the folder
  std::optional<Argv> text;
};

TEST(ClipboardPasteCommand, PicksTheProgramForTheDisplay) {
  const std::vector<PasteCase> cases = {
      {"X11 with xclip", {"xclip", "wl-paste"}, ":9", nullptr,
       Argv{"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, Argv{"xclip", "-selection", "clipboard", "-o"}},
      {"Wayland first", {"xclip", "wl-paste"}, ":9", "wayland-0", Argv{"wl-paste", "--type", "image/png"},
       Argv{"wl-paste", "--no-newline"}},
      {"Wayland without wl-paste falls back to X11", {"xclip"}, ":9", "wayland-0",
       Argv{"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, Argv{"xclip", "-selection", "clipboard", "-o"}},
      {"no program installed", {}, ":9", "wayland-0", std::nullopt, std::nullopt},
      {"no display", {"xclip", "wl-paste"}, nullptr, nullptr, std::nullopt, std::nullopt},
      {"only the other display's program", {"wl-paste"}, ":9", nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrograms programs;
    for (const char* p : c.programs) programs.add(p);
    fixture::ScopedEnv path("PATH", programs.dir().c_str());
    fixture::ScopedEnv x("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland);
    auto resolved = [&](std::optional<Argv> argv) {
      if (argv) argv->front() = programs.dir() + "/" + argv->front();
      return argv;
    };
    EXPECT_EQ(clipboard::paste_command("image/png"), resolved(c.image));
    EXPECT_EQ(clipboard::paste_command(std::nullopt), resolved(c.text));
  }
}

TEST(ClipboardPasteCommand, AFileThatCannotRunIsNoProgram) {
  FakePrograms programs;
  programs.add("xclip", "", 0, false);
  fixture::ScopedEnv path("PATH", programs.dir().c_str());
  fixture::ScopedEnv x("DISPLAY", ":9"), wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_EQ(clipboard::paste_command("image/png"), std::nullopt);
}

struct ClipReadCase {
  const char* name;
  std::string printed;  // printf format
  int status;
  std::optional<std::string> picture;
};

TEST(SystemClipboard, ReadsWhatTheProgramPrints) {
  const std::vector<ClipReadCase> cases = {
      {"a PNG file", "\\211PNG\\r\\n\\032\\n rest", 0, std::string("\x89PNG\r\n\x1a\n rest")},
      {"no picture on the clipboard", "", 1, std::nullopt},
      {"text instead of a picture", "just words", 0, std::nullopt},
      {"a PNG but a failure status", "\\211PNG\\r\\n\\032\\n", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrograms programs;
    programs.add("xclip", c.printed, c.status);
    fixture::ScopedEnv path("PATH", programs.dir().c_str());
    fixture::ScopedEnv x("DISPLAY", ":9"), wayland("WAYLAND_DISPLAY", nullptr);
    const auto png = app::system_clipboard().image_png();
    if (!c.picture) {
      EXPECT_EQ(png, std::nullopt);
    } else {
      ASSERT_TRUE(png.has_value());
      EXPECT_EQ(std::string(png->begin(), png->end()), *c.picture);
    }
  }
}

TEST(SystemClipboard, TextWithoutAWindowComesFromTheProgram) {
  FakePrograms programs;
  programs.add("wl-paste", "two\\nlines \\316\\261");
  fixture::ScopedEnv path("PATH", programs.dir().c_str());
  fixture::ScopedEnv x("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_EQ(app::system_clipboard().text(), "two\nlines \u03B1");
}

TEST(SystemClipboard, WithoutAProgramThereIsNothingToRead) {
  FakePrograms programs;
  fixture::ScopedEnv path("PATH", programs.dir().c_str());
  fixture::ScopedEnv x("DISPLAY", ":9"), wayland("WAYLAND_DISPLAY", "wayland-0");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(app::system_clipboard().image_png(), std::nullopt);
  EXPECT_EQ(app::system_clipboard().text(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "no waiting";
}

TEST(SystemClipboard, PictureAndTextRoundTripThroughTheX11Clipboard) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || !fixture::have_program("xclip")) GTEST_SKIP() << "needs an X display and xclip";
  fixture::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 6 * 4; ++i) rgba.insert(rgba.end(), {std::uint8_t(10 * i), 99, std::uint8_t(255 - i), 255});
  ASSERT_TRUE(app::system_clipboard().set_image(6, 4, rgba).has_value());
  const auto png = app::system_clipboard().image_png();
  ASSERT_TRUE(png.has_value());
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&read, png->data(), png->size()));
  read.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(read.width, 6u);
  EXPECT_EQ(read.height, 4u);
  EXPECT_EQ(back, rgba);

  const std::string text = "copied \u03BA\u03B1\u03BB\u03AC (x)";
  app::system_clipboard().set_text(text);
  EXPECT_EQ(app::system_clipboard().text(), text);
  EXPECT_EQ(app::system_clipboard().image_png(), std::nullopt) << "text holds no picture";
}

}  // namespace
