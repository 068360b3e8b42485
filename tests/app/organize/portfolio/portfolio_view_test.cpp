// The portfolio view and the Edit Portfolio window over small generated portfolios on a
// window-less toolkit context, and the folder import over a small tree on disk.

#include <imgui.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/organize/portfolio/portfolio_edit.h"
#include "app/organize/portfolio/portfolio_view.h"
#include "core/attachments/portfolio.h"
#include "core/attachments/portfolioedit.h"
#include "core/document/trees.h"
#include "core/write/edit.h"
#include "core/syntax/textstr.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace portfolio_ui_tests {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace portfolio = quorsel_core::portfolio;
namespace pe = quorsel_core::portfolioedit;
namespace pu = tirven::portfolio_view;
namespace peu = tirven::portfolio_edit;

std::vector<std::uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::string> keys_of(const quorsel_core::document::Document& doc) {
  std::vector<std::string> out;
  for (const auto& e : quorsel_core::document::name_tree_entries(doc, "EmbeddedFiles"))
    out.push_back(quorsel_core::textstr::decode(e.key));
  return out;
}

TEST(PortfolioView, CellTexts) {
  const portfolio::SchemaField size{"Size", "Size", "Size", 3, true};
  const portfolio::SchemaField packed{"P", "Packed", "CompressedSize", 4, true};
  const portfolio::SchemaField desc{"Desc", "Description", "Desc", 1, true};
  struct Case {
    std::optional<std::int64_t> bytes;
    const portfolio::SchemaField* field;
    bool first;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {1023, &size, false, "1023 bytes"},   {1024, &size, false, "1.0 KB"},
      {1048576, &packed, false, "1.0 MB"},  {1536, &packed, false, "1.5 KB"},
      {std::nullopt, &size, false, "\xE2\x80\x94"}, {std::nullopt, &size, true, "f.txt"},
      {5, &desc, false, "\xE2\x80\x94"},    {5, &desc, true, "f.txt"},
  };
  for (const auto& c : cases) {
    portfolio::Item item;
    item.info.file_name = "f.txt";
    item.info.size = c.bytes;
    item.name = "f.txt";
    EXPECT_EQ(pu::cell_text(item, *c.field, c.first), c.expected);
  }
  portfolio::Item described;
  described.values["Desc"] = portfolio::Value::of_text("notes");
  EXPECT_EQ(pu::cell_text(described, desc, false), "notes");
}

TEST(PortfolioView, HeaderClicks) {
  const portfolio::SchemaField name{"F", "Name", "F", 0, true};
  const portfolio::SchemaField size{"Size", "Size", "Size", 1, true};
  pu::PortfolioState st;
  EXPECT_EQ(pu::header_label(st, name), "Name");
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    pu::header_clicked(st, "F");
    seen.push_back(pu::header_label(st, name));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Name \xE2\x96\xB2", "Name \xE2\x96\xBC", "Name \xE2\x96\xB2"}));
  pu::header_clicked(st, "F");  // descending now
  pu::header_clicked(st, "Size");
  EXPECT_TRUE(st.ascending);
  EXPECT_EQ(pu::header_label(st, name), "Name");
  EXPECT_EQ(pu::header_label(st, size), "Size \xE2\x96\xB2");
}

TEST(PortfolioEditWindow, FolderPath) {
  const std::vector<pe::Folder> folders = {
      {std::nullopt, "root", 0, {}}, {0, "Outer", 1, {}}, {1, "Inner", 2, {}}, {0, "Side", 3, {}},
      // A parent chain that loops.
      {5, "Loop A", 4, {}}, {4, "Loop B", 5, {}}};
  struct Case {
    std::optional<std::int64_t> id;
    const char* expected;
  };
  const std::vector<Case> cases = {{std::nullopt, "Top level"}, {0, "Top level"}, {1, "Outer"},
                                   {2, "Outer / Inner"},       {3, "Side"},      {9, "Top level"}};
  for (const auto& c : cases) EXPECT_EQ(peu::folder_path(folders, c.id), c.expected);
  EXPECT_FALSE(peu::folder_path(folders, 4).empty());
}

struct Rig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;

  void add_tab(const std::vector<std::uint8_t>& bytes, std::uint64_t id) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = id;
    h.app.active = h.app.tabs.size() - 1;
  }
  tab::Tab& tab() { return *h.app.active_tab(); }
  pu::PortfolioState& st() { return ext::state<pu::PortfolioState>(h.app); }
  std::function<void()> draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("host");
      pu::show(h.app, geom::Rect{0, 20, 1000, 700});
      ImGui::End();
    };
  }
  void frames() {
    for (int i = 0; i < 3; ++i) gui.frame(draw());
  }
};

