// The page-by-page comparison on generated page pairs: pairing (inserted, missing and
// dissimilar pages, wordless scans, the band for long documents against the full tables),
// text marks (replaced and deleted words, moved text), graphics marks (threshold, lone cells)
// and the options and the stop.

#include "core/compare/comparedocs.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace compare_pages_tests {
namespace {

namespace cd = quorsel_core::comparedocs;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// Pages of 612 x 792 with the given content streams and Helvetica as /F1.
quorsel_core::document::Document content_doc(const std::vector<std::string>& contents, int rotate = 0) {
  qt::PdfFixture f = qt::page_document(contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    f.set(static_cast<std::uint32_t>(4 + 2 * i),
          Object(obj::Stream{Dict(), obj::Bytes(contents[i].begin(), contents[i].end())}));
    if (rotate != 0) f.objects.at(qt::page_obj(i)).as_dict()->set("Rotate", Object(rotate));
  }
  return qt::open_or_throw(f);
}

std::string line_at(double x, double y, const std::string& text) {
  return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

std::string box_of(double gray, double x, double y, double w, double h) {
  const std::string g = std::to_string(gray);
  return g + " " + g + " " + g + " rg " + std::to_string(x) + " " + std::to_string(y) + " " +
         std::to_string(w) + " " + std::to_string(h) + " re f\n";
}

cd::Comparison run(const quorsel_core::document::Document& a, const quorsel_core::document::Document& b,
                   cd::Options options = {}) {
  auto r = cd::compare(a, b, options, {});
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().debug());
  return r ? *r : cd::Comparison{};
}

std::vector<cd::MarkKind> kinds_of(const cd::Comparison& c) {
  std::vector<cd::MarkKind> out;
  for (const auto& m : c.marks) out.push_back(m.kind);
  return out;
}

using K = cd::MarkKind;
using P = cd::PagePair;
constexpr auto none = std::nullopt;

TEST(ComparePages, Pairing) {
  const auto p1 = line_at(72, 700, "first page words here");
  const auto p2 = line_at(72, 700, "second page other words");
  const auto p3 = line_at(72, 700, "third page last words");
  const auto extra = line_at(72, 700, "entirely unrelated inserted material");
  struct Case {
    const char* name;
    std::vector<std::string> old_pages, new_pages;
    std::vector<cd::PagePair> pairs;
    std::vector<cd::MarkKind> kinds;
  };
  const std::vector<Case> cases = {
      {"identical", {p1, p2, p3}, {p1, p2, p3}, {P{0, 0}, P{1, 1}, P{2, 2}}, {}},
      {"inserted in the middle", {p1, p2, p3}, {p1, extra, p2, p3},
       {P{0, 0}, P{none, 1}, P{1, 2}, P{2, 3}}, {K::InsertedPage}},
      {"dissimilar only candidates", {p1}, {extra}, {P{0, none}, P{none, 0}},
       {K::DeletedPage, K::InsertedPage}},
      {"wordless pages pair", {box_of(0, 100, 100, 50, 50)}, {box_of(0, 100, 100, 50, 50)}, {P{0, 0}}, {}},
  };
  for (const Case& c : cases) {
    const auto r = run(content_doc(c.old_pages), content_doc(c.new_pages));
    EXPECT_EQ(r.pairs, c.pairs) << c.name;
    EXPECT_EQ(kinds_of(r), c.kinds) << c.name;
  }
  const auto r = run(content_doc({p1, p2, p3}), content_doc({p1, extra, p2, p3}));
  ASSERT_EQ(r.marks.size(), 1u);
  EXPECT_EQ(r.marks[0].new_page, std::optional<std::size_t>(1));
  EXPECT_EQ(r.marks[0].new_rects, (std::vector<cd::Rect>{{0, 0, 612, 792}}));
}

TEST(ComparePages, NoPagesAgainstThree) {
  std::vector<std::vector<cd::Word>> none_pages, three(3, std::vector<cd::Word>{cd::Word{"x", {}}});
  EXPECT_EQ(cd::match_pages(none_pages, three),
            (std::vector<cd::PagePair>{P{none, 0}, P{none, 1}, P{none, 2}}));
  EXPECT_EQ(cd::match_pages(three, none_pages),
            (std::vector<cd::PagePair>{P{0, none}, P{1, none}, P{2, none}}));
}

std::vector<cd::Word> words_of(std::initializer_list<const char*> texts) {
  std::vector<cd::Word> out;
  for (const char* t : texts) out.push_back(cd::Word{t, {}});
  return out;
}

std::vector<cd::Word> repeated(const char* text, std::size_t times, std::vector<cd::Word> then) {
  std::vector<cd::Word> out(times, cd::Word{text, {}});
  out.insert(out.end(), then.begin(), then.end());
  return out;
}

TEST(ComparePages, Similarity) {
  struct Case {
    std::vector<cd::Word> a, b;
    double want;
  };
  const std::vector<Case> cases = {
      {{}, {}, 1.0},
      {words_of({"a"}), {}, 0.0},
      {words_of({"a", "b"}), words_of({"b", "a"}), 1.0},
      // min sums: a 1, b 1 → 2; max sums: a 2, b 1, c 1 → 4.
      {words_of({"a", "a", "b"}), words_of({"a", "b", "c"}), 0.5},
      {words_of({"Word"}), words_of({"word"}), 0.0},
      // Counts of 255 and more are kept apart from the others: min x 280, y 1; max x 300, y 2.
      {repeated("x", 300, words_of({"y"})), repeated("x", 280, words_of({"y", "y"})), 281.0 / 302.0},
      {repeated("x", 256, {}), words_of({"x"}), 1.0 / 256.0},
      {repeated("x", 255, {}), repeated("x", 254, {}), 254.0 / 255.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(cd::similarity(c.a, c.b), c.want);
}

TEST(ComparePages, LineRects) {
  const std::vector<cd::Word> words = {
      {"a", {10, 100, 20, 110}}, {"b", {25, 101, 40, 111}},  // one line
      {"c", {10, 80, 20, 90}},                                // the next line
      {"d", {50, 100, 60, 110}},                              // back on the first: not adjacent
  };
  EXPECT_EQ(cd::line_rects(words), (std::vector<cd::Rect>{
                                       {10, 100, 40, 111}, {10, 80, 20, 90}, {50, 100, 60, 110}}));
  EXPECT_TRUE(cd::line_rects({}).empty());
}

TEST(ComparePages, TextMarks) {
  cd::Options text_only;
  text_only.graphics = false;
  {
    const auto r = run(content_doc({line_at(72, 700, "the cat sat")}),
                       content_doc({line_at(72, 700, "the dog sat")}), text_only);
    ASSERT_EQ(r.marks.size(), 1u);
    const auto& m = r.marks[0];
    EXPECT_EQ(m.kind, K::ReplacedText);
    EXPECT_EQ(m.old_text, "cat");
    EXPECT_EQ(m.new_text, "dog");
    ASSERT_EQ(m.old_rects.size(), 1u);
    ASSERT_EQ(m.new_rects.size(), 1u);
    // On the baseline at 700 with Helvetica 12: the box spans it.
    EXPECT_LT(m.old_rects[0].y0, 700.5);
    EXPECT_GT(m.old_rects[0].y1, 705);
    EXPECT_GT(m.old_rects[0].x0, 72 + 10);  // after "the "
    EXPECT_NEAR(m.old_rects[0].x0, m.new_rects[0].x0, 0.5);
  }
  {
    const auto r = run(content_doc({line_at(72, 700, "keep one") + line_at(72, 680, "two keep")}),
                       content_doc({line_at(72, 700, "keep") + line_at(72, 680, "keep")}), text_only);
    ASSERT_EQ(r.marks.size(), 1u);
    EXPECT_EQ(r.marks[0].kind, K::DeletedText);
    EXPECT_EQ(r.marks[0].old_text, "one two");
    ASSERT_EQ(r.marks[0].old_rects.size(), 2u);
    EXPECT_GT(r.marks[0].old_rects[0].y0, r.marks[0].old_rects[1].y1);
  }
  struct Shift {
    double dy;
    std::size_t marks;
  };
  for (const Shift s : {Shift{10, 1}, Shift{2, 0}, Shift{0, 0}}) {
    const auto r = run(content_doc({line_at(72, 700, "same words moved") + line_at(72, 680, "second line")}),
                       content_doc({line_at(72, 700 - s.dy, "same words moved") +
                                    line_at(72, 680 - s.dy, "second line")}),
                       text_only);
    ASSERT_EQ(r.marks.size(), s.marks) << s.dy;
    if (s.marks == 1) {
      EXPECT_EQ(r.marks[0].kind, K::LayoutChanged);
      ASSERT_EQ(r.marks[0].new_rects.size(), 1u);
      EXPECT_NEAR(r.marks[0].old_rects[0].y0 - r.marks[0].new_rects[0].y0, s.dy, 0.01);
    }
  }
}

TEST(ComparePages, GraphicsMarks) {
  cd::Options gfx;
  gfx.text = false;
  gfx.dpi = 72;  // one pixel a point: the boxes below fall on whole pixels
  const std::string base = box_of(1, 0, 0, 612, 792) + line_at(300, 300, "label");
  struct Case {
    const char* name;
    std::string old_extra, new_extra;
    std::size_t marks;
  };
  const std::vector<Case> cases = {
      {"changed picture", box_of(0.2, 100, 600, 80, 40), box_of(0.8, 100, 600, 80, 40), 1},
      {"below the threshold", box_of(1, 100, 600, 80, 40), box_of(207.0 / 255, 100, 600, 80, 40), 0},
      {"above the threshold", box_of(1, 100, 600, 80, 40), box_of(206.0 / 255, 100, 600, 80, 40), 1},
      {"a lone cell", "", box_of(0, 100, 600, 3, 3), 0},
      {"text only differs", line_at(72, 500, "old"), line_at(72, 500, "new"), 0},
  };
  for (const Case& c : cases) {
    const auto r = run(content_doc({base + c.old_extra}), content_doc({base + c.new_extra}), gfx);
    ASSERT_EQ(r.marks.size(), c.marks) << c.name;
    for (const auto& m : r.marks) {
      EXPECT_EQ(m.kind, K::GraphicsChanged);
      ASSERT_EQ(m.old_rects.size(), 1u);
      // The area covers the box (100..180 x 600..640), cut to 4-pixel cells.
      EXPECT_LE(m.old_rects[0].x0, 100);
      EXPECT_GE(m.old_rects[0].x1, 180);
      EXPECT_LE(m.old_rects[0].y0, 600);
      EXPECT_GE(m.old_rects[0].y1, 640);
      EXPECT_LT(m.old_rects[0].x1 - m.old_rects[0].x0, 90);
      EXPECT_EQ(m.old_rects, m.new_rects);
    }
  }
  // Two scans: no words, so they pair, and the picture change shows.
  const auto r = run(content_doc({box_of(0, 50, 50, 40, 40)}), content_doc({box_of(0, 300, 300, 40, 40)}), gfx);
  EXPECT_EQ(r.pairs, (std::vector<cd::PagePair>{P{0, 0}}));
  EXPECT_EQ(kinds_of(r), (std::vector<K>{K::GraphicsChanged, K::GraphicsChanged}));
}

TEST(ComparePages, OptionsAndStop) {
  const auto a = content_doc({line_at(72, 700, "alpha beta gamma"), line_at(72, 700, "only old page here")});
  const auto b = content_doc({line_at(72, 700, "alpha delta gamma") + box_of(0, 100, 100, 50, 50)});
  cd::Options off;
  off.text = false;
  off.graphics = false;
  auto r = run(a, b, off);
  EXPECT_EQ(r.pairs, (std::vector<cd::PagePair>{P{0, 0}, P{1, none}}));
  EXPECT_EQ(kinds_of(r), (std::vector<K>{K::DeletedPage}));

  std::vector<std::pair<std::size_t, std::size_t>> calls;
  auto stopped = cd::compare(a, b, {}, [&](std::size_t done, std::size_t all) {
    calls.emplace_back(done, all);
    return false;
  });
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->pairs.size(), 2u);
  EXPECT_TRUE(stopped->marks.empty());
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 2}}));

  auto full = run(a, b);
  EXPECT_EQ(kinds_of(full), (std::vector<K>{K::ReplacedText, K::GraphicsChanged, K::DeletedPage}));
}

