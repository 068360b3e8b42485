#include "app/view/find/find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/chrome/find_bar.h"
#include "app/document/settings/settings.h"
#include "app/document/tabs/tab.h"
#include "core/attachments/attachments.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace find_tests {
namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;
using find::ExtraHit;
using find::FindState;
using find::Hit;
using find::Msg;

std::u32string u32(const std::string& s) { return fixture::u32(s); }

// Page i shows texts[i] in Helvetica at the top left.
fixture::PdfFixture pages_document(const std::vector<std::string>& texts) { return fixture::text_pages(texts); }

std::shared_ptr<const Document> shared(const std::vector<std::uint8_t>& bytes) {
  auto doc = Document::from_bytes(bytes);
  EXPECT_TRUE(doc.has_value());
  return doc ? std::make_shared<const Document>(std::move(*doc)) : nullptr;
}

// Polls until the worker has ended (a generous hang bound only).
void finish(FindState& s) {
  for (int i = 0; i < 20000 && (s.running || s.receiver); ++i) {
    s.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(s.running);
}

// A state wired to a hand-held channel, as start leaves it.
find::Sender<Msg> wired(FindState& s, std::size_t start_page) {
  auto [tx, rx] = find::channel<Msg>();
  s.receiver.emplace(std::move(rx));
  s.running = true;
  s.select_pending = true;
  s.start_page = start_page;
  return std::move(tx);
}

Hit hit(std::size_t page, std::size_t start) { return Hit{"", page, start, start + 1}; }

// ---- snippet -------------------------------------------------------------------------------------

TEST(FindSnippet, TakesTheWholeWordsWithinFortyCharactersEachSideAndTurnsLineFeedsIntoSpaces) {
  const std::string hundred = std::string(50, 'a') + "\nmatch\n" + std::string(43, 'b');
  const std::string sentence =
      "Appendix B describes how to install R under Unix-alikes and the tools it needs for a build from source";
  struct Row {
    std::string text;
    std::size_t start, end;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"tiger at the start", 0, 5, "tiger at the start"},
      {"ends with tiger", 10, 15, "ends with tiger"},
      // Forty characters back falls inside "install": the snippet starts at the next word.
      {sentence, 73, 78, "\u2026R under Unix-alikes and the tools it needs for a build from source"},
      // Forty characters on falls inside "needs": it ends after "it".
      {sentence, 28, 35, "Appendix B describes how to install R under Unix-alikes and the tools it\u2026"},
      // Words longer than the forty characters are left out, and the ellipses say so.
      {hundred, 51, 56, "\u2026match\u2026"},
      // Unless the match is part of one: then it is cut inside that word.
      {std::string(45, 'x') + "end", 45, 48, "\u2026" + std::string(40, 'x') + "end"},
      {"", 0, 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const find::Snippet s = find::snippet_of(u32(r.text), r.start, r.end);
    EXPECT_EQ(s.text, r.expected);
    EXPECT_EQ(find::snippet(u32(r.text), r.start, r.end), r.expected);
    // The match's bytes in the snippet are the match.
    EXPECT_EQ(s.text.substr(s.match_from, s.match_to - s.match_from), r.text.substr(r.start, r.end - r.start));
  }
}

// ---- poll over hand-made messages -----------------------------------------------------------------

TEST(FindPoll, PagesFromTheShownPageOnAreInsertedInOrderAndTheSelectionKeepsItsHit) {
  FindState s;
  auto tx = wired(s, 3);
  // The worker's order: 3, 4, then 0, 1, 2.
  ASSERT_TRUE(tx.send({Msg::Page{3, {hit(3, 7)}}}));
  EXPECT_TRUE(s.poll());
  ASSERT_EQ(s.current, 0u);  // selected as soon as found, before any earlier page
  EXPECT_TRUE(s.selected_by_poll);
  tx.send({Msg::Page{4, {hit(4, 1), hit(4, 9)}}});
  tx.send({Msg::Page{0, {hit(0, 2)}}});
  EXPECT_TRUE(s.poll());
  EXPECT_FALSE(s.selected_by_poll);  // revealed only in the frame that selected it
  tx.send({Msg::Page{1, {}}});
  tx.send({Msg::Page{2, {hit(2, 5), hit(2, 6)}}});
  tx.send({Msg::Done{}});
  EXPECT_TRUE(s.poll());
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.receiver.has_value());
  EXPECT_EQ(s.pages_done, 5u);
  const std::vector<Hit> sorted = {hit(0, 2), hit(2, 5), hit(2, 6), hit(3, 7), hit(4, 1), hit(4, 9)};
  EXPECT_EQ(s.hits, sorted);
  ASSERT_EQ(s.current, 3u);
  EXPECT_EQ(s.hits[*s.current], hit(3, 7));
  EXPECT_FALSE(s.poll());  // nothing more to take
}

