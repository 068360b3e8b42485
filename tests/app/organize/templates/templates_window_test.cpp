#include "app/organize/templates/templates_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/precheck/isolation.h"
#include "core/gallery/gallery.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace tirven::templates_window {
namespace {

namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;

class CountingTextures : public render_pool::Textures {
 public:
  std::optional<std::uint64_t> create(const std::string&, std::uint32_t, std::uint32_t, const std::uint8_t*) override {
    ++live;
    return ++next;
  }
  void destroy(std::uint64_t) override { --live; }
  void* im_texture(std::uint64_t) const override { return nullptr; }
  std::uint32_t max_side() const override { return 4096; }
  std::uint64_t next = 0;
  int live = 0;
};

std::vector<std::string> titles(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items) out.push_back(title_of(i));
  return out;
}

TEST(TemplateGallery, VisibleItems) {
  struct Case {
    std::string category, query;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"", "invoice", {"Invoice"}},
      {"", "  INVOICE ", {"Invoice"}},
      {"", "tax total", {"Invoice"}},
      {"Education", "letter", {}},
      {"Personal", "", {"Dot Grid", "To-Do List", "Monthly Calendar"}},
      // Own templates match by file name: the folder's name finds nothing.
      {std::string(kMine), "templates", {}},
      {std::string(kMine), "", {"Budget", "Report"}},
      {std::string(kMine), "REP", {"Report"}},
  };
  for (const Case& c : cases) {
    State state;
    state.mine = {"/home/templates/Budget.pdf", "/home/templates/Report.PDF"};
    state.category = c.category;
    state.query = c.query;
    EXPECT_EQ(titles(visible(state)), c.titles) << c.category << "/" << c.query;
  }
  EXPECT_EQ(preview_key(builtin("memo")), "b:memo");
  EXPECT_EQ(preview_key(file("/t/a.pdf")), "m:/t/a.pdf");
  EXPECT_EQ(file("/t/./a.pdf"), file("/t/./a.pdf"));
  EXPECT_FALSE(builtin("memo") == file("memo"));
}

TEST(TemplateGallery, FolderAndScan) {
  TempFile probe("x");
  const fs::path dir = probe.folder() / "mine";
  {
    ScopedEnv empty("QUORSEL_TEMPLATES_DIR", "");
    const auto f = folder();
    EXPECT_TRUE(!f || *f != fs::path());  // empty counts as unset, never the working folder
  }
  ScopedEnv env("QUORSEL_TEMPLATES_DIR", dir.string());
  EXPECT_EQ(folder(), dir);
  EXPECT_TRUE(scan_mine().empty());  // no folder yet
  fs::create_directories(dir / "inner.pdf");
  const auto pdf = fakes::pdf(1);
  quorsel_core::testing::write_text(dir / "notes.txt", "x");
  for (const char* name : {"Report.PDF", "b.pdf"}) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  }
  fs::create_symlink(dir / "b.pdf", dir / "a.pdf");
  fs::create_symlink(dir / "gone", dir / "dangling.pdf");
  EXPECT_EQ(scan_mine(), (std::vector<fs::path>{dir / "Report.PDF", dir / "a.pdf", dir / "b.pdf"}));
  EXPECT_EQ(title_of(file(dir / "Report.PDF")), "Report");
  EXPECT_EQ(title_of(builtin("resume")), "R\u00e9sum\u00e9");
  auto missing = bytes_of(file(dir / "none.pdf"), false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("\u201c" + (dir / "none.pdf").string() + "\u201d could not be read: ", 0), 0u) << missing.error();
}

