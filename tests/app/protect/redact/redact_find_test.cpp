// Search & Redact and Smart Redact: what a dialog asks for and in which order its refusals win,
// the job over the pages on the document as it was, the checklist's first checks, and marking
// only what was searched, unchanged and allowed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/protect/redact/find.h"
#include "app/protect/redact/redact.h"
#include "app/protect/policies/state.h"
#include "app/protect/policies/store.h"
#include "core/document/document.h"
#include "core/redact/marks.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace redact_find_test {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace redact = protect::redact;
namespace sensitive = quorsel_core::sensitive;
using quorsel_core::document::Document;

// Lines of one page, drawn 16 points apart from the top left.
std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (std::size_t i = 0; i < ls.size(); ++i) out += (i ? ") Tj 0 -16 Td (" : "") + ls[i];
  return out;
}

// Three pages of the data the dialogs look for; page 2 writes the project in lower case and
// page 3 breaks it across two lines.
std::vector<std::uint8_t> sample_pages() {
  return fixture::text_pages({
                                 lines({"Project Falcon kickoff notes", "Call 212-555-0147 or +44 20 7946 0958",
                                        "Write to anna.berger@example.com", "Card 4111 1111 1111 1111 on file",
                                        "Card 4111 1111 1111 1112 declined"}),
                                 lines({"Review of project falcon", "SSN 078-05-1120", "Signed on 15 March 2024",
                                        "IBAN GB82 WEST 1234 5698 7654 32", "IBAN GB82 WEST 1234 5698 7654 33",
                                        "Server 192.168.10.20"}),
                                 lines({"Budget of the Project", "Falcon team", "Badge EMP-123456",
                                        "Dr. Anna Berger", "12 Baker Street, London NW1 6XE"}),
                             })
      .bytes();
}

std::vector<std::function<void()>> g_find_held;

std::expected<void, std::string> hold_find_thread(const std::string&, std::move_only_function<void()> body) {
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(body));
  g_find_held.push_back([shared] { (*shared)(); });
  return {};
}

struct FindRig {
  fixture::TempFile scratch{"x"};
  fixture::ScopedEnv prefs{"QUORSEL_PREFS", (scratch.folder() / "prefs.json").string()};
  fakes::AppHarness h;
  FindRig() {
    g_find_held.clear();
    h.app.jobs.start_thread = &hold_find_thread;
  }
  void add_tab(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
  }
  tab::Tab& tab(std::size_t i) { return h.app.tabs[i]; }
  std::optional<redact::SearchDialog>& search() { return protect::state(h.app).search; }
  std::optional<redact::SmartDialog>& smart() { return protect::state(h.app).smart; }
  void run_jobs() {
    for (auto& body : std::exchange(g_find_held, {})) body();
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  }
  std::size_t marks(std::size_t i) { return quorsel_core::redact::mark_count(*tab(i).doc); }
};

redact::Finder words_finder(std::vector<std::string> terms) {
  redact::Finder f;
  for (auto& t : terms) {
    f.queries.push_back({sensitive::Term{std::move(t), false, false}});
    f.overlays.emplace_back();
  }
  return f;
}

std::string range_error(std::string_view text, std::size_t pages) {
  auto r = ext::parse_range(text, pages);
  return r ? std::string("(parsed)") : r.error();
}

// The queries a request holds, written out: T:text:ww:cs, P:label, E:text:cs, each with =overlay.
std::string describe(const redact::SearchRequest& r) {
  std::string out;
  for (std::size_t i = 0; i < r.finder.queries.size(); ++i) {
    const auto& q = r.finder.queries[i].what;
    if (!out.empty()) out += " | ";
    if (const auto* t = std::get_if<sensitive::Term>(&q))
      out += "T:" + t->text + ":" + (t->whole_words ? "1" : "0") + (t->case_sensitive ? "1" : "0");
    else if (const auto* p = std::get_if<sensitive::Pattern>(&q))
      out += "P:" + std::string(sensitive::label(*p));
    else if (const auto* e = std::get_if<sensitive::Expression>(&q))
      out += "E:" + e->text + ":" + (e->case_sensitive ? "1" : "0");
    if (i < r.finder.overlays.size() && r.finder.overlays[i]) out += "=" + *r.finder.overlays[i];
  }
  return out;
}

