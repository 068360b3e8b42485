#include "core/contentedit/scan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

#include "content_page.h"
#include "core/syntax/utf8.h"
#include "core/text/metrics.h"
#include "render_check.h"

namespace quorsel_core::contentedit {
namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::ContentPage;
using testing::Producer;
using testing::standard_font;

std::expected<PageContent, Error> scan_page(const ContentPage& p, std::size_t index = 0) {
  auto doc = testing::open_document(p.fixture());
  if (!doc) return std::unexpected(Error::malformed("fixture"));
  return scan(*doc, index);
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

struct Paragraph {
  std::vector<std::string> lines;
  double x0, x1, top, size, leading;
  Align align;
};

// Lines placed by alignment between x0 and x1 with Helvetica widths, one Tj each.
std::string draw(const std::vector<Paragraph>& paras) {
  std::ostringstream out;
  out << "BT\n";
  for (const Paragraph& p : paras) {
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
      const double w = metrics::StdFont(metrics::StdFont::Helvetica).text_width(p.lines[i], p.size);
      const double x = p.align == Align::Left ? p.x0 : p.align == Align::Right ? p.x1 - w : (p.x0 + p.x1 - w) / 2;
      out << "/F1 " << p.size << " Tf 1 0 0 1 " << x << ' ' << p.top - i * p.leading << " Tm (" << escape(p.lines[i])
          << ") Tj\n";
    }
  }
  out << "ET\n";
  return out.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
  return out;
}

TEST(ContentScan, GeneratedParagraphsComeBackAsBlocks) {
  const std::vector<Paragraph> paras = {
      {{"The quick brown fox jumps over", "the lazy dog while the farmer", "looks on from his porch."}, 72, 300, 720, 11, 13.5,
       Align::Left},
      {{"Right aligned lines end at", "one edge of the column and", "are ragged on the left side."}, 72, 540, 640, 10, 12, Align::Right},
      {{"A centred title line", "and its subtitle"}, 72, 540, 560, 14, 17, Align::Center},
      {{"Second column starts here and", "continues on this line too."}, 340, 540, 720, 11, 13.5, Align::Left},
      {{"A single closing line."}, 72, 540, 480, 9, 11, Align::Left},
  };
  ContentPage page;
  page.fonts["F1"] = standard_font("Helvetica");
  page.streams = {draw(paras)};
  auto c = scan_page(page);
  ASSERT_TRUE(c) << c.error().debug();
  ASSERT_EQ(c->blocks.size(), paras.size());
  std::map<std::string, const TextBlock*> by_text;
  for (const auto& b : c->blocks) by_text[b.text] = &b;
  for (const Paragraph& p : paras) {
    SCOPED_TRACE(p.lines[0]);
    auto it = by_text.find(joined(p.lines));
    ASSERT_NE(it, by_text.end());
    const TextBlock& b = *it->second;
    EXPECT_EQ(b.lines.size(), p.lines.size());
    EXPECT_EQ(b.align, p.align);
    EXPECT_NEAR(b.size, p.size, 1e-9);
    EXPECT_NEAR(b.baseline, p.top, 1e-9);
    EXPECT_NEAR(b.leading, p.lines.size() > 1 ? p.leading : 1.2 * p.size, 1e-9);
    for (std::size_t r : b.runs) {
      const TextRun& run = c->runs[r];
      ASSERT_EQ(run.chars.size(), run.text.size());  // ASCII: one character a byte
      for (const auto& [ch, g] : run.chars) EXPECT_TRUE(g) << "char " << static_cast<char>(ch) << " placed by box";
    }
  }
  EXPECT_EQ(c->fonts, (std::vector<std::string>{"F1"}));
  ASSERT_EQ(c->streams.size(), 1u);
  EXPECT_EQ(c->streams[0].id, (ObjRef{10, 0}));
}

TEST(ContentScan, TurnedPagesAndTurnedTextStillMatch) {
  ContentPage page;
  page.fonts["F1"] = standard_font("Helvetica");
  page.rotate = 90;
  page.streams = {"BT /F1 12 Tf 72 700 Td (Upright words here) Tj 0 1 -1 0 300 200 Tm (Going up the page) Tj ET"};
  auto c = scan_page(page);
  ASSERT_TRUE(c) << c.error().debug();
  ASSERT_EQ(c->runs.size(), 2u);
  EXPECT_EQ(c->runs[0].text, "Upright words here");
  EXPECT_EQ(c->runs[1].text, "Going up the page");
  ASSERT_EQ(c->blocks.size(), 2u);
  EXPECT_EQ(c->blocks[1].text, "Going up the page");  // angle class 157 after class 0
}

TEST(ContentScan, FormsAndPageMarksNeverJoinARun) {
  const std::string para = "BT /F1 12 Tf 100 500 Td (Paragraph text under a watermark) Tj 0 -14 Td "
                           "(with a second line of words) Tj ET";
  const std::string mark_ops = "q 0.7 0.7 -0.7 0.7 150 420 cm BT /F1 60 Tf 0 0 Td (DRAFT COPY) Tj ET Q";
  struct Case {
    const char* name;
    ContentPage page;
  };
  ContentPage with_form;
  with_form.fonts["F1"] = standard_font("Helvetica");
  with_form.extra[100] = testing::form(mark_ops, {{"F1", standard_font("Helvetica")}});
  with_form.xobjects["Wm"] = Object(ObjRef{100, 0});
  with_form.streams = {para, "/Wm Do"};
  ContentPage with_mark;
  with_mark.fonts["F1"] = standard_font("Helvetica");
  with_mark.streams = {para, "% quorsel-mark\n/Artifact <</Type /Pagination /Subtype /Watermark>> BDC " + mark_ops + " EMC"};
  // The same watermark drawn inside the form at a small scale: letters sit inside the
  // paragraph's run boxes.
  ContentPage small_form = with_form;
  small_form.extra[100] =
      testing::form("BT /F1 9 Tf 160 502 Td (DRAFT) Tj ET", {{"F1", standard_font("Helvetica")}});
  const Case cases[] = {{"form", with_form}, {"page mark", with_mark}, {"small form", small_form}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pc = scan_page(c.page);
    ASSERT_TRUE(pc) << pc.error().debug();
    ASSERT_EQ(pc->blocks.size(), 1u);
    EXPECT_EQ(pc->blocks[0].text, "Paragraph text under a watermark with a second line of words");
    ASSERT_EQ(pc->runs.size(), 2u);
  }
}

TEST(ContentScan, ContentListEntries) {
  ContentPage page;
  page.fonts["F1"] = standard_font("Helvetica");
  page.streams = {"BT /F1 12 Tf 72 700 Td (kept) Tj ET"};
  page.extra[100] = Object(std::int64_t{5});
  const std::string direct = "BT (x) Tj ET";
  // A direct stream is skipped; a reference to something else keeps an empty place.
  page.contents_override = Object(obj::Array{Object(obj::Stream{Dict(), obj::Bytes(direct.begin(), direct.end())}),
                                             Object(ObjRef{100, 0}), Object(ObjRef{10, 0})});
  auto c = scan_page(page);
  ASSERT_TRUE(c) << c.error().debug();
  ASSERT_EQ(c->streams.size(), 2u);
  EXPECT_TRUE(c->streams[0].ops.empty());
  EXPECT_TRUE(c->streams[0].head.empty());
  ASSERT_EQ(c->runs.size(), 1u);
  EXPECT_EQ(c->runs[0].stream, 1u);
  EXPECT_EQ(c->runs[0].text, "kept");
}

TEST(ContentScan, EmptyPagesAndErrors) {
  ContentPage page;
  auto c = scan_page(page);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->streams.empty());
  EXPECT_TRUE(c->runs.empty());
  EXPECT_TRUE(c->blocks.empty());
  EXPECT_TRUE(c->images.empty());
  auto missing = scan_page(page, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::no_such_page(1));
}

