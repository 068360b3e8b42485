// The Measurement Settings and Calibration windows and the stale calibration warning, on
// window-less frames over small generated documents.

#include <imgui.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/comment/tools/comment_tools.h"
#include "app/document/tabs/app.h"
#include "core/annot/annot.h"
#include "core/document/crypt.h"
#include "core/measure/measure_scale.h"
#include "core/organize/page_ops.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace measure_windows_tests {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace ct = tirven::comment_tools;
namespace ms = quorsel_core::measure_scale;

// Two measured lines (144 and 90 points) on page 1.
fixture::PdfFixture measured(std::size_t pages) {
  auto f = fixture::page_document(pages);
  obj::Array annots;
  for (double length : {144.0, 90.0}) {
    obj::Dict d = obj::Dict::typed("Annot")
                      .with("Subtype", obj::Object::name("Line"))
                      .with("Rect", obj::Object::rect({0, 0, 200, 200}))
                      .with("L", obj::Object::reals(std::vector<double>{10, 10, 10 + length, 10}))
                      .with("Measure", obj::Object(ms::RulerScale{}.measure_dict()));
    annots.push_back(obj::Object(f.add(obj::Object(std::move(d)))));
  }
  f.objects.at(fixture::kPage0).as_dict()->set("Annots", obj::Object(std::move(annots)));
  return f;
}

struct Rig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  std::optional<prefs::Prefs> stored_prefs;

  explicit Rig(const std::vector<std::uint8_t>& bytes) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 3;
    h.app.active = 0;
    h.app.store_prefs = [this](const prefs::Prefs& p) -> std::expected<void, std::string> {
      stored_prefs = p;
      return {};
    };
  }
  tab::Tab& tab() { return *h.app.active_tab(); }
  ct::State& st() { return ext::state<ct::State>(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  void frame() {
    gui.frame([&] { ct::frame(h.app); });
  }
  void confirm() {
    h.app.ext_ok = true;
    frame();
  }
  std::vector<ms::PageScale> scales(std::size_t page) { return ms::page_scales(*tab().doc, page); }
  std::vector<std::string> texts(std::size_t page = 0) {
    std::vector<std::string> out;
    for (const auto& a : *tab().annotations(page)) out.push_back(a.contents.value_or(""));
    return out;
  }
  // The Calibration window for a drawn line, with the typed length.
  void calibrate(double points, std::string length) {
    ct::push_event(ct::CalibrationDrag{0, points});
    frame();
    ASSERT_TRUE(st().calibrate);
    st().calibrate->length_text = std::move(length);
  }
};

TEST(CalibrationWindow, CommaLengthStoresTheScaleAndRemeasures) {
  Rig r(measured(2).bytes());
  r.h.app.prefs.measure_units = "ft";
  r.h.app.prefs.measure_use_document_scale = false;
  r.calibrate(90, " 12,5 ");
  r.frame();
  EXPECT_TRUE(r.gui.shows("The line you drew is 1.250 in (90.0 pt) long on page 1."));
  EXPECT_TRUE(r.gui.shows("Scale ratio: 1 in = 10 ft"));
  EXPECT_TRUE(r.gui.shows("Apply to all 2 pages (otherwise only page 1)"));
  r.confirm();
  EXPECT_FALSE(r.st().calibrate);
  EXPECT_EQ(r.status(), "Scale calibrated: 1 in = 10 ft on page 1; 2 measurement(s) updated");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"20.00 ft", "12.50 ft"}));
  EXPECT_TRUE(r.h.app.prefs.measure_use_document_scale);
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
  const auto s = r.scales(0);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].scale.ratio_text(), "1 in = 10 ft");
  ASSERT_TRUE(s[0].calibration);
  EXPECT_EQ(s[0].calibration->points, 90);
  EXPECT_EQ(s[0].calibration->length, 12.5);
  EXPECT_TRUE(r.scales(1).empty());
}