TEST(ComparePages, RotatedPageWordsInUserSpace) {
  // Words are reported in the page's own user space whatever its rotation.
  for (int rotate : {0, 90, 180, 270}) {
    auto words = cd::page_words(content_doc({line_at(100, 500, "word")}, rotate), 0);
    ASSERT_TRUE(words.has_value());
    ASSERT_EQ(words->size(), 1u);
    EXPECT_NEAR((*words)[0].rect.x0, 100, 1) << rotate;
    EXPECT_LT((*words)[0].rect.y0, 500.5) << rotate;
    EXPECT_GT((*words)[0].rect.y1, 505) << rotate;
  }
  EXPECT_EQ(cd::page_words(content_doc({""}), 3).error().kind(), quorsel_core::Error::Kind::NoSuchPage);
}

// ---- the band for long documents against the full tables ----------------------------------------

// The pairing straight from its definition, over every pair of pages.
std::vector<cd::PagePair> full_match(const std::vector<std::vector<cd::Word>>& a,
                                     const std::vector<std::vector<cd::Word>>& b) {
  const std::size_t n = a.size(), m = b.size();
  // Word counts per page, so the n x m similarities stay cheap.
  auto counted = [](const std::vector<std::vector<cd::Word>>& pages) {
    std::vector<std::map<std::string, int>> out(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
      for (const auto& w : pages[i]) ++out[i][w.text];
    return out;
  };
  const auto ca = counted(a), cb = counted(b);
  std::vector<std::vector<double>> s(n, std::vector<double>(m));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      if (ca[i].empty() && cb[j].empty()) {
        s[i][j] = 1;
        continue;
      }
      int lo = 0, hi = 0;
      for (const auto& [w, k] : ca[i]) {
        const auto it = cb[j].find(w);
        const int other = it == cb[j].end() ? 0 : it->second;
        lo += std::min(k, other);
        hi += std::max(k, other);
      }
      for (const auto& [w, k] : cb[j])
        if (!ca[i].count(w)) hi += k;
      s[i][j] = hi == 0 ? 0 : static_cast<double>(lo) / hi;
    }
  std::vector<std::vector<double>> d(n + 1, std::vector<double>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;) {
      const double take = s[i][j] >= 0.3 ? s[i][j] + d[i + 1][j + 1] : std::numeric_limits<double>::lowest();
      d[i][j] = std::max({take, d[i + 1][j], d[i][j + 1]});
    }
  std::vector<cd::PagePair> out;
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (s[i][j] >= 0.3 && std::abs(d[i][j] - (s[i][j] + d[i + 1][j + 1])) < 1e-9) out.push_back(P{i++, j++});
    else if (d[i + 1][j] >= d[i][j + 1]) out.push_back(P{i++, none});
    else out.push_back(P{none, j++});
  }
  for (; i < n; ++i) out.push_back(P{i, none});
  for (; j < m; ++j) out.push_back(P{none, j});
  return out;
}