TEST(SearchRedact, RequestsAndTheOrderOfTheirRefusals) {
  using redact::Mode;
  protect::store::Profile full{"Case",
                                  {{"Falcon", "(b)(4)"}, {"Berger", "   "}},
                                  {sensitive::Pattern::Email},
                                  {"\\d{3}"},
                                  true,
                                  true,
                                  true};
  protect::store::Profile empty{"Nothing", {}, {}, {}, false, false, false};
  protect::store::Profile broken{"Broken", {{"x", ""}}, {}, {"("}, false, false, false};
  const std::string bad_expression = [] {
    auto c = sensitive::compile("(", true);
    return c ? std::string() : c.error();
  }();
  ASSERT_TRUE(bad_expression.starts_with("The regular expression is not valid: ")) << bad_expression;

  struct Case {
    const char* name;
    redact::SearchDialog d;
    std::string want;  // the request described, or the message
    bool auto_size = false;
  };
  const auto dialog = [](Mode m, auto&& set) {
    redact::SearchDialog d;
    d.mode = m;
    set(d);
    return d;
  };
  std::vector<Case> cases;
  cases.push_back({"blank, spaces and CRLF lines",
                   dialog(Mode::Words, [](auto& d) { d.words = "  Falcon \r\n\r\n \t \n\nProject X\r\n  \r"; }),
                   "T:Falcon:00 | T:Project X:00"});
  cases.push_back({"only line breaks and spaces", dialog(Mode::Words, [](auto& d) { d.words = " \n\r\n   \n"; }),
                   "Enter the words or phrases to find, one per line."});
  cases.push_back({"words keep their switches", dialog(Mode::Words, [](auto& d) {
                     d.words = "Anna";
                     d.whole_words = true;
                     d.case_sensitive = true;
                   }),
                   "T:Anna:11"});
  cases.push_back({"custom box ticked, expression empty", dialog(Mode::Patterns, [](auto& d) {
                     d.patterns = {sensitive::Pattern::Phone};
                     d.use_expression = true;
                   }),
                   "Enter a regular expression."});
  cases.push_back({"nothing ticked", dialog(Mode::Patterns, [](auto& d) { d.expression = "EMP"; }),
                   "Choose at least one pattern."});
  cases.push_back({"the case switch comes from Words mode", dialog(Mode::Patterns, [](auto& d) {
                     d.patterns = {sensitive::Pattern::Iban, sensitive::Pattern::Phone};
                     d.use_expression = true;
                     d.expression = "EMP-\\d{6}";
                     d.case_sensitive = true;
                   }),
                   "P:Bank account numbers (IBAN) | P:Phone numbers | E:EMP-\\d{6}:1"});
  cases.push_back({"invalid custom expression", dialog(Mode::Patterns, [](auto& d) {
                     d.use_expression = true;
                     d.expression = "(";
                   }),
                   bad_expression});
  cases.push_back({"a query error beats a range error", dialog(Mode::Words, [](auto& d) { d.pages = "9-2x"; }),
                   "Enter the words or phrases to find, one per line."});
  cases.push_back({"a range error", dialog(Mode::Words, [](auto& d) {
                     d.words = "Falcon";
                     d.pages = "9-2x";
                   }),
                   range_error("9-2x", 3)});
  cases.push_back({"no profiles", dialog(Mode::Profile, [](auto&) {}), "Create a redaction profile first."});
  cases.push_back({"selection past the list", dialog(Mode::Profile, [&](auto& d) {
                     d.profiles = {full};
                     d.selected = 1;
                   }),
                   "Create a redaction profile first."});
  cases.push_back({"a profile with nothing to search", dialog(Mode::Profile, [&](auto& d) { d.profiles = {empty}; }),
                   "The profile has nothing to search for."});
  cases.push_back({"a profile's expression fails", dialog(Mode::Profile, [&](auto& d) { d.profiles = {broken}; }),
                   bad_expression});
  cases.push_back({"a profile in its order, blank overlay dropped", dialog(Mode::Profile, [&](auto& d) {
                     d.profiles = {empty, full};
                     d.selected = 1;
                   }),
                   "T:Falcon:11=(b)(4) | T:Berger:11 | P:E-mail addresses | E:\\d{3}:1", true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = redact::build_search(c.d, 3);
    if (r) {
      EXPECT_EQ(describe(*r), c.want);
      EXPECT_EQ(r->auto_size, c.auto_size);
      EXPECT_EQ(r->pages, (std::vector<std::size_t>{0, 1, 2}));
      EXPECT_EQ(r->finder.overlays.size(), r->finder.queries.size());
    } else {
      EXPECT_EQ(r.error(), c.want);
    }
  }
}

// Nothing to search for yet is guidance, shown in the text colour; a search that cannot run as
// asked (a broken expression or page range, a stopped job) is a failure, in the error colour.
TEST(SearchRedact, OnlyMessagesAboutNothingToSearchForAreGuidance) {
  struct Case {
    std::string message;
    bool guidance;
  };
  const std::string broken = sensitive::compile("(", false).error();
  for (const Case& c : std::vector<Case>{{"Enter the words or phrases to find, one per line.", true},
                                         {"Choose at least one pattern.", true},
                                         {"Create a redaction profile first.", true},
                                         {"The profile has nothing to search for.", true},
                                         {"Choose at least one kind of data.", true},
                                         {sensitive::compile("", false).error(), true},
                                         {broken, false},
                                         {range_error("9-2x", 3), false},
                                         {"The search stopped: Cancelled.", false},
                                         {"Choose at least one pattern. ", false}})
    EXPECT_EQ(redact::is_guidance(c.message), c.guidance) << c.message;
}

TEST(SearchRedact, ProfileSummary) {
  struct Case {
    protect::store::Profile p;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {{"a", {{"Falcon", "(b)(4)"}}, {sensitive::Pattern::Email}, {"\\d{3}"}, false, false, false},
            "\u201cFalcon\u201d \u2192 (b)(4), E-mail addresses, /\\d{3}/"},
           {{"b", {{"Anna", ""}, {"Bo", "  "}}, {}, {}, false, false, false},
            "\u201cAnna\u201d, \u201cBo\u201d \u2192   "},
           {{"c", {}, {sensitive::Pattern::Ssn, sensitive::Pattern::Phone}, {}, false, false, false},
            "US social security numbers, Phone numbers"},
           {{"d", {}, {}, {}, false, false, false}, ""},
       })
    EXPECT_EQ(redact::profile_summary(c.p), c.want);
}

