#include "app/view/find/search_highlight.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace search_highlight_tests {
namespace {

namespace sh = tirven::search_highlight;
namespace text = quorsel_core::text;
using sh::Pattern;

// A page of 10-point cells, one line per '\n' (an inserted break), lines 20 points apart.
text::TextPage cells(std::string_view utf8) {
  text::TextPage page;
  std::size_t pos = 0, col = 0, line = 0;
  while (pos < utf8.size()) {
    text::TextChar c;
    c.ch = quorsel_core::utf8::next(utf8, pos);
    if (c.ch == U'\n') {
      c.inserted = true;
      ++line;
      col = 0;
    } else {
      c.box = {10.0 + 10.0 * static_cast<double>(col), 20.0 + 20.0 * static_cast<double>(line),
               20.0 + 10.0 * static_cast<double>(col), 30.0 + 20.0 * static_cast<double>(line)};
      ++col;
    }
    page.chars.push_back(c);
  }
  page.width = 600;
  page.height = 800;
  return page;
}

std::vector<std::string> texts(const sh::Query& q, std::string_view page) {
  const auto tp = cells(page);
  const auto found = q.find(tp.chars);
  EXPECT_TRUE(found.complete);
  std::vector<std::string> out;
  for (const auto& r : found.ranges) out.push_back(tp.text_in(r.start, r.end));
  return out;
}

constexpr std::string_view kFixture =
    "Call 555-123-4567 or (555) 987-6543, card 4111 1111 1111 1111 or 4111 1111 1111 1112";

TEST(SearchHighlight, StoredPatternsOnTheFixtureLine) {
  struct Case {
    Pattern p;
    std::string_view page;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {Pattern::PhoneNumbers, kFixture, {"555-123-4567", "(555) 987-6543"}},
      {Pattern::CreditCardNumbers, kFixture, {"4111 1111 1111 1111"}},
      {Pattern::SocialSecurityNumbers, "id 123-45-6789 x", {"123-45-6789"}},
      {Pattern::EmailAddresses, "to jo@example.org.", {"jo@example.org"}},
      {Pattern::Dates, "on 12/31/2024 or Jan 5, 2024 or 5 March 2024", {"12/31/2024", "Jan 5, 2024", "5 March 2024"}},
      {Pattern::WebAddresses, "see https://example.org/a?b=1. or www.x.org,", {"https://example.org/a?b=1", "www.x.org"}},
      {Pattern::ZipCodes, "IL 62704-1234 or 1234567", {"62704-1234"}},
      // Characters of two, three and four bytes before and between the matches.
      {Pattern::PhoneNumbers, "τηλ 555-123-4567 και “(555) 987-6543”", {"555-123-4567", "(555) 987-6543"}},
      {Pattern::Dates, "😀 12/31/2024 東京 2024-01-05", {"12/31/2024", "2024-01-05"}},
  };
  for (const auto& c : cases) {
    auto q = sh::pattern_query(c.p, "", false);
    ASSERT_TRUE(q.has_value()) << sh::label(c.p);
    EXPECT_EQ(texts(*q, c.page), c.want) << sh::label(c.p);
  }
}

TEST(SearchHighlight, LuhnTable) {
  struct Case {
    std::string_view digits;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"4111 1111 1111 1111", true}, {"4111 1111 1111 1112", false}, {"4111-1111-1111-1111", true},
      {"79927398713", false},  // valid sum but only 11 digits
      {"0000000000000", true},  {"5500 0000 0000 0004", true}, {"5500 0000 0000 0005", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sh::luhn(c.digits), c.ok) << c.digits;
}

TEST(SearchHighlight, OwnExpressionsAndTheirErrors) {
  auto folded = sh::pattern_query(Pattern::RegularExpression, R"(inv-\d{5})", false);
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(texts(*folded, "INV-00042 inv-00043 INV-1"), (std::vector<std::string>{"INV-00042", "inv-00043"}));
  auto exact = sh::pattern_query(Pattern::RegularExpression, R"(inv-\d{5})", true);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(texts(*exact, "INV-00042 inv-00043"), (std::vector<std::string>{"inv-00043"}));
  auto bad = sh::pattern_query(Pattern::RegularExpression, "(", false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().rfind("The regular expression is not valid: ", 0), 0u) << bad.error();
  // Empty matches are dropped.
  auto empty = sh::pattern_query(Pattern::RegularExpression, "x*", true);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(texts(*empty, "abc").empty());
  // A page the expression cannot finish says so.
  auto hard = sh::pattern_query(Pattern::RegularExpression, "(a+)+$", true);
  ASSERT_TRUE(hard.has_value());
  const auto tp = cells(std::string(30, 'a') + "b");
  EXPECT_FALSE(hard->find(tp.chars).complete);
  EXPECT_EQ(sh::text_query("  ", false, false).error(), "Type the text to find.");
}

TEST(SearchHighlight, Labels) {
  EXPECT_EQ(sh::query_label(Pattern::PhoneNumbers, "", false), "phone numbers");
  EXPECT_EQ(sh::query_label(Pattern::RegularExpression, R"(INV-\d{5})", false), R"(/INV-\d{5}/)");
  EXPECT_EQ(sh::query_label(Pattern::PhoneNumbers, "  plan ", true), "“plan”");
  EXPECT_EQ(sh::label(Pattern::ZipCodes), "ZIP codes");
}

TEST(SearchHighlight, AHitsContextRunsFromAWordStartAndKnowsWhereTheHitIs) {
  // Forty characters before "tiger" fall inside "department": the context starts after it.
  const auto tp = cells("Ornithology department notes on the striped and spotted tiger of the north");
  auto q = sh::text_query("tiger", false, false);
  ASSERT_TRUE(q.has_value());
  const tirven::geom::Affine upright{1, 0, 0, -1, 0, 792};
  const auto hits = sh::page_hits(tp, 0, upright, *q);
  ASSERT_EQ(hits.hits.size(), 1u);
  const auto& h = hits.hits[0];
  EXPECT_EQ(h.context, "\u2026notes on the striped and spotted tiger of the north");
  EXPECT_EQ(h.context.substr(h.context_from, h.context_to - h.context_from), "tiger");
}

TEST(SearchHighlight, TwoLineMatchGivesOneQuadPerLineInSeenOrder) {
  // A match broken over two lines.
  const auto tp = cells("card 4111 1111\n1111 1111 end");
  auto q = sh::pattern_query(Pattern::RegularExpression, R"(4111\s1111\s1111\s1111)", true);
  ASSERT_TRUE(q.has_value());
  // Upright letter page: display y = 792 - user y.
  const tirven::geom::Affine upright{1, 0, 0, -1, 0, 792};
  auto hits = sh::page_hits(tp, 4, upright, *q);
  ASSERT_EQ(hits.hits.size(), 1u);
  const auto& h = hits.hits[0];
  EXPECT_EQ(h.page, 4u);
  EXPECT_TRUE(h.checked);
  EXPECT_FALSE(h.highlighted);
  ASSERT_EQ(h.quads.size(), 16u);
  // Line 1: "4111 1111" at columns 5..13, y 20..30 in display space.
  const std::vector<double> first = {60, 772, 150, 772, 60, 762, 150, 762};
  const std::vector<double> second = {10, 752, 100, 752, 10, 742, 100, 742};
  EXPECT_EQ(std::vector<double>(h.quads.begin(), h.quads.begin() + 8), first);
  EXPECT_EQ(std::vector<double>(h.quads.begin() + 8, h.quads.end()), second);
  EXPECT_EQ(h.context, "card 4111 1111 1111 1111 end");
  EXPECT_EQ(h.text, "4111 1111\n1111 1111");

  // A page turned 90°: display (x, y) = (user y, user x). Corners still come top-left,
  // top-right, bottom-left, bottom-right as seen.
  const tirven::geom::Affine turned{0, 1, 1, 0, 0, 0};
  const auto one_line = cells("INV-00042");
  auto inv = sh::pattern_query(Pattern::RegularExpression, R"(INV-\d{5})", true);
  ASSERT_TRUE(inv.has_value());
  auto th = sh::page_hits(one_line, 1, turned, *inv);
  ASSERT_EQ(th.hits.size(), 1u);
  EXPECT_EQ(th.hits[0].quads, (std::vector<double>{20, 10, 20, 100, 30, 10, 30, 100}));
}


namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using tirven::app::QuorselApp;

// Page 1 holds the fixture line, page 2 (turned 90°) an invoice number.
fixture::PdfFixture two_page_fixture() {
  auto f = fixture::text_pages({std::string(kFixture), "INV-00042 due"});
  f.objects.at(fixture::page_obj(1)).as_dict()->set("Rotate", obj::Object(90));
  return f;
}

std::move_only_function<void()> g_sh_job;

// The window over real documents; the job thread is held back until the test runs it.
struct ShRig {
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;
  explicit ShRig(const fixture::PdfFixture& f) : ShRig(f.bytes()) {}
  explicit ShRig(const std::vector<std::uint8_t>& bytes) {
    add_tab(bytes, 4);
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_sh_job = std::move(body);
      return {};
    };
  }
  ~ShRig() { g_sh_job = nullptr; }
  void add_tab(const std::vector<std::uint8_t>& bytes, std::uint64_t id) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = id;
  }
  QuorselApp& app() { return h.app; }
  tirven::tab::Tab& tab() { return *h.app.active_tab(); }
  sh::Panel& st() { return tirven::ext::state<sh::Panel>(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  void frame() {
    gui.frame([&] { sh::frame(h.app); });
  }
  void ok() {
    h.app.ext_ok = true;
    frame();
    frame();
  }
  bool click(std::string_view label) {
    return gui.click(label, [&] { sh::frame(h.app); });
  }
  void finish_job() {
    ASSERT_TRUE(g_sh_job);
    std::exchange(g_sh_job, nullptr)();
    tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<QuorselApp>{});
    frame();
    frame();
  }
  std::vector<std::string> hit_texts() {
    std::vector<std::string> out;
    if (st().results)
      for (const auto& hit : st().results->hits) out.push_back(hit.text);
    return out;
  }
  std::vector<quorsel_core::annot::Annotation> highlights(std::size_t page) {
    std::vector<quorsel_core::annot::Annotation> out;
    for (auto& a : quorsel_core::annot::page_annotations(*tab().doc, page))
      if (a.subtype == "Highlight") out.push_back(std::move(a));
    return out;
  }
};

