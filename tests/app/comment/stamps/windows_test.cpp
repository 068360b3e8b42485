#include "app/comment/stamps/windows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/comment/stamps/library.h"
#include "app/comment/stamps/place.h"
#include "app/document/precheck/isolation.h"
#include "core/content/images.h"
#include "fakes.h"
#include "headless_gui.h"
#include "app/shell/commands/rows.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace sl = tirven::stamp_library;
namespace fixture = quorsel_core::testing;

class StampTextures : public render_pool::Textures {
 public:
  std::optional<std::uint64_t> create(const std::string& name, std::uint32_t w, std::uint32_t h,
                                      const std::uint8_t*) override {
    names.push_back(name);
    sizes.emplace_back(w, h);
    ++live;
    return ++next;
  }
  void destroy(std::uint64_t) override { --live; }
  void* im_texture(std::uint64_t) const override { return nullptr; }
  std::uint32_t max_side() const override { return 4096; }
  std::vector<std::string> names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::uint64_t next = 0;
  int live = 0;
};

TEST(StampWindowsHelpers, PreviewSizesNamesRowsAndPlaceholders) {
  struct Size {
    std::uint32_t w, h, want_w, want_h;
  };
  for (const Size& s : {Size{1, 1000, 1, 160}, Size{40, 20, 160, 80}, Size{4000, 3000, 160, 120}, Size{3, 3, 160, 160}})
    EXPECT_EQ(sl::preview_size(s.w, s.h), std::make_pair(s.want_w, s.want_h)) << s.w << "x" << s.h;

  struct Row {
    const char* file;
    bool page_row;
    const char* stem;
  };
  for (const Row& r : {Row{"/d/Scan.PDF", true, "Scan"}, Row{" /d/a.pdf ", true, "a"}, Row{"/d/logo.final.png", false, "logo.final"},
                       Row{"/d/.hidden", false, ".hidden"}, Row{"/d/pdf", false, "pdf"}, Row{"/d/", false, ""}}) {
    EXPECT_EQ(sl::shows_page_row(r.file), r.page_row) << r.file;
    if (std::string_view(r.file).find(' ') == std::string_view::npos) {
      EXPECT_EQ(sl::file_stem_name(r.file), r.stem) << r.file;
    }
  }

  struct Insert {
    const char* before;
    const char* after;
  };
  for (const Insert& i : {Insert{"", "<date>"}, Insert{"By", "By <date>"}, Insert{"By ", "By <date>"}})
  {
    std::string line = i.before;
    sl::insert_placeholder(line, "<date>");
    EXPECT_EQ(line, i.after);
  }

  sl::Library lib;
  lib.stamps.push_back({"a", "A", "One", sl::DynamicKind{}, true, 1});
  lib.stamps.push_back({"b", "B", "Two", sl::DynamicKind{}, false, 1});
  lib.stamps.push_back({"c", "C", "One", sl::DynamicKind{}, false, 1});
  lib.stamps.push_back({"d", "D", "Two", sl::DynamicKind{}, true, 1});
  auto ids = [](const std::vector<const sl::StampDef*>& v) {
    std::string out;
    for (const auto* s : v) out += s->id;
    return out;
  };
  EXPECT_EQ(ids(sl::combo_entries(lib)), "ad");
  EXPECT_EQ(ids(sl::stamps_in(lib, "")), "ad");
  EXPECT_EQ(ids(sl::stamps_in(lib, "One")), "ac");
  EXPECT_EQ(ids(sl::stamps_in(lib, "Gone")), "");
}