TEST(SmartRedact, RequestsAndTheOrderOfTheirRefusals) {
  redact::SmartDialog none;
  for (const auto c : sensitive::all_categories()) none.categories.emplace_back(c, false);
  redact::SmartDialog some = none;
  some.categories[8].second = true;
  some.categories[1].second = true;
  struct Case {
    redact::SmartDialog d;
    std::string pages;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {none, "", "Choose at least one kind of data."},
           {none, "7", range_error("7", 3)},
           {some, "x", range_error("x", 3)},
           {some, "2-3", "Email,PostalAddress@1,2"},
       }) {
    redact::SmartDialog d = c.d;
    d.pages = c.pages;
    auto r = redact::build_detection(d, 3);
    if (!r) {
      EXPECT_EQ(r.error(), c.want);
      continue;
    }
    std::string got;
    for (const auto cat : r->finder.categories)
      got += (got.empty() ? "" : ",") + std::string(cat == sensitive::Category::Email ? "Email" : "PostalAddress");
    got += "@";
    for (std::size_t i = 0; i < r->pages.size(); ++i) got += (i ? "," : "") + std::to_string(r->pages[i]);
    EXPECT_TRUE(r->finder.smart);
    EXPECT_EQ(got, c.want);
  }
}

TEST(SmartRedact, HeuristicFindsStartUncheckedAndValidatedFormatsCheckAgain) {
  const Document doc = fixture::must_open(sample_pages());
  redact::Finder f;
  f.smart = true;
  f.categories.assign(sensitive::all_categories().begin(), sensitive::all_categories().end());
  std::vector<redact::Hit> all;
  for (std::size_t p = 0; p < 3; ++p) {
    auto finds = redact::find_on_page(doc, p, f);
    EXPECT_FALSE(finds.limited);
    for (auto& h : finds.hits) all.push_back(std::move(h));
  }
  const auto row = [&](std::string_view text) -> const redact::Hit* {
    for (const auto& h : all)
      if (h.text.find(text) != std::string::npos) return &h;
    return nullptr;
  };
  const auto* card = row("4111 1111 1111 1111");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->checked);
  EXPECT_FALSE(card->needs_review);
  EXPECT_EQ(card->label, "Credit card numbers");
  EXPECT_FALSE(card->rects.empty());
  EXPECT_EQ(row("4111 1111 1111 1112"), nullptr);  // fails the Luhn check
  const auto* name = row("Anna Berger");
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(name->checked);
  EXPECT_TRUE(name->needs_review);
  EXPECT_EQ(name->label, "Person names (heuristic)");
  const auto* address = row("Baker Street");
  ASSERT_NE(address, nullptr);
  EXPECT_FALSE(address->checked);
  EXPECT_TRUE(address->needs_review);
  for (const auto& h : all) {
    ASSERT_TRUE(h.score.has_value()) << h.text;
    EXPECT_EQ(h.checked, !h.needs_review && *h.score >= 0.8f) << h.text;
    EXPECT_FALSE(h.overlay.has_value());
  }

  redact::Hit phone{"212-555-0147", "", "Phone numbers", {}, std::nullopt, 0.95f, 0, false, false};
  redact::Hit date{"15 March 2024", "", "Dates", {}, std::nullopt, 0.5f, 1, false, true};
  redact::Hit person{"Anna Berger", "", "Person names (heuristic)", {}, std::nullopt, 0.9f, 2, true, true};
  std::vector<redact::Hit> hits{phone, date, person};
  redact::check_validated(hits);
  EXPECT_TRUE(hits[0].checked);
  EXPECT_FALSE(hits[1].checked);
  EXPECT_FALSE(hits[2].checked);
}

