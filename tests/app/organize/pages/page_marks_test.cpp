#include "app/organize/pages/page_marks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/shell/commands/catalog.h"
#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "core/content/images.h"
#include "core/document/document.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace tirven::page_marks {
namespace {

namespace fixture = quorsel_core::testing;
namespace pm = quorsel_core::pagemarks;
using tirven::testing::HeadlessGui;

struct PageMarksWindows : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  fakes::NoWindows windows;
  app::QuorselApp& app = h.app;
  std::function<void()> draw = [this] { dialogs(app); };

  PageMarksState& state() { return ext::state<PageMarksState>(app); }
  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    app.tabs.emplace_back(std::move(*doc), app.prefs);
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  tab::Tab& open_pages(std::size_t n) { return open(fixture::page_document(n).bytes()); }
  void command(const char* id) {
    const auto cmd = catalog::core_cmd(id);
    ASSERT_TRUE(cmd) << id;
    commands::run(app, windows, *cmd);
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  std::string value(std::string_view label) const {
    const app_a11y::Node* n = gui.find(label);
    return n ? n->value : "<missing " + std::string(label) + ">";
  }
  ImVec2 close_button(const app_a11y::Node& win) const {
    const float bar = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
    return {win.max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f, win.min.y + bar * 0.5f};
  }
  // The text of one page of the active tab's document (1-based), by pdftotext.
  std::string page_text(std::size_t page) {
    fixture::TempFile f("marked.pdf");
    f.write(app.active_tab()->doc->data()->span());
    const std::string n = std::to_string(page);
    return fixture::program_output({"pdftotext", "-f", n, "-l", n, f.path().string(), "-"}).value_or("<failed>");
  }
  std::string file_text() {
    const auto& d = *app.active_tab()->doc->data();
    return std::string(d.begin(), d.end());
  }
};

// ---------------------------------------------------------------- the record and its texts

TEST_F(PageMarksWindows, FirstOpenShowsTheDefaults) {
  open_pages(2);
  command("tools.header_footer");
  EXPECT_EQ(state().open_dialog, kHeaderFooter);
  frames();
  ASSERT_TRUE(gui.shows("Add Header & Footer"));
  for (const char* box : {"Header left", "Header centre", "Header right", "Footer left", "Footer right"})
    EXPECT_EQ(value(box), "") << box;
  EXPECT_EQ(value("Footer centre"), "Page <<page>> of <<pages>>");
  EXPECT_EQ(value("Font size:"), "9.0");
  EXPECT_EQ(value("Start page number:"), "1");
  EXPECT_EQ(value("Top margin"), "36");
  EXPECT_EQ(value("Bottom margin"), "36");
  EXPECT_EQ(value("Left margin"), "72");
  EXPECT_EQ(value("Right margin"), "72");
  EXPECT_EQ(value("Pages (empty for all):"), "");

  const PageMarksState fresh;
  EXPECT_EQ(fresh.header_footer_settings.colour, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(fresh.watermark_text, "CONFIDENTIAL");
  EXPECT_EQ(fresh.watermark_settings.colour, (std::array<double, 3>{0.8, 0.1, 0.1}));
  EXPECT_EQ(fresh.watermark_settings.opacity, 0.3);
  EXPECT_EQ(fresh.watermark_settings.rotation, 45);
  EXPECT_EQ(fresh.watermark_settings.scale, 0.6);
  EXPECT_EQ(fresh.watermark_settings.font_size, 72);
  EXPECT_FALSE(fresh.watermark_settings.behind);
  EXPECT_EQ(fresh.background_colour, (std::array<double, 3>{1.0, 1.0, 0.85}));
  EXPECT_EQ(fresh.background_opacity, 1.0);
  EXPECT_EQ(fresh.bates_settings.start, 1u);
  EXPECT_EQ(fresh.bates_settings.digits, 6u);
  EXPECT_EQ(fresh.bates_position, 5u);
  EXPECT_FALSE(fresh.image_mode);
  EXPECT_FALSE(fresh.image_path);

  // Each command opens its own window in place of the open one.
  const std::pair<const char*, const char*> kinds[] = {{"tools.watermark", "Add Watermark"},
                                                      {"tools.background", "Add Background"},
                                                      {"tools.bates", "Bates Numbering"}};
  for (const auto& [id, title] : kinds) {
    command(id);
    frames();
    EXPECT_TRUE(gui.shows(title)) << id;
    EXPECT_FALSE(gui.shows("Add Header & Footer")) << id;
  }
}

TEST_F(PageMarksWindows, ValuesStayAfterCancelAndTheCloseButton) {
  open_pages(2);
  for (bool use_close_button : {false, true}) {
    command("tools.header_footer");
    state().header_footer_settings.header[0] = use_close_button ? "closed" : "cancelled";
    state().page_range = "2";
    frames();
    if (use_close_button) {
      const app_a11y::Node* win = gui.find("Add Header & Footer");
      ASSERT_NE(win, nullptr);
      gui.click_at(close_button(*win), draw);
    } else {
      ASSERT_TRUE(gui.click("Cancel", draw));
    }
    EXPECT_EQ(state().open_dialog, kClosed);
    frames();
    EXPECT_FALSE(gui.shows("Add Header & Footer"));
    command("tools.header_footer");
    frames();
    EXPECT_EQ(value("Header left"), use_close_button ? "closed" : "cancelled");
    EXPECT_EQ(value("Pages (empty for all):"), "2");
    EXPECT_EQ(app.active_tab()->undo_list.size(), 0u);
  }
}

TEST_F(PageMarksWindows, BatesPreviewAndTheBoxEachPositionReplaces) {
  open_pages(1);
  command("tools.bates");
  state().bates_settings = {"AB", "-X", 42, 6};
  frames();
  EXPECT_TRUE(gui.shows("First number: AB000042-X"));
  EXPECT_EQ(first_bates_number({"", "", 7, 1}), "7");
  EXPECT_EQ(first_bates_number({"P", "", 1234567, 3}), "P1234567");

  PageMarksState s;
  s.header_footer_settings.header = {"a", "b", "c"};
  s.header_footer_settings.footer = {"d", "e", "f"};
  s.bates_settings.prefix = "Q";
  const std::array<std::array<const char*, 6>, 6> want = {{
      {"<<bates>>", "b", "c", "d", "e", "f"},
      {"a", "<<bates>>", "c", "d", "e", "f"},
      {"a", "b", "<<bates>>", "d", "e", "f"},
      {"a", "b", "c", "<<bates>>", "e", "f"},
      {"a", "b", "c", "d", "<<bates>>", "f"},
      {"a", "b", "c", "d", "e", "<<bates>>"},
  }};
  for (std::size_t pos = 0; pos < 6; ++pos) {
    s.bates_position = pos;
    const pm::HeaderFooter hf = bates_settings(s);
    const std::array<std::string, 6> got{hf.header[0], hf.header[1], hf.header[2],
                                         hf.footer[0], hf.footer[1], hf.footer[2]};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[pos][i]) << "position " << pos << " box " << i;
    ASSERT_TRUE(hf.bates);
    EXPECT_EQ(hf.bates->prefix, "Q");
  }
  // The header window takes the Bates settings only when a box asks for them.
  EXPECT_FALSE(header_settings(s).bates);
  s.header_footer_settings.header[1] = "No. <<bates>>";
  ASSERT_TRUE(header_settings(s).bates);
  EXPECT_EQ(header_settings(s).bates->prefix, "Q");
}

TEST(PageMarksTexts, StatusTitlesAndImageFitting) {
  struct Status {
    std::uint8_t kind;
    bool removed;
    const char* want;
  } statuses[] = {
      {kHeaderFooter, false, "Added Header & Footer"}, {kWatermark, false, "Added Watermark"},
      {kBackground, false, "Added Background"},         {kBates, false, "Added Bates Numbering"},
      {kHeaderFooter, true, "Removed header marks"},    {kWatermark, true, "Removed watermark marks"},
      {kBackground, true, "Removed background marks"},  {kBates, true, "Removed header marks"},
  };
  for (const Status& s : statuses) EXPECT_EQ(done_status(s.kind, s.removed), s.want) << int(s.kind) << s.removed;

  struct Fit {
    std::uint32_t w, h, fw, fh;
  } fits[] = {{4000, 1000, 2000, 500}, {100, 50, 2000, 1000}, {1, 10000, 1, 2000}, {2000, 2000, 2000, 2000},
              {3, 7, 857, 2000}};
  for (const Fit& f : fits) EXPECT_EQ(fitted_size(f.w, f.h), std::make_pair(f.fw, f.fh)) << f.w << "x" << f.h;
}

// ---------------------------------------------------------------- Apply and Remove Existing

TEST_F(PageMarksWindows, HeaderOnARangeThenRemovedAsOneStepEach) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  tab::Tab& t = open_pages(5);
  command("tools.header_footer");
  state().page_range = "2-3";
  frames();
  ASSERT_TRUE(gui.click("Apply", draw));
  EXPECT_EQ(app.status.text.value_or(""), "Added Header & Footer");
  EXPECT_EQ(state().open_dialog, kClosed);
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_EQ(fixture::count(page_text(2), "Page 2 of 5"), 1u);
  EXPECT_EQ(fixture::count(page_text(3), "Page 3 of 5"), 1u);
  EXPECT_EQ(fixture::count(page_text(1), "of 5"), 0u);