TEST(FindPoll, SelectionTable) {
  struct Row {
    const char* name;
    std::size_t start_page;
    std::vector<Msg> messages;  // taken by one poll
    std::optional<std::size_t> current;
    bool running;
  };
  std::vector<Row> rows;
  rows.push_back({"hits only before the start page: none while running", 4,
                  {Msg{Msg::Page{4, {}}}, Msg{Msg::Page{0, {hit(0, 1)}}}}, std::nullopt, true});
  rows.push_back({"hits only before the start page: the first once done", 4,
                  {Msg{Msg::Page{4, {}}}, Msg{Msg::Page{0, {hit(0, 1)}}}, Msg{Msg::Page{1, {hit(1, 1)}}},
                   Msg{Msg::Done{}}},
                  0u, false});
  rows.push_back({"a hit on the start page", 1, {Msg{Msg::Page{1, {hit(1, 3)}}}}, 0u, true});
  rows.push_back({"no hit at all", 0, {Msg{Msg::Page{0, {}}}, Msg{Msg::Done{}}}, std::nullopt, false});
  rows.push_back({"extras only", 0, {Msg{Msg::Extras{{ExtraHit{ExtraHit::Bookmark{2, "t"}}}}}, Msg{Msg::Done{}}},
                  std::nullopt, false});
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    FindState s;
    auto tx = wired(s, r.start_page);
    for (auto& m : r.messages) tx.send(std::move(m));
    EXPECT_TRUE(s.poll());
    EXPECT_EQ(s.current, r.current);
    EXPECT_EQ(s.running, r.running);
    EXPECT_EQ(s.selected_by_poll, r.current.has_value());
  }
}

TEST(FindPoll, AStoppedWorkersLaterMessagesNeverReachTheNewSearch) {
  auto doc = shared(pages_document({"tiger", "tiger"}).bytes());
  FindState s;
  auto old = wired(s, 0);
  ASSERT_TRUE(old.send({Msg::Page{0, {hit(0, 0)}}}));
  s.query = "tiger";
  ASSERT_TRUE(s.start({1, 1}, doc, 0).has_value());
  // The old channel is gone: the old worker's sends fail, so it ends.
  EXPECT_FALSE(old.send({Msg::Page{1, {hit(1, 0), hit(1, 1), hit(1, 2)}}}));
  finish(s);
  EXPECT_EQ(s.hits.size(), 2u);
  EXPECT_EQ(s.pages_done, 2u);
  s.clear();
  EXPECT_FALSE(old.send({Msg::Done{}}));
  EXPECT_TRUE(s.hits.empty());
  EXPECT_TRUE(s.searched_query.empty());
  EXPECT_EQ(s.query, "tiger");
  EXPECT_EQ(s.doc_key, (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
}

// ---- start and the worker ------------------------------------------------------------------------

TEST(FindStart, ABlankQueryStartsNoWorker) {
  auto doc = shared(pages_document({"tiger"}).bytes());
  for (const char* q : {"", "   ", "\t\n"}) {
    FindState s;
    s.query = q;
    bool spawned = false;
    ASSERT_TRUE(s.start({1, 1}, doc, 0, [&](std::function<void()>) -> std::expected<void, std::string> {
      spawned = true;
      return {};
    }));
    EXPECT_FALSE(spawned);
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.receiver.has_value());
    EXPECT_EQ(s.searched_query, q);
    EXPECT_EQ(s.page_count, 1u);
  }
}

TEST(FindStart, AWorkerThatCannotStartLeavesNoSearchAndSaysWhy) {
  auto doc = shared(pages_document({"tiger"}).bytes());
  FindState s;
  s.query = "tiger";
  s.hits = {hit(0, 0)};
  const auto started =
      s.start({1, 1}, doc, 0, [](std::function<void()>) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
      });
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "The search could not be started: Resource temporarily unavailable");
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.receiver.has_value());
  EXPECT_TRUE(s.hits.empty());
  EXPECT_FALSE(s.poll());
}