TEST(SearchHighlightWindow, PhonesFoundListedAndHighlightedAsOneStep) {
  ShRig r(two_page_fixture());
  EXPECT_FALSE(tirven::ext::run_row(sh::module_rows(), r.app(), "view.find"));
  EXPECT_FALSE(r.st().shown);
  ASSERT_TRUE(tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight"));
  EXPECT_TRUE(r.st().shown);
  EXPECT_TRUE(r.st().focus_request);
  r.frame();
  r.frame();
  EXPECT_FALSE(r.st().focus_request);
  EXPECT_TRUE(r.gui.shows("Text to find"));
  ASSERT_TRUE(r.click("Pattern"));
  ASSERT_EQ(r.st().pattern, Pattern::PhoneNumbers);
  EXPECT_TRUE(r.gui.shows("Kind of pattern"));
  ASSERT_TRUE(r.click("Search"));
  ASSERT_TRUE(r.st().job.has_value());
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_EQ(r.app().jobs.jobs[0].title, "Search & Highlight phone numbers");
  EXPECT_FALSE(r.app().jobs.window_open);
  EXPECT_TRUE(r.gui.shows("Cancel"));
  EXPECT_FALSE(r.gui.shows("Search"));

  r.finish_job();
  EXPECT_FALSE(r.st().job.has_value());
  EXPECT_EQ(r.hit_texts(), (std::vector<std::string>{"555-123-4567", "(555) 987-6543"}));
  EXPECT_EQ(r.status(), "Search & Highlight found 2 match(es)");
  EXPECT_TRUE(r.gui.shows("2 result(s) for phone numbers"));
  EXPECT_TRUE(r.gui.shows("Page 1"));
  EXPECT_TRUE(r.gui.shows("New Search"));
  EXPECT_TRUE(r.gui.shows("Highlight 2 Checked"));
  EXPECT_FALSE(r.st().message.has_value());

  const std::size_t undo_before = r.tab().undo_list.size();
  r.ok();
  EXPECT_EQ(r.status(), "Highlighted 2 match(es)");
  EXPECT_EQ(r.tab().undo_list.size(), undo_before + 1);
  const auto marks = r.highlights(0);
  ASSERT_EQ(marks.size(), 2u);
  const auto& hits = r.st().results->hits;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(marks[i].contents, hits[i].text);
    EXPECT_EQ(marks[i].author, r.app().prefs.author);
    ASSERT_EQ(marks[i].quads.size(), 1u);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(marks[i].quads[0][k], hits[i].quads[k], 1e-3);
    EXPECT_TRUE(hits[i].highlighted);
    EXPECT_FALSE(hits[i].checked);
  }
  EXPECT_EQ(r.st().results->generation, r.tab().generation);
  EXPECT_TRUE(r.gui.shows("Highlight 0 Checked"));
  const auto* box = r.gui.find("555-123-4567");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->disabled);
  EXPECT_EQ(box->description, "Already highlighted");

  // With nothing left to highlight the main action searches again.
  r.ok();
  EXPECT_TRUE(r.st().job.has_value());
  EXPECT_FALSE(r.st().results.has_value());
  EXPECT_EQ(r.highlights(0).size(), 2u);
}

