// tirven-view-bench: how the document view keeps up in a real window (run it under a display,
// e.g. xvfb-run -a). Generates its own documents into a temporary folder.
//   tirven-view-bench scroll [PAGES] [STEP]   opens a file of PAGES (200) pages, each one large
//                                             RGB image, and scrolls it from top to bottom by
//                                             STEP (240) points a frame
//   tirven-view-bench first-paint [PAGES]     opens a file of PAGES (10,000) text pages
//   tirven-view-bench launch FILE [unchecked] starts a process that opens FILE as start-up
//                                             does (the sandboxed pre-check on unless
//                                             `unchecked`) and prints the time from the
//                                             process start to the first frame showing the
//                                             file's page (the check's picture of it counts),
//                                             and the peak resident memory at that frame
//   tirven-view-bench portfolio [FRAMES]      a portfolio of 1,000 files in its view against
//                                             the same file's cover page
//   tirven-view-bench review [FRAMES]         three review tabs checked every 0.5 s against
//                                             folders of 20 files x 50 comments, scrolled,
//                                             against the same documents as plain files
//   tirven-view-bench stamps [COUNT] [FRAMES] the Stamps palette over COUNT (500) favourite
//                                             stamps, against the same scroll with it closed
//   tirven-view-bench organize [FRAMES]       the organize view's grid over 10,000 text pages
//                                             scrolled by 240 points a frame, against the
//                                             document view's scroll of the same file
//   tirven-view-bench hover [COUNT]           opens one page holding COUNT (5,000) squares and
//                                             moves the pointer over it with the Select tool,
//                                             one position a frame (only the sandboxed run)
//   tirven-view-bench layouts [PAGES] [STEP]  the scroll run (pre-check off) in the workspace
//                                             layout and in the classic layout with its chrome
//                                             (toolbar, quick access strip, status bar)
//   tirven-view-bench home [SECONDS]           the workspace start page with 10 recent files
//                                             whose metadata reads each block for 2 s (a dead
//                                             network mount), drawn a frame at a time for
//                                             SECONDS (4): the frame times must stay far
//                                             below the 2 s of a read
//   tirven-view-bench checkpoint [PAGES] [STEP] the scroll run (pre-check off) of a modified
//                                             tab, without recovery copies and with a copy of
//                                             the whole file sent every second
//                                             (QUORSEL_CHECKPOINT_SECS=1, a store in a temporary
//                                             folder); the copies are written on the
//                                             checkpoint thread while the frames are timed
//   tirven-view-bench windows [PAGES] [FRAMES] one window scrolling a file of PAGES (40) image
//                                             pages by the wheel, one notch a frame, against the
//                                             main window and three child windows each scrolling
//                                             its own copy; then the main window alone scrolling
//                                             beside three idle child windows, which must draw
//                                             no frame (pre-check off)
//   tirven-view-bench fullscreen [PAGES]      a slide show in full screen over PAGES (200) text
//                                             pages, each shown for 0.25 s and coming in with
//                                             a 0.2 s transition: none, Dissolve, Glitter
//                                             (frames of a fixed 1/60 s, each drawn once the
//                                             renders asked for have arrived); pre-check off
//   tirven-view-bench media-embed [PAGES] [MB] [FRAMES]  scrolls PAGES (200) image pages by 30
//                                             points a frame for FRAMES (400) frames while a
//                                             background job embeds MB (100) MB of media, against
//                                             the same scroll without a job (pre-check off)
//   tirven-view-bench editcontent [FILE] [ZOOM] [PAGE]  opens FILE (R's "An Introduction to R")
//                                             at fit width on PAGE (20) and switches Edit
//                                             Text & Images on: the
//                                             time from the command to the end of the first
//                                             frame that outlines every block on screen; then
//                                             a move of the page's first block (the release's
//                                             commit) to the first frame drawing the moved
//                                             page, and, two pages across at ZOOM (0.125,
//                                             twelve pages on screen), the same move; each
//                                             with the longest frame in the 2 s after it (the
//                                             document let go of is freed in steps between
//                                             frames, as in the window), held to 100 ms at fit
//                                             width (pre-check off; the background check's
//                                             pass over the annotations done first)
// Each runs twice, with the sandboxed pre-check of opened files and with an always-true
// pre-check, and prints: the time open_path takes, the time from open_path until the first
// frame that draws page 1's texture, and for scrolling the 50th and 99th percentile of the
// frame time (one Gui::draw) and the frames whose current page had no texture yet.

#include <imgui.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <thread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <iterator>
#include <set>
#include <span>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/organize/pages/organize_pages.h"
#include "app/shell/chrome/find_bar.h"
#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/edit/content/content_edit.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/attachments/portfolio.h"
#include "app/comment/play_areas/play_areas.h"
#include "app/edit/objects/objects.h"
#include "app/view/panes/panes.h"
#include "app/tools/accessibility/a11y_ui.h"
#include "app/share/cloud/cloud.h"
#include "app/share/review/review_state.h"
#include "core/annot/annot_edit.h"
#include "core/write/edit.h"
#include "share/review/comments.h"
#include "share/review/folder.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"
#include "share/util/util.h"
#include "app/protect/redact/find.h"
#include "app/protect/policies/state.h"
#include "app/edit/replace/replace.h"
#include "core/redact/searchreplace.h"
#include "app/shell/window/a11y.h"
#include "app/comment/stamps/library.h"
#include "app/comment/stamps/place.h"
#include "app/shell/window/child_windows.h"
#include "app/shell/style/font_loader.h"
#include "app/shell/window/frame.h"
#include "app/shell/window/gui_toolkit.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/document/files/early_open.h"
#include "app/shell/workspace/recent_files.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"
#include "app/shell/window/windows.h"
#include "app/document/precheck/isolation.h"
#include "app/view/page_view/central.h"
#include "app/view/page_view/gui_textures.h"
#include "app/view/page_view/render_pool.h"
#include "core/contentedit/textedit.h"
#include "core/recovery/recovery.h"
#include "core/structure/autobookmarks.h"
#include "core/write/builder.h"
#include "platform/gui/gui.h"
#include "platform/os/process.h"
#include "platform/pdf/parser.h"
#include "rows.h"

namespace {

namespace fs = std::filesystem;
namespace gui = tirven::platform::gui;
namespace obj = quorsel_core::obj;
using namespace tirven;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- documents

std::expected<void, std::string> write_file(const fs::path& path, const obj::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return std::unexpected("cannot write " + path.string());
  return {};
}

std::expected<void, std::string> finish(quorsel_core::builder::PdfBuilder&& builder, const fs::path& path) {
  auto bytes = std::move(builder).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  if (!bytes) return std::unexpected(bytes.error().message());
  return write_file(path, *bytes);
}

// Letter pages, each covered by an image of its own (1000 × 1294 RGB pixels, deflated): the
// renders cost what scanned or photo-heavy files cost.
std::expected<void, std::string> make_image_file(const fs::path& path, std::size_t pages) {
  constexpr std::uint32_t kW = 1000, kH = 1294;
  quorsel_core::builder::PdfBuilder builder;
  std::vector<std::uint8_t> raw(std::size_t{kW} * kH * 3);
  std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(raw.size())));
  for (std::size_t p = 0; p < pages; ++p) {
    for (std::uint32_t y = 0; y < kH; ++y) {
      std::uint8_t* row = &raw[std::size_t{y} * kW * 3];
      for (std::uint32_t x = 0; x < kW; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(x * 255 / kW + p * 37);
        row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / kH);
        row[3 * x + 2] = static_cast<std::uint8_t>(((x / 16) ^ (y / 16)) * 9 + p);
      }
    }
    uLongf len = static_cast<uLongf>(packed.size());
    if (compress2(packed.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK)
      return std::unexpected("deflate failed");
    obj::Dict dict = obj::Dict::typed("XObject")
                         .with("Subtype", obj::Object::name("Image"))
                         .with("Width", obj::Object(kW))
                         .with("Height", obj::Object(kH))
                         .with("ColorSpace", obj::Object::name("DeviceRGB"))
                         .with("BitsPerComponent", obj::Object(8))
                         .with("Filter", obj::Object::name("FlateDecode"));
    const obj::ObjRef image =
        builder.add(obj::Stream{std::move(dict), obj::Bytes(packed.begin(), packed.begin() + static_cast<long>(len))});
    const std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
    builder.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                     obj::Dict().with("XObject", obj::Object(obj::Dict().with("Im0", obj::Object(image)))), 612,
                     792);
  }
  return finish(std::move(builder), path);
}

std::expected<void, std::string> make_text_file(const fs::path& path, std::size_t pages) {
  quorsel_core::builder::PdfBuilder builder;
  const obj::ObjRef font = builder.add(obj::Dict::typed("Font")
                                           .with("Subtype", obj::Object::name("Type1"))
                                           .with("BaseFont", obj::Object::name("Helvetica")));
  for (std::size_t p = 0; p < pages; ++p) {
    const std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(p + 1) + ") Tj ET\n";
    builder.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                     obj::Dict().with("Font", obj::Object(obj::Dict().with("F1", obj::Object(font)))), 612, 792);
  }
  return finish(std::move(builder), path);
}

// Letter pages of `lines` lines of ten words, one of them "tiger": lines × pages find hits.
std::expected<void, std::string> make_find_file(const fs::path& path, std::size_t pages, std::size_t lines) {
  quorsel_core::builder::PdfBuilder builder;
  const obj::ObjRef font = builder.add(obj::Dict::typed("Font")
                                           .with("Subtype", obj::Object::name("Type1"))
                                           .with("BaseFont", obj::Object::name("Helvetica")));
  for (std::size_t p = 0; p < pages; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 72 740 Td\n";
    for (std::size_t l = 0; l < lines; ++l)
      content += "(Line " + std::to_string(l + 1) + " of page " + std::to_string(p + 1) +
                 " where a tiger walks past the fence) '\n";
    content += "ET\n";
    builder.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                     obj::Dict().with("Font", obj::Object(obj::Dict().with("F1", obj::Object(font)))), 612, 792);
  }
  return finish(std::move(builder), path);
}

// Letter text pages each shown for `seconds` (/Dur) and entered by a transition of `style`
// lasting `duration` seconds (no /Trans for "R").
std::expected<void, std::string> make_slides_file(const fs::path& path, std::size_t pages, const std::string& style,
                                                  double seconds, double duration) {
  quorsel_core::builder::PdfBuilder builder;
  const obj::ObjRef font = builder.add(obj::Dict::typed("Font")
                                           .with("Subtype", obj::Object::name("Type1"))
                                           .with("BaseFont", obj::Object::name("Helvetica")));
  for (std::size_t p = 0; p < pages; ++p) {
    const std::string content = "0.9 0.95 1 rg 36 36 540 720 re f 0 g BT /F1 48 Tf 72 650 Td (Slide " +
                                std::to_string(p + 1) + ") Tj ET\n";
    obj::Dict page = obj::Dict::typed("Page")
                         .with("MediaBox", obj::Object::rect(obj::Rect{0, 0, 612, 792}))
                         .with("Resources", obj::Object(obj::Dict().with(
                                                "Font", obj::Object(obj::Dict().with("F1", obj::Object(font))))))
                         .with("Contents", obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}))
                         .with("Dur", obj::Object(seconds));
    if (style != "R")
      page = std::move(page).with("Trans", obj::Object(obj::Dict::typed("Trans")
                                                           .with("S", obj::Object::name(style))
                                                           .with("D", obj::Object(duration))));
    builder.add_page_dict(std::move(page));
  }
  return finish(std::move(builder), path);
}

// One text page covered by a grid of `count` small squares sharing one appearance.
std::expected<void, std::string> make_annotated_file(const fs::path& path, std::size_t count) {
  quorsel_core::builder::PdfBuilder builder;
  const obj::ObjRef font = builder.add(obj::Dict::typed("Font")
                                           .with("Subtype", obj::Object::name("Type1"))
                                           .with("BaseFont", obj::Object::name("Helvetica")));
  const std::string look = "0 0 1 RG 0.5 0.5 5 5 re S";
  const obj::ObjRef appearance =
      builder.add(obj::Stream{obj::Dict::typed("XObject")
                                  .with("Subtype", obj::Object::name("Form"))
                                  .with("BBox", obj::Object::rect({0, 0, 6, 6})),
                              obj::Bytes(look.begin(), look.end())});
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  obj::Array annots;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = 20 + 572.0 * static_cast<double>(i % side) / static_cast<double>(side);
    const double y = 20 + 752.0 * static_cast<double>(i / side) / static_cast<double>(side);
    const obj::ObjRef square = builder.add(
        obj::Dict::typed("Annot")
            .with("Subtype", obj::Object::name("Square"))
            .with("Rect", obj::Object::rect({x, y, x + 6, y + 6}))
            .with("Contents", obj::Object::string("square " + std::to_string(i)))
            .with("AP", obj::Object(obj::Dict().with("N", obj::Object(appearance)))));
    annots.emplace_back(square);
  }
  const std::string text = "BT /F1 24 Tf 72 700 Td (Squares) Tj ET\n";
  const obj::ObjRef content = builder.add(obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
  builder.add_page_dict(obj::Dict::typed("Page")
                            .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                            .with("Contents", obj::Object(content))
                            .with("Resources", obj::Object(obj::Dict().with(
                                                   "Font", obj::Object(obj::Dict().with("F1", obj::Object(font))))))
                            .with("Annots", obj::Object(std::move(annots))));
  return finish(std::move(builder), path);
}