TEST(FindStart, FindsEveryPageFromTheShownOneAndSelectsTheNextHit) {
  auto doc = shared(pages_document({"a tiger", "none", "Tiger and tiger", "no", "TIGER"}).bytes());
  FindState s;
  s.query = "tiger";
  ASSERT_TRUE(s.start({7, 2}, doc, 3).has_value());
  EXPECT_TRUE(s.running);
  finish(s);
  ASSERT_EQ(s.hits.size(), 4u);
  EXPECT_EQ(s.hits[0].page, 0u);
  EXPECT_EQ(s.hits[1].page, 2u);
  EXPECT_EQ(s.hits[2].page, 2u);
  EXPECT_EQ(s.hits[3].page, 4u);
  EXPECT_EQ(s.hits[1].context, "Tiger and tiger");
  EXPECT_EQ(s.hits[2].start, 10u);
  EXPECT_EQ(s.current, 3u);  // the first on or after page 3 (0-based)
  EXPECT_EQ(s.pages_done, 5u);
  EXPECT_EQ(s.page_count, 5u);
  EXPECT_TRUE(s.extra_hits.empty());
  EXPECT_EQ(s.hits_on(2), (std::pair<std::size_t, std::size_t>{1, 3}));
  EXPECT_EQ(s.hits_on(1), (std::pair<std::size_t, std::size_t>{1, 1}));

  s.case_sensitive = true;
  s.query = "Tiger";
  ASSERT_TRUE(s.start({7, 2}, doc, 0).has_value());
  finish(s);
  ASSERT_EQ(s.hits.size(), 1u);
  EXPECT_EQ(s.current, 0u);
}

TEST(FindWorker, PagesComeFromTheStartPageToTheEndThenFromTheFirst) {
  auto doc = shared(pages_document({"x", "x", "x", "x"}).bytes());
  auto [tx, rx] = find::channel<Msg>();
  std::atomic<bool> stop{false};
  find::Search search;
  search.query = "x";
  search.start_page = 2;
  find::run_search(*doc, search, stop, tx);
  std::vector<std::size_t> order;
  bool done = false;
  while (auto m = rx.try_receive()) {
    if (auto* p = std::get_if<Msg::Page>(&m->value)) order.push_back(p->page);
    if (std::holds_alternative<Msg::Extras>(m->value)) ADD_FAILURE() << "no include flag is set";
    if (std::holds_alternative<Msg::Done>(m->value)) done = true;
  }
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 3, 0, 1}));
  EXPECT_TRUE(done);
}

