// The Search & Replace window on headless frames over the real engine and generated pages of
// Helvetica text: opening, the labels, moving through the occurrences, what drops results,
// the frame and job bounds, the script words, the boxes on the page, and what happens to
// background jobs that fail, are cancelled, outlive their window or meet a changed document.

#include "app/edit/replace/replace.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/commands/rows.h"
#include "core/document/document.h"
#include "core/text/text.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace replace_ui_tests {
namespace {

namespace ru = tirven::replace;
namespace fixture = quorsel_core::testing;
using tirven::app::QuorselApp;
using tirven::document_edit::Scope;

std::deque<std::move_only_function<void()>> g_ru_jobs;

// `n` pages, each showing `line`.
std::vector<std::uint8_t> same_pages(std::size_t n, const std::string& line) {
  return fixture::text_pages(std::vector<std::string>(n, line)).bytes();
}

// The window over a real document; job threads are held back until the test runs them.
struct RuRig {
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;
  explicit RuRig(const std::vector<std::uint8_t>& bytes) {
    add_tab(bytes, 7);
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_ru_jobs.push_back(std::move(body));
      return {};
    };
  }
  ~RuRig() { g_ru_jobs.clear(); }
  void add_tab(const std::vector<std::uint8_t>& bytes, std::uint64_t id) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = id;
  }
  QuorselApp& app() { return h.app; }
  tirven::tab::Tab& tab() { return *h.app.active_tab(); }
  ru::ReplaceState& st() { return tirven::ext::state<ru::ReplaceState>(h.app); }
  ru::Dialog& d() { return *st().dialog; }
  std::string status() { return h.app.status.text.value_or(""); }
  void open() {
    ASSERT_TRUE(tirven::ext::run_row(ru::module_rows(), h.app, "edit.search_replace"));
    ASSERT_TRUE(st().dialog.has_value());
  }
  void frame() {
    gui.frame([&] { ru::frame(h.app); });
  }
  void ok() {
    h.app.ext_ok = true;
    frame();
    frame();
  }
  // Draws the window as it stands first, so that the click finds what the last change shows.
  bool click(std::string_view label) {
    frame();
    return gui.click(label, [&] { ru::frame(h.app); });
  }
  bool word(std::string_view w) { return ru::automate(h.app, w); }
  // Runs the oldest held job, then the poll and frame that follow it in the application.
  void finish_job() {
    ASSERT_FALSE(g_ru_jobs.empty());
    auto body = std::move(g_ru_jobs.front());
    g_ru_jobs.pop_front();
    body();
    tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<QuorselApp>{});
    frame();
  }
  std::size_t count() { return d().results ? d().results->occurrences.size() : 0; }
  std::vector<std::size_t> pages_of_results() {
    std::vector<std::size_t> out;
    for (const auto& o : d().results->occurrences) out.push_back(o.page);
    return out;
  }
  std::string page_text(std::size_t page) {
    auto t = quorsel_core::text::extract(*tab().doc, page);
    return t ? t->text_in(0, t->chars.size()) : std::string();
  }
  std::string current_text() { return d().results->occurrences.at(*d().current).text; }
};