// A short text can match thousands of times: the list draws the rows in sight, not all of
// them, so that a frame of the window costs the same for a thousand hits as for ten.
TEST(SearchHighlightWindow, AListOfThousandsOfHitsDrawsOnlyTheRowsInSight) {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "qzx ";
  ShRig r(fixture::text_pages(std::vector<std::string>(50, line)));
  tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight");
  r.frame();
  r.st().text = "qzx";
  ASSERT_TRUE(r.click("Search"));
  r.finish_job();
  ASSERT_TRUE(r.st().results.has_value());
  const std::size_t n = r.st().results->hits.size();
  ASSERT_GT(n, 1000u);
  EXPECT_NE(r.gui.find_prefix(std::to_string(n) + " result(s) for"), nullptr);
  EXPECT_TRUE(r.gui.shows("Page 1"));
  EXPECT_FALSE(r.gui.shows("Page 50"));
  const std::size_t drawn = r.gui.find_all("qzx").size();
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(drawn, 60u);
  EXPECT_TRUE(r.gui.shows("Highlight " + std::to_string(n) + " Checked"));
}

TEST(SearchHighlightWindow, InvalidInputsStartNothing) {
  struct Case {
    std::optional<Pattern> pattern;
    std::string text, expression, range;
    std::string message_start;
  };
  const auto range_error = tirven::ext::parse_range("7", 2);
  ASSERT_FALSE(range_error.has_value());
  const std::vector<Case> cases = {
      {std::nullopt, "   ", "", "", "Type the text to find."},
      {Pattern::RegularExpression, "", "(", "", "The regular expression is not valid: "},
      {Pattern::PhoneNumbers, "", "", "7", range_error.error()},
  };
  for (const auto& c : cases) {
    ShRig r(two_page_fixture());
    tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight");
    r.st().pattern = c.pattern;
    r.st().text = c.text;
    r.st().expression = c.expression;
    r.st().range = c.range;
    r.ok();
    ASSERT_TRUE(r.st().message.has_value()) << c.message_start;
    EXPECT_EQ(r.st().message->rfind(c.message_start, 0), 0u) << *r.st().message;
    EXPECT_TRUE(r.app().jobs.jobs.empty()) << c.message_start;
    EXPECT_FALSE(r.st().job.has_value());
  }
}