// Long enough for several reader threads: pages still arrive in search order, each with the
// hits its own text gives on this thread, and a reader's own copy of the document reads the
// same characters as the shared one.
TEST(FindWorker, ALongDocumentReadInParallelSendsEveryPageInSearchOrderWithItsHits) {
  std::vector<std::string> texts;
  for (int i = 0; i < 60; ++i) texts.push_back(i % 7 == 3 ? "a tiger and a tiger " + std::to_string(i) : "page " + std::to_string(i));
  auto doc = shared(pages_document(texts).bytes());
  ASSERT_TRUE(doc);
  for (const std::size_t start : {std::size_t{0}, std::size_t{25}, std::size_t{59}}) {
    auto [tx, rx] = find::channel<Msg>();
    std::atomic<bool> stop{false};
    find::Search search;
    search.query = "tiger";
    search.start_page = start;
    find::run_search(*doc, search, stop, tx);
    std::size_t k = 0;
    bool done = false;
    while (auto m = rx.try_receive()) {
      if (auto* p = std::get_if<Msg::Page>(&m->value)) {
        ASSERT_FALSE(done);
        ASSERT_EQ(p->page, (start + k) % 60) << "position " << k;
        auto text = quorsel_core::text::extract(*doc, p->page);
        ASSERT_TRUE(text.has_value());
        const auto expected = find::page_hits(text->chars, p->page, "tiger", search.options);
        EXPECT_EQ(p->hits, expected) << "page " << p->page;
        EXPECT_EQ(p->hits.size(), p->page % 7 == 3 ? 2u : 0u) << "page " << p->page;
        ++k;
      }
      if (std::holds_alternative<Msg::Done>(m->value)) done = true;
    }
    EXPECT_EQ(k, 60u);
    EXPECT_TRUE(done);
  }
}

TEST(FindWorker, AStopFlagEndsTheWorkerWithoutExtrasOrDone) {
  // Read on the worker alone, and by reader threads.
  for (const std::size_t pages : {std::size_t{2}, std::size_t{60}}) {
    auto doc = shared(pages_document(std::vector<std::string>(pages, "x")).bytes());
    auto [tx, rx] = find::channel<Msg>();
    std::atomic<bool> stop{true};
    find::Search search;
    search.query = "x";
    search.include_bookmarks = true;
    find::run_search(*doc, search, stop, tx);
    EXPECT_FALSE(rx.try_receive().has_value()) << pages << " pages";
  }
}

// ---- extra hits ----------------------------------------------------------------------------------

// Five pages, "tiger" on pages 2 and 5 and twice on page 3 (1-based); bookmarks nested; a
// note whose joined text matches three times, one written directly in /Annots; and attached
// files of every kind the worker tells apart.
std::vector<std::uint8_t> rich_document() {
  auto f = pages_document({"one", "a tiger", "tiger tiger", "four", "last tiger"});
  fixture::add_outline(f, {fixture::OutlineMark{"Tiger facts", 0, true, {fixture::OutlineMark{"Baby tigers", 2}}},
                           fixture::OutlineMark{"Lions", 3},
                           fixture::OutlineMark{"tiger tiger tiger", std::nullopt}});
  const auto note = f.add(obj::Object(obj::Dict::typed("Annot")
                                          .with("Subtype", obj::Object::name("Text"))
                                          .with("Rect", obj::Object::rect({10, 10, 30, 30}))
                                          .with("Contents", obj::Object::string("Tiger seen"))
                                          .with("Subj", obj::Object::string("tiger"))
                                          .with("T", obj::Object::string("Tiger keeper"))));
  const auto direct = obj::Dict::typed("Annot")
                          .with("Subtype", obj::Object::name("Text"))
                          .with("Rect", obj::Object::rect({40, 10, 60, 30}))
                          .with("Contents", obj::Object::string("direct tiger"));
  f.objects.at(fixture::page_obj(1)).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(note), obj::Object(direct)}));
  const auto base = f.bytes();
  auto doc = Document::from_bytes(base);
  EXPECT_TRUE(doc.has_value());
  const auto inner = pages_document({"nothing", "inner tiger"}).bytes();
  const auto text = fixture::bytes_of("tiger\nthen Tiger,\nand tiger.");
  const auto png = fixture::bytes_of("\x89PNG tiger tiger");
  const auto not_pdf = fixture::bytes_of("tiger but no PDF");
  auto out = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    namespace att = quorsel_core::attachments;
    if (auto r = att::add_document_attachment(e, "notes.txt", text); !r) return r;
    if (auto r = att::add_document_attachment(e, "INNER.PDF", inner); !r) return r;
    if (auto r = att::add_document_attachment(e, "named.txt", inner); !r) return r;  // %PDF bytes
    if (auto r = att::add_document_attachment(e, "broken.pdf", not_pdf); !r) return r;
    if (auto r = att::add_document_attachment(e, "picture.png", png); !r) return r;
    return {};
  });
  EXPECT_TRUE(out.has_value());
  return out ? *out : std::vector<std::uint8_t>{};
}