  command("tools.header_footer");
  frames();
  ASSERT_TRUE(gui.click("Remove Existing", draw));
  EXPECT_EQ(app.status.text.value_or(""), "Removed header marks");
  EXPECT_EQ(t.undo_list.size(), 2u);
  EXPECT_EQ(fixture::count(page_text(2), "Page 2 of 5"), 0u);
}

TEST_F(PageMarksWindows, RangesAsTheRangeReaderGivesThem) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  tab::Tab& t = open_pages(5);
  // Nothing on five pages is an error; the window stays and nothing changes.
  command("tools.header_footer");
  state().page_range = "7-9";
  frames();
  ASSERT_TRUE(gui.click("Apply", draw));
  ASSERT_TRUE(app.dialogs.error);
  EXPECT_TRUE(app.dialogs.error->starts_with("The page marks could not be changed: ")) << *app.dialogs.error;
  EXPECT_EQ(state().open_dialog, kHeaderFooter);
  EXPECT_EQ(t.undo_list.size(), 0u);
  app.dialogs.error.reset();

  // A page named twice is marked once.
  state().page_range = "1-3, 2";
  frames();
  ASSERT_TRUE(gui.click("Apply", draw));
  EXPECT_FALSE(app.dialogs.error);
  EXPECT_EQ(fixture::count(page_text(2), "Page 2 of 5"), 1u);
  EXPECT_EQ(fixture::count(page_text(4), "of 5"), 0u);

  // White space only means every page.
  command("tools.watermark");
  state().page_range = "  ";
  ASSERT_TRUE(run_apply(app, state(), false));
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(fixture::count(file_text(), "/QrsWMHelv"), 5u) << "one font entry per page";
}