TEST(ReplaceWindow, OpensWithTheFindQueryAndRefusesWhatItCannotChange) {
  RuRig r(fixture::text_pages({"Acme and acme", "no match"}).bytes());
  EXPECT_FALSE(tirven::ext::run_row(ru::module_rows(), r.app(), "edit.find"));
  EXPECT_FALSE(r.st().dialog.has_value());
  r.app().find.query = "Acme";
  r.open();
  EXPECT_EQ(r.d().find, "Acme");
  EXPECT_EQ(r.d().scope, Scope::AllPages);
  EXPECT_EQ(r.d().tab, 7u);
  EXPECT_FALSE(r.d().busy);
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.shows("Text to find"));
  EXPECT_TRUE(r.gui.shows(
      "Only text drawn on the pages is searched, also in graphics the pages share; text in form fields, comments "
      "and bookmarks is not changed."));
  // A second run starts afresh.
  r.d().replacement = "Globex";
  r.open();
  EXPECT_TRUE(r.d().replacement.empty());
  // Closing the window, and switching to another document, drop it.
  ASSERT_TRUE(r.click("Close"));
  EXPECT_FALSE(r.st().dialog.has_value());
  r.open();
  r.add_tab(fixture::text_pages({"other"}).bytes(), 8);
  r.app().active = 1;
  r.frame();
  EXPECT_FALSE(r.st().dialog.has_value());

  // No document: handled, nothing opens.
  RuRig none(fixture::text_pages({"x"}).bytes());
  none.app().tabs.clear();
  EXPECT_TRUE(tirven::ext::run_row(ru::module_rows(), none.app(), "edit.search_replace"));
  EXPECT_FALSE(none.st().dialog.has_value());

  const auto locked = fixture::qpdf_transform(fixture::text_pages({"Acme"}).bytes(),
                                              {"--encrypt", "", "owner", "256", "--modify=none", "--"});
  if (locked.empty()) GTEST_SKIP() << "qpdf is not installed";
  RuRig forbidden(locked);
  EXPECT_TRUE(tirven::ext::run_row(ru::module_rows(), forbidden.app(), "edit.search_replace"));
  EXPECT_FALSE(forbidden.st().dialog.has_value());
  EXPECT_EQ(forbidden.status(), "This document's security settings do not allow changing it.");
  // The script words open the window through the same command, so they fail here.
  EXPECT_FALSE(forbidden.word("find:Acme"));
}

TEST(ReplaceWindow, Labels) {
  struct Case {
    std::vector<std::size_t> pages;
    std::string want;
    std::size_t in_forms = 0;
  };
  const std::vector<Case> cases = {
      {{}, "No occurrences found."},
      {{2}, "1 occurrence found."},
      {{0, 0}, "2 occurrences on 1 page."},
      {{0, 0, 1, 3}, "4 occurrences on 3 pages."},
      {{2},
       "1 occurrence found. 1 more is in shared graphics nested inside other shared graphics, which Replace does "
       "not change (Search & Redact removes them).",
       1},
      {{},
       "No occurrences found. 3 more are in shared graphics nested inside other shared graphics, which Replace "
       "does not change (Search & Redact removes them).",
       3},
  };
  for (const auto& c : cases) {
    ru::Dialog d;
    std::vector<ru::Occurrence> occ;
    for (std::size_t p : c.pages) {
      ru::Occurrence o;
      o.text = "Acme";
      o.page = p;
      occ.push_back(o);
    }
    ru::set_results(d, {}, occ, 1, c.in_forms);
    EXPECT_EQ(ru::count_label(*d.results), c.want);
  }
  struct ReportCase {
    std::uint64_t replaced, reflowed;
    std::string want;
  };
  const std::vector<ReportCase> reports = {
      {0, 0, "Replaced 0 occurrences."},
      {1, 0, "Replaced 1 occurrence."},
      {1, 1, "Replaced 1 occurrence. 1 paragraph was reflowed to fit."},
      {5, 2, "Replaced 5 occurrences. 2 paragraphs were reflowed to fit."},
  };
  for (const auto& c : reports) {
    ru::ReplaceReport rep;
    rep.replaced = c.replaced;
    rep.reflowed = c.reflowed;
    EXPECT_EQ(ru::report_label(rep), c.want);
  }
}