TEST(FindExtras, BookmarksCommentsAndAttachmentsAreFoundInTheirOrder) {
  auto doc = shared(rich_document());
  ASSERT_TRUE(doc);
  FindState s;
  s.query = "tiger";
  s.include_bookmarks = s.include_comments = s.include_attachments = true;
  ASSERT_TRUE(s.start({1, 1}, doc, 3).has_value());
  finish(s);
  EXPECT_EQ(s.hits.size(), 4u);

  std::vector<std::string> bookmarks, comments;
  std::vector<std::pair<std::string, std::optional<std::size_t>>> attached;
  int order = 0, last_kind = 0;
  for (const auto& e : s.extra_hits) {
    const int kind = static_cast<int>(e.value.index());
    if (kind < last_kind) ++order;  // a kind after a later one: out of order
    last_kind = kind;
    if (auto* b = std::get_if<ExtraHit::Bookmark>(&e.value)) bookmarks.push_back(b->title);
    if (auto* c = std::get_if<ExtraHit::Comment>(&e.value)) {
      comments.push_back(c->snippet);
      EXPECT_EQ(c->page, 1u);
    }
    if (auto* a = std::get_if<ExtraHit::Attachment>(&e.value)) attached.emplace_back(a->attachment.info.file_name, a->page);
  }
  EXPECT_EQ(order, 0);
  // Depth first at every depth; one hit per title however often it matches.
  EXPECT_EQ(bookmarks, (std::vector<std::string>{"Tiger facts", "Baby tigers", "tiger tiger tiger"}));
  // One hit per comment; the direct dictionary gives none.
  EXPECT_EQ(comments, (std::vector<std::string>{"Tiger seen \u2014 tiger \u2014 Tiger keeper"}));
  // Three in the text file, one per matching page of each attached PDF (named as text or in
  // capitals); nothing from the broken PDF or the image.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> expected = {
      {"notes.txt", std::nullopt}, {"notes.txt", std::nullopt}, {"notes.txt", std::nullopt},
      {"INNER.PDF", 1u}, {"named.txt", 1u}};
  auto sorted = attached;
  std::ranges::sort(sorted);
  auto want = expected;
  std::ranges::sort(want);
  EXPECT_EQ(sorted, want);
}

TEST(FindExtras, AStopDuringTheAttachmentsKeepsBookmarksAndComments) {
  auto doc = shared(rich_document());
  ASSERT_TRUE(doc);
  find::Search search;
  search.query = "tiger";
  search.include_bookmarks = search.include_comments = search.include_attachments = true;
  const std::atomic<bool> stop{true};
  const auto extras = find::extra_hits(*doc, search, stop);
  ASSERT_EQ(extras.size(), 4u);
  EXPECT_FALSE(std::ranges::any_of(extras, [](const ExtraHit& e) {
    return std::holds_alternative<ExtraHit::Attachment>(e.value);
  }));
}