TEST(SearchRedact, TheJobFindsEveryPageAndGoesOnPastOneThatDoesNotExtract) {
  FindRig rig;
  rig.add_tab(sample_pages());
  redact::open_search(rig.h.app);
  ASSERT_TRUE(rig.search().has_value());
  EXPECT_EQ(rig.search()->mode, redact::Mode::Words);
  EXPECT_TRUE(rig.search()->focus_words);
  auto f = words_finder({"Project Falcon"});
  f.overlays[0] = "(b)(4)";
  // Page 8 of a three-page file has no text to extract.
  redact::start_finding(rig.h.app, std::move(f), {0, 7, 1, 2});
  ASSERT_TRUE(rig.search()->searching);
  ASSERT_TRUE(rig.search()->job.has_value());
  const auto* job = rig.h.app.jobs.find(*rig.search()->job);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->title, "Search & Redact in \u201c" + rig.tab(0).title + "\u201d");
  rig.run_jobs();
  ASSERT_TRUE(rig.search()->results.has_value());
  EXPECT_FALSE(rig.search()->searching);
  const redact::Results& r = *rig.search()->results;
  EXPECT_EQ(r.tab, rig.tab(0).id);
  EXPECT_EQ(r.generation, rig.tab(0).generation);
  ASSERT_EQ(r.hits.size(), 3u);
  EXPECT_EQ(r.hits[0].page, 0u);
  EXPECT_EQ(r.hits[1].page, 1u);
  EXPECT_EQ(r.hits[2].page, 2u);
  EXPECT_EQ(r.hits[2].rects.size(), 2u);  // one per line run
  for (const auto& h : r.hits) {
    EXPECT_TRUE(h.checked);
    EXPECT_FALSE(h.score.has_value());
    EXPECT_EQ(h.label, "\u201cProject Falcon\u201d");
    EXPECT_EQ(h.overlay, "(b)(4)");
  }
  EXPECT_TRUE(r.limited_pages.empty());
}

TEST(SearchRedact, CancelledAfterTwoPagesShowsNoResults) {
  FindRig rig;
  rig.add_tab(sample_pages());
  redact::open_search(rig.h.app);
  auto f = words_finder({"Falcon"});
  auto id = std::make_shared<std::uint64_t>(0);
  auto pages_done = std::make_shared<int>(0);
  f.after_page = [&rig, id, pages_done](std::size_t) {
    if (++*pages_done == 2) rig.h.app.jobs.find(*id)->cancel();
  };
  redact::start_finding(rig.h.app, std::move(f), {0, 1, 2});
  *id = *rig.search()->job;
  rig.run_jobs();
  EXPECT_EQ(*pages_done, 2);
  redact::poll_search(rig.h.app, *rig.search());
  EXPECT_FALSE(rig.search()->searching);
  EXPECT_FALSE(rig.search()->results.has_value());
  EXPECT_EQ(rig.search()->error, "The search stopped: Cancelled.");

  // A job that fails says why, in each dialog's words.
  rig.h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()>)
      -> std::expected<void, std::string> { return std::unexpected(std::string("no thread")); };
  redact::start_finding(rig.h.app, words_finder({"Falcon"}), {0});
  const std::string failure = rig.h.app.jobs.find(*rig.search()->job)->state().error;
  ASSERT_FALSE(failure.empty());
  redact::poll_search(rig.h.app, *rig.search());
  EXPECT_EQ(rig.search()->error, "The search stopped: " + failure);
  redact::open_smart(rig.h.app);
  redact::Finder smart;
  smart.smart = true;
  smart.categories = {sensitive::Category::Email};
  redact::start_finding(rig.h.app, std::move(smart), {0});
  ASSERT_TRUE(rig.smart()->detecting);
  redact::poll_smart(rig.h.app, *rig.smart());
  EXPECT_FALSE(rig.smart()->detecting);
  EXPECT_EQ(rig.smart()->error, "Detection stopped: " + failure);
}

