// The link dialog on headless frames: new and edited links, what an edit keeps, the tab it is
// bound to, and the saves it refuses or cannot make.

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/edit/structure/navigation_edit.h"
#include "core/structure/navedit.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace navedit_ui_tests {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace nu = tirven::navigation_edit;
namespace nav = quorsel_core::navedit;

constexpr obj::ObjRef kLink{40, 0};

// Three text pages; page 1 carries object 40 as its only annotation when `link` is given.
fixture::PdfFixture linked_pages(std::optional<obj::Dict> link) {
  fixture::PdfFixture f = fixture::text_pages({"one", "two", "three"});
  if (link) {
    f.set(kLink, obj::Object(std::move(*link)));
    obj::Dict page = *f.objects.at(fixture::kPage0).as_dict();
    page.set("Annots", obj::Object(obj::Array{obj::Object(kLink)}));
    f.set(fixture::kPage0, obj::Object(std::move(page)));
  }
  return f;
}

obj::Dict link_with(obj::Dict action) {
  return obj::Dict::typed("Annot")
      .with("Subtype", obj::Object::name("Link"))
      .with("Rect", obj::Object::rect({10, 10, 60, 30}))
      .with("A", obj::Object(std::move(action)));
}

obj::Dict action_of(std::string_view kind) { return obj::Dict::typed("Action").with("S", obj::Object::name(std::string(kind))); }

struct LinkRig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  explicit LinkRig(const fixture::PdfFixture& f, std::uint64_t id = 7) { add_tab(f, id); }
  void add_tab(const fixture::PdfFixture& f, std::uint64_t id) {
    auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = id;
    h.app.active = h.app.tabs.size() - 1;
  }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
  void draw() { nu::link_dialog(h.app); }
  void settle() {
    for (int i = 0; i < 3; ++i) gui.frame([&] { draw(); });
  }
  bool click(std::string_view label) {
    settle();
    return gui.click(label, [&] { draw(); });
  }
  void edit_link() {
    h.app.link_dialog = nu::LinkDialog::for_link(*tab().doc, tab().id, 0, {10, 10, 60, 30}, kLink);
  }
  // The page's annotations as they stand in the tab's document.
  std::vector<obj::Dict> annots(std::size_t page) {
    std::vector<obj::Dict> out;
    const auto p = tab().doc->page_dict(page);
    if (!p) return out;
    const obj::Object* a = p->get("Annots");
    const obj::Object list = a ? tab().doc->resolve(*a) : obj::Object();
    if (const obj::Array* arr = list.as_array())
      for (const obj::Object& o : *arr)
        if (const obj::ObjRef* r = o.as_ref())
          if (auto d = tab().doc->resolve_dict(*r)) out.push_back(*d);
    return out;
  }
};

std::vector<double> numbers(const obj::Dict& d, std::string_view key) {
  std::vector<double> out;
  const obj::Object* o = d.get(key);
  if (!o || !o->as_array()) return out;
  for (const obj::Object& v : *o->as_array()) {
    if (const auto* i = v.as_int()) out.push_back(static_cast<double>(*i));
    if (const auto* r = v.as_real()) out.push_back(*r);
  }
  return out;
}

std::string name_at(const obj::Dict& d, std::string_view key) {
  const obj::Object* o = d.get(key);
  return o && o->as_name() ? *o->as_name() : std::string();
}

TEST(LinkDialog, OpensOnWhatTheLinkLeadsTo) {
  struct Case {
    const char* what;
    std::optional<obj::Dict> action;
    nu::LinkKind kind;
    bool keep_offered;
    std::string text;  // url, file or named, by kind
  };
  const Case cases[] = {
      {"web", action_of("URI").with("URI", obj::Object::string("https://a.example/x")), nu::LinkKind::Web, false,
       "https://a.example/x"},
      {"named", action_of("Named").with("N", obj::Object::name("LastPage")), nu::LinkKind::MenuItem, false,
       "LastPage"},
      {"file", action_of("Launch").with("F", obj::Object::string("notes.pdf")), nu::LinkKind::File, false,
       "notes.pdf"},
      {"script", action_of("JavaScript").with("JS", obj::Object::string("app.alert(1)")), nu::LinkKind::Keep, true,
       ""},
      {"nothing", std::nullopt, nu::LinkKind::PageView, false, ""},
  };
  for (const Case& c : cases) {
    obj::Dict link = c.action ? link_with(*c.action)
                              : obj::Dict::typed("Annot")
                                    .with("Subtype", obj::Object::name("Link"))
                                    .with("Rect", obj::Object::rect({10, 10, 60, 30}));
    LinkRig r(linked_pages(link));
    const nu::LinkDialog d = nu::LinkDialog::for_link(*r.tab().doc, 7, 0, {10, 10, 60, 30}, kLink);
    EXPECT_EQ(d.kind, c.kind) << c.what;
    EXPECT_EQ(d.keep_offered, c.keep_offered) << c.what;
    EXPECT_EQ(d.page, 1u) << c.what;
    const std::string& shown = c.kind == nu::LinkKind::Web        ? d.url
                               : c.kind == nu::LinkKind::MenuItem ? d.named
                               : c.kind == nu::LinkKind::File     ? d.file
                                                                  : c.text;
    EXPECT_EQ(shown, c.text) << c.what;
  }
}