TEST(PortfolioView, TableSortSelectionAndCover) {
  Rig r;
  r.add_tab(portfolio::create({{"b.txt", b("bb"), std::nullopt},
                               {"a.txt", b("a"), std::string("first file")},
                               {"a.txt", b("other a"), std::nullopt}}),
            1);
  ASSERT_TRUE(r.tab().portfolio);
  EXPECT_TRUE(r.tab().show_portfolio);
  r.frames();
  EXPECT_TRUE(r.gui.shows("3 file(s)"));
  EXPECT_TRUE(r.gui.shows("a (2).txt"));
  // D names the first file given: selected, and its description shown below the table.
  EXPECT_EQ(r.st().selected, "b.txt");
  ASSERT_TRUE(r.gui.click("Name", r.draw()));
  r.frames();
  ASSERT_TRUE(r.gui.click("Name \xE2\x96\xB2", r.draw()));
  r.frames();
  EXPECT_TRUE(r.gui.shows("Name \xE2\x96\xBC"));
  EXPECT_EQ(r.st().selected, "b.txt");  // sorting keeps the selection
  ASSERT_TRUE(r.gui.click("a.txt", r.draw()));
  r.frames();
  EXPECT_EQ(r.st().selected, "a.txt");
  EXPECT_TRUE(r.gui.shows("first file"));

  // Another tab resets selection and sort; so does coming back.
  r.add_tab(portfolio::create({}), 2);
  r.frames();
  EXPECT_TRUE(r.gui.shows("0 file(s)"));
  EXPECT_FALSE(r.st().sort_key);
  EXPECT_FALSE(r.st().selected);
  const auto* open = r.gui.find("Open");
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->disabled);
  r.h.app.active = 0;
  r.frames();
  EXPECT_FALSE(r.st().sort_key);
  EXPECT_EQ(r.st().selected, "b.txt");

  // An edit shows on the next frame, the selection kept.
  auto added = quorsel_core::edit::apply(*r.tab().doc, [](quorsel_core::edit::Edit& e) {
    return pe::add_files(e, {{"c.txt", b("c"), std::nullopt}}, std::nullopt);
  });
  ASSERT_TRUE(added);
  ASSERT_TRUE(r.tab().apply_edit(std::move(*added)));
  r.frames();
  EXPECT_TRUE(r.gui.shows("4 file(s)"));
  EXPECT_TRUE(r.gui.shows("c.txt"));
  EXPECT_EQ(r.st().selected, "b.txt");

  ASSERT_TRUE(r.gui.click("View Cover Page", r.draw()));
  EXPECT_FALSE(r.tab().show_portfolio);
}

TEST(PortfolioView, HiddenViewAndLostPortfolio) {
  auto f = fixture::page_document(1);
  fixture::catalog_of(f).set("Collection", quorsel_core::obj::Object(quorsel_core::obj::Dict::typed("Collection").with(
                                               "View", quorsel_core::obj::Object::name("H"))));
  Rig r;
  r.add_tab(f.bytes(), 1);
  ASSERT_TRUE(r.tab().portfolio);
  EXPECT_FALSE(r.tab().show_portfolio);
  // An edit that drops the Collection clears the flag.
  r.tab().show_portfolio = true;
  auto plain = fixture::page_document(1).bytes();
  ASSERT_TRUE(r.tab().apply_edit(std::move(plain)));
  EXPECT_FALSE(r.tab().portfolio);
  EXPECT_FALSE(r.tab().show_portfolio);
}

struct Tree {
  fixture::TempFile anchor{"anchor"};
  fs::path root() const { return anchor.folder() / "t"; }
};

TEST(PortfolioEditWindow, FolderImport) {
  Tree t;
  // Ten levels with one file each, a hidden file and folder, a link to a file and to a folder.
  fs::path at = t.root();
  for (int level = 0; level < 10; ++level) {
    fs::create_directories(at);
    fixture::write_text(at / ("f" + std::to_string(level) + ".txt"), "level " + std::to_string(level));
    at /= "d" + std::to_string(level);
  }
  fixture::write_text(t.root() / ".hidden", "h");
  fs::create_directories(t.root() / ".dot" );
  fixture::write_text(t.root() / ".dot" / "in.txt", "x");
  fs::create_symlink(t.root() / "f0.txt", t.root() / "link.txt");
  fs::create_symlink(t.root() / "d0", t.root() / "linkdir");

  Rig r;
  r.add_tab(portfolio::create({}), 1);
  const std::vector<std::uint8_t> before(r.tab().doc->data()->begin(), r.tab().doc->data()->end());
  peu::add_disk_folder(r.h.app, 1, t.root(), std::nullopt);
  ASSERT_FALSE(r.h.app.dialogs.error) << *r.h.app.dialogs.error;
  const auto& doc = *r.tab().doc;
  const auto folders = pe::folders(doc);
  // The root, "t" and eight levels below it: d0 to d7.
  ASSERT_EQ(folders.size(), 10u);
  EXPECT_EQ(folders[1].name, "t");
  EXPECT_EQ(folders.back().name, "d7");
  const auto keys = keys_of(doc);
  EXPECT_EQ(keys.size(), 10u);  // f0..f8 and the linked file
  for (const auto& k : keys) EXPECT_FALSE(pe::split_key(k).second.starts_with(".")) << k;
  EXPECT_NE(std::find(keys.begin(), keys.end(), "<1>link.txt"), keys.end());
  const std::string status = r.h.app.status.text.value_or("");
  EXPECT_EQ(status,
            "Added 10 files in 9 folders; 1 folder left out (at most 1,000 files and 8 folder levels per import); "
            "3 hidden items and folder links skipped");

  // One undoable step; a second import of the same folder is refused whole.
  peu::add_disk_folder(r.h.app, 1, t.root(), std::nullopt);
  EXPECT_EQ(r.h.app.dialogs.error,
            "The portfolio could not be changed: malformed PDF structure: a folder named \"t\" already exists there");
  r.tab().undo();
  EXPECT_EQ(std::vector<std::uint8_t>(r.tab().doc->data()->begin(), r.tab().doc->data()->end()), before);
}