TEST(ContentScan, LooseCharactersLandByBox) {
  // Hand-made extraction: glyph positions and page space coincide (identity transform).
  std::vector<TextRun> runs(2);
  runs[0].glyphs = {RunGlyph{10, 10, 0, 0, 1, 5, 'f'}, RunGlyph{15, 10, 0, 1, 1, 5, 'x'}};
  runs[0].bbox = {10, 8, 20, 18};
  runs[1].glyphs = {RunGlyph{100, 10, 0, 0, 1, 5, 'y'}};
  runs[1].bbox = {100, 8, 105, 18};
  auto ch = [](char32_t c, double x, double y, std::int32_t glyph, std::uint8_t index = 0, bool inserted = false) {
    text::TextChar t;
    t.ch = c;
    t.origin = {x, y};
    t.box = {x, y - 2, x + 4, y + 8};
    t.size = 10;
    t.glyph = glyph;
    t.index_in_glyph = index;
    t.inserted = inserted;
    return t;
  };
  const std::vector<text::TextChar> chars = {
      ch(U' ', 0, 10, -1, 0, true),    // inserted before any text of its run: dropped
      ch(U'f', 10.2, 10, 1),           // ligature "fi" of one glyph
      ch(U'i', 13, 10, 1, 1),
      ch(U' ', 14, 10, -1, 0, true),   // inserted inside a run box after text: kept, no glyph
      ch(U'x', 15, 10, 2),
      ch(U'\n', 20, 10, -1, 0, true),
      ch(U' ', 60, 10, -1, 0, true),   // in no run box: dropped
      ch(U'z', 102.5, 11, 3),          // beyond the tolerance: placed by the box of run 1
      ch(U'y', 100, 10.3, 4),
  };
  assign_text(runs, chars, Matrix{});
  EXPECT_EQ(runs[0].text, "fi x");
  using C = std::vector<std::pair<char32_t, std::optional<std::size_t>>>;
  EXPECT_EQ(runs[0].chars, (C{{U'f', 0}, {U'i', 0}, {U' ', std::nullopt}, {U'x', 1}}));
  EXPECT_EQ(runs[1].text, "zy");
  EXPECT_EQ(runs[1].chars, (C{{U'z', std::nullopt}, {U'y', 0}}));
}