struct StampWindowsTest : ::testing::Test {
  fs::path root;
  fs::path dir;
  std::optional<fixture::ScopedEnv> env;
  fixture::ScopedEnv script{"QUORSEL_SCRIPT", nullptr};
  // Files are checked by a worker only where a test asks for it.
  fixture::ScopedEnv unchecked{"QUORSEL_NO_ISOLATION", "1"};
  StampTextures textures;
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "stamp-windows-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    dir = root / "lib";
    env.emplace("QUORSEL_STAMPS_DIR", dir.c_str());
    sl::State& s = state();
    s.textures_source = &textures;
    s.checks = false;
    // Previews are made in place, so no thread outlives the test.
    s.start_batch = [](std::function<void()> job) { job(); };
    h.app.tabs.emplace_back(fakes::pages(1), h.app.prefs);
  }
  void TearDown() override {
    env.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  sl::State& state() { return ext::state<sl::State>(h.app); }
  void draw() { sl::frame(h.app); }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame([&] { draw(); });
  }
  bool click(std::string_view label) {
    return gui.click(label, [&] { draw(); });
  }
  fs::path write_png(const std::string& name, std::uint32_t w, std::uint32_t hh) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * hh * 4, 90);
    const fs::path p = root / name;
    fixture::write_text(p, fixture::text_of(*quorsel_core::images::encode_png(rgba, w, hh)));
    return p;
  }
  fs::path write_pdf(const std::string& name, std::size_t pages) {
    const fs::path p = root / name;
    fixture::write_text(p, fixture::text_of(fakes::pdf(pages)));
    return p;
  }
  std::size_t files_with(std::string_view extension) {
    std::size_t n = 0;
    if (!fs::exists(dir)) return 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == extension;
    return n;
  }
};

TEST_F(StampWindowsTest, CreateFromFileShowsThePageRowAndMakesTheStamp) {
  // A typed path ending in ".PDF" in any case shows the Page row.
  ASSERT_TRUE(ext::run_row(sl::module_rows(), h.app, "comment.stamp_create"));
  state().create->file = root.string() + "/Scan.PDF";
  frames();
  EXPECT_TRUE(gui.shows("Page:"));

  ASSERT_TRUE(ext::run_row(sl::module_rows(), h.app, "comment.stamp_create"));
  ASSERT_TRUE(state().create.has_value());
  EXPECT_EQ(state().create->file, "");
  EXPECT_EQ(state().create->category, "My Stamps");
  frames();
  EXPECT_TRUE(gui.shows("Create Custom Stamp"));
  EXPECT_FALSE(gui.shows("Page:"));
  // The confirmation with no file is consumed and does nothing.
  h.app.ext_ok = true;
  frames(1);
  EXPECT_FALSE(h.app.ext_ok);
  EXPECT_TRUE(state().create.has_value());
  EXPECT_FALSE(fs::exists(dir / "library.json"));

  // Browse… fills in the chosen file; Create makes the stamp and arms the tool.
  h.dialogs.open_answers.push_back({write_png("logo.final.png", 40, 20)});
  ASSERT_TRUE(click("Browse\u2026"));
  EXPECT_EQ(state().create->file, (root / "logo.final.png").string());
  frames();
  EXPECT_FALSE(gui.shows("Page:"));
  ASSERT_TRUE(click("Create"));
  EXPECT_FALSE(state().create.has_value());
  const sl::Library lib = sl::Library::load(dir);
  ASSERT_EQ(lib.stamps.size(), 1u);
  EXPECT_EQ(lib.stamps[0].name, "logo.final");
  EXPECT_EQ(lib.stamps[0].category, "My Stamps");
  EXPECT_EQ(h.app.tool, tools::Tool::Stamp);
  EXPECT_EQ(h.app.tool_state.stamp, "lib:" + lib.stamps[0].id);
  EXPECT_EQ(h.app.status.text, "Click on the page to place the stamp, or drag to set its size");
}