// Past the page limit on either side nothing is read: the refusal says why.
TEST(ComparePages, DocumentsPastThePageLimitAreRefused) {
  const auto big = qt::open_or_throw(qt::page_document(cd::kMaxComparePages + 1));
  const auto small = content_doc({line_at(72, 700, "Only page")});
  for (const auto& [a, b] : {std::pair{&big, &small}, std::pair{&small, &big}}) {
    bool asked = false;
    const auto r = cd::compare(*a, *b, {}, [&](std::size_t, std::size_t) { return asked = true; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), cd::kTooManyPages);
    EXPECT_FALSE(asked);
  }
}

// Pages of a few words from a small vocabulary, then a new version with pages dropped,
// inserted and edited.
std::pair<std::vector<std::vector<cd::Word>>, std::vector<std::vector<cd::Word>>> versions(std::size_t pages,
                                                                                            unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<cd::Word>> a(pages), b;
  for (auto& page : a)
    for (int k = 0; k < 6; ++k) page.push_back(cd::Word{"w" + std::to_string(rng() % 40), {}});
  for (std::size_t i = 0; i < pages; ++i) {
    const unsigned roll = rng() % 20;
    if (roll == 0) continue;  // dropped
    b.push_back(a[i]);
    if (roll == 1) b.back()[0].text = "edited";
    if (roll == 2) b.push_back({cd::Word{"inserted" + std::to_string(i), {}}});
  }
  return {a, b};
}

