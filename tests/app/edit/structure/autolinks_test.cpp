// Create Web Links, Remove Web Links and Create Cross-Reference Links over generated text
// pages; large scans run through a job thread the test holds back and releases.

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/edit/structure/autolinks.h"
#include "app/shell/commands/rows.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace autolinks_ui_tests {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace al = tirven::autolinks;

// The scan's thread, held back until the test lets it run.
std::move_only_function<void()> g_scan;

struct LinksRig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  explicit LinksRig(const fixture::PdfFixture& f) {
    auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 5;
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_scan = std::move(body);
      return {};
    };
  }
  ~LinksRig() { g_scan = nullptr; }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  al::LinksState& st() { return ext::state<al::LinksState>(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  void frame() {
    gui.frame([&] { al::frame(h.app); });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  void ok() {
    h.app.ext_ok = true;
    frame();
  }
  // Lets the held scan run and hands its result to the windows, as the frame's poll does.
  void finish_scan() {
    ASSERT_TRUE(g_scan);
    std::exchange(g_scan, nullptr)();
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  }
  std::size_t web_links() {
    std::vector<std::size_t> all(tab().doc->page_count());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return al::links::web_links(*tab().doc, all).size();
  }
};

std::vector<std::string> blank_pages(std::size_t n) { return std::vector<std::string>(n, "nothing here"); }

TEST(AutoLinks, WhereScansLeaveTheFrame) {
  EXPECT_FALSE(al::web_scan_in_background(60));
  EXPECT_TRUE(al::web_scan_in_background(61));
  const std::tuple<std::size_t, std::size_t, bool> xref[] = {
      {60, 240, false}, {61, 240, true}, {1, 240, false}, {1, 241, true}};
  for (const auto& [pages, doc, background] : xref)
    EXPECT_EQ(al::xref_scan_in_background(pages, doc), background) << pages << " of " << doc;
}

TEST(AutoLinks, CreateThenRemoveWebLinks) {
  LinksRig r(fixture::text_pages({"Visit https://example.org today", "plain words"}));
  ASSERT_TRUE(ext::run_row(al::module_rows(), r.app(), "links.web_create"));
  r.settle();
  ASSERT_EQ(r.st().create->found.size(), 1u);
  EXPECT_EQ(r.st().create->found[0].first.uri, "https://example.org");
  EXPECT_TRUE(r.gui.shows("Create 1 Link(s)"));
  // Unticking the only row leaves nothing to create.
  r.st().create->found[0].second = false;
  r.frame();
  ASSERT_NE(r.gui.find("Create 0 Link(s)"), nullptr);
  EXPECT_TRUE(r.gui.find("Create 0 Link(s)")->disabled);
  r.st().create->found[0].second = true;
  r.ok();
  EXPECT_EQ(r.status(), "Created 1 web link(s)");
  EXPECT_FALSE(r.st().create.has_value());
  EXPECT_EQ(r.web_links(), 1u);

  ASSERT_TRUE(ext::run_row(al::module_rows(), r.app(), "links.web_remove"));
  r.settle();
  EXPECT_TRUE(r.gui.shows("1 web link(s) on these pages will be removed. Links to pages, files and other actions are kept."));
  EXPECT_EQ(r.st().remove->counts, 1u);  // counted once for the page choice and document
  const auto link = al::links::web_links(*r.tab().doc, std::vector<std::size_t>{0, 1}).at(0).annot;
  r.ok();
  EXPECT_EQ(r.status(), "Removed 1 web link(s)");
  EXPECT_EQ(r.web_links(), 0u);
  // The address does not stay behind in an object nothing uses.
  EXPECT_TRUE(r.tab().doc->resolve(quorsel_core::obj::Object(link)).is_null());

  ASSERT_TRUE(ext::run_row(al::module_rows(), r.app(), "links.web_remove"));
  r.settle();
  ASSERT_NE(r.gui.find("Remove"), nullptr);
  EXPECT_TRUE(r.gui.find("Remove")->disabled);
}

TEST(AutoLinks, SixtyOnePagesScanInAJobWhoseResultNeedsTheSameDocument) {
  auto texts = blank_pages(61);
  texts.back() = "write to www.example.com";
  LinksRig r(fixture::text_pages(texts));
  ASSERT_TRUE(ext::run_row(al::module_rows(), r.app(), "links.web_create"));
  r.frame();
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_EQ(r.app().jobs.jobs[0].title, "Find web addresses");
  EXPECT_TRUE(r.st().create->searching);
  r.frame();
  EXPECT_TRUE(r.gui.shows("Looking for web addresses\u2026"));
  // The document changes while the scan runs (as an edit does): its result is dropped, and
  // the next frame scans the document as it is now.
  ++r.tab().revision;
  ++r.tab().generation;
  r.finish_scan();
  EXPECT_TRUE(r.st().create->found.empty());
  EXPECT_FALSE(r.st().create->searching);
  r.frame();
  ASSERT_EQ(r.app().jobs.jobs.size(), 2u);
  r.finish_scan();
  ASSERT_EQ(r.st().create->found.size(), 1u);
  EXPECT_EQ(r.st().create->found[0].first.page, 60u);
  EXPECT_FALSE(r.st().create->searching);
}

TEST(AutoLinks, ACancelledScanStopsWaitingAndSaysSo) {
  LinksRig r(fixture::text_pages(blank_pages(61)));
  ASSERT_TRUE(ext::run_row(al::module_rows(), r.app(), "links.web_create"));
  r.frame();
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  r.app().jobs.jobs[0].cancel();
  r.finish_scan();
  r.settle();
  EXPECT_FALSE(r.st().create->searching);
  EXPECT_EQ(r.st().create->error, "Cancelled.");
  EXPECT_TRUE(r.gui.shows("Cancelled."));
  // The same settings do not scan again; another page choice does.
  EXPECT_EQ(r.app().jobs.jobs.size(), 1u);
  r.st().create->scope = document_edit::Scope::CurrentPage;
  r.frame();
  EXPECT_TRUE(r.st().create->error.empty());
  EXPECT_EQ(r.app().jobs.jobs.size(), 1u);  // one page scans in the frame
}

TEST(AutoLinks, CrossReferencesTickOnlyResolvedMentions) {
  LinksRig r(fixture::text_pages({"see page 2 and see page 9", "the second page"}));
  ASSERT_TRUE(ext::run_row(al::module_rows(), r.app(), "links.cross_refs"));
  r.settle();
  const auto& found = r.st().xref->found;
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].second);
  ASSERT_TRUE(found[0].first.target.has_value());
  EXPECT_EQ(found[0].first.target->page, 1u);
  EXPECT_FALSE(found[1].second);
  EXPECT_FALSE(found[1].first.target.has_value());
  EXPECT_TRUE(r.gui.shows("not found"));
  r.ok();
  EXPECT_EQ(r.status(), "Created 1 cross-reference link(s)");
  const auto annots = r.tab().annotations(0);
  EXPECT_EQ(annots->size(), 1u);
}

TEST(AutoLinks, LargeDocumentsFindCrossReferencesInAJob) {
  LinksRig r(fixture::page_document(241));
  ASSERT_TRUE(ext::run_row(al::module_rows(), r.app(), "links.cross_refs"));
  r.st().xref->scope = document_edit::Scope::CurrentPage;
  r.frame();
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_EQ(r.app().jobs.jobs[0].title, "Find cross-references");
  r.finish_scan();
  EXPECT_FALSE(r.st().xref->searching);
}

}  // namespace autolinks_ui_tests