TEST(TemplateGallery, SaveAsTemplate) {
  TempFile probe("x");
  const fs::path dir = probe.folder() / "new" / "templates";
  const auto pdf = fakes::pdf(2);
  auto none = save_template(std::nullopt, "A", pdf);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "The template could not be saved: there is no templates folder.");

  auto first = save_template(dir, "Plan", pdf);
  ASSERT_TRUE(first) << first.error();
  auto second = save_template(dir, "Plan", pdf);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, dir / "Plan.pdf");
  EXPECT_EQ(*second, dir / "Plan (2).pdf");
  EXPECT_EQ(quorsel_core::testing::read_file(*second), pdf);
  EXPECT_EQ(quorsel_core::testing::mode_of(dir) & 0777, 0700u);

  if (quorsel_core::testing::have_program("qpdf")) {
    auto locked = quorsel_core::testing::qpdf_transform(pdf, {"--encrypt", "u", "o", "256", "--"});
    ASSERT_FALSE(locked.empty());
    auto refused = save_template(dir, "Locked", locked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "The template could not be saved: a document that needs a password to open cannot be a template.");
    EXPECT_FALSE(fs::exists(dir / "Locked.pdf"));
  }
}

TEST(TemplateGallery, PreviewsFollowThePaper) {
  // Before the state: its textures are freed through it.
  CountingTextures textures;
  State state;
  // A Letter batch finished while the window switched to A4: nothing of it is shown.
  make_previews({builtin("invoice")}, false, false, state.queue, std::atomic<bool>{false});
  state.a4 = true;
  state.queue->a4 = true;
  collect(state, &textures);
  EXPECT_TRUE(state.textures.empty());
  // A Letter batch that starts after the switch stops at once.
  make_previews({builtin("memo")}, false, false, state.queue, std::atomic<bool>{false});
  EXPECT_TRUE(state.queue->done.empty());
  make_previews({builtin("invoice"), builtin("certificate")}, true, false, state.queue, std::atomic<bool>{false});
  {
    std::lock_guard lock(state.queue->mutex);
    ASSERT_EQ(state.queue->done.size(), 2u);
    // 220 pixels on the long side: A4 portrait and landscape.
    EXPECT_EQ(state.queue->done[0].height, 220u);
    EXPECT_NEAR(state.queue->done[0].width, 220 * 595.28 / 841.89, 1.5);
    EXPECT_EQ(state.queue->done[1].width, 220u);
  }
  collect(state, &textures);
  EXPECT_EQ(state.textures.size(), 2u);
  EXPECT_EQ(textures.live, 2);
  EXPECT_EQ(state.textures.at("b:invoice")->height(), 220u);
}

class GalleryApp : public ::testing::Test {
 protected:
  void SetUp() override { isolation::set_worker_program(fs::path(TIRVEN_BINARY)); }
  void TearDown() override { isolation::set_worker_program(std::nullopt); }
  TempFile settings_{"preferences.json"};
  ScopedEnv prefs_{"QUORSEL_PREFS", settings_.path().string()};
  ScopedEnv script_{"QUORSEL_SCRIPT", std::nullopt};
  // Before the application: its state's textures are freed through it.
  CountingTextures textures_;
  fakes::AppHarness h;
};

TEST_F(GalleryApp, CreateOpensAnUntitledDocument) {
  ASSERT_FALSE(create(h.app, "expenses", true));
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].title, "Expense Report");
  EXPECT_TRUE(h.app.tabs[0].modified);
  EXPECT_FALSE(h.app.tabs[0].path);
  const auto size = h.app.tabs[0].doc->page_size(0);
  ASSERT_TRUE(size);
  EXPECT_NEAR(size->first, 595.28, 0.01);
  EXPECT_FALSE(ext::state<State>(h.app).open);
  auto missing = create(h.app, "/no/such/template.pdf", false);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("could not be read"), std::string::npos);
  EXPECT_EQ(h.app.tabs.size(), 1u);
}

TEST_F(GalleryApp, AFileTheWorkerFailsGetsNoPreviewAndDoesNotOpen) {
  TempFile evil("evil.pdf");
  evil.write(fakes::pdf(1));
  ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
  State& state = ext::state<State>(h.app);
  state.checks = true;
  make_previews({file(evil.path())}, false, true, state.queue, std::atomic<bool>{false});
  EXPECT_TRUE(state.queue->done.empty());
  h.boxes.answers.push_back(1);  // Cancel on the warning
  auto refused = create(h.app, evil.path().string(), false);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(h.app.tabs.empty());
  // Without checks the same file previews and opens.
  make_previews({file(evil.path())}, false, false, state.queue, std::atomic<bool>{false});
  EXPECT_EQ(state.queue->done.size(), 1u);
}