TEST(ContentScan, CrowdedCellsKeepTheNearestAndEarliestGlyph) {
  // Thousands of glyphs in one 4-unit cell, many at one point: the earliest at the nearest
  // point wins, as a plain walk in insertion order would choose.
  std::vector<TextRun> runs(3);
  for (int i = 0; i < 5000; ++i)
    runs[0].glyphs.push_back(RunGlyph{1 + (i % 70) * 0.04, 1 + (i / 70) * 0.04, 0, 0, 1, 0, 'a'});
  for (int i = 0; i < 3000; ++i) runs[1].glyphs.push_back(RunGlyph{2.5, 2.5, 0, 0, 1, 0, 'b'});
  runs[2].glyphs.push_back(RunGlyph{2.5, 2.5, 0, 0, 1, 0, 'c'});
  text::TextChar at;
  at.ch = U'q';
  at.size = 10;
  at.glyph = 1;
  at.origin = {2.5, 2.501};
  text::TextChar near_lattice = at;
  near_lattice.glyph = 2;
  near_lattice.origin = {1 + 7 * 0.04 + 0.001, 1 + 3 * 0.04};
  assign_text(runs, std::vector<text::TextChar>{at, near_lattice}, Matrix{});
  ASSERT_EQ(runs[1].chars.size(), 1u);
  EXPECT_EQ(runs[1].chars[0].second, 0u);
  EXPECT_TRUE(runs[2].chars.empty());
  ASSERT_EQ(runs[0].chars.size(), 1u);
  EXPECT_EQ(runs[0].chars[0].second, 3u * 70 + 7);
}

TEST(ContentScan, NonFiniteGlyphsAndCharactersNeverMatch) {
  // Overflowing matrices give infinite or NaN origins: they are at no distance from anything.
  std::vector<TextRun> runs(2);
  runs[0].glyphs = {RunGlyph{NAN, 0.5, 0, 0, 1, 5, 'n'}, RunGlyph{INFINITY, 0.5, 0, 1, 1, 5, 'i'}};
  runs[0].bbox = {0, 0, 1, 1};
  runs[1].glyphs = {RunGlyph{2, 2, 0, 0, 1, 5, 'y'}};
  runs[1].bbox = {100, 100, 101, 101};
  auto ch = [](char32_t c, text::Point o, double size, std::int32_t glyph) {
    text::TextChar t;
    t.ch = c;
    t.origin = o;
    t.box = {o.x, o.y, o.x, o.y};
    t.size = size;
    t.glyph = glyph;
    return t;
  };
  const std::vector<text::TextChar> chars = {
      ch(U'a', {0.5, 0.5}, 10, 1),       // near only the NaN glyph: placed by run 0's box
      ch(U'b', {NAN, 0.5}, 10, 2),       // no position at all: dropped
      ch(U'c', {2.2, 2}, NAN, 3),        // NaN size: the least tolerance, 0.4, still matches
  };
  assign_text(runs, chars, Matrix{});
  using C = std::vector<std::pair<char32_t, std::optional<std::size_t>>>;
  EXPECT_EQ(runs[0].chars, (C{{U'a', std::nullopt}}));
  EXPECT_EQ(runs[1].chars, (C{{U'c', 0}}));
}