TEST(CalibrationWindow, InvalidLengthsKeepTheWindowAndTheDocument) {
  for (const char* text : {"0", "abc", "1,234.5", "", "-3"}) {
    Rig r(measured(1).bytes());
    r.calibrate(90, text);
    r.frame();
    const auto* button = r.gui.find("Store Scale in Page");
    ASSERT_NE(button, nullptr) << text;
    EXPECT_FALSE(r.gui.shows("Scale ratio: 1 in = 10 ft")) << text;
    r.confirm();
    EXPECT_TRUE(r.st().calibrate) << text;
    EXPECT_TRUE(r.tab().undo_list.empty()) << text;
    EXPECT_FALSE(ct::calibration_length(text)) << text;
  }
  EXPECT_EQ(ct::calibration_length(" 2,5 "), 2.5);
}

TEST(CalibrationWindow, AllPagesWithoutRemeasuring) {
  Rig r(measured(3).bytes());
  r.calibrate(144, "20");
  r.st().calibrate->all_pages = true;
  r.st().calibrate->remeasure = false;
  r.st().calibrate->units = "m";
  r.confirm();
  EXPECT_EQ(r.status(), "Scale calibrated: 1 in = 10 m on 3 pages; 0 measurement(s) updated");
  for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(r.scales(p).size(), 1u) << p;
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"", ""}));
}

// One Decision each: the modify permission, and the binding to the tab the window came from.
TEST(CalibrationWindow, NeedsTheModifyPermissionAndItsOwnTab) {
  const auto doc = fixture::open_document(measured(1));
  ASSERT_TRUE(doc);
  // Comments allowed, changes not.
  const std::int32_t p = static_cast<std::int32_t>(0xFFFFFFC4u | 0x20u);
  auto locked = quorsel_core::save::protect(*doc, quorsel_core::crypt::bytes_view(""),
                                            quorsel_core::crypt::bytes_view("owner"), p);
  ASSERT_TRUE(locked);
  Rig r(std::vector<std::uint8_t>(locked->begin(), locked->end()));
  EXPECT_TRUE(ext::run_row(ct::module_rows(), r.h.app, "comment.calibrate"));
  EXPECT_EQ(r.status(), "Could not change the document: its security settings do not allow changes.");
  EXPECT_NE(r.h.app.tool_state.comment, tools::CommentKind::Calibrate);

  Rig two(measured(1).bytes());
  two.calibrate(90, "12.5");
  auto other = quorsel_core::document::Document::from_bytes(measured(1).bytes());
  ASSERT_TRUE(other);
  two.h.app.tabs.emplace_back(std::move(*other), two.h.app.prefs);
  two.h.app.tabs.back().id = 4;
  two.h.app.active = 1;
  two.confirm();
  // Hidden while another tab is in front: nothing lands there.
  EXPECT_TRUE(two.st().calibrate);
  EXPECT_TRUE(two.h.app.tabs[1].undo_list.empty());
  EXPECT_TRUE(two.h.app.tabs[0].undo_list.empty());
  two.h.app.active = 0;
  two.confirm();
  EXPECT_EQ(two.h.app.tabs[0].undo_list.size(), 1u);
  EXPECT_TRUE(two.h.app.tabs[1].undo_list.empty());
}

