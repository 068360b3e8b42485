#include "app/comment/play_areas/play_areas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "core/annot/annot.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace medcore = quorsel_core::mediaedit;
namespace medui = tirven::play_areas;
namespace fixture = quorsel_core::testing;
using geom::Vec2;

// Job bodies are held here and run when a test says so, so it can act while one is pending.
std::move_only_function<void()> g_media_job;
std::expected<void, std::string> media_hold_job(const std::string&, std::move_only_function<void()> body) {
  g_media_job = std::move(body);
  return {};
}

// Two pages; page 1 has one play area at (100, 100, 340, 280) when asked, its F as given.
std::vector<std::uint8_t> media_pages(bool with_area, std::int64_t flags = 4) {
  auto doc = fixture::open_document(fixture::page_document(2));
  if (!with_area) return std::vector<std::uint8_t>(doc->data()->begin(), doc->data()->end());
  auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    medcore::MediaProps props;
    props.title = "Talk";
    auto ref = medcore::add_media(e, 0, {100, 100, 340, 280},
                             medcore::Source{medcore::Source::Embedded{"talk.mp4", {1, 2, 3, 4}}}, props);
    if (!ref) return std::unexpected(ref.error());
    if (flags != 4) {
      auto d = e.dict(*ref);
      d->set("F", obj::Object(flags));
      e.update().set(*ref, obj::Object(std::move(*d)));
    }
    return {};
  });
  return *bytes;
}

struct MediaRig {
  fakes::AppHarness h;
  std::vector<geom::PageXf> pages;
  fixture::TempFile folder_file{"doc.pdf"};