TEST(SearchRedact, HitsArrivingAfterTheDialogClosedAreDropped) {
  FindRig rig;
  rig.add_tab(sample_pages());
  redact::open_search(rig.h.app);
  redact::start_finding(rig.h.app, words_finder({"Falcon"}), {0, 1, 2});
  rig.search().reset();
  rig.run_jobs();
  EXPECT_FALSE(rig.search().has_value());

  // A dialog opened afresh is not the one that asked.
  redact::open_search(rig.h.app);
  redact::start_finding(rig.h.app, words_finder({"Falcon"}), {0});
  redact::open_search(rig.h.app);
  rig.run_jobs();
  ASSERT_TRUE(rig.search().has_value());
  EXPECT_FALSE(rig.search()->results.has_value());
}

TEST(SearchRedact, AnExpressionAtItsLimitsNamesThePage) {
  const Document doc = fixture::must_open(
      fixture::text_pages({"Nothing here", std::string(30, 'a') + "b", "aaa"}).bytes());
  redact::Finder f;
  f.queries.push_back({sensitive::Expression{"(a+)+$", false}});
  f.overlays.emplace_back();
  jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
  auto found = redact::find_pages(ctx, doc, f, std::vector<std::size_t>{0, 1, 2});
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->limited_pages, (std::vector<std::size_t>{1}));
  EXPECT_EQ(redact::limits_line(found->limited_pages),
            "The expression was too complex to finish on page(s) 2; matches there may be missing.");
  EXPECT_EQ(redact::limits_line(std::vector<std::size_t>{0, 4}),
            "The expression was too complex to finish on page(s) 1, 5; matches there may be missing.");
  // Page 3 still gives its match.
  ASSERT_EQ(found->hits.size(), 1u);
  EXPECT_EQ(found->hits[0].page, 2u);
}

TEST(SearchRedact, TooManyHitsStopTheJobWithinBoundedMemory) {
  // Narrow letters, so that every one of them is on the page.
  std::vector<std::string> texts(2000, std::string(120, 'l'));
  const Document doc = fixture::must_open(fixture::text_pages(texts).bytes());
  redact::Finder f;
  f.queries.push_back({sensitive::Expression{"\\w", false}});
  f.overlays.emplace_back();
  std::size_t last_page = 0;
  f.after_page = [&](std::size_t p) { last_page = p; };
  jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
  std::vector<std::size_t> pages(2000);
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
  auto found = redact::find_pages(ctx, doc, f, pages);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "more than 100,000 results. Narrow the search.");
  // It stopped at the page that went past the limit, not at the end.
  EXPECT_LT(last_page, 1000u);
  const std::uint64_t peak = fixture::peak_rss();
  ASSERT_GT(peak, 0u);
  EXPECT_LT(peak, 1024ull * 1024 * 1024);
}

TEST(SearchRedact, MarksTheCheckedHitsAsOneStepOnTheSearchedTab) {
  FindRig rig;
  rig.add_tab(sample_pages());
  quorsel_core::redact::Appearance look;
  look.overlay_text = "WITHHELD";
  ASSERT_TRUE(protect::store::save(protect::store::kAppearanceFile, look).has_value());
  redact::open_search(rig.h.app);
  rig.search()->words = "falcon\nEMP-123456";
  ASSERT_FALSE(redact::press_search(rig.h.app, *rig.search()));
  ASSERT_TRUE(rig.search()->searching);
  rig.run_jobs();
  ASSERT_TRUE(rig.search()->results.has_value());
  ASSERT_EQ(rig.search()->results->hits.size(), 4u);
  // Nothing checked: the primary action searches again instead of marking.
  for (auto& h : rig.search()->results->hits) h.checked = false;
  ASSERT_FALSE(redact::press_search(rig.h.app, *rig.search()));
  EXPECT_TRUE(rig.search()->searching);
  EXPECT_FALSE(rig.search()->results.has_value());
  rig.run_jobs();
  ASSERT_TRUE(rig.search()->results.has_value());
  rig.search()->results->hits[1].checked = false;
  rig.search()->results->hits[0].overlay = "(b)(6)";
  const redact::Hit across = rig.search()->results->hits[2];  // "Falcon" of page 3
  ASSERT_EQ(across.page, 2u);

  ASSERT_TRUE(redact::press_search(rig.h.app, *rig.search())) << rig.search()->error.value_or("");
  EXPECT_EQ(rig.h.app.status.text.value_or(""),
            "Marked 3 result(s) for redaction. Use Protect > Apply Redactions to remove them.");
  EXPECT_EQ(rig.marks(0), 3u);
  EXPECT_EQ(rig.tab(0).undo_list.size(), 1u);
  std::vector<std::string> overlays;
  for (std::size_t p = 0; p < 3; ++p)
    for (const auto& m : quorsel_core::redact::marks_on_page(*rig.tab(0).doc, p)) overlays.push_back(m.appearance.overlay_text);
  EXPECT_EQ(overlays, (std::vector<std::string>{"(b)(6)", "WITHHELD", "WITHHELD"}));
  // The mark's areas are the hit's, as its QuadPoints carry them.
  const auto page3 = quorsel_core::redact::marks_on_page(*rig.tab(0).doc, 2);
  ASSERT_EQ(page3.size(), 2u);
  ASSERT_EQ(page3[0].rects.size(), across.rects.size());
  for (std::size_t i = 0; i < across.rects.size(); ++i) {
    const auto& m = page3[0].rects[i];
    const auto& h = across.rects[i];
    EXPECT_NEAR(m.x0, h[0], 0.01);
    EXPECT_NEAR(m.y0, h[1], 0.01);
    EXPECT_NEAR(m.x1, h[2], 0.01);
    EXPECT_NEAR(m.y1, h[3], 0.01);
  }
  rig.tab(0).undo();
  EXPECT_EQ(rig.marks(0), 0u);
}