TEST(ReplaceWindow, FindListsOccurrencesAndNextPreviousWrapFromNoneToo) {
  RuRig r(fixture::text_pages({"Acme one Acme", "none here", "the Acme page"}).bytes());
  r.open();
  r.d().find = "Acme";
  ASSERT_TRUE(r.click("Find"));
  // The window grows to its list a frame later.
  r.frame();
  ASSERT_EQ(r.count(), 3u);
  EXPECT_EQ(r.pages_of_results(), (std::vector<std::size_t>{0, 0, 2}));
  EXPECT_EQ(r.d().current, 0u);
  EXPECT_TRUE(r.gui.shows("3 occurrences on 2 pages."));
  EXPECT_TRUE(r.gui.find_prefix("p. 3  \u2026the Acme") != nullptr);
  // Going to it: 72 points left of and above the box, zoom unchanged.
  const auto& first = r.d().results->occurrences[0];
  ASSERT_TRUE(r.tab().nav_target.has_value());
  EXPECT_EQ(r.tab().nav_target->page, 0u);
  EXPECT_DOUBLE_EQ(r.tab().nav_target->position->first, first.rect[0] - 72);
  EXPECT_DOUBLE_EQ(r.tab().nav_target->position->second, first.rect[3] + 72);
  EXPECT_FALSE(r.tab().nav_target->zoom.has_value());

  struct Step {
    std::optional<std::size_t> from;
    std::string_view button;
    std::size_t to;
  };
  const std::vector<Step> steps = {
      {0, "Next", 1}, {2, "Next", 0}, {0, "Previous", 2}, {1, "Previous", 0},
      {std::nullopt, "Next", 0}, {std::nullopt, "Previous", 0},
  };
  for (const auto& s : steps) {
    r.d().current = s.from;
    r.tab().nav_target.reset();
    ASSERT_TRUE(r.click(s.button)) << s.button;
    EXPECT_EQ(r.d().current, s.to) << s.button << " from " << s.from.value_or(99);
    ASSERT_TRUE(r.tab().nav_target.has_value());
    EXPECT_EQ(r.tab().nav_target->page, r.d().results->occurrences[s.to].page);
  }
  // A clicked row becomes current.
  ASSERT_TRUE(r.click("p. 3  \u2026the Acme page\u2026"));
  EXPECT_EQ(r.d().current, 2u);
  // Unticking every row leaves Replace Selected disabled.
  for (auto& s : r.d().results->selected) s = 0;
  r.frame();
  r.frame();
  const auto* selected = r.gui.find("Replace Selected");
  ASSERT_NE(selected, nullptr);
  EXPECT_TRUE(selected->disabled);
  // Blank text: Find is disabled and a search drops the results.
  r.d().find = "  ";
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.find("Find")->disabled);
  ru::search(r.app(), r.d());
  EXPECT_FALSE(r.d().results.has_value());
}

TEST(ReplaceWindow, EveryPartOfTheKeyDropsTheResults) {
  struct Case {
    const char* what;
    std::function<void(RuRig&)> change;
  };
  const std::vector<Case> cases = {
      {"text", [](RuRig& r) { r.d().find = "Acm"; }},
      {"case", [](RuRig& r) { r.d().case_sensitive = true; }},
      {"whole words", [](RuRig& r) { r.d().whole_words = true; }},
      {"scope", [](RuRig& r) { r.d().scope = Scope::Range; r.d().range = "1-2"; }},
      {"range", [](RuRig& r) { r.d().range = "1"; }},
      {"invalid range", [](RuRig& r) { r.d().range = "x"; }},
      {"current page", [](RuRig& r) { r.tab().page = 1; }},
      {"generation", [](RuRig& r) {
         ASSERT_TRUE(tirven::tools::commit(r.tab(), r.app().tool_state, tirven::fakes::square_at(300)));
       }},
  };
  for (const auto& c : cases) {
    RuRig r(same_pages(3, "Acme"));
    r.open();
    r.d().find = "Acme";
    // The range and current-page cases start from those scopes.
    if (std::string_view(c.what) == "range" || std::string_view(c.what) == "invalid range") {
      r.d().scope = Scope::Range;
      r.d().range = "1-3";
    }
    if (std::string_view(c.what) == "current page") r.d().scope = Scope::CurrentPage;
    ru::search(r.app(), r.d());
    ASSERT_TRUE(r.d().results.has_value()) << c.what;
    r.frame();
    ASSERT_TRUE(r.d().results.has_value()) << c.what << ": dropped with nothing changed";
    c.change(r);
    r.frame();
    EXPECT_FALSE(r.d().results.has_value()) << c.what;
    EXPECT_FALSE(r.d().current.has_value()) << c.what;
  }
}