// A file over the stream limit, and files past the bytes one action reads, are left out and named.
TEST(PortfolioEditWindow, ReadLimits) {
  fixture::TempFile dir{"x"};
  const fs::path big = dir.folder() / "big.bin";
  ::setenv("QUORSEL_MAX_STREAM_MB", "1", 1);
  const fs::path small = dir.folder() / "small.txt";
  fixture::write_text(small, "0123456789");
  std::vector<std::uint8_t> large(1024 * 1024 + 1, 7);
  {
    std::FILE* out = std::fopen(big.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(large.data(), 1, large.size(), out);
    std::fclose(out);
  }
  std::uint64_t budget = 15;
  peu::ReadReport read;
  peu::read_files({small, big, dir.folder() / "missing", small, dir.folder() / ".."}, budget, read);
  ::unsetenv("QUORSEL_MAX_STREAM_MB");
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_EQ(read.files[0].data, b("0123456789"));
  EXPECT_EQ(budget, 5u);
  EXPECT_EQ(read.too_large, std::vector<std::string>{"big.bin"});
  EXPECT_EQ(read.over_budget, std::vector<std::string>{"small.txt"});
  EXPECT_EQ(read.unreadable.size(), 2u);

  Rig r;
  r.h.dialogs.open_answers.push_back({small, dir.folder() / "missing"});
  ASSERT_TRUE(ext::run_row(peu::module_rows(), r.h.app, "create.portfolio_files"));
  ASSERT_EQ(r.h.app.tabs.size(), 1u);
  EXPECT_EQ(keys_of(*r.tab().doc), std::vector<std::string>{"small.txt"});
  EXPECT_EQ(r.h.app.status.text.value_or(""), "Made a portfolio of 1 file; could not read missing");
}

TEST(PortfolioEditWindow, WindowEdits) {
  Rig r;
  r.add_tab(portfolio::create({{"a.txt", b("a"), std::nullopt}}), 4);
  ASSERT_TRUE(ext::run_row(peu::module_rows(), r.h.app, "organize.portfolio_edit"));
  const auto draw = [&] { peu::frame(r.h.app); };
  for (int i = 0; i < 3; ++i) r.gui.frame(draw);
  EXPECT_TRUE(r.gui.shows("Top level"));
  auto& w = *ext::state<peu::State>(r.h.app).window;
  EXPECT_TRUE(r.gui.find("Create")->disabled);
  w.new_folder = "  Reports  ";
  r.gui.frame(draw);
  ASSERT_TRUE(r.gui.click("Create", draw));
  EXPECT_TRUE(w.new_folder.empty());
  EXPECT_EQ(pe::folders(*r.tab().doc).back().name, "Reports");
  for (int i = 0; i < 2; ++i) r.gui.frame(draw);
  ASSERT_TRUE(r.gui.click("\xE2\x96\xB8 Reports", draw));
  EXPECT_EQ(w.folder, 1);
  ASSERT_TRUE(r.gui.click("Top level", draw));
  ASSERT_TRUE(r.gui.click("a.txt", draw));
  EXPECT_EQ(w.selected, "a.txt");
  w.description = "  notes ";
  r.gui.frame(draw);
  ASSERT_TRUE(r.gui.click("Set", draw));
  EXPECT_EQ(pe::entries(*r.tab().doc).front().description, "notes");
  r.gui.frame(draw);
  ASSERT_TRUE(r.gui.click("Remove", draw));
  EXPECT_FALSE(w.selected);
  EXPECT_TRUE(pe::entries(*r.tab().doc).empty());
  r.tab().undo();
  EXPECT_EQ(pe::entries(*r.tab().doc).size(), 1u);

  // A document that is no portfolio: guidance, not a failure.
  Rig plain;
  plain.add_tab(fixture::page_document(1).bytes(), 1);
  ASSERT_TRUE(ext::run_row(peu::module_rows(), plain.h.app, "organize.portfolio_edit"));
  EXPECT_EQ(plain.h.app.dialogs.notice,
            "This document is not a PDF portfolio. Use Create > Blank PDF Portfolio or PDF Portfolio from Files.");
  EXPECT_FALSE(plain.h.app.dialogs.error.has_value());
  // Closing the tab closes the window.
  r.h.app.tabs.clear();
  r.gui.frame(draw);
  EXPECT_FALSE(ext::state<peu::State>(r.h.app).window);
}

}  // namespace portfolio_ui_tests
