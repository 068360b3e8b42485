#include "app/shell/dialogs/properties_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/edit/structure/document_edit.h"
#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/shell/window/a11y.h"
#include "core/document/crypt.h"
#include "core/document/properties.h"
#include "core/syntax/textstr.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
using quorsel_core::document::PageInfo;
using quorsel_core::document::SecurityInfo;
using quorsel_core::obj::Dict;
using quorsel_core::obj::Object;
using tirven::testing::HeadlessGui;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;

struct DocDateCase {
  std::optional<std::string> raw;
  const char* shown;
};

TEST(PropertiesTables, DatesShowTheirOwnWallClock) {
  const DocDateCase cases[] = {
      {"D:20240307140509+02'00'", "7 Mar 2024, 14:05:09"},  // as written, not in the local zone
      {"D:20240305140309+01'00'", "5 Mar 2024, 14:03:09"},
      {"D:20241231235959-05'00'", "31 Dec 2024, 23:59:59"},
      {"D:20240101000000Z", "1 Jan 2024, 00:00:00"},
      {"D:19991231120000-05'00'", "31 Dec 1999, 12:00:00"},
      {"D:2023", "1 Jan 2023, 00:00:00"},
      {"yesterday", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dialogs::date_text(c.raw), c.shown) << c.raw.value_or("(none)");
}

PageInfo page(quorsel_core::obj::Rect media, quorsel_core::obj::Rect crop, int rotation = 0) {
  PageInfo p;
  p.media_box = media;
  p.crop_box = crop;
  p.rotation = rotation;
  return p;
}

TEST(PropertiesTables, SizesOfFilesAndPages) {
  EXPECT_EQ(dialogs::file_size_text(1536), "1.50 KB (1536 Bytes)");
  EXPECT_EQ(dialogs::file_size_text(0), "0.00 KB (0 Bytes)");
  EXPECT_EQ(dialogs::file_size_text(1234567), "1205.63 KB (1234567 Bytes)");

  using prefs::Units;
  const quorsel_core::obj::Rect letter{0, 0, 612, 792};
  struct SizeCase {
    PageInfo page;
    Units units;
    const char* shown;
  };
  const SizeCase cases[] = {
      {page(letter, letter), Units::Inches, "8.50 \u00d7 11.00 in"},
      {page(letter, letter), Units::Picas, "51.00 \u00d7 66.00 pc"},
      {page(letter, letter), Units::Millimeters, "215.90 \u00d7 279.40 mm"},
      {page(letter, letter), Units::Centimeters, "21.59 \u00d7 27.94 cm"},
      {page(letter, letter, 90), Units::Points, "792.00 \u00d7 612.00 pt"},
      // The crop box is clipped to the media box.
      {page(letter, {-10, -10, 300, 400}), Units::Points, "300.00 \u00d7 400.00 pt"},
      // No area: an A4 page, turned like any other.
      {page(letter, {50, 50, 50, 400}), Units::Points, "595.28 \u00d7 841.89 pt"},
      {page(letter, {50, 50, 50, 400}, 90), Units::Points, "841.89 \u00d7 595.28 pt"},
      // Tiny but not empty: at least one point each way.
      {page(letter, {0, 0, 0.5, 0.5}), Units::Points, "1.00 \u00d7 1.00 pt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dialogs::page_size_text(&c.page, c.units), c.shown) << c.shown;
  EXPECT_EQ(dialogs::page_size_text(nullptr, Units::Inches), "0.00 \u00d7 0.00 in");
}

TEST(PropertiesTables, SecurityRowsFollowThePermissions) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  SecurityInfo open;
  open.permissions.print_high = false;  // ignored without encryption
  const Rows open_rows = dialogs::security_rows(open);
  ASSERT_EQ(open_rows.size(), 8u);
  EXPECT_EQ(open_rows[0], (std::pair<std::string, std::string>{"Printing:", "High Resolution"}));
  for (std::size_t i = 1; i < open_rows.size(); ++i) EXPECT_EQ(open_rows[i].second, "Allowed") << open_rows[i].first;

  SecurityInfo low;
  low.encrypted = true;
  low.permissions.print_high = false;
  low.permissions.modify = false;
  low.permissions.fill_forms = false;
  const Rows low_rows = dialogs::security_rows(low);
  const Rows expected{{"Printing:", "Low Resolution (150 dpi)"},
                      {"Changing the Document:", "Not Allowed"},
                      {"Document Assembly:", "Allowed"},
                      {"Content Copying:", "Allowed"},
                      {"Content Copying for Accessibility:", "Allowed"},
                      {"Commenting:", "Allowed"},
                      {"Filling of form fields:", "Not Allowed"},
                      {"Signing:", "Not Allowed"}};
  EXPECT_EQ(low_rows, expected);

  SecurityInfo none = low;
  none.permissions.print = false;
  EXPECT_EQ(dialogs::security_rows(none)[0].second, "Not Allowed");
  none.encrypted = false;
  EXPECT_EQ(dialogs::security_rows(none)[0].second, "Not Allowed");
}

TEST(PropertiesTables, InitialViewNamesAndFileFacts) {
  const std::pair<std::optional<std::string>, const char*> modes[] = {
      {std::nullopt, "Page Only"},           {"UseNone", "Page Only"},
      {"UseOutlines", "Bookmarks Panel and Page"}, {"UseThumbs", "Pages Panel and Page"},
      {"UseAttachments", "Attachments Panel and Page"}, {"UseOC", "Layers Panel and Page"},
      {"FullScreen", "Full Screen"},         {"Odd", "Page Only"}};
  for (const auto& [mode, text] : modes) EXPECT_EQ(dialogs::navigation_tab_text(mode), text) << text;
  const std::pair<std::optional<std::string>, const char*> layouts[] = {
      {std::nullopt, "Default"},         {"SinglePage", "Single Page"},
      {"OneColumn", "Single Page Continuous"}, {"TwoPageRight", "Two-Up"},
      {"TwoColumnLeft", "Two-Up Continuous"}, {"Odd", "Default"}};
  for (const auto& [layout, text] : layouts) EXPECT_EQ(dialogs::page_layout_text(layout), text) << text;

  std::vector<std::uint8_t> bytes(2100, ' ');
  const std::string marker = "/Linearized";
  std::copy(marker.begin(), marker.end(), bytes.begin() + 2037);  // ends at 2048
  EXPECT_TRUE(dialogs::is_fast_web_view(bytes));
  std::fill(bytes.begin(), bytes.end(), ' ');
  std::copy(marker.begin(), marker.end(), bytes.begin() + 2038);
  EXPECT_FALSE(dialogs::is_fast_web_view(bytes));
}

// A document with an Information dictionary, optionally asking for its title to be shown.
std::vector<std::uint8_t> described(bool display_title, bool marked = false) {
  auto f = fixture::page_document(2);
  f.info = f.add(Object(Dict()
                            .with("Title", Object::string("Old"))
                            .with("Author", Object::string("Ann"))
                            .with("Producer", Object::string("Maker 1.0"))
                            .with("Shelf", Object::string("B4"))));
  auto catalog = *f.objects.at(quorsel_core::obj::ObjRef{1, 0}).as_dict();
  if (display_title) catalog.set("ViewerPreferences", Object(Dict().with("DisplayDocTitle", Object(true))));
  if (marked) catalog.set("MarkInfo", Object(Dict().with("Marked", Object(true))));
  f.set(1, std::move(catalog));
  return f.bytes();
}

// The one Document Properties window, as the menu's Properties… opens it.
struct PropertiesWindow : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  fakes::NoWindows windows;
  app::QuorselApp& app = h.app;
  std::function<void()> draw = [this] { document_edit::frame(app); };

  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    app.tabs.emplace_back(std::move(*doc), app.prefs, std::filesystem::path("/docs/report.pdf"));
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  document_edit::DocEditState& st() { return ext::state<document_edit::DocEditState>(app); }
};

TEST_F(PropertiesWindow, TheMenuAndTheCommandOpenTheOneWindowWithTheFileFactsAndEveryTab) {
  open(described(true, true));
  app.prefs.units = prefs::Units::Inches;
  for (const char* id : {"file.properties", "docedit.properties"}) {
    SCOPED_TRACE(id);
    st().properties.reset();
    if (std::string_view(id) == "file.properties")
      commands::run(app, windows, commands::cmd(id));
    else
      ASSERT_TRUE(ext::run_row(document_edit::module_rows(), app, id));
    ASSERT_TRUE(st().properties.has_value());
    frames();
    EXPECT_TRUE(gui.shows("Document Properties"));
    EXPECT_TRUE(gui.shows("/docs/report.pdf"));
    EXPECT_TRUE(gui.shows("8.50 \u00d7 11.00 in"));
    EXPECT_TRUE(gui.shows("2"));    // pages
    EXPECT_TRUE(gui.shows("Yes"));  // tagged: MarkInfo says so
    EXPECT_TRUE(gui.shows("No"));   // not linearized
    EXPECT_FALSE(gui.shows("Apply changes"));
    ASSERT_TRUE(gui.click("Security", draw));
    frames(1);
    EXPECT_TRUE(gui.shows("No Security"));
    ASSERT_TRUE(gui.click("Fonts", draw));
    frames(1);
    EXPECT_TRUE(gui.shows("Fonts used in this document (1):"));
    ASSERT_TRUE(gui.click("Custom", draw));
    frames(1);
    EXPECT_TRUE(gui.shows("Shelf"));
  }
}

TEST_F(PropertiesWindow, OkWritesTheTitleWithItsXmpAsOneUndoableStep) {
  tab::Tab& t = open(described(true));
  const auto before = *t.bytes();
  ASSERT_TRUE(document_edit::open_properties(app));
  frames();
  st().properties->info.title = "New Title";
  app.ext_ok = true;
  frames(1);
  EXPECT_FALSE(st().properties.has_value());
  const auto info = document::info(*app.active_tab()->doc);
  EXPECT_EQ(info.title, "New Title");
  EXPECT_EQ(info.producer, "Maker 1.0");
  const auto xmp = document::xmp_metadata(*app.active_tab()->doc);
  ASSERT_TRUE(xmp);
  EXPECT_EQ(document::xmp_title(*xmp), "New Title");
  EXPECT_EQ(app.active_tab()->title, "New Title");
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*app.active_tab()->bytes()), 0);
  }
  app.active_tab()->undo();
  EXPECT_EQ(*app.active_tab()->bytes(), before);
}

}  // namespace