TEST(ReplaceWindow, ThirtyPagesSearchInTheFrameAndThirtyOneAsAJob) {
  {
    RuRig r(same_pages(30, "Acme"));
    r.open();
    r.d().find = "Acme";
    r.ok();
    EXPECT_TRUE(r.app().jobs.jobs.empty());
    EXPECT_EQ(r.count(), 30u);
  }
  RuRig r(same_pages(31, "Acme"));
  r.open();
  r.d().find = "Acme";
  r.ok();
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_EQ(r.app().jobs.jobs[0].title, "Search for \u201cAcme\u201d");
  EXPECT_TRUE(r.d().busy);
  EXPECT_TRUE(r.gui.shows("Working\u2026"));
  EXPECT_TRUE(r.gui.find("Find")->disabled);
  // The application draws its windows before it polls the jobs: a frame between the job's
  // end and the poll must not let go of the result.
  ASSERT_EQ(g_ru_jobs.size(), 1u);
  std::exchange(g_ru_jobs.front(), nullptr)();
  g_ru_jobs.clear();
  r.frame();
  EXPECT_TRUE(r.d().busy);
  tirven::jobs::poll(nullptr, r.app(), r.app().jobs, tirven::jobs::OutputOpener<QuorselApp>{});
  r.frame();
  EXPECT_FALSE(r.d().busy);
  EXPECT_FALSE(r.d().job.has_value());
  EXPECT_EQ(r.count(), 31u);
  EXPECT_EQ(r.d().current, 0u);
  r.frame();
  EXPECT_TRUE(r.gui.shows("31 occurrences on 31 pages."));
  EXPECT_FALSE(r.gui.shows("Working\u2026"));
}

TEST(ReplaceWindow, TenPagesReplaceInTheFrameAndElevenAsAJob) {
  {
    RuRig r(same_pages(10, "Acme"));
    r.open();
    r.d().find = "Acme";
    r.d().replacement = "Globex";
    r.ok();  // finds
    const std::size_t undo = r.tab().undo_list.size();
    r.ok();  // replaces all
    EXPECT_TRUE(r.app().jobs.jobs.empty());
    EXPECT_EQ(r.status(), "Replaced 10 occurrences");
    EXPECT_EQ(r.tab().undo_list.size(), undo + 1);
    EXPECT_EQ(r.count(), 0u);
    EXPECT_TRUE(r.gui.shows("Replaced 10 occurrences."));
    EXPECT_NE(r.page_text(9).find("Globex"), std::string::npos);
  }
  RuRig r(same_pages(11, "Acme"));
  r.open();
  r.d().find = "Acme";
  r.d().replacement = "Globex";
  r.ok();
  ASSERT_EQ(r.count(), 11u);
  const std::size_t undo = r.tab().undo_list.size();
  ASSERT_TRUE(r.click("Replace All"));
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_EQ(r.app().jobs.jobs[0].title, "Replace with \u201cGlobex\u201d");
  EXPECT_TRUE(r.d().busy);
  r.frame();
  EXPECT_TRUE(r.gui.shows("Working\u2026"));
  EXPECT_TRUE(r.gui.find("Replace All")->disabled);
  EXPECT_TRUE(r.gui.find("Next")->disabled);
  // The results stay while busy even though the key would still match.
  EXPECT_EQ(r.count(), 11u);
  r.finish_job();
  EXPECT_FALSE(r.d().busy);
  EXPECT_EQ(r.status(), "Replaced 11 occurrences");
  EXPECT_EQ(r.tab().undo_list.size(), undo + 1);
  EXPECT_EQ(r.count(), 0u);  // searched again in the frame: 11 pages
  for (std::size_t p = 0; p < 11; ++p) {
    EXPECT_NE(r.page_text(p).find("Globex"), std::string::npos) << p;
    EXPECT_EQ(r.page_text(p).find("Acme"), std::string::npos) << p;
  }
}