TEST(SearchRedact, MarkingRefusesStaleClosedOrForbiddenResults) {
  FindRig rig;
  rig.add_tab(sample_pages());
  redact::open_search(rig.h.app);
  redact::start_finding(rig.h.app, words_finder({"Falcon"}), {0, 1, 2});
  rig.run_jobs();
  ASSERT_TRUE(rig.search()->results.has_value());
  const redact::Results results = *rig.search()->results;

  redact::Results none_checked = results;
  for (auto& h : none_checked.hits) h.checked = false;
  EXPECT_EQ(redact::mark_hits(rig.h.app, none_checked, false).error(), "Check the results you want to redact.");

  // A change and its undo both leave the results stale, although the text is the same.
  auto marked = redact::mark_hits(rig.h.app, results, false);
  ASSERT_TRUE(marked.has_value()) << marked.error();
  EXPECT_EQ(*marked, 3u);
  EXPECT_EQ(redact::mark_hits(rig.h.app, results, false).error(), redact::kChanged);
  rig.tab(0).undo();
  EXPECT_EQ(rig.marks(0), 0u);
  EXPECT_EQ(redact::mark_hits(rig.h.app, results, false).error(), redact::kChanged);

  // The dialog keeps its results when marking is refused.
  rig.search()->results = results;
  EXPECT_FALSE(redact::press_search(rig.h.app, *rig.search()));
  EXPECT_EQ(rig.search()->error, std::string(redact::kChanged));
  ASSERT_TRUE(rig.search()->results.has_value());
  EXPECT_EQ(rig.search()->results->hits.size(), 3u);

  redact::Results closed = results;
  closed.tab = 999999;
  EXPECT_EQ(redact::mark_hits(rig.h.app, closed, false).error(), "The document was closed.");
}

TEST(SearchRedact, SearchRunOnATabForbiddingChangesCannotMark) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto plain = sample_pages();
  const auto forbidding = fixture::qpdf_transform(plain, {"--encrypt", "", "0wner", "256", "--modify=none", "--"});
  ASSERT_FALSE(forbidding.empty());
  FindRig rig;
  rig.add_tab(plain);
  rig.add_tab(forbidding);
  redact::open_search(rig.h.app);
  EXPECT_EQ(rig.h.app.dialogs.error.value_or(""), redact::kRefused);
  EXPECT_FALSE(rig.search().has_value());
  rig.h.app.dialogs.error.reset();

  rig.h.app.active = 0;
  redact::open_search(rig.h.app);
  ASSERT_TRUE(rig.search().has_value());
  rig.h.app.active = 1;
  rig.search()->words = "Falcon";
  redact::press_search(rig.h.app, *rig.search());
  rig.run_jobs();
  ASSERT_TRUE(rig.search()->results.has_value());
  EXPECT_EQ(rig.search()->results->tab, rig.tab(1).id);
  EXPECT_FALSE(redact::press_search(rig.h.app, *rig.search()));
  EXPECT_EQ(rig.search()->error, std::string(redact::kRefused));
  EXPECT_TRUE(rig.search()->results.has_value());
  EXPECT_TRUE(rig.tab(1).undo_list.empty());
  EXPECT_EQ(rig.tab(1).doc->data()->to_vector(), forbidding);
}