TEST(SearchHighlightWindow, OwnExpressionOnATurnedPageAndGoingToTheHit) {
  ShRig r(two_page_fixture());
  tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight");
  r.st().pattern = Pattern::RegularExpression;
  r.st().expression = R"(inv-\d{5})";  // folded: case-sensitive is off
  r.st().range = "2";
  r.ok();
  ASSERT_TRUE(r.st().job.has_value());
  EXPECT_EQ(r.app().jobs.jobs[0].title, R"(Search & Highlight /inv-\d{5}/)");
  r.finish_job();
  ASSERT_EQ(r.hit_texts(), (std::vector<std::string>{"INV-00042"}));
  const auto& hit = r.st().results->hits[0];
  EXPECT_EQ(hit.page, 1u);
  EXPECT_TRUE(r.gui.shows("Page 2"));
  ASSERT_EQ(hit.quads.size(), 8u);
  // As seen on the turned page the corners still run top-left, top-right, bottom-left,
  // bottom-right, and the quad is not the upright one (the word runs down the page).
  const auto to_device = tirven::geom::to_device(*r.tab().doc, 1);
  ASSERT_NE(to_device, (tirven::geom::Affine{1, 0, 0, -1, 0, 792}));
  tirven::geom::DPoint seen[4];
  for (std::size_t k = 0; k < 4; ++k) seen[k] = to_device.apply({hit.quads[2 * k], hit.quads[2 * k + 1]});
  EXPECT_NEAR(seen[0].y, seen[1].y, 1e-6);
  EXPECT_NEAR(seen[2].y, seen[3].y, 1e-6);
  EXPECT_NEAR(seen[0].x, seen[2].x, 1e-6);
  EXPECT_NEAR(seen[1].x, seen[3].x, 1e-6);
  EXPECT_LT(seen[0].x, seen[1].x);
  EXPECT_LT(seen[0].y, seen[2].y);
  // Taller than wide as seen: the text reads downwards.
  EXPECT_GT(seen[2].y - seen[0].y, seen[1].x - seen[0].x);
  double x0 = hit.quads[0], x1 = hit.quads[0], y0 = hit.quads[1], y1 = hit.quads[1];
  for (std::size_t i = 0; i < 8; i += 2) {
    x0 = std::min(x0, hit.quads[i]);
    x1 = std::max(x1, hit.quads[i]);
    y0 = std::min(y0, hit.quads[i + 1]);
    y1 = std::max(y1, hit.quads[i + 1]);
  }
  sh::go_to_hit(r.app(), 0);
  ASSERT_TRUE(r.tab().flash_highlight.has_value());
  EXPECT_EQ(r.tab().flash_highlight->page, 1u);
  EXPECT_EQ(r.tab().flash_highlight->rect, (std::array<double, 4>{x0, y0, x1, y1}));
  ASSERT_TRUE(r.tab().nav_target.has_value());
  EXPECT_EQ(*r.tab().nav_target, (tirven::tab::NavTarget{1, std::pair{x0 - 72, y1 + 72}, std::nullopt}));

  r.ok();
  const auto marks = r.highlights(1);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].contents, "INV-00042");
  EXPECT_TRUE(r.highlights(0).empty());
}