TEST(SettingsWindow, ShowsTheStoredCalibrationAndKeepsItOnlyWhenUnchanged) {
  Rig r(measured(1).bytes());
  r.calibrate(144, "20");
  r.st().calibrate->units = "ft";
  r.confirm();
  ASSERT_EQ(r.scales(0).size(), 1u);
  ext::run_row(ct::module_rows(), r.h.app, "comment.measure_settings");
  ASSERT_TRUE(r.st().settings);
  r.frame();
  EXPECT_TRUE(r.gui.shows("Page 1 has a stored scale: 1 in = 10 ft."));
  EXPECT_TRUE(r.gui.shows("Calibrated from a 2.00 in line measuring 20 ft."));
  EXPECT_TRUE(r.gui.shows("e.g. 13.89 ft"));
  r.confirm();
  EXPECT_EQ(r.status(), "Stored scale 1 in = 10 ft in 1 page(s)");
  auto s = r.scales(0);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].calibration->points, 144);
  EXPECT_EQ(s[0].calibration->length, 20);

  ext::run_row(ct::module_rows(), r.h.app, "comment.measure_settings");
  r.st().settings->scale.precision = 3;
  r.confirm();
  s = r.scales(0);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].scale.precision, 3u);
  EXPECT_EQ(s[0].calibration->points, 0);
  EXPECT_EQ(s[0].calibration->units, "");
}

TEST(SettingsWindow, DefaultAndAllPages) {
  Rig r(measured(3).bytes());
  ext::run_row(ct::module_rows(), r.h.app, "comment.measure_settings");
  r.frame();
  EXPECT_TRUE(r.gui.shows("Page 1 has no stored scale; the default scale is used."));
  EXPECT_TRUE(r.gui.shows("Apply to All 3 Pages"));
  r.st().settings->scale = ms::RulerScale{"cm", 2, 1, "m", 2};
  ASSERT_TRUE(r.gui.click("Use as Default", [&] { ct::frame(r.h.app); }));
  EXPECT_FALSE(r.st().settings);
  EXPECT_NEAR(r.h.app.prefs.measure_scale_page, 2 * 72 / 2.54 / 72, 1e-6);
  EXPECT_NEAR(r.h.app.prefs.measure_scale_page, 0.7874, 1e-4);
  EXPECT_EQ(r.h.app.prefs.measure_units, "m");
  ASSERT_TRUE(r.stored_prefs);
  EXPECT_EQ(r.stored_prefs->measure_units, "m");
  EXPECT_EQ(r.status(), "Default scale: 2 cm = 1 m");
  EXPECT_TRUE(r.tab().undo_list.empty());

  ext::run_row(ct::module_rows(), r.h.app, "comment.measure_settings");
  r.frame();
  ASSERT_TRUE(r.gui.click("Apply to All 3 Pages", [&] { ct::frame(r.h.app); }));
  EXPECT_EQ(r.status(), "Stored scale 0.7874 in = 1 m in 3 page(s)");
  for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(r.scales(p).size(), 1u) << p;
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
}

TEST(StaleCalibration, WarnsOncePerPageAndRevision) {
  Rig r(measured(2).bytes());
  r.calibrate(144, "20");
  r.st().calibrate->all_pages = true;
  r.confirm();
  // The pages are turned after calibrating.
  ASSERT_TRUE(r.tab().doc);
  auto turned = quorsel_core::edit::apply(*r.tab().doc, [](quorsel_core::edit::Edit& e) {
    const std::size_t pages[] = {0, 1};
    return quorsel_core::organize::rotate_pages(e, pages, 90);
  });
  ASSERT_TRUE(turned);
  auto doc = quorsel_core::document::Document::from_bytes(*turned);
  ASSERT_TRUE(doc);
  r.tab().doc = std::make_shared<const quorsel_core::document::Document>(std::move(*doc));
  r.tab().generation += 1;
  r.h.app.status.text.reset();
  r.frame();
  EXPECT_EQ(r.status(), "") << "no measuring tool yet";
  r.h.app.tool = tools::Tool::Distance;
  r.frame();
  EXPECT_EQ(r.status(), std::string(ct::kStaleCalibration));
  r.h.app.status.text.reset();
  r.frame();
  EXPECT_EQ(r.status(), "");
  r.tab().page = 1;
  r.frame();
  EXPECT_EQ(r.status(), std::string(ct::kStaleCalibration));
  r.h.app.status.text.reset();
  r.tab().page = 0;
  r.frame();
  EXPECT_EQ(r.status(), std::string(ct::kStaleCalibration));
}

}  // namespace measure_windows_tests