TEST(ComparePages, MatchingEqualsTheFullTables) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const auto [a, b] = versions(30, seed);
    EXPECT_EQ(cd::match_pages(a, b), full_match(a, b)) << seed;
  }
  // Two versions of 1,200 pages: the whole table is a byte a cell.
  const auto [a, b] = versions(1200, 9);
  EXPECT_EQ(cd::match_pages(a, b), full_match(a, b));
  EXPECT_EQ(cd::last_table_entries(), a.size() * (b.size() + 1));
}

// Past the table's size only a band is kept, whatever the two sizes: a band of a fixed width
// plus the steeper side's pages per page, never the product of the two.
TEST(ComparePages, TheBandIsBoundedForAnySizesAndFindsTheFullPairing) {
  const auto [a, b] = versions(1200, 9);
  const auto [c, d] = versions(3000, 4);
  const std::vector<std::vector<cd::Word>> few(d.begin(), d.begin() + 150);
  struct Case {
    const std::vector<std::vector<cd::Word>>* old_pages;
    const std::vector<std::vector<cd::Word>>* new_pages;
  };
  for (const Case& k : {Case{&a, &b}, Case{&c, &few}, Case{&few, &c}}) {
    const std::size_t n = k.old_pages->size(), m = k.new_pages->size();
    SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(m));
    const auto banded = cd::match_pages(*k.old_pages, *k.new_pages, 0);
    const std::size_t slope = (m + n - 1) / n;
    EXPECT_LE(cd::last_table_entries(), n * (2 * cd::kBand + 2 + 2 * slope));
    EXPECT_LE(cd::last_table_entries(), n * (m + 1));
    if (n == 1200) {
      EXPECT_LT(cd::last_table_entries(), n * m);
      EXPECT_EQ(banded, full_match(*k.old_pages, *k.new_pages));
    } else {
      // Every page on each side appears once, in order.
      std::size_t next_old = 0, next_new = 0;
      for (const auto& p : banded) {
        if (p.old_page) {
          EXPECT_EQ(*p.old_page, next_old++);
        }
        if (p.new_page) {
          EXPECT_EQ(*p.new_page, next_new++);
        }
      }
      EXPECT_EQ(next_old, n);
      EXPECT_EQ(next_new, m);
    }
  }
  // 12,075 pages beside 1,000 stay within a band of bytes a row.
  const auto big = versions(12075, 5).first;
  const auto small = versions(1000, 6).first;
  (void)cd::match_pages(big, small, 0);
  EXPECT_LE(cd::last_table_entries(), big.size() * (2 * cd::kBand + 2 + 2));
}

}  // namespace
}  // namespace compare_pages_tests