// One letter page painting `count` small filled squares, each its own path object.
std::expected<void, std::string> make_paths_file(const fs::path& path, std::size_t count) {
  quorsel_core::builder::PdfBuilder builder;
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  std::string ops = "0.2 0.4 0.8 rg\n";
  for (std::size_t i = 0; i < count; ++i) {
    const double x = 20 + 572.0 * static_cast<double>(i % side) / static_cast<double>(side);
    const double y = 20 + 752.0 * static_cast<double>(i / side) / static_cast<double>(side);
    ops += std::to_string(x) + " " + std::to_string(y) + " 3 3 re f\n";
  }
  const obj::ObjRef content = builder.add(obj::Stream{obj::Dict(), obj::Bytes(ops.begin(), ops.end())});
  builder.add_page_dict(obj::Dict::typed("Page")
                            .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                            .with("Contents", obj::Object(content))
                            .with("Resources", obj::Object(obj::Dict())));
  return finish(std::move(builder), path);
}

// `pages` Letter pages titled "Page N" over one Helvetica; their references in order.
std::vector<obj::ObjRef> add_titled_pages(quorsel_core::builder::PdfBuilder& builder, std::size_t pages) {
  const obj::ObjRef font = builder.add(obj::Dict::typed("Font")
                                           .with("Subtype", obj::Object::name("Type1"))
                                           .with("BaseFont", obj::Object::name("Helvetica")));
  std::vector<obj::ObjRef> page_refs;
  for (std::size_t p = 0; p < pages; ++p) {
    const std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(p + 1) + ") Tj ET\n";
    page_refs.push_back(builder.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                                         obj::Dict().with("Font", obj::Object(obj::Dict().with("F1", obj::Object(font)))),
                                         612, 792));
  }
  return page_refs;
}

// Letter text pages under an outline of `top` open bookmarks with `children` children each,
// every one leading to a page.
std::expected<void, std::string> make_outline_file(const fs::path& path, std::size_t pages, std::size_t top,
                                                   std::size_t children) {
  quorsel_core::builder::PdfBuilder builder;
  const std::vector<obj::ObjRef> page_refs = add_titled_pages(builder, pages);
  const obj::ObjRef root = builder.alloc();
  std::size_t n = 0;
  // One sibling list under `parent`; the first and last references.
  auto level = [&](obj::ObjRef parent, std::size_t count, const std::string& prefix, std::size_t kids, auto& self)
      -> std::pair<obj::ObjRef, obj::ObjRef> {
    std::vector<obj::ObjRef> refs;
    for (std::size_t i = 0; i < count; ++i) refs.push_back(builder.alloc());
    for (std::size_t i = 0; i < count; ++i) {
      const obj::ObjRef page = page_refs[n++ % page_refs.size()];
      obj::Dict d = obj::Dict()
                        .with("Title", obj::Object::string(prefix + std::to_string(i + 1)))
                        .with("Parent", obj::Object(parent))
                        .with("Dest", obj::Object(obj::Array{obj::Object(page), obj::Object::name("XYZ"), obj::Object(),
                                                             obj::Object(), obj::Object()}));
      if (i > 0) d.set("Prev", obj::Object(refs[i - 1]));
      if (i + 1 < count) d.set("Next", obj::Object(refs[i + 1]));
      if (kids > 0) {
        const auto [first, last] = self(refs[i], kids, prefix + std::to_string(i + 1) + ".", 0, self);
        d.set("First", obj::Object(first));
        d.set("Last", obj::Object(last));
        d.set("Count", obj::Object(static_cast<std::int64_t>(kids)));
      }
      builder.put(refs[i], obj::Object(std::move(d)));
    }
    return {refs.front(), refs.back()};
  };
  const auto [first, last] = level(root, top, "Chapter ", children, level);
  builder.put(root, obj::Object(obj::Dict::typed("Outlines")
                                    .with("First", obj::Object(first))
                                    .with("Last", obj::Object(last))
                                    .with("Count", obj::Object(static_cast<std::int64_t>(top * (children + 1))))));
  auto bytes = std::move(builder).finish_with(obj::Dict().with("Outlines", obj::Object(root)), std::nullopt, std::nullopt);
  if (!bytes) return std::unexpected(bytes.error().message());
  return write_file(path, *bytes);
}

// Text pages with `names` named destinations in one flat name tree (the Destinations window)
// and `layers` layers in the document's order (the layer windows), spread over the pages.
std::expected<void, std::string> make_structure_file(const fs::path& path, std::size_t pages, std::size_t names,
                                                     std::size_t layers) {
  quorsel_core::builder::PdfBuilder builder;
  const std::vector<obj::ObjRef> page_refs = add_titled_pages(builder, pages);
  obj::Array leaf;
  char name[32];
  for (std::size_t i = 0; i < names; ++i) {
    std::snprintf(name, sizeof name, "dest%06zu", i);  // sorted as written
    leaf.push_back(obj::Object::string(name));
    leaf.push_back(obj::Object(obj::Array{obj::Object(page_refs[i % page_refs.size()]), obj::Object::name("Fit")}));
  }
  obj::Dict catalog;
  if (names > 0) {
    const obj::ObjRef tree = builder.add(obj::Dict().with("Names", obj::Object(std::move(leaf))));
    catalog.set("Names", obj::Object(obj::Dict().with("Dests", obj::Object(tree))));
  }
  if (layers > 0) {
    obj::Array ocgs;
    for (std::size_t i = 0; i < layers; ++i)
      ocgs.push_back(obj::Object(
          builder.add(obj::Dict::typed("OCG").with("Name", obj::Object::string("Layer " + std::to_string(i + 1))))));
    obj::Array order = ocgs;
    catalog.set("OCProperties", obj::Object(obj::Dict()
                                                .with("OCGs", obj::Object(std::move(ocgs)))
                                                .with("D", obj::Object(obj::Dict().with("Order", obj::Object(std::move(order)))))));
  }
  auto bytes = std::move(builder).finish_with(std::move(catalog), std::nullopt, std::nullopt);
  if (!bytes) return std::unexpected(bytes.error().message());
  return write_file(path, *bytes);
}

// Letter text pages, each with `per_page` sticky notes by a few authors, with texts and dates.
std::expected<void, std::string> make_commented_file(const fs::path& path, std::size_t pages, std::size_t per_page) {
  quorsel_core::builder::PdfBuilder builder;
  const obj::ObjRef font = builder.add(obj::Dict::typed("Font")
                                           .with("Subtype", obj::Object::name("Type1"))
                                           .with("BaseFont", obj::Object::name("Helvetica")));
  const std::string look = "1 0.8 0 rg 0 0 18 18 re f";
  const obj::ObjRef appearance =
      builder.add(obj::Stream{obj::Dict::typed("XObject")
                                  .with("Subtype", obj::Object::name("Form"))
                                  .with("BBox", obj::Object::rect({0, 0, 18, 18})),
                              obj::Bytes(look.begin(), look.end())});
  const char* authors[] = {"alice", "Bob", "Carol", "dave"};
  for (std::size_t p = 0; p < pages; ++p) {
    obj::Array annots;
    for (std::size_t i = 0; i < per_page; ++i) {
      const double y = 740 - 70.0 * static_cast<double>(i % 10);
      annots.emplace_back(builder.add(
          obj::Dict::typed("Annot")
              .with("Subtype", obj::Object::name("Text"))
              .with("Rect", obj::Object::rect({560, y - 18, 578, y}))
              .with("T", obj::Object::string(authors[(p + i) % 4]))
              .with("Contents", obj::Object::string("Comment " + std::to_string(i + 1) + " on page " +
                                                    std::to_string(p + 1) + ": please check this paragraph."))
              .with("M", obj::Object::string("D:2024030" + std::to_string(1 + i % 9) + "120000Z"))
              .with("C", obj::Object(obj::Array{obj::Object(1), obj::Object(0.8), obj::Object(0)}))
              .with("F", obj::Object(std::int64_t{4}))
              .with("AP", obj::Object(obj::Dict().with("N", obj::Object(appearance))))));
    }
    const std::string text = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(p + 1) + ") Tj ET\n";
    const obj::ObjRef content = builder.add(obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
    builder.add_page_dict(obj::Dict::typed("Page")
                              .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                              .with("Contents", obj::Object(content))
                              .with("Resources", obj::Object(obj::Dict().with(
                                                     "Font", obj::Object(obj::Dict().with("F1", obj::Object(font))))))
                              .with("Annots", obj::Object(std::move(annots))));
  }
  return finish(std::move(builder), path);
}

// ---- the window

// The main window as the frame sees it; nothing closes it but the end of a run.
class BenchHost final : public frame::WindowHost {
 public:
  BenchHost(gui::Gui& g, gui::Window& window) : gui_(&g), window_(&window) {}
  void set_title(const std::string& title) override { window_->set_title(title); }
  bool close_requested() override { return false; }
  void close_window() override {}
  std::vector<fs::path> dropped_files() override { return {}; }
  void rebuild_fonts(bool modern) override {
    gui_->rebuild_fonts([modern](ImFontAtlas& atlas) { style::install_fonts(atlas, modern); });
  }
  void request_quit() override {}

 private:
  gui::Gui* gui_;
  gui::Window* window_;
};

// A real window with the application's fonts and accessibility layer, as start-up makes it.
// Members go in reverse order: the Gui last.
struct BenchWindow {
  std::unique_ptr<gui::Gui> g;
  // Only as start-up loads the fonts (the launch figures); others build them in full at once.
  std::optional<style::FontLoader> fonts;
  gui::Window* window = nullptr;
  std::optional<app::GuiToolkit> toolkit;
  app::ScriptedDialogs dialogs;
  std::optional<BenchHost> host;
  app::WindowState state;
};

// An application drawing into the benchmark window: a render pool, no check before opening.
struct BenchApp {
  explicit BenchApp(BenchWindow& w) : bench(w), textures(*w.g), app(*w.toolkit, w.dialogs, w.dialogs) {
    app.render_pool = std::make_unique<render_pool::RenderPool>(textures, *w.toolkit);
    app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return true; };
  }
  void frame() {
    // As the window's loop does before each frame (it also frees in steps between frames).
    (void)platform::pdf::free_released_documents(std::chrono::milliseconds(4));
    bench.g->draw(*bench.window, [&] { frame::ui(app, *bench.host, bench.state); });
  }
  // Opens FILE after a few frames and frames until its tab is there (a large file may open in
  // the background); false, said on stderr, when it does not open.
  bool open(const fs::path& file) {
    for (int i = 0; i < 5; ++i) frame();
    app.open_path(file);
    for (const auto start = Clock::now(); !app.active_tab() && ms_since(start) < 120'000;)
      if (bench.g->wait_for_frame(std::chrono::milliseconds(100))) frame();
    if (app.active_tab()) return true;
    std::fprintf(stderr, "could not open %s: %s\n", file.c_str(), app.dialogs.error.value_or("").c_str());
    return false;
  }

  BenchWindow& bench;
  app::GuiTextures textures;
  app::QuorselApp app;
};

// `phase`, when given, is told when each step of the start has ended.
std::expected<std::unique_ptr<BenchWindow>, std::string> open_bench_window(
    bool fixed_step = false, const std::function<void(const char*)>& phase = {}, bool as_startup = false) {
  // As start-up does, the first fonts are built beside the window system's start.
  std::optional<style::EarlyFonts> early_fonts;
  if (as_startup) early_fonts.emplace(true);
  gui::GuiOptions gui_options;
  gui_options.fixed_step = fixed_step;
  auto created = gui::Gui::create(gui_options);
  // A display that was just left by the run before refuses a new client now and then for a
  // moment (seen on Xvfb with several benchmarks in one process).
  for (int again = 0; !created && again < 10; ++again) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    created = gui::Gui::create(gui_options);
  }
  if (!created) return std::unexpected("no window: " + created.error());
  if (phase) phase("toolkit");
  auto bench = std::make_unique<BenchWindow>();
  bench->g = std::move(*created);
  gui::WindowOptions options;
  options.title = "tirven-view-bench";
  options.width = 1280;
  options.height = 860;
  auto opened = bench->g->open_window(options);
  if (!opened) return std::unexpected("no window: " + opened.error());
  bench->window = &**opened;
  if (phase) phase("window");
  bench->toolkit.emplace(*bench->g);
  app_a11y::A11yPlugin::install(bench->window->context(), std::make_shared<app_a11y::A11yState>(), true,
                                &*bench->toolkit);
  {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(bench->window->context());
    if (as_startup) {
      style::install(nullptr, true);
      bench->fonts.emplace(*bench->g);
      bench->fonts->request(true, &*early_fonts);
    } else {
      bench->g->rebuild_fonts([](ImFontAtlas& atlas) { style::install(&atlas, true); });
    }
    ImGui::SetCurrentContext(previous);
  }
  if (phase) {
    const ImFontAtlas& atlas = bench->g->fonts();
    phase(("fonts (" + std::to_string(atlas.TexWidth) + " x " + std::to_string(atlas.TexHeight) + " atlas)").c_str());
  }
  bench->host.emplace(*bench->g, *bench->window);
  bench->state.central = app::central_area;
  bench->state.side_pane_contents = [](app::QuorselApp& a) { panes::show(a); };
  return bench;
}

struct Run {
  double open_ms = 0;
  double first_paint_ms = 0;
  std::vector<double> frame_ms;
  std::size_t blank_frames = 0;  // the current page had no texture of any scale
  std::size_t last_page = 0;
};

