#include "app/view/media/threed_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using tirven::testing::HeadlessGui;

constexpr const char* kThreeDUiModel = "PRC bytes of a small model";

obj::Dict threed_ui_annot(std::optional<obj::ObjRef> data) {
  obj::Dict a = obj::Dict::typed("Annot")
                    .with("Subtype", obj::Object::name("3D"))
                    .with("Rect", obj::Object::rect({60, 60, 420, 240}));
  if (data) a.set("3DD", obj::Object(*data));
  return a;
}

// Page 1: a deflated PRC model with two views opening in the second; page 2: a model without
// data; page 3: a model whose few stored KB inflate to 2 MiB of zeros.
fixture::PdfFixture threed_ui_models() {
  fixture::PdfFixture f = fixture::page_document(3);
  auto view = [](const char* n) { return obj::Object(obj::Dict::typed("3DView").with("XN", obj::Object::string(n))); };
  const std::string model = kThreeDUiModel;
  const obj::ObjRef small = f.add(obj::Object(obj::Stream::deflated(
      obj::Dict::typed("3D")
          .with("Subtype", obj::Object::name("PRC"))
          .with("VA", obj::Object(obj::Array{view("Front"), view("Top")}))
          .with("DV", obj::Object(std::int64_t{1})),
      obj::Bytes(model.begin(), model.end()))));
  const obj::ObjRef big = f.add(obj::Object(obj::Stream::deflated(
      obj::Dict::typed("3D").with("Subtype", obj::Object::name("PRC")), obj::Bytes(2 * 1048576, 0))));
  const std::vector<std::optional<obj::ObjRef>> data{small, std::nullopt, big};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const obj::ObjRef annot = f.add(obj::Object(threed_ui_annot(data[i])));
    f.objects.at(obj::ObjRef{3 + 2 * i, 0}).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(annot)}));
  }
  return f;
}

struct ThreeDWindow : ::testing::Test {
  fixture::TempFile file{"models.pdf"};
  fakes::AppHarness h;
  HeadlessGui gui;
  std::function<void()> draw = [this] { threed_view::frame(h.app); };

  void open(const fixture::PdfFixture& f) {
    file.write(f.bytes());
    h.app.open_path(file.path());
    ASSERT_EQ(h.app.tabs.size(), 1u);
  }
  void show() {
    ASSERT_TRUE(ext::run_row(threed_view::module_rows(), h.app, "edit.3d_content"));
    gui.frame(draw);
    gui.frame(draw);
  }
  threed_view::State& state() { return ext::state<threed_view::State>(h.app); }
  std::string status() { return h.app.visible_status().value_or(""); }
};

TEST_F(ThreeDWindow, ListsEachModelWithItsViewsAndGreysExportWithoutData) {
  open(threed_ui_models());
  EXPECT_FALSE(ext::run_row(threed_view::module_rows(), h.app, "edit.media"));
  show();
  EXPECT_TRUE(gui.shows("3D Content"));
  EXPECT_TRUE(gui.shows("Model 1 \u2014 page 1"));
  EXPECT_TRUE(gui.shows("Model 2 \u2014 page 2"));
  EXPECT_TRUE(gui.shows("Model 3 \u2014 page 3"));
  EXPECT_TRUE(gui.shows("PRC artwork, 1 KB"));
  EXPECT_TRUE(gui.shows("Views: Front, Top (opens in \u201cTop\u201d)"));
  const auto exports = gui.find_all("Export Model\u2026");
  ASSERT_EQ(exports.size(), 3u);
  EXPECT_FALSE(exports[0]->disabled);
  EXPECT_TRUE(exports[1]->disabled);
  EXPECT_FALSE(exports[2]->disabled);

  // A click on the greyed-out Export asks for no file.
  ASSERT_TRUE(gui.click("Export Model\u2026", draw, 1));
  EXPECT_TRUE(h.dialogs.proposed.empty());
}

TEST_F(ThreeDWindow, ExportWritesTheDecodedDataUnderTheSuggestedName) {
  open(threed_ui_models());
  show();
  const fs::path out = file.folder() / "m.prc";
  h.dialogs.save_answers.push_back(out);
  ASSERT_TRUE(gui.click("Export Model\u2026", draw));
  ASSERT_EQ(h.dialogs.proposed.size(), 1u);
  EXPECT_EQ(h.dialogs.proposed[0], "models.pdf_model_p1.prc");
  EXPECT_EQ(status(), "Exported the PRC model");
  EXPECT_EQ(fixture::read_file(out), std::vector<std::uint8_t>(kThreeDUiModel, kThreeDUiModel + std::string(kThreeDUiModel).size()));

  // A cancelled panel writes nothing and says nothing.
  const auto before = status();
  ASSERT_TRUE(gui.click("Export Model\u2026", draw, 2));
  EXPECT_EQ(h.dialogs.proposed.size(), 2u);
  EXPECT_EQ(h.dialogs.proposed[1], "models.pdf_model_p3.prc");
  EXPECT_EQ(status(), before);
}

TEST_F(ThreeDWindow, ModelInflatingPastTheStreamLimitIsRefusedAndNothingWritten) {
  open(threed_ui_models());
  fixture::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "1");
  show();
  const fs::path out = file.folder() / "big.prc";
  h.dialogs.save_answers.push_back(out);
  ASSERT_TRUE(gui.click("Export Model\u2026", draw, 2));
  EXPECT_EQ(status(), "The model could not be exported: the model data could not be read");
  EXPECT_FALSE(fs::exists(out));

  // Where the file cannot be written, the system's reason follows the same opening.
  h.dialogs.save_answers.push_back(file.folder() / "no-such-folder" / "m.prc");
  ASSERT_TRUE(gui.click("Export Model\u2026", draw));
  EXPECT_TRUE(status().starts_with("The model could not be exported: ")) << status();
  EXPECT_NE(status(), "The model could not be exported: the model data could not be read");
}

TEST_F(ThreeDWindow, GoToNavigatesAndTheWindowFollowsItsTab) {
  open(threed_ui_models());
  show();
  ASSERT_TRUE(gui.click("Go To", draw, 1));
  ASSERT_TRUE(h.app.tabs[0].nav_target);
  EXPECT_EQ(h.app.tabs[0].nav_target->page, 1u);

  // The tab closed: the window goes with it.
  h.app.close_tab(0, true);
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(state().open);
  EXPECT_FALSE(gui.shows("3D Content"));

  // Without a tab the command opens nothing; a document without models says so.
  EXPECT_TRUE(ext::run_row(threed_view::module_rows(), h.app, "edit.3d_content"));
  EXPECT_FALSE(state().open);
  open(fixture::page_document(1));
  show();
  EXPECT_TRUE(gui.shows("This document has no 3D models."));
  EXPECT_TRUE(gui.find_all("Export Model\u2026").empty());
}

}  // namespace