TEST_F(GalleryApp, WindowListsAndChooses) {
  testing::HeadlessGui gui;
  CountingTextures& textures = textures_;
  State& state = ext::state<State>(h.app);
  state.textures_source = &textures;
  state.checks = false;
  ASSERT_TRUE(ext::run_row(module_rows(), h.app, "create.template"));
  ASSERT_TRUE(state.open);
  // Every key counts as requested, so no preview thread outlives the test.
  for (const auto& d : quorsel_core::gallery::designs()) state.requested.insert("b:" + std::string(d.id));
  const auto draw = [&] { frame(h.app); };
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Invoice"));
  EXPECT_TRUE(gui.shows("Choose a template, then Edit Now (or double-click it)."));
  state.category = "Education";
  state.query = "letter";
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("No templates match."));
  EXPECT_FALSE(gui.shows("Invoice"));
  state.category.clear();
  state.query = "invoice";
  gui.frame(draw);
  const auto* card = gui.find("Invoice");
  ASSERT_TRUE(card);
  gui.click_at(testing::HeadlessGui::centre(*card), draw);
  ASSERT_TRUE(state.selected);
  EXPECT_EQ(state.selected->design, "invoice");
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Line items with amounts, tax and total calculated"));
  const auto* edit = gui.find("Edit Now");
  ASSERT_TRUE(edit);
  gui.click_at(testing::HeadlessGui::centre(*edit), draw);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].title, "Invoice");
  EXPECT_FALSE(state.open);
}

TEST_F(GalleryApp, SwitchingToA4LeavesOnlyA4Previews) {
  testing::HeadlessGui gui;
  CountingTextures& textures = textures_;
  State& state = ext::state<State>(h.app);
  state.textures_source = &textures;
  state.checks = false;
  state.start_batch = [](std::function<void()> job) { job(); };
  ASSERT_TRUE(ext::run_row(module_rows(), h.app, "create.template"));
  const auto draw = [&] { frame(h.app); };
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_EQ(state.textures.size(), 13u);
  EXPECT_EQ(state.textures.at("b:invoice")->width(), 170u);
  // A Letter batch still held back when the paper changes.
  {
    std::lock_guard lock(state.queue->mutex);
    state.queue->done.push_back(Preview{"b:memo", false, 170, 220, std::vector<std::uint8_t>(170 * 220 * 4)});
  }
  ASSERT_TRUE(gui.click("A4", draw));
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(state.a4);
  ASSERT_EQ(state.textures.size(), 13u);
  for (const auto& [key, t] : state.textures) {
    EXPECT_EQ(std::max(t->width(), t->height()), 220u) << key;
    EXPECT_NEAR(std::min(t->width(), t->height()), 155.6, 1) << key;  // Letter gives 170
  }
  EXPECT_EQ(textures.live, 13);
}

TEST_F(GalleryApp, SaveAsTemplateNamesAnUntitledDocumentByItsTitle) {
  TempFile probe("x");
  ScopedEnv dir("QUORSEL_TEMPLATES_DIR", (probe.folder() / "t").string());
  ASSERT_FALSE(create(h.app, "memo", false));
  ASSERT_TRUE(ext::run_row(module_rows(), h.app, "create.save_template"));
  ASSERT_TRUE(ext::run_row(module_rows(), h.app, "create.save_template"));
  EXPECT_FALSE(h.app.dialogs.error) << *h.app.dialogs.error;
  const auto saved = scan_mine();
  ASSERT_EQ(saved, (std::vector<fs::path>{probe.folder() / "t" / "Memo (2).pdf", probe.folder() / "t" / "Memo.pdf"}));
  EXPECT_EQ(quorsel_core::testing::read_file(saved[1]), fakes::bytes_of(h.app.tabs[0]));
  EXPECT_EQ(ext::state<State>(h.app).mine, saved);
  ASSERT_TRUE(h.app.visible_status());
  EXPECT_EQ(*h.app.visible_status(), "Saved as a template; it is listed under My Templates in Create > PDF from Template");
}

}  // namespace
}  // namespace tirven::templates_window