// Opens `file` in a fresh window with the real render pool, waits for page 1 to be drawn and,
// when `step` is above 0, scrolls to the end by that many points a frame.
// With `recovery` set the tab counts as modified and is copied into that store folder every
// second while it scrolls.
// With `pane` that side pane is shown; `max_frames` above 0 ends the scroll after that many.
std::expected<Run, std::string> run_view(const fs::path& file, bool sandboxed_check, float step,
                                         bool classic = false, std::optional<fs::path> recovery = std::nullopt,
                                         bool modified = false, std::optional<std::uint8_t> pane = std::nullopt,
                                         std::size_t max_frames = 0,
                                         const std::function<void(app::QuorselApp&)>& before_scroll = {},
                                         const std::function<void(app::QuorselApp&)>& after_frame = {}) {
  auto opened = open_bench_window();
  if (!opened) return std::unexpected(opened.error());
  BenchWindow& bench = **opened;
  std::unique_ptr<gui::Gui>& g = bench.g;
  gui::Window& window = *bench.window;
  app::GuiToolkit& toolkit = *bench.toolkit;
  app::ScriptedDialogs& dialogs = bench.dialogs;
  BenchHost& host = *bench.host;
  app::WindowState& state = bench.state;

  Run run;
  std::optional<std::string> failure;
  {
    // The pool's textures live in the Gui: the pool (inside the application) goes first.
    app::GuiTextures textures(*g);
    app::QuorselApp app(toolkit, dialogs, dialogs);
    app.render_pool = std::make_unique<render_pool::RenderPool>(textures, toolkit);
    if (!sandboxed_check) app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return true; };
    if (classic) {
      app.prefs.shell.classic_layout = true;
      app.prefs.shell.quick_access_below = true;
    }
    if (recovery) app.safety.locate = [folder = *recovery] { return std::optional(folder); };
    if (pane) {
      app.nav_pane = pane;
      app.prefs.show_nav_pane = true;
    }

    auto frame = [&] {
      g->draw(window, [&] { frame::ui(app, host, state); });
    };
    // The window settles (fonts, first layout) before the clock starts.
    for (int i = 0; i < 5; ++i) frame();

    const auto start = Clock::now();
    app.open_path(file);
    run.open_ms = ms_since(start);
    // With the sandboxed check the file opens in a later frame, once its job is done.
    while (app.opens_pending() && ms_since(start) < 120'000) {
      if (g->wait_for_frame(std::chrono::milliseconds(100))) frame();
    }
    if (!app.active_tab()) {
      failure = "could not open " + file.string() + ": " + app.dialogs.error.value_or("no tab");
    } else {
      const auto variant = render_pool::variant(1, std::nullopt);
      auto has_page = [&](std::size_t page) {
        const tab::Tab* t = app.active_tab();
        return app.render_pool->any_for_page(t->id, t->generation, page, variant).has_value();
      };
      // Frames come when the pool or the toolkit asks for them, as in the application.
      while (!has_page(0)) {
        if (ms_since(start) > 120'000) {
          failure = "page 1 was not drawn within two minutes";
          break;
        }
        if (g->wait_for_frame(std::chrono::milliseconds(100))) frame();
      }
      run.first_paint_ms = ms_since(start);

      if (!failure && step > 0) {
        float last = -1;
        int still = 0;
        if (modified) app.active_tab()->modified = true;
        if (before_scroll) before_scroll(app);
        while (still < 3 && (max_frames == 0 || run.frame_ms.size() < max_frames)) {
          // A change in every frame without touching the bytes (a new generation would drop
          // the page textures): a copy is due whenever the interval has passed.
          if (modified) app.active_tab()->checkpointed_revision = 0;
          app.active_tab()->scroll.second += step;
          g->request_repaint();
          g->wait_for_frame(std::chrono::milliseconds(100));
          const auto t0 = Clock::now();
          frame();
          run.frame_ms.push_back(ms_since(t0));
          if (after_frame) after_frame(app);
          const tab::Tab* t = app.active_tab();
          if (!has_page(t->page)) ++run.blank_frames;
          // The view clamps the scroll at the end of the content.
          still = t->scroll.second <= last ? still + 1 : 0;
          last = t->scroll.second;
          run.last_page = t->page;
        }
      }
    }
  }
  if (failure) return std::unexpected(*failure);
  return run;
}