TEST_F(PageMarksWindows, BatesNumbersAndTheHeaderWindowsBatesBox) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  tab::Tab& t = open_pages(5);
  command("tools.bates");
  state().bates_settings.prefix = "AB";
  frames();
  ASSERT_TRUE(gui.click("Apply", draw));
  EXPECT_EQ(app.status.text.value_or(""), "Added Bates Numbering");
  const std::string first = page_text(1);
  EXPECT_EQ(fixture::count(first, "AB000001"), 1u) << first;
  EXPECT_EQ(fixture::count(first, "Page 1 of 5"), 1u) << first;
  EXPECT_EQ(fixture::count(page_text(5), "AB000005"), 1u);

  // Remove Existing in the Bates window takes headers and footers off the pages of the range.
  command("tools.bates");
  state().page_range = "2";
  frames();
  ASSERT_TRUE(gui.click("Remove Existing", draw));
  EXPECT_EQ(app.status.text.value_or(""), "Removed header marks");
  EXPECT_EQ(fixture::count(page_text(2), "AB0000"), 0u);
  EXPECT_EQ(fixture::count(page_text(1), "AB000001"), 1u);
  EXPECT_EQ(fixture::count(page_text(5), "of 5"), 1u);
  EXPECT_EQ(t.undo_list.size(), 2u);
  // Without a range, every page.
  command("tools.bates");
  state().page_range.clear();
  frames();
  ASSERT_TRUE(gui.click("Remove Existing", draw));
  EXPECT_EQ(fixture::count(page_text(1), "AB0000"), 0u);
  EXPECT_EQ(fixture::count(page_text(5), "of 5"), 0u);

  // "<<bates>>" typed in the header window takes the Bates window's settings.
  command("tools.header_footer");
  state().page_range.clear();
  state().header_footer_settings.header[0] = "<<bates>>";
  ASSERT_TRUE(run_apply(app, state(), false));
  EXPECT_EQ(fixture::count(page_text(1), "AB000001"), 1u);
  EXPECT_EQ(fixture::count(page_text(3), "AB000003"), 1u);
}