// The matching rule written out plainly: every glyph of the 3 × 3 cells around the point, cells
// column by column and glyphs in the order entered, a later one taken only when strictly closer;
// the box fallback over every run in order. The indexed matcher must agree with it exactly.
void plain_assign(std::vector<TextRun>& runs, const std::vector<text::TextChar>& chars, const std::vector<Point>& foreign) {
  struct G {
    double x, y;
    std::size_t run, glyph;  // run SIZE_MAX: foreign
  };
  constexpr std::size_t kForeign = SIZE_MAX;
  std::vector<G> all;
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t g = 0; g < runs[r].glyphs.size(); ++g) all.push_back({runs[r].glyphs[g].x, runs[r].glyphs[g].y, r, g});
  for (const Point& p : foreign) all.push_back({p.x, p.y, kForeign, 0});
  auto cell = [](double v) { return static_cast<std::int64_t>(std::floor(v / 4)); };
  bool last_matched = false;
  std::int32_t last_serial = -1;
  std::size_t last_run = 0, last_glyph = 0;
  for (const text::TextChar& c : chars) {
    if (c.ch == U'\n') continue;
    std::optional<std::pair<std::size_t, std::size_t>> found;
    if (!c.inserted) {
      if (c.index_in_glyph != 0 && last_matched && last_serial == c.glyph) {
        found = std::pair{last_run, last_glyph};
      } else {
        const double tol = std::max(0.08 * c.size, 0.4);
        double best = 0;
        for (int dx = -1; dx <= 1; ++dx)
          for (int dy = -1; dy <= 1; ++dy)
            for (const G& g : all) {
              if (cell(g.x) != cell(c.origin.x) + dx || cell(g.y) != cell(c.origin.y) + dy) continue;
              const double d = (g.x - c.origin.x) * (g.x - c.origin.x) + (g.y - c.origin.y) * (g.y - c.origin.y);
              if (d <= tol * tol && (!found || d < best)) {
                found = std::pair{g.run, g.glyph};
                best = d;
              }
            }
      }
      last_serial = c.glyph;
      last_matched = found.has_value();
      if (found) std::tie(last_run, last_glyph) = *found;
      if (found && found->first == kForeign) continue;
    } else if (last_matched && last_run == kForeign) {
      continue;
    }
    std::optional<std::size_t> run, glyph;
    if (found) {
      run = found->first;
      glyph = found->second;
    } else {
      const Point centre{(c.box.x0 + c.box.x1) / 2, (c.box.y0 + c.box.y1) / 2};
      double best_area = 0;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].bbox.grown(0.5).contains(centre)) continue;
        const double area = runs[i].bbox.width() * runs[i].bbox.height();
        if (!run || area < best_area) {
          run = i;
          best_area = area;
        }
      }
      if (!run) continue;
    }
    TextRun& r = runs[*run];
    if (c.inserted && (r.text.empty() || (c.ch == U' ' && r.text.ends_with(' ')))) continue;
    utf8::append(r.text, c.ch);
    r.chars.emplace_back(c.ch, glyph);
  }
}