// Runs a windowed run again while the X server refuses clients, as it does for a moment after
// the last one left.
template <class Fn>
auto retry_display(Fn run) {
  auto result = run();
  for (int attempt = 0; !result && result.error().find("open display") != std::string::npos && attempt < 20;
       ++attempt) {
    usleep(300'000);
    result = run();
  }
  return result;
}

struct StillFind {
  double ms = 0;  // from the start of the find to the frame that saw it end
  std::size_t frames = 0;
};

// A find in a window left alone, drawn only when the application asks for a frame (as while
// a user reads the hits coming in), until the find ends.
std::expected<StillFind, std::string> run_find_still(const fs::path& file,
                                                     const std::function<void(app::QuorselApp&)>& start_find) {
  auto opened = open_bench_window();
  if (!opened) return std::unexpected(opened.error());
  BenchApp b(**opened);
  if (!b.open(file)) return std::unexpected("could not open " + file.string());
  // The first pages are drawn before the clock starts.
  for (int i = 0; i < 60; ++i)
    if (b.bench.g->wait_for_frame(std::chrono::milliseconds(20))) b.frame();
  StillFind run;
  const auto start = Clock::now();
  // Started in a frame, as by a key press: that frame asks for the next ones.
  start_find(b.app);
  b.frame();
  run.frames = 1;
  while (b.app.find.running) {
    if (ms_since(start) > 600'000) return std::unexpected("the find did not end within ten minutes");
    if (!b.bench.g->wait_for_frame(std::chrono::milliseconds(100))) continue;
    b.frame();
    ++run.frames;
  }
  run.ms = ms_since(start);
  return run;
}

struct WindowsRun {
  std::vector<double> frame_ms;  // one application frame: the main window and its children
  std::size_t child_frames = 0;  // frames the child windows drew while measured
};

// Opens files[0] in the main window and each further file in a child window of its own, lets
// them settle, then for `frames` frames turns the wheel one notch in the main window and, when
// `children_scroll`, in every child window too.
std::expected<WindowsRun, std::string> run_windows(const std::vector<fs::path>& files, bool children_scroll,
                                                   int frames) {
  auto opened = open_bench_window();
  if (!opened) return std::unexpected(opened.error());
  BenchWindow& bench = **opened;
  gui::Gui& g = *bench.g;
  gui::Window& window = *bench.window;
  WindowsRun run;
  {
    app::GuiTextures textures(g);
    app::QuorselApp app(*bench.toolkit, bench.dialogs, bench.dialogs);
    app.render_pool = std::make_unique<render_pool::RenderPool>(textures, *bench.toolkit);
    app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return true; };
    child_windows::ChildLayer children(g, app, *bench.toolkit, *bench.host, window, bench.state, false);
    for (std::size_t i = 0; i < files.size(); ++i) {
      app.open_path(files[i]);
      if (!app.active_tab()) return std::unexpected("could not open " + files[i].string());
      if (i > 0) windows::detach(app, app.active, std::nullopt);
    }
    auto frame = [&] { g.draw(window, [&] { frame::ui(app, *bench.host, bench.state, &children); }); };
    // Every window opens and draws its first pages before the clock starts.
    for (int i = 0; i < 120; ++i) {
      g.wait_for_frame(std::chrono::milliseconds(20));
      frame();
    }
    const std::vector<gui::Window*> os_windows = g.windows();
    const std::size_t before = children.frames_drawn();
    for (int i = 0; i < frames; ++i) {
      for (gui::Window* w : os_windows) {
        if (w != &window && !children_scroll) continue;
        w->inject({gui::PointerMoved{500, 400}, gui::WheelMoved{0, -1}});
      }
      g.wait_for_frame(std::chrono::milliseconds(100));
      const auto t0 = Clock::now();
      frame();
      run.frame_ms.push_back(ms_since(t0));
    }
    run.child_frames = children.frames_drawn() - before;
    if (os_windows.size() != files.size()) return std::unexpected("not every child window opened");
  }
  return run;
}

// Opens `file`, waits for page 1 and moves the pointer over the page in a zig-zag, one
// position a frame, timing each frame.
std::expected<Run, std::string> run_hover(const fs::path& file, std::size_t frames,
                                          const std::function<void(app::QuorselApp&)>& setup = {}) {
  auto opened = open_bench_window();
  if (!opened) return std::unexpected(opened.error());
  BenchWindow& bench = **opened;
  std::unique_ptr<gui::Gui>& g = bench.g;
  gui::Window& window = *bench.window;
  app::GuiToolkit& toolkit = *bench.toolkit;
  app::ScriptedDialogs& dialogs = bench.dialogs;
  BenchHost& host = *bench.host;
  app::WindowState& state = bench.state;
  Run run;
  std::optional<std::string> failure;
  {
    app::GuiTextures textures(*g);
    app::QuorselApp app(toolkit, dialogs, dialogs);
    app.render_pool = std::make_unique<render_pool::RenderPool>(textures, toolkit);
    auto frame = [&] { g->draw(window, [&] { frame::ui(app, host, state); }); };
    for (int i = 0; i < 5; ++i) frame();
    const auto start = Clock::now();
    app.open_path(file);
    // The pre-check opens it in a job: frames go on until the tab is there.
    while (!app.active_tab() && app.opens_pending() && ms_since(start) < 120'000)
      if (g->wait_for_frame(std::chrono::milliseconds(100))) frame();
    run.open_ms = ms_since(start);
    if (!app.active_tab()) return std::unexpected("could not open " + file.string());
    const auto variant = render_pool::variant(1, std::nullopt);
    const auto painted = [&] {
      const tab::Tab* t = app.active_tab();
      return app.render_pool->any_for_page(t->id, t->generation, 0, variant).has_value();
    };
    while (!painted()) {
      if (ms_since(start) > 120'000) {
        failure = "page 1 was not drawn within two minutes";
        break;
      }
      if (g->wait_for_frame(std::chrono::milliseconds(100))) frame();
    }
    run.first_paint_ms = ms_since(start);
    if (setup) {
      setup(app);
      for (int i = 0; i < 5; ++i) frame();  // the mode's first scans are not the steady state
    }
    for (std::size_t i = 0; !failure && i < frames; ++i) {
      const geom::Rect area = app.doc_area;
      const float u = static_cast<float>(i % 100) / 100.0f;
      const float v = static_cast<float>(i / 100 % 10) / 10.0f;
      window.inject({gui::PointerMoved{area.x0 + 40 + u * (area.width() - 80), area.y0 + 40 + v * (area.height() - 80)}});
      const auto t0 = Clock::now();
      frame();
      run.frame_ms.push_back(ms_since(t0));
    }
  }
  if (failure) return std::unexpected(*failure);
  return run;
}

// Object editing on page 1 of `file`: the largest object lying inside the view is dragged
// 40 points to the right; the time runs from the release to the first frame whose page 1
// texture belongs to the new version of the document.
std::expected<double, std::string> run_object_drag(const fs::path& file) {
  auto opened = open_bench_window();
  if (!opened) return std::unexpected(opened.error());
  BenchWindow& bench = **opened;
  BenchApp running(bench);
  app::QuorselApp& app = running.app;
  auto frame = [&] { running.frame(); };
  for (int i = 0; i < 5; ++i) frame();
  app.open_path(file);
  if (!app.active_tab()) return std::unexpected("could not open " + file.string());
  const auto variant = render_pool::variant(1, std::nullopt);
  const auto painted = [&](std::uint64_t generation) {
    const tab::Tab* t = app.active_tab();
    return app.render_pool->any_for_page(t->id, generation, 0, variant).has_value();
  };
  const auto wait = [&](const std::function<bool()>& done) {
    const auto start = Clock::now();
    while (!done()) {
      if (ms_since(start) > 120'000) return false;
      if (bench.g->wait_for_frame(std::chrono::milliseconds(20))) frame();
    }
    return true;
  };
  if (!wait([&] { return painted(app.active_tab()->generation); })) return std::unexpected("page 1 was not drawn");
  ext::run_row(objects::module_rows(), app, "edit.objects");
  if (!wait([&] {
        const objects::Mode* m = objects::mode(app);
        return m && m->objects.contains(0);
      }))
    return std::unexpected("page 1 was not scanned");
  const objects::Mode& m = *objects::mode(app);
  const geom::PageXf* xf = nullptr;
  for (const auto& p : app.visible_pages)
    if (p.page == 0) xf = &p;
  if (!xf) return std::unexpected("page 1 is not laid out");
  std::optional<geom::Rect> target;
  for (const auto& o : m.objects.at(0).objects) {
    const geom::Rect r = xf->urect({o.bbox.x0, o.bbox.y0, o.bbox.x1, o.bbox.y1});
    const geom::Rect inside = r.intersect(app.doc_area.expand(-50));
    if (inside.x0 != r.x0 || inside.y0 != r.y0 || inside.x1 != r.x1 || inside.y1 != r.y1) continue;
    if (!target || r.width() * r.height() > target->width() * target->height()) target = r;
  }
  if (!target) return std::unexpected("no object lies inside the view");
  const geom::Vec2 c = target->center();
  const std::uint64_t before = app.active_tab()->generation;
  bench.window->inject({gui::PointerMoved{c.x, c.y}});
  frame();
  bench.window->inject({gui::ButtonChanged{0, true}});
  frame();
  for (int step = 1; step <= 4; ++step) {
    bench.window->inject({gui::PointerMoved{c.x + 10.0f * static_cast<float>(step), c.y}});
    frame();
  }
  bench.window->inject({gui::ButtonChanged{0, false}});
  const auto start = Clock::now();
  frame();
  const std::uint64_t after = app.active_tab()->generation;
  if (after == before) return std::unexpected("the drag changed nothing");
  if (!wait([&] { return painted(after); })) return std::unexpected("the moved object was not drawn");
  return ms_since(start);
}

struct SlideRun {
  std::vector<double> frame_ms;
  std::size_t transition_frames = 0;  // frames with a transition running
  std::size_t blank_frames = 0;       // the shown page had no texture yet
  std::size_t last_page = 0;
};

// Opens `file` in full screen and lets the pages advance by their /Dur, one frame of a fixed
// 1/60 s at a time; before each frame the renders asked for are waited for (untimed), so
// that every run draws the same pages with their textures.
std::expected<SlideRun, std::string> run_slides(const fs::path& file) {
  auto opened = open_bench_window(true);
  if (!opened) return std::unexpected(opened.error());
  BenchWindow& bench = **opened;
  SlideRun run;
  {
    BenchApp running(bench);
    app::QuorselApp& app = running.app;
    auto frame = [&] { running.frame(); };
    for (int i = 0; i < 5; ++i) frame();
    app.open_path(file);
    tab::Tab* t = app.active_tab();
    if (!t) return std::unexpected("could not open " + file.string());
    const std::size_t pages = t->doc->page_count();
    t->zoom_mode = prefs::ZoomMode::FitPage;
    app.full_screen = true;
    const auto variant = render_pool::variant(1, std::nullopt);
    std::size_t after_last = 0;
    for (std::size_t i = 0; i < pages * 40 && after_last < 30; ++i) {
      app.render_pool->wait_idle();
      const auto t0 = Clock::now();
      frame();
      run.frame_ms.push_back(ms_since(t0));
      t = app.active_tab();
      if (!t) return std::unexpected("the tab went away");
      if (app.view_tools.transition) ++run.transition_frames;
      if (!app.render_pool->any_for_page(t->id, t->generation, t->page, variant)) ++run.blank_frames;
      run.last_page = t->page;
      if (t->page + 1 == pages) ++after_last;
    }
  }
  return run;
}

struct HomeRun {
  std::vector<double> frame_ms;
  double first_details_ms = -1;  // when the first row's details were drawn; -1 never
};

// The start page in a real window while every metadata read takes two seconds.
std::expected<HomeRun, std::string> run_home(double seconds) {
  auto opened = open_bench_window();
  if (!opened) return std::unexpected(opened.error());
  BenchWindow& bench = **opened;
  HomeRun run;
  app::QuorselApp app(*bench.toolkit, bench.dialogs, bench.dialogs);
  for (int i = 0; i < 10; ++i) app.prefs.recent_files.push_back("/mnt/dead/report-" + std::to_string(i) + ".pdf");
  auto answered = std::make_shared<std::atomic<int>>(0);
  app::Repaint* repaint = &*bench.toolkit;
  workspace::use_details_cache(
      app, std::make_unique<workspace::DetailsCache>(
               [answered](const fs::path&) {
                 std::this_thread::sleep_for(std::chrono::seconds(2));
                 ++*answered;
                 return workspace::FileDetails{true, 4096, std::time(nullptr)};
               },
               [repaint] { repaint->request(); }));
  auto frame = [&] { bench.g->draw(*bench.window, [&] { frame::ui(app, *bench.host, bench.state); }); };
  for (int i = 0; i < 5; ++i) frame();
  const auto start = Clock::now();
  while (ms_since(start) < seconds * 1000) {
    bench.g->request_repaint();
    bench.g->wait_for_frame(std::chrono::milliseconds(100));
    const auto t0 = Clock::now();
    frame();
    run.frame_ms.push_back(ms_since(t0));
    if (run.first_details_ms < 0 && *answered > 0) run.first_details_ms = ms_since(start);
  }
  // The worker is detached and still reading the later rows; dropping the cache first stops
  // its wake-ups of the window's toolkit.
  workspace::use_details_cache(app, nullptr);
  return run;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// One line: the frame times of a scroll with something shown against the same scroll without.
void print_compared(const char* what, const char* with, const std::vector<double>& on, const char* without,
                    const std::vector<double>& off) {
  const double on50 = percentile(on, 50), on99 = percentile(on, 99);
  const double off50 = percentile(off, 50), off99 = percentile(off, 99);
  std::printf("%s, %zu frames scrolling: %s p50 %.2f ms, p99 %.2f ms; %s p50 %.2f ms, p99 %.2f ms; "
              "ratio p50 %.2f, p99 %.2f\n",
              what, on.size(), with, on50, on99, without, off50, off99, off50 > 0 ? on50 / off50 : 0.0,
              off99 > 0 ? on99 / off99 : 0.0);
}

// Auto Create Bookmarks' search-string preview (the headings a job reads from every page) on
// 1,000 titled pages against pdftotext extracting the same file's text: five runs each.
int search_preview_against_pdftotext(const fs::path& file) {
  constexpr std::size_t kPages = 1'000;
  if (auto made = make_structure_file(file, kPages, 0, 0); !made) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", made.error().c_str());
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = quorsel_core::document::Document::from_bytes(std::move(bytes));
  if (!doc) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", doc.error().message().c_str());
    return 1;
  }
  std::vector<std::size_t> pages(kPages);
  for (std::size_t i = 0; i < kPages; ++i) pages[i] = i;
  const quorsel_core::docedit::bookmarks::SearchLevel rules[] = {{"Page", 1, false, true}};
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::vector<double> ours, peer;
  std::size_t found = 0;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = Clock::now();
    auto headings = quorsel_core::docedit::bookmarks::headings_from_search(*doc, pages, rules);
    ours.push_back(ms(Clock::now() - t0));
    found = headings ? headings->size() : 0;
  }
  platform::os::SpawnOptions spawn;
  spawn.argv = {"/usr/bin/pdftotext", file.string(), "-"};
  platform::os::Watch watch;
  watch.timeout = std::chrono::minutes(5);
  for (int run = 0; run < 5; ++run) {
    const auto t0 = Clock::now();
    auto r = platform::os::run(spawn, watch);
    if (!r || r->status.signaled || r->status.code != 0) {
      std::fprintf(stderr, "tirven-view-bench: pdftotext failed or is missing\n");
      return 1;
    }
    peer.push_back(ms(Clock::now() - t0));
  }
  // The first run reads every page; the document keeps page text, so later runs (a changed
  // rule or title option) find it ready.
  const double first = ours.front(), a = percentile(ours, 50), b = percentile(peer, 50);
  std::printf("Search-string preview, %zu pages (%zu headings): first %.1f ms, p50 %.1f ms; pdftotext p50 %.1f ms; "
              "ratio first %.2f, p50 %.2f\n",
              kPages, found, first, a, b, b > 0 ? first / b : 0.0, b > 0 ? a / b : 0.0);
  return found == kPages ? 0 : 1;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tirven-view-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Edit Text & Images on a real manual: entering the mode, and a text move to its first frame.
int run_editcontent(const fs::path& file, float far_zoom, std::size_t page_number) {
  auto opened = open_bench_window();
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  BenchWindow& bench = **opened;
  int status = 0;
  {
    BenchApp running(bench);
    // As the window's loop lets go of documents; off again before the application goes.
    struct InSteps {
      InSteps() { platform::pdf::release_documents_in_steps(true); }
      ~InSteps() {
        platform::pdf::release_documents_in_steps(false);
        platform::pdf::free_released_documents();
      }
    } in_steps;
    app::QuorselApp& app = running.app;
    auto frame = [&] { running.frame(); };
    if (!running.open(file)) return 1;
    struct NoWindows : commands::Windows {
      void request_quit() override {}
    } windows;
    commands::run(app, windows, commands::cmd("view.fit_width"));
    const auto variant = render_pool::variant(1, std::nullopt);
    const auto drawn = [&](std::size_t page) {
      const tab::Tab* t = app.active_tab();
      return app.render_pool->any_for_page(t->id, t->generation, page, variant).has_value();
    };
    const auto settle = [&](const auto& done) {
      const auto start = Clock::now();
      while (!done() && ms_since(start) < 120'000)
        if (bench.g->wait_for_frame(std::chrono::milliseconds(100))) frame();
      for (int i = 0; i < 3; ++i) frame();
    };
    const std::size_t text_page = std::min<std::size_t>(page_number - 1, app.active_tab()->doc->page_count() - 1);
    app.go_to(text_page);
    // The background check's pass over the annotations done too, as a user who waited has it.
    settle([&] { return drawn(text_page) && !app.active_tab()->display_pending(); });
    const auto on_screen = [&] {
      std::size_t n = 0;
      for (const auto& xf : app.visible_pages) n += xf.rect.intersects(app.doc_area);
      return n;
    };

    // Every page on screen outlined: scanned (or failed) by the canvas.
    const auto outlined = [&] {
      if (!app.edit_content) return false;
      for (const auto& xf : app.visible_pages)
        if (xf.rect.intersects(app.doc_area) && !app.edit_content->pages.contains(xf.page) &&
            !app.edit_content->failed.contains(xf.page))
          return false;
      return true;
    };
    auto start = Clock::now();
    commands::run(app, windows, commands::cmd("tools.edit_content"));
    std::size_t frames = 0;
    do {
      frame();
      ++frames;
    } while (!outlined() && frames < 100);
    const double enter_ms = ms_since(start);
    std::size_t blocks = 0;
    for (const auto& [page, content] : app.edit_content->pages) blocks += content.blocks.size();
    std::printf("enter the mode on page %zu: %.1f ms to the first frame outlining %zu blocks on %zu pages (%zu frames)\n",
                text_page + 1, enter_ms, blocks, app.edit_content->pages.size(), frames);
    if (enter_ms > 100) status = 1;

    // A move of the page's first block as a release commits it, to the first frame that draws
    // the page of the new bytes.
    const auto move_and_draw = [&](const char* what, bool wait_for_page) {
      const auto before = app.active_tab()->generation;
      const auto t0 = Clock::now();
      const bool moved = content_edit::commit(app, text_page, [](quorsel_core::edit::Edit& e, const quorsel_core::contentedit::PageContent& c) {
        return quorsel_core::contentedit::move_text(e, c, 0, 10, 0);
      });
      const double commit_ms = ms_since(t0);
      if (!moved || app.active_tab()->generation == before) {
        std::printf("%s: the move failed: %s\n", what, app.visible_status().value_or("").c_str());
        status = 1;
        return;
      }
      frame();
      const double first_frame_ms = ms_since(t0);
      // The commit runs inside a frame of the window: that frame lasts the commit and the
      // frame drawn after it. What is let go of later (by render threads) is freed in the frames
      // that follow, for 2 s here.
      double longest = first_frame_ms, drawn_ms = -1;
      while (ms_since(t0) < 2'000 || (wait_for_page && drawn_ms < 0 && ms_since(t0) < 60'000)) {
        const bool freeing = platform::pdf::released_documents_pending();
        if (!bench.g->wait_for_frame(std::chrono::milliseconds(freeing ? 0 : 20))) {
          if (freeing) (void)platform::pdf::free_released_documents(std::chrono::milliseconds(4));
          continue;
        }
        const auto f0 = Clock::now();
        frame();
        longest = std::max(longest, ms_since(f0));
        if (drawn_ms < 0 && drawn(text_page)) drawn_ms = ms_since(t0);
      }
      if (!wait_for_page) {
        std::printf("%s: commit %.1f ms, first frame %.1f ms, longest frame %.1f ms\n", what, commit_ms,
                    first_frame_ms, longest);
      } else {
        std::printf("%s: commit %.1f ms, first frame %.1f ms, the page drawn %.1f ms, longest frame %.1f ms\n", what,
                    commit_ms, first_frame_ms, drawn_ms, longest);
        // The bar at fit width; with twelve pages on screen the frames themselves take about
        // that on a software renderer, move or not.
        if (longest > 100) status = 1;
      }
    };
    move_and_draw("move at fit width", true);
    // The first edit of a file also reads what every later edit reuses.
    move_and_draw("second move at fit width", true);
    app.active_tab()->layout = prefs::PageLayout::TwoContinuous;
    app.active_tab()->zoom_mode = prefs::ZoomMode::Custom;
    app.active_tab()->zoom = far_zoom;
    settle([&] { return drawn(text_page); });
    std::printf("pages on screen at zoom %.3f, two pages across: %zu\n", far_zoom, on_screen());
    // Small renders there are of another size than the texture looked for: the frame counts.
    move_and_draw("move with many pages on screen", false);
  }
  return status;
}

// Frames over a form's widgets with the form-filling canvas on (Select tool) and off (a
// comment tool): the mean frame time of each, all pages of FILE laid out at ZOOM.
int run_forms(const fs::path& file, float zoom, int frames_each) {
  auto opened = open_bench_window();
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  BenchWindow& bench = **opened;
  BenchApp running(bench);
  app::QuorselApp& app = running.app;
  auto frame = [&] { running.frame(); };
  if (!running.open(file)) return 1;
  app.active_tab()->layout = prefs::PageLayout::TwoContinuous;
  app.active_tab()->zoom_mode = prefs::ZoomMode::Custom;
  app.active_tab()->zoom = zoom;
  for (int i = 0; i < 60; ++i) frame();
  std::size_t widgets = 0;
  for (const auto& f : quorsel_core::forms::fields(*app.active_tab()->doc)) {
    for (const auto& w : f.widgets)
      for (const auto& xf : app.visible_pages)
        widgets += w.page == xf.page && xf.rect.intersects(app.doc_area);
  }
  const auto mean_ms = [&](tools::Tool tool) {
    app.tool = tool;
    for (int i = 0; i < 10; ++i) frame();
    const auto start = Clock::now();
    for (int i = 0; i < frames_each; ++i) frame();
    return ms_since(start) / frames_each;
  };
  const double on = mean_ms(tools::Tool::Select);
  const double off = mean_ms(tools::Tool::Rectangle);
  std::printf("forms: %zu widgets on screen; frame %.3f ms with the filling canvas, %.3f ms without (ratio %.2f)\n",
              widgets, on, off, off > 0 ? on / off : 0.0);
  return 0;
}

// Frame times (p50, p99) over a form with Prepare Form on and its field list shown, against
// form filling (the mode off, Select tool), the first page of FILE laid out at ZOOM.
int run_prepare(const fs::path& file, float zoom, int frames_each) {
  auto opened = open_bench_window();
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  BenchWindow& bench = **opened;
  BenchApp running(bench);
  app::QuorselApp& app = running.app;
  auto frame = [&] { running.frame(); };
  if (!running.open(file)) return 1;
  app.active_tab()->zoom_mode = prefs::ZoomMode::Custom;
  app.active_tab()->zoom = zoom;
  for (int i = 0; i < 60; ++i) frame();
  const auto percentiles = [&] {
    for (int i = 0; i < 10; ++i) frame();
    std::vector<double> times;
    for (int i = 0; i < frames_each; ++i) {
      const auto start = Clock::now();
      frame();
      times.push_back(ms_since(start));
    }
    std::ranges::sort(times);
    const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))]; };
    return std::pair{at(0.5), at(0.99)};
  };
  app.tool = tools::Tool::Select;
  const auto [fill50, fill99] = percentiles();
  app.toggle_prepare_form();
  if (!app.prepare_form_on()) {
    std::fprintf(stderr, "Prepare Form did not start: %s\n", app.dialogs.error.value_or("").c_str());
    return 1;
  }
  std::size_t widgets = 0;
  for (const auto& f : quorsel_core::forms::fields(*app.active_tab()->doc))
    for (const auto& w : f.widgets)
      for (const auto& xf : app.visible_pages)
        widgets += w.page == xf.page && xf.rect.intersects(app.doc_area);
  const auto [prep50, prep99] = percentiles();
  std::printf("prepare: %zu widgets on screen; filling p50 %.3f ms p99 %.3f ms; Prepare Form p50 %.3f ms p99 %.3f ms "
              "(p50 ratio %.2f)\n",
              widgets, fill50, fill99, prep50, prep99, fill50 > 0 ? prep50 / fill50 : 0.0);
  return 0;
}

