// Open parameters applied to the tab of the file just opened.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/commands/commands.h"
#include "app/shell/commands/open_params.h"
#include "app/document/tabs/app.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using fakes::AppHarness;

bool is_none(double v) { return std::isnan(v); }
const double kNan = std::nan("");

// Ten pages; "chapter" names page 3 at top 500; pages 2 and 5 each hold a square named
// "twice", page 1 one named "once" written directly in /Annots.
fixture::PdfFixture ten_pages() {
  auto f = fixture::page_document(10);
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("Dests", obj::Dict{}.with("chapter", obj::Array{obj::ObjRef{7, 0}, obj::Object::name("XYZ"),
                                                               obj::Object(0), obj::Object(500), obj::Object()}));
  f.set(1, std::move(catalog));
  auto square = [](double y, const char* nm) {
    return obj::Dict::typed("Annot")
        .with("Subtype", obj::Object::name("Square"))
        .with("Rect", obj::Object::rect({100, y, 200, y + 50}))
        .with("NM", obj::Object::string(nm));
  };
  auto annotate = [&](std::size_t page, obj::Array annots) {
    const std::uint32_t num = static_cast<std::uint32_t>(3 + 2 * page);
    auto dict = *f.objects.at(obj::ObjRef{num, 0}).as_dict();
    dict.set("Annots", std::move(annots));
    f.set(num, std::move(dict));
  };
  annotate(0, obj::Array{obj::Object(square(300, "once"))});
  annotate(1, obj::Array{f.add(obj::Object(square(400, "other"))), f.add(obj::Object(square(600, "twice")))});
  annotate(4, obj::Array{f.add(obj::Object(square(100, "twice")))});
  return f;
}

struct Opened {
  fixture::TempFile file{"ten.pdf"};
  AppHarness h;
  explicit Opened(const fixture::PdfFixture& f = ten_pages()) {
    file.write(f.bytes());
    h.app.open_path(file.path());
  }
  tab::Tab& tab() { return h.app.tabs.at(h.app.active); }
};

struct Case {
  const char* fragment;
  // Set before the parameters are applied.
  std::function<void(Opened&)> before = [](Opened&) {};
  std::function<void(Opened&)> check;
};