TEST_F(StampWindowsTest, PdfPagesBeyondTheDocumentAndRefusedFilesAddNothing) {
  const fs::path two = write_pdf("two.pdf", 2);
  ASSERT_TRUE(ext::run_row(sl::module_rows(), h.app, "comment.stamp_create"));
  state().create->file = two.string();
  state().create->page = 5;
  h.app.ext_ok = true;
  frames(1);
  EXPECT_EQ(h.app.dialogs.error, "The stamp could not be created: The document has 2 page(s).");
  ASSERT_TRUE(state().create.has_value());
  EXPECT_EQ(state().create->page, 5u);
  EXPECT_EQ(files_with(".pdf"), 0u);

  // The document checker fails the file and the user keeps it shut.
  isolation::set_worker_program(fs::path(TIRVEN_BINARY));
  {
    fixture::ScopedEnv on("QUORSEL_NO_ISOLATION", nullptr);
    fixture::ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
    h.boxes.answers.push_back(1);
    h.app.dialogs.error.reset();
    state().create->page = 2;
    h.app.ext_ok = true;
    frames(1);
  }
  isolation::set_worker_program(std::nullopt);
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("The stamp could not be created: ")) << *h.app.dialogs.error;
  EXPECT_TRUE(sl::Library::load(dir).stamps.empty());
  EXPECT_EQ(files_with(".pdf"), 0u);

  // Page 2 of the same file, unchecked, becomes a one-page PDF stamp.
  h.app.dialogs.error.reset();
  h.app.ext_ok = true;
  frames(1);
  EXPECT_FALSE(h.app.dialogs.error.has_value()) << *h.app.dialogs.error;
  const sl::Library lib = sl::Library::load(dir);
  ASSERT_EQ(lib.stamps.size(), 1u);
  EXPECT_EQ(lib.stamps[0].name, "two");
  auto bytes = sl::read_file(dir, lib.stamps[0]);
  ASSERT_TRUE(bytes.has_value());
  auto doc = quorsel_core::document::Document::from_bytes(std::move(*bytes));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->page_count(), 1u);
}

TEST_F(StampWindowsTest, DynamicDialogInsertsPlaceholdersAndCreates) {
  ASSERT_TRUE(ext::run_row(sl::module_rows(), h.app, "comment.stamp_dynamic"));
  state().dynamic->line2 = "On";
  frames();
  ASSERT_TRUE(click("Date"));
  EXPECT_EQ(state().dynamic->line2, "On <date>");
  ASSERT_TRUE(click("Author"));
  EXPECT_EQ(state().dynamic->line2, "On <date> <author>");
  state().dynamic->text = "   ";
  h.app.ext_ok = true;
  frames(1);
  EXPECT_TRUE(state().dynamic.has_value());
  state().dynamic->text = " CHECKED ";
  h.app.ext_ok = true;
  frames(1);
  EXPECT_FALSE(state().dynamic.has_value());
  const sl::Library lib = sl::Library::load(dir);
  ASSERT_EQ(lib.stamps.size(), 1u);
  EXPECT_EQ(lib.stamps[0].name, "CHECKED");
  EXPECT_EQ(lib.stamps[0].category, "Dynamic");
  EXPECT_EQ(lib.stamps[0].kind, sl::StampKind(sl::DynamicKind{"CHECKED", "On <date> <author>", {40, 90, 190}}));
}

TEST_F(StampWindowsTest, PaletteFiltersAndChoosesWithPreviews) {
  sl::Library lib;
  auto logo = lib.add_image_bytes(dir, fixture::read_file(write_png("a.png", 40, 20)), "logo", 1, "My Stamps");
  ASSERT_TRUE(logo.has_value());
  lib.add("seal", "Other", sl::DynamicKind{"SEAL", "", {}}, 1);
  lib.stamps.push_back({"gone", "gone", "My Stamps", sl::ImageKind{"gone.png"}, true, 1});
  ASSERT_TRUE(lib.save(dir).has_value());
  ASSERT_TRUE(ext::run_row(sl::module_rows(), h.app, "comment.stamp_palette"));
  frames(3);
  EXPECT_TRUE(gui.shows("Stamps"));
  // Favourites first: only the one favourite, whose file is missing.
  EXPECT_TRUE(gui.shows("gone"));
  EXPECT_FALSE(gui.shows("logo"));
  EXPECT_TRUE(state().previews.contains("gone"));
  EXPECT_FALSE(state().previews.at("gone").has_value());
  ASSERT_TRUE(state().previews.contains(*logo));
  ASSERT_TRUE(state().previews.at(*logo).has_value());
  EXPECT_EQ(textures.names, std::vector<std::string>{"stamp-" + *logo});
  EXPECT_EQ(textures.sizes.front(), std::make_pair(160u, 80u));

  state().palette_category = "Other";
  frames();
  EXPECT_TRUE(gui.shows("seal"));
  EXPECT_FALSE(gui.shows("gone"));
  state().palette_category = "Nowhere";
  frames();
  EXPECT_TRUE(gui.shows("No stamps here. Create custom stamps under Comment > Create Custom Stamp."));
  state().palette_category = "My Stamps";
  frames();
  ASSERT_TRUE(click("logo"));
  EXPECT_EQ(h.app.tool_state.stamp, "lib:" + *logo);
  EXPECT_TRUE(state().palette_open);
}