// One shared review of a text file for the review run: its folder holds `files` comment files
// of `per_file` squares each; the user's own copy (returned) lies in the sharing folder's
// reviews folder and the tracker names the review folder.
std::expected<fs::path, std::string> make_bench_review(const fs::path& dir, const fs::path& share, int k,
                                                       std::size_t files, std::size_t per_file,
                                                       quorsel_share::tracker::Tracker& tracker) {
  namespace rv = quorsel_share::review;
  const fs::path source = dir / ("source-" + std::to_string(k) + ".pdf");
  if (auto made = make_text_file(source, 20); !made) return std::unexpected(made.error());
  std::ifstream in(source, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto doc = quorsel_core::document::Document::from_bytes(std::move(bytes));
  if (!doc) return std::unexpected(std::string("the text file does not open"));
  std::vector<rv::Person> people;
  for (std::size_t i = 0; i < files; ++i)
    people.push_back(rv::Person::make("Reviewer " + std::to_string(i + 1), "r" + std::to_string(i + 1) + "@example.org"));
  auto meta = rv::ReviewMeta::make(rv::Kind::Shared, "Bench " + std::to_string(k),
                                   rv::Person::make("Ann", "ann@example.org"), people, std::nullopt);
  meta.document = "bench_review.pdf";
  auto copy_bytes = rv::make_review_copy(*doc, meta);
  if (!copy_bytes) return std::unexpected(copy_bytes.error().message());
  const fs::path root = dir / ("shared-" + std::to_string(k));
  const rv::SharedFolder folder{root, meta.id};
  if (auto made = folder.create(rv::FolderInfo::from_meta(meta), *copy_bytes); !made)
    return std::unexpected(made.error().message());
  auto copy = quorsel_core::document::Document::from_bytes(*copy_bytes);
  if (!copy) return std::unexpected(std::string("the review copy does not open"));
  for (std::size_t who = 0; who < files; ++who) {
    auto commented = quorsel_core::edit::apply(*copy, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      for (std::size_t i = 0; i < per_file; ++i) {
        const double x = 20 + static_cast<double>(who) * 25, y = 40 + static_cast<double>(i % 25) * 28;
        auto annot = obj::Dict::typed("Annot")
                         .with("Subtype", obj::Object::name("Square"))
                         .with("Rect", obj::Object::rect({x, y, x + 20, y + 20}));
        auto added = quorsel_core::edit::add_annotation(e, i % copy->page_count(), std::move(annot));
        if (!added) return std::unexpected(added.error());
      }
      return {};
    });
    if (!commented) return std::unexpected(commented.error().message());
    auto theirs = quorsel_core::document::Document::from_bytes(std::move(*commented));
    if (!theirs) return std::unexpected(std::string("a reviewer's copy does not open"));
    std::set<std::string> names;
    for (const auto& a : rv::my_comments(*theirs, meta, people[who]))
      if (a.unique_name) names.insert(*a.unique_name);
    const auto text = rv::comments_xfdf(*theirs, names, {meta.id, people[who].name, people[who].email,
                                                         quorsel_share::util::now_rfc3339()});
    const std::span<const std::uint8_t> xml{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    if (auto w = quorsel_share::util::write_atomic(folder.file_of(people[who]), xml); !w)
      return std::unexpected(std::string("a comment file cannot be written"));
  }
  const fs::path own = share / "reviews" / meta.id / meta.document;
  if (auto w = quorsel_share::util::write_atomic(own, *copy_bytes); !w)
    return std::unexpected(std::string("the own copy cannot be written"));
  auto record = quorsel_share::tracker::Tracked::from_meta(meta, quorsel_share::tracker::Role::Initiator);
  record.folder = root;
  record.document = own;
  tracker.upsert(std::move(record));
  return own;
}

// ---- launch: from the start of a process to its first frame that shows the opened file's page

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The child's part: a process as start-up makes it (window, fonts, application, render pool),
// which opens FILE before its first frame, as a file named on the command line is, and
// frames until one draws the current page of its tab. `t0` is the monotonic clock in
// nanoseconds just before the parent started this process.
int run_launched(const fs::path& file, std::int64_t t0, bool sandboxed_check) {
  auto since_start = [t0] { return static_cast<double>(monotonic_ns() - t0) / 1e6; };
  // As main does: the check of the file named starts before the window's set-up.
  if (sandboxed_check) app::early_open::start({file}, app::early_open::kPictureWidth);
  std::string phases = "main " + std::to_string(static_cast<int>(since_start())) + " ms";
  auto phase = [&](const char* name) {
    phases += std::string(", ") + name + " " + std::to_string(static_cast<int>(since_start())) + " ms " +
              std::to_string(vm_hwm_kib() / 1024) + " MiB";
  };
  auto opened = open_bench_window(false, phase, true);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  BenchWindow& bench = **opened;
  app::early_open::set_waker([waker = bench.g->waker()]() mutable { waker.request(); });
  const double window_ms = since_start();
  double open_ms = 0, first_ms = 0, opening_frame_ms = 0, picture_ms = 0, tab_ms = 0;
  long hwm = 0;
  {
    app::GuiTextures textures(*bench.g);
    app::QuorselApp app(*bench.toolkit, bench.dialogs, bench.dialogs);
    app.render_pool = std::make_unique<render_pool::RenderPool>(textures, *bench.toolkit);
    if (!sandboxed_check) app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return true; };
    app.open_path(file);
    open_ms = since_start();
    const auto variant = render_pool::variant(1, std::nullopt);
    // As the window's loop: the ideographs wait for the first pages.
    bool starting = true;
    auto frame = [&] {
      bench.g->draw(*bench.window, [&] { frame::ui(app, *bench.host, bench.state); });
      starting = starting && app.pages_coming();
      bench.fonts->poll(starting);
    };
    // With the sandboxed check the window draws while the file is read and checked; the tab
    // comes in the frame after its job is done.
    while (app.opens_pending() && since_start() < 120'000) {
      if (!bench.g->wait_for_frame(std::chrono::milliseconds(100))) continue;
      // This frame shows page 1 as the check drew it (the window draws it while the one file
      // opening has no tab).
      const bool picture = !app.active_tab() && app::early_open::picture(file) != nullptr;
      const double before = since_start();
      frame();
      opening_frame_ms = std::max(opening_frame_ms, since_start() - before);
      if (picture && picture_ms == 0) {
        picture_ms = since_start();
        hwm = vm_hwm_kib();
      }
    }
    if (!app.active_tab()) {
      std::fprintf(stderr, "could not open %s: %s\n", file.c_str(), app.dialogs.error.value_or("no tab").c_str());
      return 1;
    }
    auto shown = [&] {
      const tab::Tab* t = app.active_tab();
      return t && app.render_pool->any_for_page(t->id, t->generation, t->page, variant).has_value();
    };
    // The frame that draws the page is the one after its texture arrived.
    frame();
    while (!shown()) {
      if (since_start() > 120'000) {
        std::fprintf(stderr, "the page was not drawn within two minutes\n");
        return 1;
      }
      if (bench.g->wait_for_frame(std::chrono::milliseconds(100))) frame();
    }
    frame();
    tab_ms = since_start();
    first_ms = picture_ms > 0 ? picture_ms : tab_ms;
    if (picture_ms == 0) hwm = vm_hwm_kib();
    // The ideographs' atlas arrives after the first frame.
    while (bench.fonts->pending() && since_start() < 120'000)
      if (bench.g->wait_for_frame(std::chrono::milliseconds(100))) frame();
    phase("full fonts");
  }
  std::printf("launch %s: window %.1f ms, opened %.1f ms, first frame with the page %.1f ms from the process start; "
              "peak %.1f MiB; slowest frame while the file was checked %.1f ms; the tab's page %.1f ms (%s)\n",
              file.filename().c_str(), window_ms, open_ms, first_ms, static_cast<double>(hwm) / 1024.0,
              opening_frame_ms, tab_ms, picture_ms > 0 ? "the check's picture first" : "no picture");
  std::printf("          start: %s\n", phases.c_str());
  return 0;
}

// The parent's part: starts this program again as the child above and waits for it.
int run_launch(const char* self, const fs::path& file, bool sandboxed_check) {
  const std::string t0 = std::to_string(monotonic_ns());
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const char* check = sandboxed_check ? "sandboxed" : "trusted";
    execl("/proc/self/exe", self, "--launched", file.c_str(), t0.c_str(), check, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int usage();

// The name this program was started by: the launch command starts its child by it.
const char* g_self = "tirven-view-bench";

int cmd_launch(std::span<const std::string> args) {
  // Checked as users run it unless told otherwise ("sandboxed", the old word, is the default).
  return run_launch(g_self, args[0], !(args.size() >= 2 && args[1] == "unchecked"));
}

int cmd_editcontent(std::span<const std::string> args) {
  const fs::path file = !args.empty() ? fs::path(args[0]) : fs::path("/usr/share/R/doc/manual/R-intro.pdf");
  const float zoom = args.size() >= 2 ? std::strtof(args[1].c_str(), nullptr) : 0.125f;
  // Page 20 of the manual is running text, not its title page.
  const long page = args.size() >= 3 ? std::max(std::strtol(args[2].c_str(), nullptr, 10), 1L) : 20;
  return run_editcontent(file, zoom, static_cast<std::size_t>(page));
}

int cmd_forms(std::span<const std::string> args) {
  const float zoom = args.size() >= 2 ? std::strtof(args[1].c_str(), nullptr) : 0.125f;
  const long frames = args.size() >= 3 ? std::max(std::strtol(args[2].c_str(), nullptr, 10), 1L) : 200;
  return run_forms(args[0], zoom, static_cast<int>(frames));
}

int cmd_prepare(std::span<const std::string> args) {
  const float zoom = args.size() >= 2 ? std::strtof(args[1].c_str(), nullptr) : 1.0f;
  const long frames = args.size() >= 3 ? std::max(std::strtol(args[2].c_str(), nullptr, 10), 1L) : 200;
  return run_prepare(args[0], zoom, static_cast<int>(frames));
}

int cmd_hover(std::span<const std::string> args) {
  const long count = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 5'000;
  if (count <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "squares.pdf";
  if (dir.path.empty() || !make_annotated_file(file, static_cast<std::size_t>(count))) {
    std::fprintf(stderr, "tirven-view-bench: cannot write the document\n");
    return 1;
  }
  auto run = run_hover(file, 600);
  if (!run) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", run.error().c_str());
    return 1;
  }
  const double max = run->frame_ms.empty() ? 0 : *std::max_element(run->frame_ms.begin(), run->frame_ms.end());
  std::printf("%ld squares on one page, %zu frames under a moving pointer: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              count, run->frame_ms.size(), percentile(run->frame_ms, 50), percentile(run->frame_ms, 99), max);
  return 0;
}

int cmd_objects_drag(std::span<const std::string> args) {
  auto ms = run_object_drag(args[0]);
  if (!ms) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", ms.error().c_str());
    return 1;
  }
  std::printf("object drag on page 1 of %s: %.1f ms from the release to the frame showing it\n", args[0].c_str(), *ms);
  return 0;
}

int cmd_objects(std::span<const std::string> args) {
  // Object editing mode over one page of COUNT path objects under a moving pointer, against
  // the same frames with the mode off.
  const long count = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 20'000;
  if (count <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "paths.pdf";
  if (dir.path.empty() || !make_paths_file(file, static_cast<std::size_t>(count))) {
    std::fprintf(stderr, "tirven-view-bench: cannot write the document\n");
    return 1;
  }
  // The plain scroll of 200 text pages, as the other windows' figures are, before and after
  // the hover runs: a run drawn later in the process is faster, which one order alone would
  // count for or against Edit Objects.
  const fs::path text = dir.path / "text.pdf";
  if (!make_text_file(text, 200)) return 1;
  std::vector<double> plain;
  auto scroll_once = [&]() -> bool {
    auto scroll = run_view(text, false, 240.0f, false, std::nullopt, false, std::nullopt, 300);
    if (!scroll) {
      std::fprintf(stderr, "tirven-view-bench: %s\n", scroll.error().c_str());
      return false;
    }
    plain.insert(plain.end(), scroll->frame_ms.begin(), scroll->frame_ms.end());
    return true;
  };
  if (!scroll_once()) return 1;
  std::vector<double> editing;
  for (const bool on : {false, true}) {
    auto run = run_hover(file, 600, on ? std::function<void(app::QuorselApp&)>([](app::QuorselApp& a) {
      ext::run_row(objects::module_rows(), a, "edit.objects");
    }) : std::function<void(app::QuorselApp&)>());
    if (!run) {
      std::fprintf(stderr, "tirven-view-bench: %s\n", run.error().c_str());
      return 1;
    }
    std::printf("%ld paths, object editing %s, %zu frames under a moving pointer: p50 %.2f ms, p99 %.2f ms\n", count,
                on ? "on " : "off", run->frame_ms.size(), percentile(run->frame_ms, 50),
                percentile(run->frame_ms, 99));
    if (on) editing = run->frame_ms;
  }
  if (!scroll_once()) return 1;
  const std::string what = "Edit Objects over " + std::to_string(count) + " paths";
  print_compared(what.c_str(), "objects", editing, "plain scroll", plain);
  return 0;
}

int cmd_panes(std::span<const std::string> args) {
  // Each pane on its large document against the same scroll with the side pane hidden.
  const long frames = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 300;
  if (frames <= 0) return usage();
  TempDir dir;
  struct Case {
    const char* what;
    std::uint8_t pane;
    fs::path file;
    std::expected<void, std::string> made;
  };
  std::vector<Case> cases;
  cases.push_back({"Thumbnails, 10,000 pages", 0, dir.path / "thumbs.pdf", {}});
  cases.back().made = make_text_file(cases.back().file, 10'000);
  cases.push_back({"Bookmarks, 100,000 items", 1, dir.path / "outline.pdf", {}});
  cases.back().made = make_outline_file(cases.back().file, 200, 1'000, 99);
  cases.push_back({"Comments, 20,000 over 2,000 pages", 5, dir.path / "comments.pdf", {}});
  cases.back().made = make_commented_file(cases.back().file, 2'000, 10);
  for (const Case& c : cases) {
    if (dir.path.empty() || !c.made) {
      std::fprintf(stderr, "tirven-view-bench: cannot write %s\n", c.file.c_str());
      return 1;
    }
    auto shown = run_view(c.file, false, 240.0f, false, std::nullopt, false, c.pane, static_cast<std::size_t>(frames));
    auto hidden = run_view(c.file, false, 240.0f, false, std::nullopt, false, std::nullopt,
                           static_cast<std::size_t>(frames));
    if (!shown || !hidden) {
      std::fprintf(stderr, "tirven-view-bench: %s\n", (!shown ? shown.error() : hidden.error()).c_str());
      return 1;
    }
    print_compared(c.what, "pane", shown->frame_ms, "hidden", hidden->frame_ms);
  }
  return 0;
}

int cmd_cloud(std::span<const std::string> args) {
  // The cloud browser listing 10,000 files over a cloud document with its bar, against the
  // same scroll with both closed.
  const long frames = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 300;
  if (frames <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "cloud.pdf";
  if (dir.path.empty() || !make_text_file(file, 200)) {
    std::fprintf(stderr, "tirven-view-bench: cannot write %s\n", file.c_str());
    return 1;
  }
  auto open_cloud = [&](app::QuorselApp& app) {
    namespace sc = share::cloud;
    sc::CloudState& state = sc::cloud();
    state = {};
    state.dir = dir.path / "share";  // known, so the registry is not looked for elsewhere
    quorsel_share::webdav::Account account = quorsel_share::webdav::Account::make("Team", "https://dav.example/", "ann");
    state.accounts.push_back(account);
    quorsel_share::cloud::DocState& doc = state.docs[app.active_tab()->id];
    doc.record.working = *app.active_tab()->path;
    doc.record.account = account.id;
    doc.record.path = "/Reports/cloud.pdf";
    doc.upload = quorsel_share::cloud::Upload::synced("at 14:05");
    state.seen.insert(app.active_tab()->id);
    sc::Browser browser;
    browser.place = sc::Place{account.id, {}, {}};
    browser.dir = "/Reports";
    for (int i = 0; i < 10'000; ++i) {
      sc::Item item;
      item.name = "report " + std::to_string(i) + ".pdf";
      item.path = "/Reports/" + item.name;
      item.size = 1000u + static_cast<unsigned>(i) * 37u;
      item.modified = "2024-03-07 14:05";
      browser.items.push_back(std::move(item));
    }
    state.browser = std::move(browser);
  };
  auto shown = run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt,
                        static_cast<std::size_t>(frames), open_cloud);
  share::cloud::cloud() = {};
  auto hidden = run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt,
                         static_cast<std::size_t>(frames));
  if (!shown || !hidden) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", (!shown ? shown.error() : hidden.error()).c_str());
    return 1;
  }
  print_compared("Cloud browser of 10,000 files and the cloud bar", "shown", shown->frame_ms, "closed",
                 hidden->frame_ms);
  return 0;
}

int cmd_a11y(std::span<const std::string> args) {
  // The Accessibility Checker on a report of 250 findings and the Reading Order / Tags window
  // on a tree of 5,000 elements, against the same scroll with both closed.
  const long frames = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 300;
  const std::string which = args.size() >= 2 ? args[1] : "both";
  if (frames <= 0 || (which != "both" && which != "checker" && which != "tags")) return usage();
  TempDir dir;
  const fs::path file = dir.path / "a11y.pdf";
  if (dir.path.empty() || !make_text_file(file, 200)) {
    std::fprintf(stderr, "tirven-view-bench: cannot write %s\n", file.c_str());
    return 1;
  }
  auto open_windows = [&](app::QuorselApp& app) {
    namespace au = a11y_ui;
    namespace chk = quorsel_a11y::check;
    au::Checker checker;
    checker.tab = app.active_tab()->id;
    checker.generation = app.active_tab()->generation;
    checker.report.file_name = "a11y.pdf";
    for (const chk::Rule& rule : chk::RULES) {
      chk::RuleResult r;
      r.rule = &rule;
      r.status = chk::Status::Passed;
      checker.report.results.push_back(std::move(r));
    }
    auto& failing = checker.report.results[0];
    failing.status = chk::Status::Failed;
    for (std::size_t i = 0; i < 250; ++i)
      failing.findings.push_back({i % 200, "Finding " + std::to_string(i + 1) + " on this page", std::nullopt});
    checker.selected = std::string(failing.rule->id);
    if (which != "tags") au::state(app).checker = std::move(checker);
    au::TagsView view;
    view.tab = app.active_tab()->id;
    view.generation = app.active_tab()->generation;
    quorsel_a11y::tags::Tree tree;
    tree.nodes.push_back({});
    tree.nodes[0].kind = tree.nodes[0].role = "Document";
    tree.roots.push_back({quorsel_a11y::tags::Kid::Elem{0}});
    for (std::size_t i = 1; i <= 5'000; ++i) {
      quorsel_a11y::tags::Node n;
      n.parent = 0;
      n.kind = n.role = i % 10 == 1 ? "H2" : "P";
      n.kids.push_back({quorsel_a11y::tags::Kid::Content{i / 25, static_cast<std::int32_t>(i % 25)}});
      tree.nodes[0].kids.push_back({quorsel_a11y::tags::Kid::Elem{i}});
      tree.nodes.push_back(std::move(n));
      view.previews[i] = "Paragraph " + std::to_string(i) + " of the generated document";
    }
    view.tree = std::move(tree);
    if (which != "checker") au::state(app).tags = std::move(view);
  };
  auto shown = run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt,
                        static_cast<std::size_t>(frames), open_windows);
  auto hidden = run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt,
                         static_cast<std::size_t>(frames));
  if (!shown || !hidden) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", (!shown ? shown.error() : hidden.error()).c_str());
    return 1;
  }
  const std::string what = which == "checker" ? "Checker (250 findings)"
                           : which == "tags"  ? "Tags (5,000 elements)"
                                              : "Checker (250 findings) and Tags (5,000 elements)";
  print_compared(what.c_str(), "shown", shown->frame_ms, "closed",
                 hidden->frame_ms);
  return 0;
}

int cmd_review(std::span<const std::string> args) {
  // Three review documents checked every 0.5 s against folders of 20 files of 50 comments,
  // scrolled, against the same three documents (comments and all) as plain files.
  const long frames = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 600;
  if (frames <= 0) return usage();
  TempDir dir;
  const fs::path share = dir.path / "share";
  ::setenv("QUORSEL_SHARE_DIR", share.c_str(), 1);
  ::setenv("QUORSEL_REVIEW_CHECK_SECS", "0.5", 1);
  quorsel_share::tracker::Tracker tracker;
  std::vector<fs::path> own;
  for (int k = 0; k < 3; ++k) {
    auto made = make_bench_review(dir.path, share, k, 20, 50, tracker);
    if (!made) {
      std::fprintf(stderr, "tirven-view-bench: %s\n", made.error().c_str());
      return 1;
    }
    own.push_back(*made);
  }
  if (!tracker.save(share)) return 1;
  std::size_t registered = 0, merged = 0;
  auto open_rest = [&](app::QuorselApp& app) {
    app.prefs.author = "Ann";
    app.prefs.email = "ann@example.org";
    app.open_path(own[1]);
    app.open_path(own[2]);
  };
  auto count = [&](app::QuorselApp& app) {
    const auto& tabs = share::state(app).review.tabs;
    registered = tabs.size();
    merged = 0;
    for (const auto& [id, rt] : tabs) merged += rt.result_seen && rt.folder ? 1 : 0;
  };
  // The first run merges the 1,000 comments of each review into its copy, which is saved; the
  // timed run then checks folders that bring nothing new, as a review mostly does.
  auto first = run_view(own[0], false, 20.0f, false, std::nullopt, false, std::nullopt,
                        static_cast<std::size_t>(frames), open_rest, count);
  auto reviewed = run_view(own[0], false, 20.0f, false, std::nullopt, false, std::nullopt,
                           static_cast<std::size_t>(frames), open_rest, count);
  if (!first || !reviewed) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", (!first ? first.error() : reviewed.error()).c_str());
    return 1;
  }
  std::printf("review tabs registered %zu, checked %zu\n", registered, merged);
  std::vector<fs::path> plain;
  for (std::size_t k = 0; k < own.size(); ++k) {
    std::ifstream in(own[k], std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = quorsel_core::document::Document::from_bytes(std::move(bytes));
    auto stripped = doc ? quorsel_share::review::archive_copy(*doc) : std::unexpected(doc.error());
    if (!stripped) return 1;
    plain.push_back(dir.path / ("plain-" + std::to_string(k) + ".pdf"));
    std::ofstream(plain.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(stripped->data()), static_cast<std::streamsize>(stripped->size()));
  }
  auto open_plain = [&](app::QuorselApp& app) {
    app.open_path(plain[1]);
    app.open_path(plain[2]);
  };
  auto documents = run_view(plain[0], false, 20.0f, false, std::nullopt, false, std::nullopt,
                            static_cast<std::size_t>(frames), open_plain);
  if (!documents) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", documents.error().c_str());
    return 1;
  }
  print_compared("Three review tabs checked every 0.5 s (20 files x 50 comments each)", "review",
                 reviewed->frame_ms, "plain", documents->frame_ms);
  return 0;
}

int cmd_stamps(std::span<const std::string> args) {
  // The Stamps palette over a library of COUNT favourite stamps against the same scroll
  // with the palette closed.
  const long count = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 500;
  const long frames = args.size() >= 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 300;
  if (count <= 0 || frames <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "stamps.pdf";
  const fs::path library = dir.path / "stamps";
  if (dir.path.empty() || !make_text_file(file, 200)) {
    std::fprintf(stderr, "tirven-view-bench: cannot write %s\n", file.c_str());
    return 1;
  }
  stamp_library::Library lib;
  for (long i = 0; i < count; ++i) {
    const std::string id = lib.add("Approved " + std::to_string(i + 1), "Office",
                                   stamp_library::DynamicKind{"APPROVED", "By <author> at <datetime>", {40, 90, 190}},
                                   1.0f);
    if (auto* s = lib.find(id)) s->favorite = true;
  }
  if (auto saved = lib.save(library); !saved) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", saved.error().c_str());
    return 1;
  }
  ::setenv("QUORSEL_STAMPS_DIR", library.c_str(), 1);
  // Closed, open, open, closed: a run drawn later in the process is faster (warm caches, the
  // processor's clock), which one order alone would count for or against the palette.
  std::vector<double> shown, hidden;
  for (const bool open : {false, true, true, false}) {
    auto run = open ? run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt,
                               static_cast<std::size_t>(frames),
                               [](app::QuorselApp& a) { ext::run_row(stamp_library::module_rows(), a, "comment.stamp_palette"); })
                    : run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt,
                               static_cast<std::size_t>(frames));
    if (!run) {
      std::fprintf(stderr, "tirven-view-bench: %s\n", run.error().c_str());
      return 1;
    }
    auto& into = open ? shown : hidden;
    into.insert(into.end(), run->frame_ms.begin(), run->frame_ms.end());
  }
  const std::string what = "Stamps palette of " + std::to_string(count) + " stamps";
  print_compared(what.c_str(), "palette", shown, "closed", hidden);
  return 0;
}