TEST_F(PageMarksWindows, ImageWatermarksNeedAReadableImageAndKeepItsAlpha) {
  open_pages(2);
  command("tools.watermark");
  state().image_mode = true;
  frames();
  ASSERT_TRUE(gui.click("Apply", draw));
  ASSERT_TRUE(fakes::finish_jobs(h));
  ASSERT_TRUE(app.dialogs.error);
  EXPECT_EQ(*app.dialogs.error, "The page marks could not be changed: the watermark image could not be read");
  EXPECT_EQ(state().open_dialog, kWatermark);
  app.dialogs.error.reset();

  // Not an image at all.
  fixture::TempFile junk("junk.png");
  junk.write(fixture::bytes_of("not a picture"));
  state().image_path = junk.path();
  EXPECT_TRUE(run_apply(app, state(), false));
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(state().open_dialog, kWatermark);
  EXPECT_EQ(*app.dialogs.error, "The page marks could not be changed: the watermark image could not be read");
  app.dialogs.error.reset();

  // 4000 x 1000 with a transparent left half, chosen through the file panel.
  std::vector<std::uint8_t> rgba(4000 * 1000 * 4, 0);
  for (std::size_t y = 0; y < 1000; ++y)
    for (std::size_t x = 2000; x < 4000; ++x) rgba[(y * 4000 + x) * 4 + 3] = 255;
  auto png = quorsel_core::images::encode_png(rgba, 4000, 1000);
  ASSERT_TRUE(png);
  fixture::TempFile picture("logo.png");
  picture.write(*png);
  h.dialogs.open_answers.push_back({picture.path()});
  state().image_mode = false;
  frames();
  ASSERT_TRUE(gui.click("Choose\u2026", draw));
  EXPECT_TRUE(state().image_mode);
  ASSERT_TRUE(state().image_path);
  frames();
  EXPECT_TRUE(gui.shows("logo.png"));

  const auto image = watermark_image(picture.path());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2000u);
  EXPECT_EQ(image->height, 500u);
  ASSERT_EQ(image->alpha.size(), 2000u * 500u);
  EXPECT_EQ(image->alpha[10], 0);
  EXPECT_EQ(image->alpha[1990], 255);

  ASSERT_TRUE(gui.click("Apply", draw));
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_FALSE(app.dialogs.error);
  EXPECT_EQ(app.status.text.value_or(""), "Added Watermark");
  const std::string text = file_text();
  EXPECT_NE(text.find("/Width 2000"), std::string::npos);
  EXPECT_NE(text.find("/SMask"), std::string::npos);
}