TEST(SearchHighlightWindow, HighlightRefusesStaleClosedAndForbiddenDocuments) {
  {
    ShRig r(two_page_fixture());
    tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight");
    r.st().pattern = Pattern::CreditCardNumbers;
    r.ok();
    r.finish_job();
    ASSERT_EQ(r.hit_texts(), (std::vector<std::string>{"4111 1111 1111 1111"}));
    EXPECT_TRUE(r.gui.shows("1 result(s) for credit card numbers"));
    // Another edit moves the generation on: highlighting now would mark stale places.
    ASSERT_TRUE(tirven::tools::commit(r.tab(), r.app().tool_state, tirven::fakes::square_at(100)));
    r.ok();
    EXPECT_EQ(r.st().message, "The document changed since the search; search again before highlighting.");
    EXPECT_TRUE(r.st().results.has_value());
    EXPECT_TRUE(r.highlights(0).empty());
    // The searched tab closed: the results go.
    r.app().tabs.clear();
    sh::highlight_results(r.app());
    EXPECT_EQ(r.st().message, "The document of these results is closed.");
    EXPECT_FALSE(r.st().results.has_value());
  }
  const auto plain = two_page_fixture().bytes();
  const auto locked = fixture::qpdf_transform(plain, {"--encrypt", "", "owner", "256", "--annotate=n", "--"});
  if (locked.empty()) GTEST_SKIP() << "qpdf is not installed";
  ShRig r(locked);
  tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight");
  r.st().pattern = Pattern::PhoneNumbers;
  r.ok();
  r.finish_job();
  ASSERT_EQ(r.hit_texts().size(), 2u);
  const auto generation = r.tab().generation;
  r.ok();
  EXPECT_EQ(r.st().message, "This document does not allow adding comments.");
  EXPECT_EQ(r.tab().generation, generation);
  EXPECT_TRUE(r.st().results->hits[0].checked);
}