int cmd_organize(std::span<const std::string> args) {
  // The organize view's grid scrolled over 10,000 pages against the document view's scroll.
  const long frames = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 300;
  if (frames <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "organize.pdf";
  if (dir.path.empty() || !make_text_file(file, 10'000)) {
    std::fprintf(stderr, "tirven-view-bench: cannot write %s\n", file.c_str());
    return 1;
  }
  float grid_y = 0;
  auto grid = run_view(
      file, false, 240.0f, false, std::nullopt, false, std::nullopt, static_cast<std::size_t>(frames),
      [](app::QuorselApp& a) { a.organize_view = true; },
      [&grid_y](app::QuorselApp& a) { ext::state<organize_pages::OrganizeState>(a).scroll_to = grid_y += 240.0f; });
  auto doc_view = run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt,
                           static_cast<std::size_t>(frames));
  if (!grid || !doc_view) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", (!grid ? grid.error() : doc_view.error()).c_str());
    return 1;
  }
  print_compared("Organize Pages, 10,000 pages", "grid", grid->frame_ms, "document", doc_view->frame_ms);
  return 0;
}

int cmd_portfolio(std::span<const std::string> args) {
  // Frames with the portfolio view of 1,000 files shown against the same file's cover page.
  const long frames = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 300;
  if (frames <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "portfolio.pdf";
  std::vector<quorsel_core::portfolio::NewFile> files;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "file" + std::to_string(10000 + i).substr(1) + ".txt";
    files.push_back({name, std::vector<std::uint8_t>(name.begin(), name.end()), std::nullopt});
  }
  auto bytes = quorsel_core::portfolio::create(files);
  // Opened with the view hidden, so that the run starts once the cover page is drawn; the
  // view is switched on before the timed frames.
  const std::string view = "/View /D";
  auto at = std::search(bytes.begin(), bytes.end(), view.begin(), view.end());
  if (at == bytes.end()) {
    std::fprintf(stderr, "tirven-view-bench: the portfolio has no /View /D\n");
    return 1;
  }
  *(at + static_cast<std::ptrdiff_t>(view.size()) - 1) = 'H';
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (dir.path.empty() || !out) {
      std::fprintf(stderr, "tirven-view-bench: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  auto shown = run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt, static_cast<std::size_t>(frames),
                        [](app::QuorselApp& a) {
                          if (auto* t = a.active_tab()) t->show_portfolio = true;
                        });
  auto cover = run_view(file, false, 240.0f, false, std::nullopt, false, std::nullopt, static_cast<std::size_t>(frames));
  if (!shown || !cover) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", (!shown ? shown.error() : cover.error()).c_str());
    return 1;
  }
  print_compared("Portfolio of 1,000 files", "portfolio view", shown->frame_ms, "cover page", cover->frame_ms);
  return 0;
}