TEST_F(StampWindowsTest, ManagerActionsAreSavedInTheirFrame) {
  sl::Library lib;
  auto logo = lib.add_image_bytes(dir, fixture::read_file(write_png("a.png", 8, 8)), "logo", 1, "My Stamps");
  auto other = lib.add_image_bytes(dir, fixture::read_file(write_png("b.png", 8, 8)), "two", 1, "My Stamps");
  ASSERT_TRUE(logo && other);
  ASSERT_TRUE(lib.save(dir).has_value());
  ASSERT_TRUE(ext::run_row(sl::module_rows(), h.app, "comment.stamp_manage"));
  frames();
  EXPECT_TRUE(gui.shows("My Stamps (2)"));
  ASSERT_TRUE(click("logo"));
  EXPECT_EQ(state().manager.selected, *logo);
  frames();
  ASSERT_TRUE(click("Add to Favourites"));
  EXPECT_TRUE(sl::Library::load(dir).find(*logo)->favorite);
  frames();
  EXPECT_TRUE(gui.shows("Remove from Favourites"));
  ASSERT_TRUE(click("two"));
  frames();
  ASSERT_TRUE(click("Delete"));
  const sl::Library after = sl::Library::load(dir);
  EXPECT_EQ(after.find(*other), nullptr);
  EXPECT_FALSE(fs::exists(dir / (*other + ".png")));
  EXPECT_TRUE(fs::exists(dir / (*logo + ".png")));

  // Categories: add one, rename it onto the existing one, delete what is left.
  state().manager.category_name = " Seals ";
  frames();
  ASSERT_TRUE(click("Add"));
  EXPECT_EQ(sl::Library::load(dir).categories, (std::vector<std::string>{"My Stamps", "Seals"}));
  EXPECT_EQ(state().manager.category, "Seals");
  state().manager.category_name = "My Stamps";
  frames();
  ASSERT_TRUE(click("Rename"));
  EXPECT_EQ(sl::Library::load(dir).categories, (std::vector<std::string>{"My Stamps"}));
  frames();
  ASSERT_TRUE(click("Delete Category"));
  EXPECT_TRUE(sl::Library::load(dir).stamps.empty());
  EXPECT_FALSE(fs::exists(dir / (*logo + ".png")));
  EXPECT_FALSE(state().manager.category.has_value());
}

TEST_F(StampWindowsTest, UnsafeFilesAndFailedChecksHaveNoPreview) {
  fixture::write_text(root / "victim", fixture::text_of(fixture::read_file(write_png("v.png", 4, 4))));
  fs::create_directories(dir);
  const fs::path page = dir / "p.pdf";
  fixture::write_text(page, fixture::text_of(fakes::pdf(1)));
  const sl::StampDef victim{"v", "victim", "c", sl::ImageKind{"../victim"}, false, 1};
  const sl::StampDef absolute{"w", "abs", "c", sl::ImageKind{(root / "v.png").string()}, false, 1};
  const sl::StampDef pdf{"p", "page", "c", sl::PdfKind{"p.pdf"}, false, 1};
  EXPECT_FALSE(sl::make_preview(dir, victim, false).has_value());
  EXPECT_FALSE(sl::make_preview(dir, absolute, false).has_value());
  auto shown = sl::make_preview(dir, pdf, false);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(std::max(shown->width, shown->height), 160u);
  // The document checker fails the page: it shows "missing".
  isolation::set_worker_program(fs::path(TIRVEN_BINARY));
  {
    fixture::ScopedEnv on("QUORSEL_NO_ISOLATION", nullptr);
    fixture::ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
    EXPECT_FALSE(sl::make_preview(dir, pdf, true).has_value());
  }
  isolation::set_worker_program(std::nullopt);
  EXPECT_TRUE(fs::exists(root / "victim"));
}

}  // namespace