TEST(ReplaceWindow, OneReplacementKeepsTheNextOccurrenceCurrentPastItsOwnText) {
  RuRig r(fixture::text_pages({"Acme x Acme y Acme", "Acme"}).bytes());
  r.open();
  r.d().find = "Acme";
  r.d().replacement = "Acme Acme";
  ru::search(r.app(), r.d());
  ASSERT_EQ(r.count(), 4u);
  r.d().current = 1;  // the middle one of page 1
  ASSERT_TRUE(r.click("Replace"));
  EXPECT_EQ(r.status(), "Replaced 1 occurrence");
  EXPECT_NE(r.page_text(0).find("Acme x Acme Acme y Acme"), std::string::npos) << r.page_text(0);
  ASSERT_EQ(r.count(), 5u);
  // The current occurrence is the one after the new text, not the new text's own matches.
  ASSERT_TRUE(r.d().current.has_value());
  EXPECT_EQ(*r.d().current, 3u);
  const auto& cur = r.d().results->occurrences[*r.d().current];
  EXPECT_EQ(cur.page, 0u);
  EXPECT_NE(cur.before.find("y"), std::string::npos) << cur.before;
  EXPECT_TRUE(r.gui.shows("Replaced 1 occurrence."));
  // Replace Selected takes the ticked rows only.
  auto& sel = r.d().results->selected;
  std::fill(sel.begin(), sel.end(), 0);
  sel[4] = 1;
  r.d().replacement = "Z";
  ASSERT_TRUE(r.click("Replace Selected"));
  EXPECT_EQ(r.status(), "Replaced 1 occurrence");
  EXPECT_EQ(r.page_text(1).find("Acme"), std::string::npos);
  EXPECT_EQ(r.count(), 4u);
  // An engine refusal is shown in the window.
  r.d().replacement = "two\nlines";
  const auto generation = r.tab().generation;
  ASSERT_TRUE(r.click("Replace All"));
  EXPECT_EQ(r.d().message, "The text could not be replaced: the replacement has a line break; replacement text "
                           "must be one line");
  EXPECT_EQ(r.tab().generation, generation);
}

TEST(ReplaceWindow, TheScriptWords) {
  RuRig r(fixture::text_pages({"Acme", "acme", "Acme", "Acmes"}).bytes());
  // expect with an empty value: only without results; 0 fails without results.
  EXPECT_TRUE(r.word("expect:"));
  EXPECT_FALSE(r.word("expect:0"));
  ASSERT_TRUE(r.st().dialog.has_value());  // the first word opened the window
  EXPECT_TRUE(r.word("find:nothing"));
  EXPECT_TRUE(r.word("go"));
  EXPECT_TRUE(r.word("expect:0"));
  EXPECT_TRUE(r.word("expect:+0"));
  EXPECT_FALSE(r.word("expect:"));
  EXPECT_FALSE(r.word("expect:x"));
  EXPECT_TRUE(r.word("next"));  // nothing to move to, but not a failure
  EXPECT_FALSE(r.d().current.has_value());
  EXPECT_FALSE(r.word("one"));
  EXPECT_FALSE(r.word("all"));

  EXPECT_TRUE(r.word("find:Acme"));
  EXPECT_TRUE(r.word("go"));
  EXPECT_TRUE(r.word("expect:4"));
  EXPECT_TRUE(r.word("case:1"));
  EXPECT_TRUE(r.word("go"));
  EXPECT_TRUE(r.word("expect:3"));
  EXPECT_TRUE(r.word("whole:1"));
  EXPECT_TRUE(r.word("go"));
  EXPECT_TRUE(r.word("expect:2"));
  EXPECT_TRUE(r.word("scope:1-3"));
  EXPECT_EQ(r.d().scope, Scope::Range);
  EXPECT_EQ(r.d().range, "1-3");
  EXPECT_TRUE(r.word("go"));
  EXPECT_TRUE(r.word("expect:2"));
  EXPECT_TRUE(r.word("scope:current"));
  EXPECT_EQ(r.d().scope, Scope::CurrentPage);
  EXPECT_TRUE(r.word("go"));
  EXPECT_TRUE(r.word("expect:1"));
  EXPECT_TRUE(r.word("scope:all"));
  EXPECT_EQ(r.d().scope, Scope::AllPages);
  EXPECT_TRUE(r.word("go"));
  EXPECT_EQ(r.d().current, 0u);
  EXPECT_TRUE(r.word("next"));
  EXPECT_EQ(r.d().current, 1u);
  EXPECT_TRUE(r.word("with:Globex"));
  EXPECT_TRUE(r.word("one"));
  EXPECT_TRUE(r.word("expect:1"));
  EXPECT_EQ(r.page_text(2).find("Acme"), std::string::npos);
  EXPECT_TRUE(r.word("all"));
  EXPECT_TRUE(r.word("expect:0"));
  EXPECT_EQ(r.status(), "Replaced 1 occurrence");
  EXPECT_FALSE(r.word("bogus"));
  EXPECT_TRUE(r.word("case"));  // no colon: the name alone, with an empty value
  EXPECT_FALSE(r.d().case_sensitive);
}