TEST(FindExtras, AnAttachedPdfBeyondTheResourceLimitsIsSkipped) {
  // The attached file's page content inflates to 4 MiB from a few kilobytes: within the
  // default limits it is searched, under a 1 MiB stream limit it is a finding and is skipped.
  auto inner = pages_document({""});
  std::string content = "BT /F1 12 Tf 72 720 Td (hostile tiger) Tj ET";
  content.append(4 * 1'048'576, ' ');
  inner.set(4, obj::Object(obj::Stream::deflated(
                   obj::Dict(), std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()))));
  auto outer = Document::from_bytes(pages_document({"outer"}).bytes());
  ASSERT_TRUE(outer.has_value());
  const auto inner_bytes = inner.bytes();
  auto bytes = quorsel_core::edit::apply(*outer, [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::attachments::add_document_attachment(e, "bomb.pdf", inner_bytes);
  });
  ASSERT_TRUE(bytes.has_value());
  auto doc = shared(*bytes);
  find::Search search;
  search.query = "tiger";
  search.include_attachments = true;
  const std::atomic<bool> stop{false};
  for (const auto& [limit, found] : {std::pair<const char*, std::size_t>{nullptr, 1}, {"1", 0}}) {
    SCOPED_TRACE(limit ? limit : "default");
    fixture::ScopedEnv env("QUORSEL_MAX_STREAM_MB", limit);
    EXPECT_EQ(find::extra_hits(*doc, search, stop).size(), found);
  }
}

}  // namespace
}  // namespace find_tests