TEST(SearchHighlightWindow, CancelStopsTheSearchWithoutResults) {
  ShRig r(two_page_fixture());
  tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight");
  r.st().pattern = Pattern::PhoneNumbers;
  r.ok();
  ASSERT_TRUE(r.click("Cancel"));
  r.finish_job();
  EXPECT_EQ(r.app().jobs.jobs[0].state().kind, tirven::jobs::JobState::Kind::Cancelled);
  EXPECT_EQ(r.st().message, "The search stopped: Cancelled");
  EXPECT_FALSE(r.st().results.has_value());
  EXPECT_FALSE(r.st().job.has_value());
  EXPECT_TRUE(r.gui.shows("Search"));
}

TEST(SearchHighlightWindow, APageTheExpressionCouldNotFinishIsNamed) {
  ShRig r(fixture::text_pages({"INV-00001", std::string(30, 'a') + "b", "INV-00002"}));
  tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight");
  r.st().pattern = Pattern::RegularExpression;
  r.st().expression = R"(INV-\d{5}|(a+)+$)";
  r.st().case_sensitive = true;
  r.ok();
  r.finish_job();
  // The hits found stay, and the message says where some may be missing.
  EXPECT_EQ(r.hit_texts(), (std::vector<std::string>{"INV-00001", "INV-00002"}));
  EXPECT_EQ(r.st().message, "The expression was too complex to finish on page(s) 2; matches there may be missing.");
  EXPECT_TRUE(r.gui.shows("2 result(s) for /INV-\\d{5}|(a+)+$/"));
}

TEST(SearchHighlightWindow, ResultsAreListedOnlyWithTheirTab) {
  ShRig r(two_page_fixture());
  r.add_tab(fixture::text_pages({"no numbers here"}).bytes(), 5);
  r.app().active = 0;
  tirven::ext::run_row(sh::module_rows(), r.app(), "view.search_highlight");
  r.st().pattern = Pattern::PhoneNumbers;
  r.ok();
  r.finish_job();
  EXPECT_TRUE(r.gui.shows("2 result(s) for phone numbers"));
  r.app().active = 1;
  r.frame();
  r.frame();
  EXPECT_FALSE(r.gui.shows("2 result(s) for phone numbers"));
  EXPECT_TRUE(r.gui.shows("Search"));
  r.app().active = 0;
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.shows("2 result(s) for phone numbers"));
}

TEST(SearchHighlight, SearchPagesReportsPagesAnExpressionCouldNotFinish) {
  const auto f = fixture::text_pages({"ref INV-00001", std::string(30, 'a') + "b", "ref INV-00002"});
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc.has_value());
  auto q = sh::pattern_query(Pattern::RegularExpression, R"(INV-\d{5}|(a+)+$)", true);
  ASSERT_TRUE(q.has_value());
  tirven::jobs::JobCtx ctx{std::make_shared<tirven::jobs::Shared>(), std::make_shared<std::atomic<bool>>(false),
                           nullptr};
  const std::vector<std::size_t> pages = {0, 1, 2};
  const auto found = sh::search_pages(*doc, pages, *q, ctx);
  ASSERT_EQ(found.hits.size(), 2u);
  EXPECT_EQ(found.hits[0].page, 0u);
  EXPECT_EQ(found.hits[1].page, 2u);
  EXPECT_EQ(found.hits[1].text, "INV-00002");
  EXPECT_EQ(found.stopped, (std::vector<std::size_t>{1}));
  EXPECT_EQ(sh::stopped_message(found.stopped),
            "The expression was too complex to finish on page(s) 2; matches there may be missing.");
  EXPECT_EQ(sh::stopped_message(std::vector<std::size_t>{1, 4}),
            "The expression was too complex to finish on page(s) 2, 5; matches there may be missing.");
  EXPECT_EQ(ctx.shared->text, "2 match(es)");
  EXPECT_EQ(ctx.shared->done, 3u);
  EXPECT_EQ(ctx.shared->total, 3u);

  // Cancelled before the first page: nothing is read.
  ctx.cancel_flag->store(true);
  const auto none = sh::search_pages(*doc, pages, *q, ctx);
  EXPECT_TRUE(none.hits.empty());
  EXPECT_TRUE(none.stopped.empty());
  EXPECT_EQ(ctx.shared->text, "0 match(es)");
}