int cmd_structure(std::span<const std::string> args) {
  // Frames scrolling with a structure window open on its large document against the same
  // scroll with the window closed; then the search-string preview against pdftotext.
  const long frames = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 300;
  if (frames <= 0) return usage();
  TempDir dir;
  struct Case {
    const char* what;
    const char* command;
    fs::path file;
    std::expected<void, std::string> made;
  };
  std::vector<Case> cases;
  cases.push_back({"Destinations, 100,000 names", "docedit.destinations", dir.path / "dests.pdf", {}});
  cases.back().made = make_structure_file(cases.back().file, 200, 100'000, 0);
  cases.push_back({"Merge Layers, 1,000 layers", "layers.merge", dir.path / "layers.pdf", {}});
  cases.back().made = make_structure_file(cases.back().file, 200, 0, 1'000);
  cases.push_back({"Layers manager, 1,000 layers", "layers.manage", dir.path / "layers-manage.pdf", {}});
  cases.back().made = make_structure_file(cases.back().file, 200, 0, 1'000);
  for (const Case& c : cases) {
    if (dir.path.empty() || !c.made) {
      std::fprintf(stderr, "tirven-view-bench: cannot write %s\n", c.file.c_str());
      return 1;
    }
    const auto max = static_cast<std::size_t>(frames);
    auto open = run_view(c.file, false, 240.0f, false, std::nullopt, false, std::nullopt, max,
                         [&c](app::QuorselApp& a) { ext::run(a, c.command); });
    auto closed = run_view(c.file, false, 240.0f, false, std::nullopt, false, std::nullopt, max);
    if (!open || !closed) {
      std::fprintf(stderr, "tirven-view-bench: %s\n", (!open ? open.error() : closed.error()).c_str());
      return 1;
    }
    print_compared(c.what, "window", open->frame_ms, "closed", closed->frame_ms);
  }
  return search_preview_against_pdftotext(dir.path / "titled.pdf");
}

int cmd_replace(std::span<const std::string> args) {
  // Frames scrolling FILE with Search & Replace open on every occurrence of FIND ("e" by
  // default: tens of thousands over a manual) against the same scroll without the window.
  const fs::path file = args[0];
  const std::string find = args.size() >= 2 ? args[1] : "e";
  const long frames = args.size() >= 3 ? std::strtol(args[2].c_str(), nullptr, 10) : 300;
  if (frames <= 0) return usage();
  const auto max = static_cast<std::size_t>(frames);
  std::size_t occurrences = 0;
  auto with_list = run_view(file, false, 30.0f, false, std::nullopt, false, std::nullopt, max,
                            [&find, &occurrences](app::QuorselApp& a) {
    ext::run_row(replace::module_rows(), a, "edit.search_replace");
    auto& st = ext::state<replace::ReplaceState>(a);
    const tab::Tab* t = a.active_tab();
    if (!st.dialog || !t) return;
    st.dialog->find = find;
    auto k = replace::key(a, *st.dialog);
    if (!k) return;
    auto found = quorsel_core::searchreplace::find(*t->doc, k->pages, find, false, false);
    if (!found) return;
    occurrences = found->size();
    replace::set_results(*st.dialog, std::move(*k), std::move(*found), t->generation);
  });
  auto without = run_view(file, false, 30.0f, false, std::nullopt, false, std::nullopt, max);
  if (!with_list || !without) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", (!with_list ? with_list.error() : without.error()).c_str());
    return 1;
  }
  const std::string what = "Search & Replace holding " + std::to_string(occurrences) + " occurrences of \u201c" +
                           find + "\u201d";
  print_compared(what.c_str(), "window", with_list->frame_ms, "none", without->frame_ms);
  return 0;
}

int cmd_redact_hits(std::span<const std::string> args) {
  // Frames scrolling with Search & Redact open on HITS results (50,000 by default) against
  // the same scroll without the window.
  const long hits = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 50'000;
  const long frames = args.size() >= 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 300;
  if (hits <= 0 || frames <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "text.pdf";
  if (dir.path.empty() || !make_text_file(file, 200)) {
    std::fprintf(stderr, "tirven-view-bench: cannot write the document\n");
    return 1;
  }
  const auto max = static_cast<std::size_t>(frames);
  auto with_list = run_view(file, false, 30.0f, false, std::nullopt, false, std::nullopt, max, [hits](app::QuorselApp& a) {
    protect::redact::open_search(a);
    auto& d = protect::state(a).search;
    const tab::Tab* t = a.active_tab();
    if (!d || !t) return;
    protect::redact::Results r{{}, t->id, t->generation, {}};
    r.hits.reserve(static_cast<std::size_t>(hits));
    for (long i = 0; i < hits; ++i) {
      protect::redact::Hit h;
      h.text = "Hit " + std::to_string(i);
      h.context = "\u2026the text around hit " + std::to_string(i) + " on its page\u2026";
      h.label = "\u201cHit\u201d";
      h.rects = {{72, 700, 120, 712}};
      h.page = static_cast<std::size_t>(i / 250);
      r.hits.push_back(std::move(h));
    }
    d->results = std::move(r);
  });
  auto without = run_view(file, false, 30.0f, false, std::nullopt, false, std::nullopt, max);
  if (!with_list || !without) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", (!with_list ? with_list.error() : without.error()).c_str());
    return 1;
  }
  const std::string what = "Search & Redact holding " + std::to_string(hits) + " hits";
  print_compared(what.c_str(), "list", with_list->frame_ms, "none", without->frame_ms);
  return 0;
}

int cmd_media_embed(std::span<const std::string> args) {
  // Frames scrolling PAGES image pages while a background job reads and embeds a MB-sized
  // media file, against the same scroll with no job. Only frames drawn while the job was
  // unfinished count as "while it runs".
  const long pages = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 200;
  const long mb = args.size() >= 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 100;
  const long frames = args.size() >= 3 ? std::strtol(args[2].c_str(), nullptr, 10) : 400;
  if (pages <= 0 || mb <= 0 || frames <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "images.pdf";
  const fs::path media = dir.path / "film.mp4";
  if (dir.path.empty() || !make_image_file(file, static_cast<std::size_t>(pages))) {
    std::fprintf(stderr, "tirven-view-bench: cannot write the document\n");
    return 1;
  }
  {
    // Incompressible bytes, as a real video's are.
    std::ofstream out(media, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint32_t seed = 7;
    for (long i = 0; i < mb && out; ++i) {
      for (char& c : block) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) {
      std::fprintf(stderr, "tirven-view-bench: cannot write the media file\n");
      return 1;
    }
  }
  const auto max = static_cast<std::size_t>(frames);
  std::vector<bool> running;
  bool added = false;
  auto idle = retry_display([&] { return run_view(file, false, 30.0f, false, std::nullopt, false, std::nullopt, max); });
  auto during = retry_display([&] {
    running.clear();
    return run_view(
        file, false, 30.0f, false, std::nullopt, false, std::nullopt, max,
        [&media](app::QuorselApp& a) {
          play_areas::open_add(a, 0, {100, 100, 340, 280});
          play_areas::set_location(*play_areas::state(a).dialog, media.string());
          play_areas::confirm(a);
        },
        [&running, &added](app::QuorselApp& a) {
          running.push_back(a.jobs.any_unfinished());
          added = added || a.visible_status().value_or("") == "Added audio or video";
        });
  });
  if (!idle || !during) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", (!idle ? idle.error() : during.error()).c_str());
    return 1;
  }
  // The job starts with the scroll, whose first frames bring in new pages: the idle run's
  // frames of the same positions are the fair comparison, besides its whole run.
  std::vector<double> while_running, idle_same;
  for (std::size_t i = 0; i < during->frame_ms.size() && i < running.size(); ++i) {
    if (!running[i]) continue;
    while_running.push_back(during->frame_ms[i]);
    if (i < idle->frame_ms.size()) idle_same.push_back(idle->frame_ms[i]);
  }
  const double i99 = percentile(idle->frame_ms, 99), s99 = percentile(idle_same, 99);
  const double r99 = percentile(while_running, 99);
  std::printf("embedding %ld MB while scrolling %ld pages: idle p50 %.2f ms p99 %.2f ms (%zu frames), the same "
              "frames p50 %.2f ms p99 %.2f ms; while the job runs p50 %.2f ms p99 %.2f ms (%zu frames, ratio p99 "
              "%.2f to the same frames, %.2f to the whole run); %s\n",
              mb, pages, percentile(idle->frame_ms, 50), i99, idle->frame_ms.size(), percentile(idle_same, 50), s99,
              percentile(while_running, 50), r99, while_running.size(), s99 > 0 ? r99 / s99 : 0.0,
              i99 > 0 ? r99 / i99 : 0.0,
              added ? "the area was added during the run" : "the job had not ended when the scroll did");
  return 0;
}

int cmd_find(std::span<const std::string> args) {
  // Frames scrolling while a find runs over PAGES pages of 50 hits each, and once all its
  // hits are held (PAGES × 50; 100,000 by default), against the same scroll without a find.
  const long pages = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 2'000;
  const long frames = args.size() >= 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 400;
  if (pages <= 0 || frames <= 0) return usage();
  TempDir dir;
  const fs::path file = dir.path / "tigers.pdf";
  if (dir.path.empty() || !make_find_file(file, static_cast<std::size_t>(pages), 50)) {
    std::fprintf(stderr, "tirven-view-bench: cannot write the document\n");
    return 1;
  }
  const auto max = static_cast<std::size_t>(frames);
  auto start_find = [](app::QuorselApp& a) {
    a.find.query = "tiger";
    chrome::start_find(a);
  };
  // Only the frames drawn while the worker still ran count as "while it runs".
  std::vector<bool> running;
  std::size_t done_pages = 0;
  auto idle = retry_display([&] { return run_view(file, false, 30.0f, false, std::nullopt, false, std::nullopt, max); });
  auto during = retry_display([&] {
    running.clear();
    return run_view(file, false, 30.0f, false, std::nullopt, false, std::nullopt, max, start_find,
                    [&running, &done_pages](app::QuorselApp& a) {
                      running.push_back(a.find.running);
                      done_pages = a.find.pages_done;
                    });
  });
  std::size_t held = 0;
  auto after = retry_display([&] {
    return run_view(file, false, 30.0f, false, std::nullopt, false, std::nullopt, max,
                    [&held, &start_find](app::QuorselApp& a) {
                      start_find(a);
                      while (a.find.running) {
                        a.find.poll();
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                      }
                      held = a.find.hits.size();
                    });
  });
  // With the bar open, whose count changes as hits come in.
  auto still = retry_display([&] {
    return run_find_still(file, [&start_find](app::QuorselApp& a) {
      a.find.bar_open = true;
      start_find(a);
    });
  });
  if (!idle || !during || !after || !still) {
    std::fprintf(stderr, "tirven-view-bench: %s\n",
                 (!idle     ? idle.error()
                  : !during ? during.error()
                  : !after  ? after.error()
                            : still.error())
                     .c_str());
    return 1;
  }
  std::vector<double> while_running;
  for (std::size_t i = 0; i < during->frame_ms.size() && i < running.size(); ++i)
    if (running[i]) while_running.push_back(during->frame_ms[i]);
  const double i99 = percentile(idle->frame_ms, 99);
  const double r99 = percentile(while_running, 99), h99 = percentile(after->frame_ms, 99);
  std::printf("find over %ld pages, scrolling: idle p50 %.2f ms p99 %.2f ms (%zu frames); while the find runs "
              "p50 %.2f ms p99 %.2f ms (%zu frames, ratio p99 %.2f); with %zu hits held p50 %.2f ms p99 %.2f ms "
              "(%zu frames, ratio p99 %.2f)\n",
              pages, percentile(idle->frame_ms, 50), i99, idle->frame_ms.size(), percentile(while_running, 50), r99,
              while_running.size(), i99 > 0 ? r99 / i99 : 0.0, held, percentile(after->frame_ms, 50), h99,
              after->frame_ms.size(), i99 > 0 ? h99 / i99 : 0.0);
  // What the drawing left the search: pages read while scrolling, and a whole find in a
  // window that draws only when the application asks.
  std::printf("while scrolling the find read %zu of %ld pages; in a still window it ended after %.0f ms "
              "(%zu frames)\n",
              done_pages, pages, still->ms, still->frames);
  return 0;
}

int cmd_home(std::span<const std::string> args) {
  const double seconds = !args.empty() ? std::strtod(args[0].c_str(), nullptr) : 4.0;
  if (!(seconds > 0)) return usage();
  auto run = run_home(seconds);
  if (!run) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", run.error().c_str());
    return 1;
  }
  const double max = run->frame_ms.empty() ? 0 : *std::max_element(run->frame_ms.begin(), run->frame_ms.end());
  std::printf("start page, 10 recent files, each read blocking 2 s: %zu frames in %.1f s, p50 %.2f ms, "
              "p99 %.2f ms, max %.2f ms; first details after %.0f ms\n",
              run->frame_ms.size(), seconds, percentile(run->frame_ms, 50), percentile(run->frame_ms, 99), max,
              run->first_details_ms);
  return max < 1000 ? 0 : 1;
}

int cmd_fullscreen(std::span<const std::string> args) {
  const long pages = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 200;
  if (pages <= 1) return usage();
  TempDir dir;
  if (dir.path.empty()) {
    std::fprintf(stderr, "tirven-view-bench: no temporary folder\n");
    return 1;
  }
  std::printf("full screen, %ld pages, 0.25 s each, transitions of 0.2 s\n", pages);
  std::printf("%-10s %7s %11s %9s %9s %9s %6s\n", "transition", "frames", "transition", "p50 ms", "p99 ms",
              "max ms", "blank");
  double base[2] = {0, 0};
  for (const char* style : {"R", "Dissolve", "Glitter"}) {
    const fs::path file = dir.path / (std::string(style) + ".pdf");
    if (auto made = make_slides_file(file, static_cast<std::size_t>(pages), style, 0.25, 0.2); !made) {
      std::fprintf(stderr, "tirven-view-bench: %s\n", made.error().c_str());
      return 1;
    }
    auto run = run_slides(file);
    for (int attempt = 0; !run && run.error().find("open display") != std::string::npos && attempt < 20; ++attempt) {
      usleep(300'000);
      run = run_slides(file);
    }
    if (!run) {
      std::fprintf(stderr, "tirven-view-bench: %s\n", run.error().c_str());
      return 1;
    }
    const bool none = std::strcmp(style, "R") == 0;
    const double p50 = percentile(run->frame_ms, 50), p99 = percentile(run->frame_ms, 99);
    const double max = run->frame_ms.empty() ? 0 : *std::max_element(run->frame_ms.begin(), run->frame_ms.end());
    std::printf("%-10s %7zu %11zu %9.2f %9.2f %9.2f %6zu", none ? "none" : style, run->frame_ms.size(),
                run->transition_frames, p50, p99, max, run->blank_frames);
    if (!none && base[0] > 0 && base[1] > 0)
      std::printf("   (%+.1f%% p50, %+.1f%% p99)", (p50 / base[0] - 1) * 100, (p99 / base[1] - 1) * 100);
    std::printf("\n");
    if (run->last_page + 1 != static_cast<std::size_t>(pages))
      std::printf("  (the show stopped on page %zu of %ld)\n", run->last_page + 1, pages);
    if (none) base[0] = p50, base[1] = p99;
  }
  return 0;
}

int cmd_windows(std::span<const std::string> args) {
  const long pages = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 40;
  const long frames = args.size() >= 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 300;
  if (pages <= 0 || frames <= 0) return usage();
  TempDir dir;
  std::vector<fs::path> files;
  for (int i = 0; i < 4; ++i) files.push_back(dir.path / ("images-" + std::to_string(i) + ".pdf"));
  if (dir.path.empty() || !make_image_file(files[0], static_cast<std::size_t>(pages))) {
    std::fprintf(stderr, "tirven-view-bench: cannot write the document\n");
    return 1;
  }
  std::error_code ec;
  for (std::size_t i = 1; i < files.size(); ++i) fs::copy_file(files[0], files[i], ec);
  struct Row {
    const char* label;
    std::vector<fs::path> files;
    bool children_scroll;
  };
  const Row rows[] = {
      {"one window", {files[0]}, true},
      {"main + 3 children", files, true},
      {"main + 3 idle", files, false},
  };
  std::printf("%-20s %7s %9s %9s %13s\n", "windows", "frames", "p50 ms", "p99 ms", "child frames");
  double base[2] = {0, 0};
  for (const Row& row : rows) {
    auto run = run_windows(row.files, row.children_scroll, static_cast<int>(frames));
    // The X server refuses clients for a moment after the last one left.
    for (int attempt = 0; !run && run.error().find("open display") != std::string::npos && attempt < 20; ++attempt) {
      usleep(300'000);
      run = run_windows(row.files, row.children_scroll, static_cast<int>(frames));
    }
    if (!run) {
      std::fprintf(stderr, "tirven-view-bench: %s: %s\n", row.label, run.error().c_str());
      return 1;
    }
    const double p50 = percentile(run->frame_ms, 50), p99 = percentile(run->frame_ms, 99);
    std::printf("%-20s %7zu %9.2f %9.2f %13zu", row.label, run->frame_ms.size(), p50, p99, run->child_frames);
    if (base[0] > 0) std::printf("   (x%.2f p50, x%.2f p99)", p50 / base[0], p99 / base[1]);
    std::printf("\n");
    if (base[0] == 0) base[0] = p50, base[1] = p99;
  }
  return 0;
}

int run_scroll_family(const std::string& mode, std::span<const std::string> args) {
  const bool layouts = mode == "layouts";
  const bool checkpoint = mode == "checkpoint";
  const bool scroll = mode == "scroll" || layouts || checkpoint;
  const long pages = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : (scroll ? 200 : 10'000);
  const float step = scroll ? (args.size() >= 2 ? std::strtof(args[1].c_str(), nullptr) : 240.0f) : 0.0f;
  if (pages <= 0 || (scroll && step <= 0)) return usage();

  TempDir dir;
  if (dir.path.empty()) {
    std::fprintf(stderr, "tirven-view-bench: no temporary folder\n");
    return 1;
  }
  const fs::path file = dir.path / (scroll ? "images.pdf" : "pages.pdf");
  const auto made_at = Clock::now();
  auto made = scroll ? make_image_file(file, static_cast<std::size_t>(pages))
                     : make_text_file(file, static_cast<std::size_t>(pages));
  if (!made) {
    std::fprintf(stderr, "tirven-view-bench: %s\n", made.error().c_str());
    return 1;
  }
  std::error_code ec;
  std::printf("%s: %ld pages, %.1f MB, generated in %.0f ms\n", file.filename().c_str(), pages,
              static_cast<double>(fs::file_size(file, ec)) / 1e6, ms_since(made_at));
  if (scroll && !layouts && !checkpoint)
    std::printf("%-18s %9s %12s %7s %9s %9s %9s %6s\n", "pre-check", "open ms", "1st paint ms", "frames",
                "p50 ms", "p99 ms", "max ms", "blank");
  else if (!scroll)
    std::printf("%-18s %9s %12s\n", "pre-check", "open ms", "1st paint ms");

  int status = 0;
  if (checkpoint) {
    ::setenv("QUORSEL_CHECKPOINT_SECS", "1", 1);
    std::printf("%-22s %7s %9s %9s %9s %7s\n", "recovery copies", "frames", "p50 ms", "p99 ms", "max ms", "stored");
    double base[2] = {0, 0};
    for (const bool copies : {false, true}) {
      const fs::path folder = dir.path / (copies ? "recovery" : "unused");
      auto run = run_view(file, false, step, false, copies ? std::optional(folder) : std::nullopt, true);
      if (!run) {
        std::fprintf(stderr, "tirven-view-bench: %s\n", run.error().c_str());
        return 1;
      }
      std::size_t written = 0;
      if (copies)
        if (auto store = quorsel_core::recovery::RecoveryStore::open(folder)) written = store->list().size();
      const double p50 = percentile(run->frame_ms, 50), p99 = percentile(run->frame_ms, 99);
      const double max = run->frame_ms.empty() ? 0 : *std::max_element(run->frame_ms.begin(), run->frame_ms.end());
      std::printf("%-22s %7zu %9.2f %9.2f %9.2f %7zu", copies ? "every second" : "none", run->frame_ms.size(), p50,
                  p99, max, written);
      if (copies && base[0] > 0 && base[1] > 0)
        std::printf("   (%+.1f%% p50, %+.1f%% p99)", (p50 / base[0] - 1) * 100, (p99 / base[1] - 1) * 100);
      std::printf("\n");
      if (!copies) base[0] = p50, base[1] = p99;
    }
    return 0;
  }
  if (layouts) {
    std::printf("%-18s %7s %9s %9s\n", "layout", "frames", "p50 ms", "p99 ms");
    double base[2] = {0, 0};
    for (const bool classic : {false, true}) {
      auto run = run_view(file, false, step, classic);
      // The X server refuses clients for a moment after the last one left.
      for (int attempt = 0; !run && run.error().find("open display") != std::string::npos && attempt < 20; ++attempt) {
        usleep(300'000);
        run = run_view(file, false, step, classic);
      }
      if (!run) {
        std::fprintf(stderr, "tirven-view-bench: %s\n", run.error().c_str());
        return 1;
      }
      const double p50 = percentile(run->frame_ms, 50), p99 = percentile(run->frame_ms, 99);
      std::printf("%-18s %7zu %9.2f %9.2f", classic ? "classic" : "workspace", run->frame_ms.size(), p50, p99);
      if (classic && base[0] > 0 && base[1] > 0)
        std::printf("   (%+.1f%% p50, %+.1f%% p99)", (p50 / base[0] - 1) * 100, (p99 / base[1] - 1) * 100);
      std::printf("\n");
      if (!classic) base[0] = p50, base[1] = p99;
    }
    return 0;
  }
  for (const bool sandboxed : {true, false}) {
    const char* label = sandboxed ? "sandboxed" : "off (always true)";
    auto run = run_view(file, sandboxed, step);
    if (!run) {
      std::fprintf(stderr, "tirven-view-bench: %s: %s\n", label, run.error().c_str());
      status = 1;
      continue;
    }
    if (scroll) {
      const double max = run->frame_ms.empty() ? 0 : *std::max_element(run->frame_ms.begin(), run->frame_ms.end());
      std::printf("%-18s %9.1f %12.1f %7zu %9.2f %9.2f %9.2f %6zu\n", label, run->open_ms, run->first_paint_ms,
                  run->frame_ms.size(), percentile(run->frame_ms, 50), percentile(run->frame_ms, 99), max,
                  run->blank_frames);
      if (run->last_page + 1 != static_cast<std::size_t>(pages))
        std::printf("  (scrolling stopped on page %zu of %ld)\n", run->last_page + 1, pages);
    } else {
      std::printf("%-18s %9.1f %12.1f\n", label, run->open_ms, run->first_paint_ms);
    }
  }
  return status;
}

int cmd_scroll(std::span<const std::string> args) { return run_scroll_family("scroll", args); }
int cmd_first_paint(std::span<const std::string> args) { return run_scroll_family("first-paint", args); }
int cmd_layouts(std::span<const std::string> args) { return run_scroll_family("layouts", args); }
int cmd_checkpoint(std::span<const std::string> args) { return run_scroll_family("checkpoint", args); }

// Each mode is one row: its name, its usage line, the fewest arguments it takes and the function
// that runs it (further arguments are ignored). The portfolio mode has no usage line.
constexpr bench::Row kRows[] = {
    {"scroll", "[PAGES] [STEP]", 0, cmd_scroll},
    {"first-paint", "[PAGES]", 0, cmd_first_paint},
    {"launch", "FILE [unchecked]", 1, cmd_launch},
    {"organize", "[FRAMES]", 0, cmd_organize},
    {"hover", "[COUNT]", 0, cmd_hover},
    {"replace", "FILE [FIND] [FRAMES]", 1, cmd_replace},
    {"objects", "[COUNT]", 0, cmd_objects},
    {"objects-drag", "FILE", 1, cmd_objects_drag},
    {"layouts", "[PAGES] [STEP]", 0, cmd_layouts},
    {"checkpoint", "[PAGES] [STEP]", 0, cmd_checkpoint},
    {"windows", "[PAGES] [FRAMES]", 0, cmd_windows},
    {"home", "[SECONDS]", 0, cmd_home},
    {"panes", "[FRAMES]", 0, cmd_panes},
    {"cloud", "[FRAMES]", 0, cmd_cloud},
    {"a11y", "[FRAMES] [both|checker|tags]", 0, cmd_a11y},
    {"review", "[FRAMES]", 0, cmd_review},
    {"stamps", "[COUNT] [FRAMES]", 0, cmd_stamps},
    {"structure", "[FRAMES]", 0, cmd_structure},
    {"fullscreen", "[PAGES]", 0, cmd_fullscreen},
    {"find", "[PAGES] [FRAMES]", 0, cmd_find},
    {"media-embed", "[PAGES] [MB] [FRAMES]", 0, cmd_media_embed},
    {"redact-hits", "[HITS] [FRAMES]", 0, cmd_redact_hits},
    {"editcontent", "[FILE] [ZOOM] [PAGE]", 0, cmd_editcontent},
    {"forms", "FILE [ZOOM] [FRAMES]", 1, cmd_forms},
    {"prepare", "FILE [ZOOM] [FRAMES]", 1, cmd_prepare},
    {"portfolio", nullptr, 0, cmd_portfolio},
};

int usage() {
  const char* lead = "usage:";
  for (const bench::Row& row : kRows) {
    if (!row.usage) continue;
    std::fprintf(stderr, "%s tirven-view-bench %s %s\n", lead, row.name, row.usage);
    lead = "      ";
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The sandboxed pre-check runs this program as its worker, as it runs the application.
  const char* role_arg = argc >= 3 ? argv[2] : "";
  if (argc >= 2 && std::strcmp(argv[1], "--document-worker") == 0) isolation::worker_main(role_arg, argc >= 4 ? argv[3] : "");
  // The child the launch mode starts.
  if (argc >= 5 && std::strcmp(argv[1], "--launched") == 0)
    return run_launched(argv[2], std::strtoll(argv[3], nullptr, 10), std::strcmp(argv[4], "sandboxed") == 0);
  g_self = argv[0];

  const std::string mode = argc >= 2 ? argv[1] : "scroll";
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  for (const bench::Row& row : kRows)
    if (mode == row.name) return args.size() < row.args ? usage() : row.run(args);
  return usage();
}