TEST(ReplaceWindow, WordsNeitherReplaceStaleResultsNorActWhileAJobRuns) {
  {
    RuRig r(same_pages(3, "Acme"));
    EXPECT_TRUE(r.word("find:Acme"));
    EXPECT_TRUE(r.word("go"));
    EXPECT_TRUE(r.word("expect:3"));
    ASSERT_TRUE(tirven::tools::commit(r.tab(), r.app().tool_state, tirven::fakes::square_at(300)));
    const auto generation = r.tab().generation;
    EXPECT_FALSE(r.word("all"));
    EXPECT_EQ(r.tab().generation, generation);
    EXPECT_TRUE(r.word("expect:"));
  }
  RuRig r(same_pages(31, "Acme"));
  EXPECT_TRUE(r.word("find:Acme"));
  EXPECT_TRUE(r.word("go"));
  ASSERT_TRUE(r.d().busy);
  EXPECT_FALSE(r.word("go"));
  EXPECT_FALSE(r.word("all"));
  EXPECT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_TRUE(r.word("with:B"));
  r.finish_job();
  EXPECT_TRUE(r.word("expect:31"));
}

// A common word gives a huge list; only the rows in sight are drawn.
TEST(ReplaceWindow, TheListDrawsOnlyTheRowsInSight) {
  RuRig r(fixture::text_pages({"Acme"}).bytes());
  r.open();
  r.d().find = "Acme";
  auto k = ru::key(r.app(), r.d());
  ASSERT_TRUE(k.has_value());
  std::vector<ru::Occurrence> many(50'000);
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i].text = "Acme";
    many[i].after = " row " + std::to_string(i);
    many[i].start = i;
  }
  ru::set_results(r.d(), std::move(*k), std::move(many), r.tab().generation);
  r.frame();
  r.frame();
  ASSERT_EQ(r.count(), 50'000u);
  EXPECT_TRUE(r.gui.shows("50000 occurrences on 1 page."));
  std::size_t rows = 0;
  for (const auto& n : tirven::app_a11y::A11yPlugin::of(r.gui.context())->last_tree().nodes)
    if (n.label.starts_with("p. 1  ")) ++rows;
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, 40u);
  EXPECT_TRUE(r.gui.find_prefix("p. 1  \u2026Acme row 0\u2026") != nullptr);
  EXPECT_EQ(r.gui.find_prefix("p. 1  \u2026Acme row 49999"), nullptr);
}

TEST(ReplaceWindow, BoxesOnlyOnLaidOutPagesInSight) {
  RuRig r(fixture::text_pages({"Acme Acme", "Acme", "Acme"}).bytes());
  r.open();
  r.d().find = "Acme";
  ru::search(r.app(), r.d());
  ASSERT_EQ(r.count(), 4u);
  ASSERT_EQ(r.d().results->groups.size(), 3u);
  EXPECT_EQ(r.d().results->group(1)->first, 2u);
  EXPECT_EQ(r.d().results->group(5), nullptr);
  // Page 1 and page 3 laid out at scale 1 with user space flipped onto 612 x 792 screens.
  auto laid_out = [](std::size_t page, float top) {
    tirven::geom::PageXf xf;
    xf.page = page;
    xf.rect = {0, top, 612, top + 792};
    xf.to_device = {1, 0, 0, -1, 0, 792};
    return xf;
  };
  const std::vector<tirven::geom::PageXf> pages = {laid_out(0, 0), laid_out(2, 800)};
  const auto all = ru::canvas_boxes(r.app(), {0, 0, 612, 1600}, pages);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0].current);
  EXPECT_FALSE(all[1].current);
  // The first box lies where its user-space rectangle maps: 72 points in, below y 792 - 720.
  const auto& o = r.d().results->occurrences[0];
  EXPECT_NEAR(all[0].rect.x0, o.rect[0], 0.01);
  EXPECT_NEAR(all[0].rect.y1, 792 - o.rect[1], 0.01);
  EXPECT_GT(all[2].rect.y0, 800);
  // Only what meets the visible area.
  EXPECT_EQ(ru::canvas_boxes(r.app(), {0, 800, 612, 1600}, pages).size(), 1u);
  EXPECT_TRUE(ru::canvas_boxes(r.app(), {0, 0, 612, 10}, pages).empty());
  // Another active tab shows none.
  r.add_tab(fixture::text_pages({"Acme"}).bytes(), 9);
  r.app().active = 1;
  EXPECT_TRUE(ru::canvas_boxes(r.app(), {0, 0, 612, 1600}, pages).empty());
}