// A table of addresses whose ZIP codes end their lines (one right after a code that ends
// the line above, one in a column of its own, ZIP + 4, a six-digit number that is none): the
// ZIP pattern finds what grep -o finds in pdftotext's text of the same page.
TEST(SearchHighlight, ZipCodesAtLineEndsAsGrepFindsThem) {
  auto f = fixture::page_document(1);
  const std::string content =
      "BT /F1 10 Tf 72 720 Td (Springfield, IL 62704) Tj 0 -14 Td (PO Box 12345) Tj 0 -14 Td (67890 Main Street) Tj "
      "0 -14 Td (Austin, TX 78701-1234) Tj 0 -14 Td (Order ref 123456) Tj 0 -14 Td (Zip:10001) Tj ET "
      "BT /F1 10 Tf 72 620 Td (Denver, CO) Tj 230 0 Td (80202) Tj -230 -14 Td (Boston, MA) Tj 230 0 Td (02108) Tj ET";
  f.set(4, quorsel_core::obj::Object(quorsel_core::obj::Stream{quorsel_core::obj::Dict(),
                                                               quorsel_core::obj::Bytes(content.begin(), content.end())}));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc.has_value());
  auto q = sh::pattern_query(Pattern::ZipCodes, "", false);
  ASSERT_TRUE(q.has_value());
  tirven::jobs::JobCtx ctx{std::make_shared<tirven::jobs::Shared>(), std::make_shared<std::atomic<bool>>(false),
                           nullptr};
  const std::vector<std::size_t> pages = {0};
  std::vector<std::string> ours;
  for (const auto& h : sh::search_pages(*doc, pages, *q, ctx).hits) ours.push_back(h.text);
  const std::vector<std::string> want = {"62704", "12345", "67890", "78701-1234", "10001", "80202", "02108"};
  EXPECT_EQ(ours, want);

  fixture::TempFile pdf("zip.pdf");
  pdf.write(f.bytes());
  const auto grep = fixture::program_output(
      {"sh", "-c", "pdftotext '" + pdf.path().string() + "' - | grep -oP '" + std::string(sh::expression(Pattern::ZipCodes)) + "'"});
  ASSERT_TRUE(grep.has_value());
  std::vector<std::string> peer;
  for (std::size_t at = 0, end; at < grep->size(); at = end + 1) {
    end = grep->find('\n', at);
    if (end == std::string::npos) end = grep->size();
    if (end > at) peer.push_back(grep->substr(at, end - at));
  }
  EXPECT_EQ(ours, peer);
}

TEST(SearchHighlight, HighlightDictionaryFromATwoLineHit) {
  sh::Hit hit;
  hit.quads = {60, 772, 150, 772, 60, 762, 150, 762, 10, 752, 100, 752, 10, 742, 100, 742};
  hit.text = "4111 1111\n1111 1111";
  const auto d = sh::highlight(hit, {255, 128, 0}, "Ann Reviewer");
  std::vector<std::string> keys;
  for (const auto& e : d) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Subtype", "QuadPoints", "Rect", "C", "T", "Contents"}));
  EXPECT_EQ(d.get_name("Subtype"), "Highlight");
  auto reals = [&](std::string_view key) {
    std::vector<double> out;
    if (const auto* a = d.get(key)->as_array())
      for (const auto& o : *a) out.push_back(o.as_real() ? *o.as_real() : o.as_int() ? static_cast<double>(*o.as_int()) : -1e9);
    return out;
  };
  EXPECT_EQ(reals("QuadPoints"), hit.quads);
  EXPECT_EQ(reals("Rect"), (std::vector<double>{9, 741, 151, 773}));
  const auto c = reals("C");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_DOUBLE_EQ(c[0], 1.0);
  EXPECT_DOUBLE_EQ(c[1], 128 / 255.0);
  EXPECT_DOUBLE_EQ(c[2], 0.0);
  EXPECT_EQ(quorsel_core::textstr::decode(*d.get("T")->as_string()), "Ann Reviewer");
  EXPECT_EQ(quorsel_core::textstr::decode(*d.get("Contents")->as_string()), hit.text);
  EXPECT_FALSE(d.contains("CA"));
}

}  // namespace
}  // namespace search_highlight_tests