TEST(LinkDialog, NewLinkWithDefaultsIsInvisibleAndGoesToItsPage) {
  LinkRig r(linked_pages(std::nullopt));
  r.app().link_dialog = nu::LinkDialog::for_new(7, 1, {100, 100, 200, 140});
  ASSERT_TRUE(r.click("OK"));
  EXPECT_FALSE(r.app().link_dialog);
  EXPECT_EQ(r.status(), "Link saved");
  const auto links = r.annots(1);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(name_at(links[0], "Subtype"), "Link");
  EXPECT_EQ(name_at(links[0], "H"), "I");
  EXPECT_EQ(numbers(links[0], "Border"), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(nav::link_target(*r.tab().doc, *r.tab().doc->page_dict(1)->get("Annots")->as_array()->at(0).as_ref()),
            (nav::Target{nav::Target::Page{1, {}, {}, {}}}));
}

// An edit keeps the colour, highlight, width and dash the link has.
TEST(LinkDialog, EditKeepsTheLinksLook) {
  obj::Dict link = link_with(action_of("URI").with("URI", obj::Object::string("https://a.example/")))
                       .with("C", obj::Object(obj::Array{obj::Object(1), obj::Object(0), obj::Object(0)}))
                       .with("H", obj::Object::name("O"))
                       .with("BS", obj::Object(obj::Dict().with("W", obj::Object(2)).with("S", obj::Object::name("D"))));
  LinkRig r(linked_pages(link));
  r.edit_link();
  EXPECT_EQ(r.app().link_dialog->style.width, 2);
  EXPECT_TRUE(r.app().link_dialog->style.dashed);
  r.app().link_dialog->url = "https://b.example/";
  ASSERT_TRUE(r.click("OK"));
  EXPECT_EQ(r.status(), "Link saved");
  const auto links = r.annots(0);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(numbers(links[0], "C"), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(name_at(links[0], "H"), "O");
  const obj::Dict* bs = links[0].get("BS")->as_dict();
  ASSERT_TRUE(bs);
  EXPECT_EQ(name_at(*bs, "S"), "D");
  EXPECT_EQ(numbers(links[0], "Border").at(2), 2);
  EXPECT_EQ(nav::link_target(*r.tab().doc, kLink), (nav::Target{nav::Target::Uri{"https://b.example/"}}));
}

// A script link's action survives an edit of its look; choosing a page instead replaces it.
TEST(LinkDialog, KeepTheCurrentActionWritesOnlyTheLook) {
  const obj::Dict js = link_with(action_of("JavaScript").with("JS", obj::Object::string("app.alert(1)")));
  {
    LinkRig r(linked_pages(js));
    r.edit_link();
    ASSERT_TRUE(r.click("Visible rectangle"));
    ASSERT_TRUE(r.click("OK"));
    const auto links = r.annots(0);
    ASSERT_EQ(links.size(), 1u);
    const obj::Object a = r.tab().doc->resolve(*links[0].get("A"));
    ASSERT_TRUE(a.as_dict());
    EXPECT_EQ(name_at(*a.as_dict(), "S"), "JavaScript");
    EXPECT_EQ(numbers(links[0], "Border").at(2), 1);
  }
  {
    LinkRig r(linked_pages(js));
    r.edit_link();
    ASSERT_TRUE(r.click("Go to a page view"));
    ASSERT_TRUE(r.click("OK"));
    EXPECT_EQ(nav::link_target(*r.tab().doc, kLink), (nav::Target{nav::Target::Page{0, {}, {}, {}}}));
  }
}

TEST(LinkDialog, ClosesWhenAnotherTabIsCurrent) {
  LinkRig r(linked_pages(std::nullopt));
  r.add_tab(linked_pages(std::nullopt), 8);
  r.app().active = 0;
  r.app().link_dialog = nu::LinkDialog::for_new(7, 0, {100, 100, 200, 140});
  r.settle();
  EXPECT_TRUE(r.gui.shows("OK"));
  r.app().active = 1;
  r.settle();
  EXPECT_FALSE(r.app().link_dialog);
  EXPECT_TRUE(r.annots(0).empty());
  r.app().active = 0;
  EXPECT_TRUE(r.annots(0).empty());
}

TEST(LinkDialog, BrowsedFileIsRelativeToTheDocument) {
  struct Case {
    std::filesystem::path chosen;
    std::optional<std::filesystem::path> document;
    std::string stored;
  };
  const Case cases[] = {
      {"/data/docs/sub/a.pdf", std::filesystem::path("/data/docs/report.pdf"), "sub/a.pdf"},
      {"/data/other/a.pdf", std::filesystem::path("/data/docs/report.pdf"), "../other/a.pdf"},
      {"/data/docs/a.pdf", std::filesystem::path("/data/docs/report.pdf"), "a.pdf"},
      {"/data/docs/a.pdf", std::nullopt, "/data/docs/a.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(nu::browsed_path(c.chosen, c.document), c.stored) << c.chosen;

  // Through the dialog: the picker's answer lands in the field, a cancelled one changes nothing.
  LinkRig r(linked_pages(std::nullopt));
  r.tab().path = "/data/docs/report.pdf";
  r.app().link_dialog = nu::LinkDialog::for_new(7, 0, {100, 100, 200, 140});
  ASSERT_TRUE(r.click("Open a file"));
  r.h.dialogs.open_answers.push_back({"/data/docs/attachments/b.txt"});
  ASSERT_TRUE(r.click("Browse…"));
  EXPECT_EQ(r.app().link_dialog->file, "attachments/b.txt");
  ASSERT_TRUE(r.click("Browse…"));
  EXPECT_EQ(r.app().link_dialog->file, "attachments/b.txt");
}

TEST(LinkDialog, OkDoesNothingWhileTheAddressOrFileIsBlank) {
  struct Case {
    nu::LinkKind kind;
    std::string url, file;
  };
  const Case cases[] = {
      {nu::LinkKind::Web, "   ", ""},
      {nu::LinkKind::Web, "https://", ""},
      {nu::LinkKind::File, "https://x.example", " \t"},
  };
  for (const Case& c : cases) {
    LinkRig r(linked_pages(std::nullopt));
    nu::LinkDialog d = nu::LinkDialog::for_new(7, 0, {100, 100, 200, 140});
    d.kind = c.kind;
    d.url = c.url;
    d.file = c.file;
    EXPECT_FALSE(nu::dialog_target(r.app(), d));
    r.app().link_dialog = d;
    ASSERT_TRUE(r.click("OK"));
    EXPECT_TRUE(r.app().link_dialog);
    EXPECT_TRUE(r.annots(0).empty());
    EXPECT_EQ(r.status(), "");
  }
  // Spaces around an address are dropped.
  LinkRig r(linked_pages(std::nullopt));
  nu::LinkDialog d = nu::LinkDialog::for_new(7, 0, {100, 100, 200, 140});
  d.kind = nu::LinkKind::Web;
  d.url = "  https://x.example/  ";
  EXPECT_EQ(nu::dialog_target(r.app(), d), (nav::Target{nav::Target::Uri{"https://x.example/"}}));
}

TEST(LinkDialog, FailedSaveKeepsTheDialog) {
  LinkRig r(linked_pages(std::nullopt));
  // The link it was opened on is gone.
  nu::LinkDialog d = nu::LinkDialog::for_new(7, 0, {100, 100, 200, 140});
  d.existing = obj::ObjRef{90, 0};
  r.app().link_dialog = d;
  ASSERT_TRUE(r.click("OK"));
  EXPECT_TRUE(r.app().link_dialog);
  EXPECT_TRUE(r.error().starts_with("The link could not be saved: ")) << r.error();
  EXPECT_EQ(r.status(), "");
}

TEST(LinkDialog, DeleteAndCancel) {
  const obj::Dict link = link_with(action_of("Named").with("N", obj::Object::name("NextPage")));
  {
    LinkRig r(linked_pages(link));
    r.edit_link();
    ASSERT_TRUE(r.click("Cancel"));
    EXPECT_FALSE(r.app().link_dialog);
    EXPECT_EQ(r.annots(0).size(), 1u);
  }
  LinkRig r(linked_pages(link));
  r.edit_link();
  ASSERT_TRUE(r.click("Delete Link"));
  EXPECT_FALSE(r.app().link_dialog);
  EXPECT_EQ(r.status(), "Link deleted");
  EXPECT_TRUE(r.annots(0).empty());
  r.tab().undo();
  EXPECT_EQ(r.annots(0).size(), 1u);
}

}  // namespace navedit_ui_tests