  explicit MediaRig(const std::vector<std::uint8_t>& bytes, bool start = true) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 1;
    h.app.active = 0;
    for (std::size_t i = 0; i < 2; ++i)
      pages.push_back(geom::page_xf(tab(), geom::LaidPage{i, {0, 800.0f * i, 612, 800.0f * i + 792}}, {40, 30}));
    h.app.visible_pages = pages;
    h.app.jobs.start_thread = media_hold_job;
    if (start) {
      EXPECT_TRUE(ext::run_row(medui::module_rows(), h.app, "edit.media"));
    }
  }
  ~MediaRig() { g_media_job = nullptr; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  medui::MediaEditState& s() { return medui::state(h.app); }
  Vec2 at(double x, double y, std::size_t page = 0) const { return pages.at(page).u2s({x, y}); }
  medui::CanvasFrame frame(medui::CanvasInput in) {
    medui::check(h.app);
    return medui::canvas_frame(h.app, pages, in);
  }
  static medui::CanvasInput input(std::optional<Vec2> p, bool medui::CanvasInput::*flag = nullptr) {
    medui::CanvasInput in;
    in.pointer = p;
    if (flag) in.*flag = true;
    return in;
  }
  medui::CanvasFrame hover(Vec2 p) { return frame(input(p)); }
  medui::CanvasFrame press(Vec2 p) { return frame(input(p, &medui::CanvasInput::pressed)); }
  medui::CanvasFrame release(Vec2 p) { return frame(input(p, &medui::CanvasInput::released)); }
  // Delete or Backspace, with or without a text field holding the keyboard.
  medui::CanvasFrame delete_key(bool focus = false) {
    medui::CanvasInput in = input(std::nullopt, &medui::CanvasInput::delete_key);
    in.widget_focus = focus;
    return frame(in);
  }
  void drag(Vec2 from, Vec2 to) {
    press(from);
    hover(to);
    release(to);
  }
  std::vector<medcore::PlayArea> areas(std::size_t page = 0) { return medcore::play_areas(*tab().doc, page); }
  std::string status() { return h.app.visible_status().value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
  std::string notice() { return h.app.dialogs.notice.value_or(""); }
  // A file of `size` bytes beside the document.
  std::string media_file(const std::string& name, std::size_t size) {
    const fs::path p = folder_file.folder() / name;
    std::ofstream(p, std::ios::binary) << std::string(size, 'm');
    return p.string();
  }
  void run_job() {
    ASSERT_TRUE(g_media_job);
    std::exchange(g_media_job, nullptr)();
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  }
};

bool media_near(const obj::Rect& r, std::array<double, 4> want) {
  return std::abs(r.x0 - want[0]) < 0.01 && std::abs(r.y0 - want[1]) < 0.01 && std::abs(r.x1 - want[2]) < 0.01 &&
         std::abs(r.y1 - want[3]) < 0.01;
}

// The /F of a play area's clip: annotation, action, rendition, clip, file specification.
std::string media_link_of(const quorsel_core::document::Document& doc, obj::ObjRef annot) {
  obj::Dict d = *doc.resolve_dict(annot);
  for (const char* key : {"A", "R", "C", "D"}) {
    const obj::Object* o = d.get(key);
    if (!o) return "<no " + std::string(key) + ">";
    const obj::Object resolved = doc.resolve(*o);
    if (!resolved.as_dict()) return "<" + std::string(key) + " not a dictionary>";
    d = *resolved.as_dict();
  }
  const obj::Object* f = d.get("F");
  return f && f->as_string() ? *f->as_string() : std::string("<no F>");
}

// ---- the tool

TEST(MediaTool, SwitchesOnAndOffAndTakesOnlyItsIds) {
  MediaRig r(media_pages(false));
  EXPECT_TRUE(r.s().on);
  EXPECT_TRUE(r.h.app.tool_state.editing_mode);
  EXPECT_FALSE(ext::run_row(medui::module_rows(), r.h.app, "edit.objects"));
  EXPECT_TRUE(ext::run_row(medui::module_rows(), r.h.app, "edit.media"));
  EXPECT_FALSE(r.s().on);
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
}

TEST(MediaTool, ClickOnEmptyPageOffersTheDefaultAreaAndADragItsRectangle) {
  MediaRig r(media_pages(false));
  r.press(r.at(50, 700));
  r.release(r.at(50, 700));
  ASSERT_TRUE(r.s().dialog);
  EXPECT_FALSE(r.s().dialog->target);
  EXPECT_TRUE(media_near(r.s().dialog->rect, {50, 520, 290, 700}));
  // Further presses wait while the dialog is open.
  r.press(r.at(300, 300));
  EXPECT_FALSE(r.s().gesture);
  r.s().dialog.reset();

  r.drag(r.at(100, 500), r.at(400, 300));
  ASSERT_TRUE(r.s().dialog);
  EXPECT_TRUE(media_near(r.s().dialog->rect, {100, 300, 400, 500}));
  medui::set_location(*r.s().dialog, r.media_file("clip.mp4", 100));
  EXPECT_TRUE(medui::confirm(r.h.app));
  EXPECT_EQ(r.status(), "Added audio or video");
  ASSERT_EQ(r.areas().size(), 1u);
  EXPECT_TRUE(media_near(r.areas()[0].rect, {100, 300, 400, 500}));
}

TEST(MediaTool, MovesFromThreePixelsAndResizesNormalised) {
  MediaRig r(media_pages(true));
  const std::uint64_t before = r.tab().generation;
  // 2 px selects only.
  r.drag(r.at(200, 200), {r.at(200, 200).x + 2, r.at(200, 200).y});
  EXPECT_EQ(r.tab().generation, before);
  ASSERT_TRUE(r.s().selection);
  // 3 px moves.
  r.drag(r.at(200, 200), {r.at(200, 200).x + 3, r.at(200, 200).y});
  EXPECT_EQ(r.status(), "Moved the play area");
  EXPECT_TRUE(media_near(r.areas()[0].rect, {103, 100, 343, 280}));

  // The handle dragged past the upper-left corner flips the rectangle round.
  r.press(r.at(200, 200));
  r.release(r.at(200, 200));
  const auto f = r.hover(r.at(100, 100));
  ASSERT_TRUE(f.handle);
  const Vec2 handle = f.handle->center();
  r.drag(handle, {handle.x - 300, handle.y - 250});
  const obj::Rect moved = r.areas()[0].rect;
  EXPECT_LT(moved.x0, 103);
  EXPECT_GT(moved.y1, 280);
  EXPECT_LE(moved.x0, moved.x1);
  EXPECT_LE(moved.y0, moved.y1);
}

TEST(MediaTool, ResizeBelowFourPointsIsRefusedWithTheCoreText) {
  MediaRig r(media_pages(true));
  r.press(r.at(200, 200));
  r.release(r.at(200, 200));
  const Vec2 handle = r.hover(r.at(0, 0)).handle->center();
  const std::uint64_t before = r.tab().generation;
  // To two points wide: the lower-right corner ends 2 points right of the left edge.
  r.drag(handle, {handle.x - 238, handle.y});
  EXPECT_EQ(r.tab().generation, before);
  EXPECT_EQ(r.error().rfind("The audio or video could not be changed: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("the play area is too small"), std::string::npos) << r.error();
}

TEST(MediaTool, DeleteNeedsNoFocusedFieldAndUndoEmptiesCacheAndSelection) {
  MediaRig r(media_pages(true));
  r.press(r.at(200, 200));
  r.release(r.at(200, 200));
  r.delete_key(true);
  EXPECT_EQ(r.areas().size(), 1u);
  r.delete_key();
  EXPECT_EQ(r.status(), "Deleted the play area");
  EXPECT_TRUE(r.areas().empty());
  EXPECT_FALSE(r.s().selection);

  r.tab().undo();
  EXPECT_EQ(r.areas().size(), 1u);
  r.hover(r.at(200, 200));
  ASSERT_TRUE(r.s().cache);
  EXPECT_EQ(r.s().cache->size(), 1u);

  // A move, then undo: the area is drawn where the document has it again.
  r.drag(r.at(200, 200), r.at(220, 200));
  ASSERT_TRUE(r.s().selection);
  r.tab().undo();
  r.hover(r.at(0, 0));
  EXPECT_FALSE(r.s().selection);
  ASSERT_EQ(r.s().cache->size(), 1u);
  EXPECT_TRUE(media_near(r.s().cache->front().rect, {100, 100, 340, 280}));
}

TEST(MediaTool, LockedAreaIsSelectedButNeitherMovedNorDeleted) {
  MediaRig r(media_pages(true, 4 | 128));
  r.drag(r.at(200, 200), r.at(240, 200));
  EXPECT_TRUE(r.s().selection);
  EXPECT_EQ(r.error(), "The play area is locked.");
  EXPECT_TRUE(media_near(r.areas()[0].rect, {100, 100, 340, 280}));
  r.h.app.dialogs.error.reset();
  r.delete_key();
  EXPECT_EQ(r.error(), "The play area is locked.");
  EXPECT_EQ(r.areas().size(), 1u);
}

TEST(MediaTool, DoubleClickOnAnAreaOpensItsProperties) {
  MediaRig r(media_pages(true));
  r.press(r.at(200, 200));
  r.release(r.at(200, 200));
  medui::CanvasInput twice = MediaRig::input(r.at(200, 200), &medui::CanvasInput::pressed);
  twice.double_clicked = true;
  r.frame(twice);
  ASSERT_TRUE(r.s().dialog);
  ASSERT_TRUE(r.s().dialog->target);
  EXPECT_EQ(*r.s().dialog->target, r.areas()[0].annot);
  EXPECT_EQ(r.s().dialog->current_media.value_or(""), "talk.mp4 (embedded)");
  EXPECT_EQ(r.s().dialog->props.title, "Talk");
}

TEST(MediaTool, PropertiesWithoutAnAreaSayWhatToDo) {
  MediaRig r(media_pages(false));
  EXPECT_TRUE(ext::run_row(medui::module_rows(), r.h.app, "edit.media_properties"));
  EXPECT_EQ(r.notice(), "There is no audio or video on this page. Use Audio & Video to add some.");
  EXPECT_FALSE(r.s().dialog);
}

TEST(MediaTool, AutomationWords) {
  MediaRig r(media_pages(true));
  EXPECT_TRUE(medui::automate(r.h.app, "props"));
  ASSERT_TRUE(r.s().dialog);
  struct Row {
    const char* word;
    medui::RepeatMode mode;
    std::uint32_t count;
  };
  const Row rows[] = {{"repeat:0", medui::RepeatMode::Continuously, 2},
                      {"repeat:many", medui::RepeatMode::Once, 2},
                      {"repeat:1", medui::RepeatMode::Once, 2},
                      {"repeat:250", medui::RepeatMode::Times, 250}};
  for (const Row& row : rows) {
    r.s().dialog->repeat_count = 2;
    EXPECT_TRUE(medui::automate(r.h.app, row.word)) << row.word;
    EXPECT_EQ(r.s().dialog->repeat_mode, row.mode) << row.word;
    EXPECT_EQ(r.s().dialog->repeat_count, row.count) << row.word;
  }
  EXPECT_TRUE(medui::automate(r.h.app, "location:song.MP3"));
  EXPECT_EQ(r.s().dialog->props.content_type, "audio/mpeg");
  EXPECT_TRUE(medui::automate(r.h.app, "open:1"));
  EXPECT_TRUE(r.s().dialog->props.on_page_open);
  EXPECT_TRUE(medui::automate(r.h.app, "controls:0"));
  EXPECT_FALSE(r.s().dialog->props.controls);
  EXPECT_TRUE(medui::automate(r.h.app, "link"));
  EXPECT_FALSE(r.s().dialog->embed);
  EXPECT_FALSE(medui::automate(r.h.app, "volume:3"));
  r.s().dialog.reset();
  EXPECT_FALSE(medui::automate(r.h.app, "title:x"));

  MediaRig empty(media_pages(false));
  EXPECT_FALSE(medui::automate(empty.h.app, "select"));
}

// ---- the dialog

TEST(MediaDialog, ContentTypeFollowsTheLocationAndUrlsAreLinked) {
  MediaRig r(media_pages(false));
  medui::open_add(r.h.app, 0, {100, 100, 300, 300});
  medui::Dialog& d = *r.s().dialog;
  medui::set_location(d, "talk.MP3");
  EXPECT_EQ(d.props.content_type, "audio/mpeg");
  d.props.content_type = "video/webm";
  medui::set_location(d, "talk.MP3 ");
  EXPECT_EQ(d.props.content_type, "audio/mpeg");

  medui::set_location(d, "https://example.org/clip.mp4");
  EXPECT_TRUE(d.embed);
  EXPECT_TRUE(medui::confirm(r.h.app));
  const auto back = medcore::read(*r.tab().doc, r.areas()[0].annot);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->embedded);
  EXPECT_EQ(back->media_name, "clip.mp4");
}

TEST(MediaDialog, LinkedFilesBesideTheDocumentAreRelativeAndUnreadableFilesAreSaid) {
  MediaRig r(media_pages(false));
  r.tab().path = r.folder_file.path();
  struct Row {
    std::string location;
    std::string written;
  };
  const std::string beside = r.media_file("beside.mp4", 10);
  fs::create_directories(r.folder_file.folder() / "clips");
  const std::string below = (r.folder_file.folder() / "clips" / "deep.mp4").string();
  const Row rows[] = {{beside, "beside.mp4"}, {below, "clips/deep.mp4"}, {"/srv/media/talk.mp4", "/srv/media/talk.mp4"}};
  for (const Row& row : rows) {
    medui::open_add(r.h.app, 0, {100, 100, 300, 300});
    medui::set_location(*r.s().dialog, row.location);
    EXPECT_TRUE(medui::automate(r.h.app, "link"));
    ASSERT_TRUE(medui::confirm(r.h.app)) << row.location;
    const auto back = medcore::read(*r.tab().doc, r.areas().back().annot);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->embedded);
    // The file specification as written: readers resolve a relative one beside the file.
    EXPECT_EQ(media_link_of(*r.tab().doc, r.areas().back().annot), row.written) << row.location;
  }

  medui::open_add(r.h.app, 0, {100, 100, 300, 300});
  const std::string missing = (r.folder_file.folder() / "gone.mp4").string();
  medui::set_location(*r.s().dialog, missing);
  EXPECT_FALSE(medui::confirm(r.h.app));
  ASSERT_TRUE(r.s().dialog);
  EXPECT_EQ(r.s().dialog->error.value_or("").rfind("\u201c" + missing + "\u201d could not be read: ", 0), 0u)
      << r.s().dialog->error.value_or("");
}

TEST(MediaDialog, EightMebibytesInTheFrameOneByteMoreInAJob) {
  MediaRig r(media_pages(false));
  medui::open_add(r.h.app, 0, {100, 100, 300, 300});
  medui::set_location(*r.s().dialog, r.media_file("eight.mp4", 8u << 20));
  EXPECT_TRUE(medui::confirm(r.h.app));
  EXPECT_TRUE(r.h.app.jobs.jobs.empty());
  EXPECT_EQ(r.areas().size(), 1u);

  medui::open_add(r.h.app, 1, {100, 100, 300, 300});
  medui::set_location(*r.s().dialog, r.media_file("big.mp4", (8u << 20) + 1));
  EXPECT_TRUE(medui::confirm(r.h.app));
  EXPECT_FALSE(r.s().dialog);
  ASSERT_EQ(r.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(r.h.app.jobs.jobs[0].title, "Embed big.mp4");
  EXPECT_TRUE(r.areas(1).empty());
  r.run_job();
  EXPECT_EQ(r.status(), "Added audio or video");
  ASSERT_EQ(r.areas(1).size(), 1u);
  const auto back = medcore::read(*r.tab().doc, r.areas(1)[0].annot);
  EXPECT_TRUE(back && back->embedded && back->media_name == "big.mp4");
}

TEST(MediaDialog, BeyondTheStreamLimitIsRefusedAndTheDialogStays) {
  MediaRig r(media_pages(false));
  ::setenv("QUORSEL_MAX_STREAM_MB", "1", 1);
  medui::open_add(r.h.app, 0, {100, 100, 300, 300});
  const std::string path = r.media_file("huge.mp4", (1u << 20) + 1);
  medui::set_location(*r.s().dialog, path);
  EXPECT_FALSE(medui::confirm(r.h.app));
  ::unsetenv("QUORSEL_MAX_STREAM_MB");
  ASSERT_TRUE(r.s().dialog);
  EXPECT_EQ(r.s().dialog->error.value_or(""),
            "\u201c" + path + "\u201d is larger than 1 MB; link it instead of embedding it.");
  EXPECT_TRUE(r.areas().empty());
  EXPECT_TRUE(r.h.app.jobs.jobs.empty());
}

TEST(MediaDialog, BackgroundChangeOfAnAreaSaysChangedAndAnUndoMeanwhileDropsIt) {
  MediaRig r(media_pages(true));
  medui::open_properties(r.h.app, 0, r.areas()[0].annot);
  medui::set_location(*r.s().dialog, r.media_file("long.mp4", (8u << 20) + 10));
  EXPECT_TRUE(medui::confirm(r.h.app));
  r.run_job();
  EXPECT_EQ(r.status(), "Changed the audio or video");
  EXPECT_EQ(medcore::read(*r.tab().doc, r.areas()[0].annot)->media_name, "long.mp4");

  medui::open_properties(r.h.app, 0, r.areas()[0].annot);
  medui::set_location(*r.s().dialog, r.media_file("later.mp4", (8u << 20) + 10));
  EXPECT_TRUE(medui::confirm(r.h.app));
  r.tab().undo();
  const std::uint64_t generation = r.tab().generation;
  r.run_job();
  EXPECT_EQ(r.error(), "The document changed while the media was being embedded; add it again.");
  EXPECT_EQ(r.tab().generation, generation);
  EXPECT_EQ(medcore::read(*r.tab().doc, r.areas()[0].annot)->media_name, "talk.mp4");
}

TEST(MediaDialog, EmptyLocationKeepsTheMediaAndRepeatChoicesRoundTrip) {
  MediaRig r(media_pages(true));
  struct Row {
    medui::RepeatMode mode;
    std::uint32_t count;
    std::uint32_t written;
  };
  const Row rows[] = {{medui::RepeatMode::Times, 2, 2}, {medui::RepeatMode::Once, 7, 1}, {medui::RepeatMode::Continuously, 2, 0},
                      {medui::RepeatMode::Times, 12, 12}};
  for (const Row& row : rows) {
    medui::open_properties(r.h.app, 0, r.areas()[0].annot);
    r.s().dialog->repeat_mode = row.mode;
    r.s().dialog->repeat_count = row.count;
    ASSERT_TRUE(medui::confirm(r.h.app));
    EXPECT_EQ(r.status(), "Changed the audio or video");
    const auto back = medcore::read(*r.tab().doc, r.areas()[0].annot);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->props.repeat, row.written);
    EXPECT_TRUE(back->embedded);
    EXPECT_EQ(back->media_name, "talk.mp4");
    medui::open_properties(r.h.app, 0, r.areas()[0].annot);
    EXPECT_EQ(r.s().dialog->repeat_mode, row.mode);
    r.s().dialog.reset();
  }
}

TEST(MediaDialog, PosterThatIsNoPictureKeepsTheDialogAndWritesNothing) {
  MediaRig r(media_pages(false));
  medui::open_add(r.h.app, 0, {100, 100, 300, 300});
  medui::set_location(*r.s().dialog, r.media_file("clip.mp4", 10));
  r.s().dialog->poster_choice = medui::PosterChoice::FromPicture;
  const std::string poster = r.media_file("poster.png", 40);
  r.s().dialog->poster_path = poster;
  EXPECT_FALSE(medui::confirm(r.h.app));
  ASSERT_TRUE(r.s().dialog);
  EXPECT_EQ(r.s().dialog->error.value_or(""), "\u201c" + poster + "\u201d is not a picture that can be used as a poster.");
  EXPECT_TRUE(r.areas().empty());

  r.s().dialog->poster_path = (r.folder_file.folder() / "missing.png").string();
  EXPECT_FALSE(medui::confirm(r.h.app));
  EXPECT_EQ(r.s().dialog->error.value_or("").rfind("The poster \u201c", 0), 0u);
}

TEST(MediaDialog, ATabSwitchDropsTheDialogAndTheTool) {
  MediaRig r(media_pages(true));
  medui::open_properties(r.h.app, 0, r.areas()[0].annot);
  auto other = quorsel_core::document::Document::from_bytes(media_pages(false));
  r.h.app.tabs.emplace_back(std::move(*other), r.h.app.prefs);
  r.h.app.tabs.back().id = 2;
  r.h.app.active = 1;
  tirven::testing::HeadlessGui gui;
  gui.frame([&] { medui::frame(r.h.app); });
  EXPECT_FALSE(r.s().dialog);
  EXPECT_FALSE(r.s().on);
  r.h.app.active = 0;
  EXPECT_EQ(r.areas().size(), 1u);
  EXPECT_EQ(r.tab().generation, 1u);
}

TEST(MediaDialog, TheWindowShowsItsTitleAndHint) {
  MediaRig r(media_pages(true));
  tirven::testing::HeadlessGui gui;
  const auto draw = [&] { medui::frame(r.h.app); };
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Drag a play area on the page. Click a play area to select it; double-click for its properties."));
  medui::open_properties(r.h.app, 0, r.areas()[0].annot);
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Embed content in document"));
  EXPECT_TRUE(gui.shows("Keep the current poster"));
  EXPECT_TRUE(gui.click("Cancel", draw));
  EXPECT_FALSE(r.s().dialog);
}

}  // namespace