TEST(ContentScan, IndexedMatchingAgreesWithThePlainRule) {
  // Coordinates on a quarter-unit lattice make equal distances (ties) common; sizes from 1 to
  // 80 give tolerances from 0.4 to 6.4 units, past the 4-unit cell.
  struct Case {
    const char* name;
    int runs, glyphs;     // runs of up to `glyphs` glyphs each
    double spread;        // side of the square the glyphs fall in
    double origin;        // its lower-left corner, both axes
    int copies;           // each glyph drawn again at the same point by later runs
    bool foreign;         // some glyph origins are drawn outside the editable content
    // Square: glyphs anywhere in the square, on the quarter-unit lattice (Fine: 1/16). Row and Column: one line of glyphs 1/64 unit
    // apart in drawing order (crowded cells searched along one axis), each run going on from
    // the one before (Row) or starting over (Column, and its glyphs' other coordinate varies a
    // little).
    enum Shape { Square, Fine, Row, Column } shape = Square;
    bool in_order = false;  // characters follow the glyphs in drawing order (else random)
  };
  const std::vector<Case> cases = {
      {"text across cell edges, negative coordinates", 40, 30, 60, -30, 1, false},
      {"one crowded cell", 3, 900, 3.75, 8, 1, false},
      {"many copies at the same points (ties)", 20, 12, 16, 0, 6, true},
      {"crowded cells side by side", 8, 400, 12, -6, 2, true},
      {"sparse glyphs, most characters by box", 60, 3, 400, -200, 1, false},
      {"one crowded row in drawing order", 4, 400, 0, -2, 1, false, Case::Row, true},
      {"crowded row, characters in random order", 4, 400, 0, 5, 2, true, Case::Row},
      {"crowded columns starting over, in order", 6, 300, 0, -7, 1, true, Case::Column, true},
      {"one cell crowded along both axes", 4, 900, 3.75, 8, 1, false, Case::Fine},
  };
  std::mt19937 rnd(20261218);
  auto lattice = [&](double lo, double side) {
    return lo + std::floor(std::uniform_real_distribution<double>(0, side)(rnd) * 4) / 4;
  };
  for (const Case& k : cases) {
    std::vector<TextRun> runs;
    std::vector<Point> foreign;
    int along = 0;  // glyphs on the line so far
    for (int r = 0; r < k.runs; ++r) {
      TextRun run;
      const int n = 1 + static_cast<int>(rnd() % static_cast<unsigned>(k.glyphs));
      double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      if (k.shape == Case::Column) along = 0;
      for (int g = 0; g < n; ++g, ++along) {
        double x = lattice(k.origin, k.spread), y = lattice(k.origin, k.spread);
        if (k.shape == Case::Fine) {
          x = k.origin + std::floor(std::uniform_real_distribution<double>(0, k.spread)(rnd) * 16) / 16;
          y = k.origin + std::floor(std::uniform_real_distribution<double>(0, k.spread)(rnd) * 16) / 16;
        } else if (k.shape == Case::Row) {
          x = k.origin + along / 64.0;
          y = k.origin;
        } else if (k.shape == Case::Column) {
          x = k.origin + (rnd() % 3) / 64.0;
          y = k.origin + along / 64.0;
        }
        run.glyphs.push_back(RunGlyph{x, y, 0, static_cast<std::size_t>(g), 1, 1, 'a'});
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
      // Boxes on the lattice too: equal areas are common, and some runs are very wide.
      const double grow = (rnd() % 7 == 0) ? 600 : static_cast<double>(rnd() % 4);
      run.bbox = {x0 - grow, y0 - 1, x1 + 1, y1 + grow / 2};
      for (int c = 0; c < k.copies; ++c) runs.push_back(run);
      if (k.foreign && r % 5 == 0)
        for (const RunGlyph& g : run.glyphs) foreign.push_back({g.x, g.y});
    }
    std::vector<text::TextChar> chars;
    std::int32_t serial = 0;
    std::size_t next_run = 0, next_glyph = 0;
    for (int i = 0; i < 3000; ++i) {
      text::TextChar c;
      if (next_run == runs.size()) next_run = 0;
      const TextRun& r = k.in_order ? runs[next_run] : runs[rnd() % runs.size()];
      const RunGlyph& g = k.in_order ? r.glyphs[next_glyph] : r.glyphs[rnd() % r.glyphs.size()];
      if (k.in_order && ++next_glyph == r.glyphs.size()) {
        next_glyph = 0;
        ++next_run;
      }
      const int kind = static_cast<int>(rnd() % 10);
      // At a glyph, near one, anywhere, or a second character of the glyph before.
      c.origin = kind < 4 ? text::Point{g.x, g.y}
                 : kind < 7 ? text::Point{g.x + lattice(-1, 2), g.y + lattice(-1, 2)}
                            : text::Point{lattice(k.origin - 4, k.spread + 8), lattice(k.origin - 4, k.spread + 8)};
      c.size = 1 + static_cast<double>(rnd() % 80);
      c.ch = static_cast<char32_t>('a' + rnd() % 26);
      c.box = {c.origin.x, c.origin.y - 0.25 * c.size, c.origin.x + 0.5 * c.size, c.origin.y + 0.75 * c.size};
      if (kind == 9 && !chars.empty()) {
        c.glyph = serial;
        c.index_in_glyph = 1;
      } else if (kind == 8) {
        c.inserted = true;
        c.ch = rnd() % 2 ? U' ' : U'\n';
      } else {
        c.glyph = ++serial;
      }
      chars.push_back(c);
    }
    std::vector<TextRun> indexed = runs, plain = runs;
    assign_text(indexed, chars, Matrix{}, foreign);
    plain_assign(plain, chars, foreign);
    std::size_t given = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(indexed[i].text, plain[i].text) << k.name << ", run " << i;
      EXPECT_EQ(indexed[i].chars, plain[i].chars) << k.name << ", run " << i;
      given += plain[i].chars.size();
    }
    // The case must exercise the matcher, not pass on empty runs.
    EXPECT_GT(given, 1000u) << k.name;
  }
}