TEST(SmartRedact, MarksEveryCheckedSuggestionAndKeepsUncheckedOnes) {
  FindRig rig;
  rig.add_tab(sample_pages());
  redact::open_smart(rig.h.app);
  ASSERT_TRUE(rig.smart().has_value());
  ASSERT_EQ(rig.smart()->categories.size(), 9u);
  for (const auto& [c, on] : rig.smart()->categories) EXPECT_TRUE(on);
  EXPECT_FALSE(redact::press_smart(rig.h.app, *rig.smart()));
  ASSERT_TRUE(rig.smart()->detecting);
  EXPECT_EQ(rig.h.app.jobs.find(*rig.smart()->job)->title, "Smart Redact in \u201c" + rig.tab(0).title + "\u201d");
  rig.run_jobs();
  ASSERT_TRUE(rig.smart()->results.has_value());
  auto hits = rig.smart()->results->hits;
  std::size_t checked = 0;
  for (const auto& h : hits) checked += h.checked;
  ASSERT_GT(checked, 0u);
  ASSERT_LT(checked, hits.size());

  // Nothing checked: the refusal, and the suggestions stay.
  for (auto& h : rig.smart()->results->hits) h.checked = false;
  EXPECT_FALSE(redact::press_smart(rig.h.app, *rig.smart()));
  EXPECT_EQ(rig.smart()->error, "Check the results you want to redact.");
  ASSERT_TRUE(rig.smart()->results.has_value());
  rig.smart()->results->hits = hits;
  ASSERT_TRUE(redact::press_smart(rig.h.app, *rig.smart()));
  EXPECT_EQ(rig.h.app.status.text.value_or(""),
            "Marked " + std::to_string(checked) +
                " suggestion(s) for redaction. Use Protect > Apply Redactions to remove them.");
  EXPECT_EQ(rig.marks(0), checked);
  EXPECT_EQ(rig.tab(0).undo_list.size(), 1u);
}

TEST(SearchRedact, ProfilesAreSavedImportedExportedAndDeleted) {
  FindRig rig;
  rig.add_tab(sample_pages());
  redact::open_search(rig.h.app);
  redact::SearchDialog& d = *rig.search();
  EXPECT_TRUE(d.profiles.empty());
  d.editor = redact::ProfileEditor{};
  d.editor->profile.name = "Case 7";
  d.editor->new_term = "  Falcon ";
  d.editor->new_overlay = " REMOVED ";
  redact::add_term(*d.editor);
  EXPECT_TRUE(d.editor->new_term.empty());
  d.editor->new_expression = "(";
  redact::add_expression(*d.editor);
  EXPECT_TRUE(d.editor->error.has_value());
  EXPECT_EQ(d.editor->new_expression, "(");
  d.editor->new_expression = "EMP-\\d{6}";
  redact::add_expression(*d.editor);
  EXPECT_FALSE(d.editor->error.has_value());
  redact::save_editor(d);
  EXPECT_FALSE(d.editor.has_value());
  ASSERT_EQ(d.profiles.size(), 1u);
  EXPECT_EQ(d.profiles[0].terms, (std::vector<std::pair<std::string, std::string>>{{"Falcon", "REMOVED"}}));
  EXPECT_EQ(protect::store::profiles(), d.profiles);

  // Edited in place when its index is still in the list.
  d.editor = redact::ProfileEditor{0, d.profiles[0], {}, {}, {}, std::nullopt};
  d.editor->profile.auto_size = true;
  redact::save_editor(d);
  ASSERT_EQ(d.profiles.size(), 1u);
  EXPECT_TRUE(protect::store::profiles()[0].auto_size);

  const auto out = rig.scratch.folder() / "case.json";
  redact::export_profile(d, out);
  EXPECT_FALSE(d.error.has_value());
  redact::delete_profile(d);
  EXPECT_TRUE(d.profiles.empty());
  EXPECT_EQ(d.selected, 0u);
  EXPECT_TRUE(protect::store::profiles().empty());
  redact::import_profiles(d, out);
  ASSERT_EQ(d.profiles.size(), 1u);
  EXPECT_EQ(d.profiles[0].name, "Case 7");
  EXPECT_EQ(d.profiles[0].regexes, (std::vector<std::string>{"EMP-\\d{6}"}));
  EXPECT_EQ(protect::store::profiles().size(), 1u);

  // Text after the JSON value is not a profile file.
  const fixture::TempFile trailing{"trailing.json"};
  const std::string text = "{\"name\": \"X\"} and more";
  trailing.write(std::vector<std::uint8_t>(text.begin(), text.end()));
  redact::import_profiles(d, trailing.path());
  EXPECT_EQ(d.error, "\u201c" + trailing.path().string() + "\u201d is not a redaction profile.");
  EXPECT_EQ(d.profiles.size(), 1u);
}

