#include "app/convert/export/area_export.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "core/content/images.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
using commands::ExportFormat;

std::string area_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct AreaExport : ::testing::Test {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  fixture::TempFile scratch{"plan.pdf"};
  fs::path folder = scratch.folder();

  AreaExport() {
    // Two words far apart on each of three pages: "Inside" near the top left, "Outside" low.
    auto f = fixture::page_document(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::string content = "BT /F1 12 Tf 72 720 Td (Inside) Tj ET BT /F1 12 Tf 300 100 Td (Outside) Tj ET";
      f.set(4 + 2 * i, quorsel_core::obj::Object(quorsel_core::obj::Stream{
                           quorsel_core::obj::Dict(), quorsel_core::obj::Bytes(content.begin(), content.end())}));
    }
    auto doc = fixture::open_document(f);
    EXPECT_TRUE(doc);
    if (doc) h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, scratch.path());
  }
  area_export::State& state() { return ext::state<area_export::State>(h.app); }
  void frame() { gui.frame([&] { area_export::frame(h.app); }); }
  void finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (h.app.jobs.any_unfinished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(h.app.jobs.any_unfinished());
  }
};

TEST_F(AreaExport, WithoutASelectionTheSnapshotToolIsChosen) {
  ext::run(h.app, "convert.export_area");
  EXPECT_EQ(h.app.dialogs.notice.value_or(""),
            "Select an area first: choose Take a Snapshot and drag a rectangle on the page, then choose Export "
            "Selected Area again.");
  EXPECT_EQ(h.app.tool, tools::Tool::Snapshot);
  EXPECT_EQ(state().format, area_export::kClosed);
}

TEST_F(AreaExport, TheWindowShowsTheAreaAndReopensWithWord) {
  h.app.tabs[0].snapshot_area = tab::PageArea{2, {100, 200, 316, 344}};
  ext::run(h.app, "convert.export_area");
  EXPECT_FALSE(h.app.dialogs.error);
  EXPECT_EQ(state().page, 2u);
  EXPECT_EQ(state().format, static_cast<std::uint8_t>(ExportFormat::Docx));
  frame();
  EXPECT_TRUE(gui.shows("Area of page 3: 3.0 \u00D7 2.0 in"));
  state().format = static_cast<std::uint8_t>(ExportFormat::Png);
  ext::run(h.app, "convert.export_area");
  EXPECT_EQ(state().format, static_cast<std::uint8_t>(ExportFormat::Docx));

  struct Case {
    std::array<double, 4> rect;
    const char* label;
  } const cases[] = {
      {{0, 0, 612, 792}, "Area of page 1: 8.5 \u00D7 11.0 in"},
      {{10, 10, 46, 28}, "Area of page 1: 0.5 \u00D7 0.2 in"},
  };
  for (const auto& c : cases) EXPECT_EQ(area_export::area_label(0, c.rect), c.label);
}

TEST_F(AreaExport, ProposedNamesAndACancelledPanel) {
  EXPECT_EQ(area_export::proposed_name(h.app, ExportFormat::Docx), "plan_area.docx");
  h.app.tabs[0].path.reset();
  EXPECT_EQ(area_export::proposed_name(h.app, ExportFormat::Png), "Selection_area.png");

  h.app.tabs[0].snapshot_area = tab::PageArea{0, {60, 700, 200, 740}};
  ext::run(h.app, "convert.export_area");
  frame();
  ASSERT_TRUE(gui.click("Export\u2026", [&] { area_export::frame(h.app); }));
  EXPECT_EQ(h.dialogs.proposed, (std::vector<std::string>{"Selection_area.docx"}));
  EXPECT_EQ(state().format, area_export::kClosed);
  EXPECT_TRUE(h.app.jobs.jobs.empty());
}

TEST_F(AreaExport, ExportingWritesTheAreaOnly) {
  h.app.tabs[0].snapshot_area = tab::PageArea{1, {60, 700, 200, 740}};
  ext::run(h.app, "convert.export_area");
  state().format = static_cast<std::uint8_t>(ExportFormat::Text);
  const fs::path target = folder / "a.txt";
  h.dialogs.save_answers.push_back(target);
  frame();
  ASSERT_TRUE(gui.click("Export\u2026", [&] { area_export::frame(h.app); }));
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h.app.jobs.jobs[0].title, "Export area of page 2 as Plain text (.txt)");
  finish();
  const auto& job = h.app.jobs.jobs[0];
  EXPECT_EQ(job.state().kind, jobs::JobState::Kind::Done);
  ASSERT_EQ(job.items().size(), 1u);
  EXPECT_EQ(job.items()[0].name, "Selected area");
  EXPECT_EQ(job.items()[0].outputs, (std::vector<fs::path>{target}));
  const std::string text = area_file_text(target);
  EXPECT_NE(text.find("Inside"), std::string::npos) << text;
  EXPECT_EQ(text.find("Outside"), std::string::npos) << text;

  // An image format: one file at the chosen path, the area's size at 150 dpi.
  std::ofstream(folder / "a.png") << "old";
  area_export::start(h.app, 1, {60, 700, 204, 740}, ExportFormat::Png, folder / "a.png");
  finish();
  auto png = quorsel_core::images::decode_file(fixture::read_file(folder / "a.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 300u);
  EXPECT_EQ(png->height, 83u);
}

TEST_F(AreaExport, ARefusedExportFailsTheJobWithTheLibrarysText) {
  const auto locked =
      fixture::qpdf_transform(fixture::page_document(1).bytes(), {"--encrypt", "", "owner", "256", "--extract=n", "--"});
  auto doc = fixture::open_document(locked);
  ASSERT_TRUE(doc);
  h.app.tabs.clear();
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, scratch.path());
  area_export::start(h.app, 0, {0, 0, 100, 100}, ExportFormat::Text, folder / "x.txt");
  finish();
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h.app.jobs.jobs[0].state(),
            jobs::JobState::failed("this document's security settings do not allow copying its content"));
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
}

}  // namespace