// ---- pages of other producers --------------------------------------------------------------------

// Words as runs of ASCII letters and digits (other bytes, UTF-8 included, stay inside a word).
// Punctuation separates: dot leaders are spaced differently by the two extractions (". . ."
// against "...") and would otherwise dominate the table-of-contents and index pages.
std::map<std::string, int> word_counts(const std::string& s) {
  std::map<std::string, int> out;
  std::string w;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) {
      w += c;
    } else if (!w.empty()) {
      ++out[w];
      w.clear();
    }
  }
  if (!w.empty()) ++out[w];
  return out;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string prose() {
  const char* words[] = {"office", "affluent", "final",   "flow",    "difficult", "first",  "effort", "reflect",
                         "page",   "2024",     "(words),", "quoted.", "semi;",    "colon:", "fluffy", "shuffle",
                         "a",      "the",      "of",      "and",     "in",        "to",     "1,234.5"};
  std::string out;
  unsigned seed = 4321;
  for (int i = 0; i < 1500; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += words[(seed >> 16) % (sizeof words / sizeof *words)];
    out += (i % 23 == 22) ? "\n.PP\n" : " ";
  }
  return out;
}

class ScanProducerAgreement : public ::testing::TestWithParam<Producer> {};

TEST_P(ScanProducerAgreement, BlockWordsAgreeWithMutoolOnEveryPage) {
  const Producer& prod = GetParam();
  for (const char* tool : prod.tools)
    if (!testing::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  if (!testing::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  testing::TempFile tmp("out.pdf");
  const auto dir = tmp.folder();
  std::ofstream(dir / "prose.ms") << ".ll 6i\n.pl 11i\n.PP\n" << prose();
  ASSERT_EQ(testing::run_program({"sh", "-c", "cd '" + dir.string() + "' && " + prod.command}), 0);
  if (!std::filesystem::exists(dir / "out.pdf")) GTEST_SKIP() << "no input for " << prod.name;
  ASSERT_EQ(testing::run_program({"sh", "-c", "cd '" + dir.string() + "' && mutool draw -q -F txt -o 'm%d.txt' out.pdf"}), 0);
  auto doc = document::Document::from_bytes(testing::read_file(dir / "out.pdf"));
  ASSERT_TRUE(doc);
  long total = 0, matched = 0;
  for (std::size_t i = 0; i < doc->page_count(); ++i) {
    auto c = scan(*doc, i);
    ASSERT_TRUE(c) << c.error().debug();
    std::string ours_text;
    for (const auto& b : c->blocks) ours_text += b.text + "\n";
    auto ours = word_counts(ours_text);
    auto theirs = word_counts(slurp(dir / ("m" + std::to_string(i + 1) + ".txt")));
    long page_total = 0, page_matched = 0;
    for (const auto& [w, n] : theirs) {
      page_total += n;
      page_matched += std::min(n, ours[w]);
    }
    total += page_total;
    matched += page_matched;
    if (page_total < 20) continue;  // a cover or blank page says little
    EXPECT_GE(static_cast<double>(page_matched) / static_cast<double>(page_total), 0.98) << "page " << i + 1;
  }
  ASSERT_GT(total, 0);
  std::printf("[ %s ] scan word agreement with mutool: %.4f over %ld words\n", prod.name,
              static_cast<double>(matched) / static_cast<double>(total), total);
}

INSTANTIATE_TEST_SUITE_P(
    Producers, ScanProducerAgreement,
    ::testing::ValuesIn(testing::producers()),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorsel_core::contentedit