namespace find_peer_tests {
namespace {

namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;

const char* const kWords[] = {"harbor", "lantern", "copper", "meadow", "violet",
                              "tundra", "walnut", "oxygen", "quartz", "zebra"};

// Six pages of filler; each word on a few pseudo-random pages, sometimes in capitals.
std::string groff_source() {
  std::string out = ".ll 6i\n.pl 11i\n";
  unsigned seed = 99;
  for (int para = 0; para < 60; ++para) {
    for (int i = 0; i < 90; ++i) {
      seed = seed * 1103515245u + 12345u;
      const unsigned r = (seed >> 16) % 400;
      if (r < 10) out += r % 3 == 0 ? std::string(kWords[r]) + " " : std::string(kWords[r]) + ", ";
      else out += (r % 2 ? "bread " : "stone ");
      if (r == 11) out += "MEADOW ";
    }
    out += "\n.PP\n";
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A word broken by a hyphen at a line's end read whole, as pdftotext reads it (mutool keeps the
// parts).
std::string joined_line_hyphens(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '-' && i > 0 && std::isalpha(static_cast<unsigned char>(s[i - 1])) && i + 2 < s.size() &&
        s[i + 1] == '\n' && std::isalpha(static_cast<unsigned char>(s[i + 2]))) {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The 0-based pages where the worker reports the word.
std::set<std::size_t> our_pages(const std::shared_ptr<const Document>& doc, const char* word) {
  tirven::find::FindState s;
  s.query = word;
  EXPECT_TRUE(s.start({1, 1}, doc, 0).has_value());
  for (int i = 0; i < 60000 && s.running; ++i) {
    s.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(s.running);
  std::set<std::size_t> pages;
  for (const auto& h : s.hits) pages.insert(h.page);
  return pages;
}

void agree_with_mutool(const std::filesystem::path& pdf, const std::filesystem::path& dir,
                       std::span<const char* const> words) {
  ASSERT_EQ(fixture::run_program({"mutool", "draw", "-q", "-F", "txt", "-o", (dir / "m%d.txt").string(), pdf.string()}), 0);
  auto opened = Document::from_bytes(fixture::read_file(pdf));
  ASSERT_TRUE(opened.has_value());
  auto doc = std::make_shared<const Document>(std::move(*opened));
  ASSERT_GE(doc->page_count(), 2u);
  std::vector<std::string> texts;
  for (std::size_t p = 0; p < doc->page_count(); ++p)
    texts.push_back(joined_line_hyphens(lower(fixture::read_text(dir / ("m" + std::to_string(p + 1) + ".txt")))));
  for (const char* word : words) {
    SCOPED_TRACE(word);
    std::set<std::size_t> theirs;
    for (std::size_t p = 0; p < texts.size(); ++p)
      if (texts[p].find(lower(word)) != std::string::npos) theirs.insert(p);
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(our_pages(doc, word), theirs);
  }
}

class FindPeer : public ::testing::TestWithParam<fixture::Producer> {};

TEST_P(FindPeer, PagesWithHitsAreThoseWhoseMutoolTextHoldsTheWord) {
  const fixture::Producer& p = GetParam();
  if (!fixture::have_program("mutool") || !fixture::have_tools(p)) GTEST_SKIP() << "needs mutool and the producer's tools";
  fixture::TempFile out("out.pdf");
  fixture::write_text(out.folder() / "prose.ms", groff_source());
  ASSERT_TRUE(fixture::produce_pdf(p, out.folder()));
  agree_with_mutool(out.path(), out.folder(), kWords);
}

INSTANTIATE_TEST_SUITE_P(Producers, FindPeer, ::testing::ValuesIn(fixture::groff_producers(true)),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindPeer, OurWriterAndTheLibtasn1Manual) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "needs mutool";
  {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 8; ++i)
      texts.push_back(std::string("stone ") + kWords[i % 10] + " bread " + kWords[(i * 3 + 1) % 10]);
    const auto f = fixture::text_pages(texts);
    fixture::TempFile ours("ours.pdf");
    ours.write(f.bytes());
    agree_with_mutool(ours.path(), ours.folder(), std::span(kWords, 8));
  }
  const std::filesystem::path manual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "libtasn1-doc is not installed";
  const char* const words[] = {"structure", "element", "octet", "length", "encoding",
                               "parser", "tag", "value", "string", "error"};
  fixture::TempFile scratch("unused");
  agree_with_mutool(manual, scratch.folder(), words);
}

}  // namespace
}  // namespace find_peer_tests

namespace find_bar_tests {
namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;

TEST(FindBarStatus, CountsTheCurrentHitAndSaysNoResultsOnlyAfterASearch) {
  struct Row {
    const char* name;
    std::string searched;
    std::size_t hits;
    std::optional<std::size_t> current;
    bool running;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"no search yet", "", 3, 0u, false, ""},
      {"options changed since", "", 0, std::nullopt, false, ""},
      {"found", "tiger", 4, 3u, false, "4 of 4"},
      {"searching, none selected", "tiger", 2, std::nullopt, true, "0 of 2\u2026"},
      {"nothing found", "tiger", 0, std::nullopt, false, "No results"},
      {"spaces only", "   ", 0, std::nullopt, false, "No results"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    find::FindState s;
    s.searched_query = r.searched;
    s.hits.resize(r.hits);
    s.current = r.current;
    s.running = r.running;
    EXPECT_EQ(chrome::find_status(s), r.expected);
  }
}

TEST(FindBarStatus, StaleWhenTheQueryOrTheDocumentChanged) {
  tab::Tab t(*quorsel_core::document::Document::from_bytes(fixture::page_document(1).bytes()), prefs::Prefs{});
  find::FindState s;
  s.query = s.searched_query = "tiger";
  s.doc_key = {t.id, t.generation};
  EXPECT_FALSE(chrome::find_is_stale(s, &t));
  EXPECT_FALSE(chrome::find_is_stale(s, nullptr));
  s.doc_key = {t.id, t.generation + 1};  // the document was edited
  EXPECT_TRUE(chrome::find_is_stale(s, &t));
  EXPECT_FALSE(chrome::find_is_stale(s, nullptr));  // no tab: only the query counts
  s.doc_key = {t.id, t.generation};
  s.query = "tigers";
  EXPECT_TRUE(chrome::find_is_stale(s, &t));
}

}  // namespace
}  // namespace find_bar_tests
