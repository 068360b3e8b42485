#include "app/shell/dialogs/properties_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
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

TEST(PropertiesTables, DatesShowTheirOwnWallClockInTwelveHourForm) {
  const DocDateCase cases[] = {
      {"D:20240307140509+02'00'", "3/7/2024, 2:05:09 PM"},  // as written, not in the local zone
      {"D:20240101000000Z", "1/1/2024, 12:00:00 AM"},
      {"D:19991231120000-05'00'", "12/31/1999, 12:00:00 PM"},
      {"D:2023", "1/1/2023, 12:00:00 AM"},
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

struct PropertiesWindow : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  std::function<void()> draw = [this] { dialogs::properties(app); };

  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    app.tabs.emplace_back(std::move(*doc), app.prefs, std::filesystem::path("/docs/report.pdf"));
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
};

TEST_F(PropertiesWindow, ApplyWritesTheInfoAsTypedAndKeepsTheXmpInStep) {
  tab::Tab& t = open(described(true));
  const auto before = t.bytes();
  ASSERT_TRUE(dialogs::apply_properties(t, app.tool_state,
                                        {{"Title", "New Title"}, {"Author", ""}, {"Subject", " spaced "}, {"Keywords", ""}}));
  const auto info = document::info(*t.doc);
  EXPECT_EQ(info.title, "New Title");
  EXPECT_EQ(info.author, std::nullopt);  // removed, not written empty
  EXPECT_EQ(info.subject, " spaced ");
  EXPECT_EQ(info.producer, "Maker 1.0");
  ASSERT_TRUE(info.mod_date);
  EXPECT_TRUE(quorsel_core::textstr::parse_date(*info.mod_date));
  ASSERT_EQ(info.custom.size(), 1u);
  EXPECT_EQ(info.custom[0].first, "Shelf");
  const auto xmp = document::xmp_metadata(*t.doc);
  ASSERT_TRUE(xmp);
  EXPECT_EQ(document::xmp_title(*xmp), "New Title");
  EXPECT_EQ(t.title, "New Title");
  EXPECT_TRUE(t.modified);
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*t.bytes()), 0);
  }

  // One undoable step: undo brings back the very bytes.
  t.undo();
  EXPECT_EQ(*t.bytes(), *before);
}

TEST_F(PropertiesWindow, ADocumentThatForbidsChangesIsLeftAsItIs) {
  const auto plain = Document::from_bytes(described(false));
  ASSERT_TRUE(plain);
  // Everything but changing the document (bit 4) is allowed.
  const auto bytes = quorsel_core::save::protect(*plain, quorsel_core::crypt::bytes_view(""),
                                                 quorsel_core::crypt::bytes_view("owner"),
                                                 static_cast<std::int32_t>(0xFFFFFFF4u));
  ASSERT_TRUE(bytes);
  tab::Tab& t = open(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  const auto before = *t.bytes();
  EXPECT_FALSE(dialogs::apply_properties(t, app.tool_state, {{"Title", "Other"}}));
  EXPECT_EQ(app.tool_state.status, std::string(dialogs::kChangesNotAllowed));
  EXPECT_FALSE(app.tool_state.message);
  EXPECT_EQ(*t.bytes(), before);
  EXPECT_TRUE(t.undo_list.empty());
}

TEST_F(PropertiesWindow, ApplyChangesShowsOnlyForADifferenceAndTheFieldsReturnToTheDocument) {
  tab::Tab& t = open(described(true, true));
  app.dialogs.show_properties = true;
  frames(3);
  EXPECT_TRUE(gui.shows("Document Properties"));
  EXPECT_TRUE(gui.shows("/docs/report.pdf"));
  EXPECT_TRUE(gui.shows("8.50 \u00d7 11.00 in"));
  EXPECT_TRUE(gui.shows("Maker 1.0"));
  EXPECT_FALSE(gui.shows("Apply changes"));
  const app_a11y::Node* title = gui.find("Title");
  ASSERT_NE(title, nullptr);
  gui.click_at(HeadlessGui::centre(*title), draw);
  ImGui::GetIO().AddInputCharactersUTF8("!");
  frames(2);
  ASSERT_TRUE(gui.shows("Apply changes"));
  ASSERT_TRUE(gui.click("Apply changes", draw));
  EXPECT_EQ(document::info(*t.doc).title, "Old!");
  EXPECT_EQ(t.title, "Old!");
  frames(2);
  EXPECT_FALSE(gui.shows("Apply changes"));

  // Tagged, from MarkInfo; the custom entry on its own tab.
  ASSERT_TRUE(gui.click("Custom", draw));
  frames(1);
  EXPECT_TRUE(gui.shows("Shelf"));
  ASSERT_TRUE(gui.click("Security", draw));
  frames(1);
  EXPECT_TRUE(gui.shows("No Security"));
}

TEST_F(PropertiesWindow, ReadsAreMadeOncePerDocumentVersion) {
  tab::Tab& t = open(described(false));
  app.dialogs.show_properties = true;
  frames(2);
  const auto first = app.dialogs.properties_reads;
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->tagged);
  EXPECT_EQ(first->pages, 2u);
  EXPECT_EQ(first->fonts.size(), 1u);
  frames(3);
  EXPECT_EQ(app.dialogs.properties_reads, first);
  ASSERT_TRUE(dialogs::apply_properties(t, app.tool_state, {{"Title", "Changed"}}));
  frames(1);
  ASSERT_TRUE(app.dialogs.properties_reads);
  EXPECT_NE(app.dialogs.properties_reads, first);
  EXPECT_EQ(app.dialogs.properties_reads->info.title, "Changed");
  // No tab: the window closes.
  app.tabs.clear();
  frames(1);
  EXPECT_FALSE(app.dialogs.show_properties);
}

}  // namespace