// A watermark is made by a job from the document as Apply found it: the window waits for it,
// its edit lands as one undoable step, and one made for a document that changed meanwhile is
// refused rather than put over the change.
TEST_F(PageMarksWindows, AWatermarkIsMadeInAJobForTheDocumentAsItWas) {
  tab::Tab& t = open_pages(2);
  command("tools.watermark");
  frames();
  ASSERT_TRUE(gui.click("Apply", draw));
  ASSERT_TRUE(state().job);
  EXPECT_EQ(app.jobs.jobs.size(), 1u);
  EXPECT_EQ(t.undo_list.size(), 0u) << "nothing lands before the job is done";
  frames();
  EXPECT_TRUE(gui.shows("Adding the watermark\u2026"));
  (void)gui.click("Apply", draw);  // disabled while the job runs
  EXPECT_EQ(app.jobs.jobs.size(), 1u);
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_FALSE(state().job);
  EXPECT_FALSE(app.dialogs.error);
  EXPECT_EQ(state().open_dialog, kClosed);
  EXPECT_EQ(app.status.text.value_or(""), "Added Watermark");
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_EQ(fixture::count(file_text(), "/QrsWMHelv"), 2u);

  // The document changes while the second one is made: it is refused.
  command("tools.watermark");
  frames();
  ASSERT_TRUE(gui.click("Apply", draw));
  ASSERT_TRUE(state().job);
  ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc)));
  const auto changed = t.doc->data()->to_vector();
  ASSERT_TRUE(fakes::finish_jobs(h));
  ASSERT_TRUE(app.dialogs.error);
  EXPECT_EQ(*app.dialogs.error,
            "The page marks could not be changed: the document changed while the watermark was being made");
  EXPECT_EQ(t.doc->data()->to_vector(), changed);
  EXPECT_EQ(t.undo_list.size(), 2u);
  EXPECT_EQ(state().open_dialog, kWatermark);
}

TEST_F(PageMarksWindows, AFileThatForbidsChangesIsLeftAlone) {
  const auto locked = fixture::qpdf_transform(fixture::page_document(2).bytes(),
                                              {"--encrypt", "", "owner", "256", "--modify=none", "--"});
  if (locked.empty()) GTEST_SKIP() << "qpdf missing";
  tab::Tab& t = open(locked);
  const auto before = t.doc->data()->to_vector();
  for (const char* id : {"tools.background", "tools.header_footer"}) {
    command(id);
    frames();
    ASSERT_TRUE(gui.click("Apply", draw));
    ASSERT_TRUE(app.dialogs.error) << id;
    EXPECT_EQ(*app.dialogs.error, "This document does not allow changes.");
    app.dialogs.error.reset();
    ASSERT_TRUE(gui.click("Remove Existing", draw));
    EXPECT_EQ(*app.dialogs.error, "This document does not allow changes.");
    app.dialogs.error.reset();
    EXPECT_NE(state().open_dialog, kClosed);
  }
  EXPECT_EQ(t.undo_list.size(), 0u);
  EXPECT_EQ(t.doc->data()->to_vector(), before);
}

TEST_F(PageMarksWindows, NoTabMeansApplyDoesNothing) {
  command("tools.watermark");
  frames();
  ASSERT_TRUE(gui.click("Apply", draw));
  EXPECT_FALSE(app.dialogs.error);
  EXPECT_EQ(state().open_dialog, kWatermark);
  EXPECT_FALSE(app.status.text);
}

}  // namespace
}  // namespace tirven::page_marks