// The window keeps its job's id; a job that ends without handing a result frees it
// with the reason, and a result for a window that is no longer the job's is dropped.
TEST(ReplaceWindow, JobsThatFailOrAreCancelledFreeTheWindow) {
  {
    RuRig r(same_pages(31, "Acme"));
    r.app().jobs.start_thread = [](const std::string&, std::move_only_function<void()>)
        -> std::expected<void, std::string> { return std::unexpected(std::string("no threads left")); };
    r.open();
    r.d().find = "Acme";
    r.ok();
    EXPECT_FALSE(r.d().busy);
    ASSERT_TRUE(r.d().message.has_value());
    EXPECT_TRUE(r.d().message->starts_with("The pages could not be searched: ")) << *r.d().message;
    EXPECT_NE(r.d().message->find("no threads left"), std::string::npos) << *r.d().message;
    EXPECT_FALSE(r.gui.find("Find")->disabled);
  }
  {
    RuRig r(same_pages(11, "Acme"));
    r.open();
    r.d().find = "Acme";
    r.d().replacement = "B";
    r.ok();
    ASSERT_EQ(r.count(), 11u);
    r.app().jobs.start_thread = [](const std::string&, std::move_only_function<void()>)
        -> std::expected<void, std::string> { return std::unexpected(std::string("no threads left")); };
    r.ok();
    EXPECT_FALSE(r.d().busy);
    ASSERT_TRUE(r.d().message.has_value());
    EXPECT_TRUE(r.d().message->starts_with("The text could not be replaced: ")) << *r.d().message;
  }
  {
    RuRig r(same_pages(31, "Acme"));
    r.open();
    r.d().find = "Acme";
    r.ok();
    ASSERT_TRUE(r.d().busy);
    r.app().jobs.find(*r.d().job)->cancel();
    r.finish_job();
    EXPECT_EQ(r.app().jobs.jobs[0].state().kind, tirven::jobs::JobState::Kind::Cancelled);
    EXPECT_FALSE(r.d().busy);
    EXPECT_EQ(r.d().message, "Cancelled.");
    EXPECT_FALSE(r.d().results.has_value());
    EXPECT_FALSE(r.gui.find("Find")->disabled);
  }
  {
    // A fresh window while the old one's search runs: the old result is not installed.
    RuRig r(same_pages(31, "Acme"));
    r.open();
    r.d().find = "Acme";
    r.ok();
    r.open();
    r.finish_job();
    EXPECT_FALSE(r.d().results.has_value());
    EXPECT_FALSE(r.d().busy);
    // And a closed window gets nothing back.
    r.d().find = "Acme";
    r.ok();
    ASSERT_TRUE(r.click("Close"));
    r.finish_job();
    EXPECT_FALSE(r.st().dialog.has_value());
  }
}

TEST(ReplaceWindow, AnEditDuringABackgroundReplacementInstallsNothing) {
  RuRig r(same_pages(11, "Acme"));
  r.open();
  r.d().find = "Acme";
  r.d().replacement = "Globex";
  r.ok();
  ASSERT_EQ(r.count(), 11u);
  r.ok();
  ASSERT_TRUE(r.d().busy);
  ASSERT_TRUE(tirven::tools::commit(r.tab(), r.app().tool_state, tirven::fakes::square_at(300)));
  const auto generation = r.tab().generation;
  const auto bytes = tirven::fakes::bytes_of(r.tab());
  r.finish_job();
  EXPECT_FALSE(r.d().busy);
  EXPECT_EQ(r.d().message, "The text could not be replaced: the document changed while the text was being "
                           "replaced; search again");
  EXPECT_EQ(r.tab().generation, generation);
  EXPECT_EQ(tirven::fakes::bytes_of(r.tab()), bytes);
  EXPECT_NE(r.page_text(0).find("Acme"), std::string::npos);
}

}  // namespace
}  // namespace replace_ui_tests