TEST(ApplyOpenParams, EdgeCases) {
  const Case cases[] = {
      {"pagemode=none", [](Opened& o) { o.h.app.prefs.show_nav_pane = true; },
       [](Opened& o) { EXPECT_FALSE(o.h.app.prefs.show_nav_pane); }},
      {"pagemode=Bookmarks", [](Opened& o) { o.h.app.prefs.show_nav_pane = false; },
       [](Opened& o) {
         EXPECT_TRUE(o.h.app.prefs.show_nav_pane);
         EXPECT_EQ(o.h.app.nav_pane, 1u);
       }},
      {"pagemode=oc", {}, [](Opened& o) { EXPECT_EQ(o.h.app.nav_pane, 3u); }},
      {"pagemode=thumbs", {}, [](Opened& o) { EXPECT_EQ(o.h.app.nav_pane, 0u); }},
      {"pagemode=attachments", {}, [](Opened& o) { EXPECT_EQ(o.h.app.nav_pane, 2u); }},
      {"navpanes=0", [](Opened& o) { o.h.app.prefs.show_nav_pane = true; },
       [](Opened& o) { EXPECT_FALSE(o.h.app.prefs.show_nav_pane); }},
      {"navpanes=1", [](Opened& o) { o.h.app.prefs.show_nav_pane = false; },
       [](Opened& o) { EXPECT_FALSE(o.h.app.prefs.show_nav_pane); }},
      {"statusbar=0&toolbar=1", [](Opened& o) { o.tab().hide_toolbar = true; },
       [](Opened& o) {
         EXPECT_TRUE(o.tab().hide_statusbar);
         EXPECT_FALSE(o.tab().hide_toolbar);
       }},
      {"nameddest=nope", [](Opened& o) { o.tab().nav_target = tab::NavTarget{6, {}, {}}; },
       [](Opened& o) {
         EXPECT_EQ(o.h.app.status.text, "No destination named \u201Cnope\u201D");
         EXPECT_EQ(o.tab().nav_target, (tab::NavTarget{6, {}, {}}));
       }},
      {"nameddest=chapter", {},
       [](Opened& o) {
         ASSERT_TRUE(o.tab().nav_target.has_value());
         EXPECT_EQ(o.tab().nav_target->page, 2u);
         EXPECT_FALSE(o.h.app.status.text.has_value());
       }},
      {"view=FitH,500&page=4", [](Opened& o) { o.tab().zoom_mode = prefs::ZoomMode::Custom; },
       [](Opened& o) {
         EXPECT_EQ(o.tab().zoom_mode, prefs::ZoomMode::FitWidth);
         ASSERT_TRUE(o.tab().nav_target && o.tab().nav_target->position);
         EXPECT_EQ(o.tab().nav_target->page, 3u);
         EXPECT_TRUE(is_none(o.tab().nav_target->position->first));
         EXPECT_EQ(o.tab().nav_target->position->second, 500);
         EXPECT_FALSE(o.tab().nav_target->zoom.has_value());
       }},
      {"view=fitv,72&page=1", {},
       [](Opened& o) {
         EXPECT_EQ(o.tab().zoom_mode, prefs::ZoomMode::FitHeight);
         ASSERT_TRUE(o.tab().nav_target && o.tab().nav_target->position);
         EXPECT_EQ(o.tab().nav_target->position->first, 72);
         EXPECT_TRUE(is_none(o.tab().nav_target->position->second));
       }},
      {"view=FIT", [](Opened& o) { o.tab().zoom_mode = prefs::ZoomMode::Custom; },
       [](Opened& o) {
         EXPECT_EQ(o.tab().zoom_mode, prefs::ZoomMode::FitPage);
         EXPECT_FALSE(o.tab().nav_target.has_value());  // no page, no zoom: the view stays
       }},
      {"view=FitBV,10", {}, [](Opened& o) { EXPECT_EQ(o.tab().zoom_mode, prefs::ZoomMode::FitVisible); }},
      {"view=Sideways,10&page=2", [](Opened& o) { o.tab().zoom_mode = prefs::ZoomMode::Custom; },
       [](Opened& o) {
         EXPECT_EQ(o.tab().zoom_mode, prefs::ZoomMode::Custom);
         ASSERT_TRUE(o.tab().nav_target && o.tab().nav_target->position);
         EXPECT_EQ(o.tab().nav_target->position->second, 10);
       }},
      {"page=9999", {}, [](Opened& o) { EXPECT_EQ(o.tab().nav_target, (tab::NavTarget{9, {}, {}})); }},
      {"zoom=200", [](Opened& o) { o.tab().page = 4; },
       [](Opened& o) { EXPECT_EQ(o.tab().nav_target, (tab::NavTarget{4, {}, 2.0f})); }},
      {"zoom=150,10,20&page=2", {},
       [](Opened& o) { EXPECT_EQ(o.tab().nav_target, (tab::NavTarget{1, std::pair{10.0, 20.0}, 1.5f})); }},
      {"zoom=50,,700", {},
       [](Opened& o) {
         ASSERT_TRUE(o.tab().nav_target && o.tab().nav_target->position);
         EXPECT_TRUE(is_none(o.tab().nav_target->position->first));
         EXPECT_EQ(o.tab().nav_target->position->second, 700);
       }},
      {"zoom=50,30", {},
       [](Opened& o) {
         ASSERT_TRUE(o.tab().nav_target && o.tab().nav_target->position);
         EXPECT_EQ(o.tab().nav_target->position->first, 30);
         EXPECT_TRUE(is_none(o.tab().nav_target->position->second));
       }},
      // Written left, right, top, bottom.
      {"highlight=10,100,700,600&page=3", {},
       [](Opened& o) { EXPECT_EQ(o.tab().flash_highlight, (tab::PageArea{2, {10, 600, 100, 700}})); }},
      {"comment=twice", {},
       [](Opened& o) {
         ASSERT_TRUE(o.tab().selected_annot.has_value());
         EXPECT_EQ(o.tab().selected_annot->page, 1u);
         const auto annots = o.tab().annotations(1);
         EXPECT_EQ(o.tab().selected_annot->ref, annots->at(1).reference);
         EXPECT_EQ(o.tab().nav_target, (tab::NavTarget{1, std::pair{kNan, 690.0}, {}}));
       }},
      {"comment=once", {},
       [](Opened& o) {
         EXPECT_FALSE(o.tab().selected_annot.has_value());  // nothing to select it by
         EXPECT_EQ(o.tab().nav_target, (tab::NavTarget{0, std::pair{kNan, 390.0}, {}}));
       }},
      {"comment=Twice", [](Opened& o) { o.tab().nav_target.reset(); },
       [](Opened& o) {
         EXPECT_FALSE(o.tab().selected_annot.has_value());
         EXPECT_FALSE(o.tab().nav_target.has_value());
       }},
      {"search=%22net%20income%22",
       [](Opened& o) { o.h.app.find.hits.push_back({}); },
       [](Opened& o) {
         EXPECT_EQ(o.h.app.find.query, "net income");
         EXPECT_TRUE(o.h.app.find.bar_open);
         EXPECT_TRUE(o.h.app.find.hits.empty());
         EXPECT_EQ(o.h.app.find.doc_key, (std::pair{o.tab().id, o.tab().generation}));
         // The search runs: a worker was started for this query.
         EXPECT_EQ(o.h.app.find.searched_query, "net income");
         EXPECT_TRUE(o.h.app.find.running);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    Opened o;
    ASSERT_EQ(o.h.app.tabs.size(), 1u);
    if (c.before) c.before(o);
    o.h.app.apply_open_params(open_params::parse(c.fragment));
    c.check(o);
  }
}

TEST(ApplyOpenParams, BarsChangeOnlyTheFileJustOpened) {
  Opened o;
  fixture::TempFile second("second.pdf");
  second.write(fixture::page_document(1).bytes());
  o.h.app.open_path(second.path());
  ASSERT_EQ(o.h.app.tabs.size(), 2u);
  o.h.app.apply_open_params(open_params::parse("toolbar=0"));
  EXPECT_TRUE(o.h.app.tabs[1].hide_toolbar);
  EXPECT_FALSE(o.h.app.tabs[0].hide_toolbar);
}

TEST(ApplyOpenParams, NothingWithoutATabOrAField) {
  AppHarness h;
  h.app.prefs.show_nav_pane = true;
  h.app.apply_open_params(open_params::parse("pagemode=none&nameddest=x&search=y"));
  EXPECT_TRUE(h.app.prefs.show_nav_pane);
  EXPECT_FALSE(h.app.status.text.has_value());
  EXPECT_FALSE(h.app.find.bar_open);

  Opened o;
  o.tab().nav_target.reset();
  const auto zoom_mode = o.tab().zoom_mode;
  o.h.app.apply_open_params(open_params::parse("unknown=1"));
  EXPECT_FALSE(o.tab().nav_target.has_value());
  EXPECT_EQ(o.tab().zoom_mode, zoom_mode);
}

}  // namespace