// ---- The windows, drawn

TEST(SearchRedactWindow, OneShotRequestSearchesOnceAndAHitLinkShowsItsPlace) {
  FindRig rig;
  rig.add_tab(sample_pages());
  tirven::testing::HeadlessGui gui;
  const auto draw = [&] { redact::frame(rig.h.app); };
  redact::open_search(rig.h.app);
  rig.search()->words = "falcon";
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Search"));
  ASSERT_NE(gui.find("Pages:"), nullptr);
  EXPECT_EQ(gui.find("Pages:")->description, "all (1\u20133)");

  rig.h.app.ext_ok = true;
  gui.frame(draw);
  EXPECT_FALSE(rig.h.app.ext_ok);
  ASSERT_TRUE(rig.search().has_value());
  EXPECT_TRUE(rig.search()->searching);
  gui.frame(draw);
  EXPECT_EQ(rig.h.app.jobs.jobs.size(), 1u);
  EXPECT_FALSE(rig.h.app.jobs.window_open);
  rig.run_jobs();
  // The window takes its new size a frame after its contents grew.
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("3 result(s), 3 checked"));
  EXPECT_TRUE(gui.shows("Mark Checked Results for Redaction"));
  EXPECT_FALSE(gui.shows("Search"));

  const redact::Hit second = rig.search()->results->hits[1];
  ASSERT_FALSE(second.rects.empty());
  ASSERT_TRUE(gui.click("falcon", draw));  // the link of page 2, in its own case
  ASSERT_TRUE(rig.tab(0).nav_target.has_value());
  EXPECT_EQ(rig.tab(0).nav_target->page, 1u);
  ASSERT_TRUE(rig.tab(0).nav_target->position.has_value());
  EXPECT_EQ(rig.tab(0).nav_target->position->first, second.rects[0][0] - 36);
  EXPECT_EQ(rig.tab(0).nav_target->position->second, second.rects[0][3] + 72);
  ASSERT_TRUE(rig.tab(0).flash_highlight.has_value());
  EXPECT_EQ(rig.tab(0).flash_highlight->page, 1u);
  EXPECT_EQ(rig.tab(0).flash_highlight->rect, second.rects[0]);

  // Nothing checked: the button reads Search again; a page at its limits is named.
  ASSERT_TRUE(gui.click("Uncheck all", draw));
  EXPECT_TRUE(gui.shows("3 result(s), 0 checked"));
  EXPECT_TRUE(gui.shows("Search"));
  EXPECT_FALSE(gui.shows("Mark Checked Results for Redaction"));
  rig.search()->results->limited_pages = {2};
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows(redact::limits_line(std::vector<std::size_t>{2})));
}

TEST(SmartRedactWindow, TheReviewNoteComesWithHeuristicRowsOnly) {
  FindRig rig;
  rig.add_tab(sample_pages());
  tirven::testing::HeadlessGui gui;
  const auto draw = [&] { redact::frame(rig.h.app); };
  const std::string note =
      "Suggestions marked \u201cneeds review\u201d come from heuristics and are not checked by default.";
  redact::open_smart(rig.h.app);
  redact::Hit phone{"212-555-0147", "", "Phone numbers", {{72, 700, 150, 712}}, std::nullopt, 0.95f, 0, false, false};
  redact::Hit date{"15 March 2024", "", "Dates", {}, std::nullopt, 0.5f, 1, false, true};
  rig.smart()->results = redact::Results{{phone, date}, rig.tab(0).id, rig.tab(0).generation, {}};
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(gui.shows(note));
  EXPECT_FALSE(gui.shows("needs review"));
  EXPECT_TRUE(gui.shows("Mark Checked for Redaction"));

  redact::Hit person{"Anna Berger", "", "Person names (heuristic)", {}, std::nullopt, 0.9f, 2, true, true};
  rig.smart()->results->hits.push_back(person);
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows(note));
  EXPECT_TRUE(gui.shows("needs review"));
  EXPECT_TRUE(gui.shows("3 result(s), 2 checked"));
  ASSERT_TRUE(gui.click("Check validated formats", draw));
  EXPECT_TRUE(gui.shows("3 result(s), 1 checked"));
  const auto& hits = rig.smart()->results->hits;
  EXPECT_TRUE(hits[0].checked);
  EXPECT_FALSE(hits[1].checked);
  EXPECT_FALSE(hits[2].checked);
}

}  // namespace redact_find_test
