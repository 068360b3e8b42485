#include "export/layout/analyze.h"

#include <fribidi.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>

#include "core/content/render.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "export/layout/collector.h"
#include "export/layout/paragraphs.h"
#include "export/layout/tables.h"
#include "platform/pdf/interp.h"

namespace quorsel_export::layout {

namespace utf8 = quorsel_core::utf8;

namespace {

double dot(Point a, Point b) noexcept { return a.x * b.x + a.y * b.y; }

// Directions within 2.5 degrees of a multiple of 5 share a bucket.
long direction_bucket(const PlacedChar& c) noexcept {
  const double degrees = std::atan2(c.dir.y, c.dir.x) * 180.0 / std::numbers::pi;
  return std::lround(degrees / 5.0);
}

// The baseline's distance from the origin across the writing direction: for left-to-right
// text its y.
double baseline_offset(const PlacedChar& c) noexcept { return c.dir.x * c.origin.y - c.dir.y * c.origin.x; }

double extent_along(const PlacedChar& c) noexcept {
  return std::fabs(c.dir.x) >= std::fabs(c.dir.y) ? c.bbox.x1 - c.bbox.x0 : c.bbox.y1 - c.bbox.y0;
}

double half_points(double size) noexcept { return std::round(size * 2.0) / 2.0; }

bool spacing_char(char32_t c) noexcept {
  return (c >= 9 && c <= 13) || c == 32 || quorsel_core::text::is_white_space(c);
}

// A mark drawn over a character (an accent, a vowel sign, a shadda) that takes no place of its
// own along the line: it reads after the character it sits on, never apart from it.
bool combining_mark(char32_t c) noexcept {
  if (c < 0x300) return false;
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME;
}

bool strong_rtl(FriBidiCharType t) noexcept { return t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL; }

// The base each mark of the run belongs to, as an index into `run`; the run's own index for a
// mark without one. Marks follow their base in drawing order, except in right-to-left text
// drawn left to right (glyphs in visual order), where each comes just before its base.
std::vector<std::size_t> mark_bases(std::span<const PlacedChar> chars, std::span<const std::size_t> run,
                                    const std::vector<bool>& mark) {
  std::vector<std::pair<std::uint64_t, std::size_t>> drawn;  // (seq, index in run) of bases
  for (std::size_t k = 0; k < run.size(); ++k)
    if (!mark[k]) drawn.emplace_back(chars[run[k]].seq, k);
  std::sort(drawn.begin(), drawn.end());
  std::vector<std::size_t> base(run.size());
  for (std::size_t k = 0; k < run.size(); ++k) {
    base[k] = k;
    if (!mark[k] || drawn.empty()) continue;
    const PlacedChar& m = chars[run[k]];
    const auto next = std::lower_bound(drawn.begin(), drawn.end(), std::make_pair(m.seq, std::size_t{0}));
    const std::optional<std::size_t> after = next != drawn.end() ? std::optional(next->second) : std::nullopt;
    const std::optional<std::size_t> before = next != drawn.begin() ? std::optional(std::prev(next)->second) : std::nullopt;
    if (!before) {
      base[k] = *after;
    } else if (!after) {
      base[k] = *before;
    } else {
      const PlacedChar& a = chars[run[*after]];
      const PlacedChar& b = chars[run[*before]];
      // The pen moving along the line past a right-to-left mark: glyphs in visual order.
      const bool visual_rtl = quorsel_core::text::is_right_to_left(m.ch) &&
                              dot(Point{a.origin.x - b.origin.x, a.origin.y - b.origin.y}, b.dir) > 0;
      base[k] = visual_rtl ? *after : *before;
    }
  }
  // A mark that is part of a glyph's text (a pointed letter drawn as one glyph) goes with the
  // glyph's first character, or with that character's own base, while that one is kept.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_seq;
  for (std::size_t k = 0; k < run.size(); ++k) by_seq.emplace_back(chars[run[k]].seq, k);
  std::sort(by_seq.begin(), by_seq.end());
  for (std::size_t k = 0; k < run.size(); ++k) {
    const PlacedChar& m = chars[run[k]];
    if (!mark[k] || m.part == 0) continue;
    const auto first = std::lower_bound(by_seq.begin(), by_seq.end(), std::make_pair(m.seq - m.part, std::size_t{0}));
    if (first != by_seq.end() && first->first == m.seq - m.part) base[k] = base[first->second];
  }
  return base;
}

// One unit of a line in reading order: a character the page drew, or a space the gaps call for.
struct LineUnit {
  char32_t ch = 0;
  std::size_t at = 0;       // the character (or, for a space, the character after it) in the run
  bool inserted = false;
};

// The units, given left to right along the line, in reading order: right-to-left runs turned
// by the bidirectional algorithm (its reordering undoes itself for the levels a page holds),
// the characters of one glyph (a ligature) kept in their text's order.
bool number_unit(char32_t c) noexcept {
  const FriBidiCharType t = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
  return t == FRIBIDI_TYPE_EN || t == FRIBIDI_TYPE_AN;
}

// In a left-to-right line a number typed after a right-to-left word sits left of it, where a
// number typed before it sits too. A producer that draws the line's runs in the order typed
// tells the two apart: a number drawn after the run that follows it here moves behind it.
void numbers_after_runs(std::vector<LineUnit>& units, std::vector<bool>& turned, std::span<const PlacedChar> chars,
                        std::span<const std::size_t> run) {
  const auto seq = [&](const LineUnit& u) { return chars[run[u.at]].seq; };
  const std::size_t n = units.size();
  for (std::size_t i = 0; i < n;) {
    if (turned[i] || units[i].inserted || !number_unit(units[i].ch)) {
      ++i;
      continue;
    }
    std::size_t n1 = i + 1;
    while (n1 < n && !turned[n1] && !units[n1].inserted &&
           (number_unit(units[n1].ch) ||
            (n1 + 1 < n && !spacing_char(units[n1].ch) && !quorsel_core::text::is_alphabetic(units[n1].ch) &&
             number_unit(units[n1 + 1].ch))))
      ++n1;
    std::size_t r0 = n1;
    while (r0 < n && !turned[r0] && (units[r0].inserted || spacing_char(units[r0].ch))) ++r0;
    std::size_t r1 = r0;
    while (r1 < n && turned[r1]) ++r1;
    if (r1 == r0) {
      i = n1;
      continue;
    }
    std::uint64_t first_number = ~std::uint64_t{0}, last_run = 0;
    for (std::size_t k = i; k < n1; ++k) first_number = std::min(first_number, seq(units[k]));
    for (std::size_t k = r0; k < r1; ++k)
      if (!units[k].inserted) last_run = std::max(last_run, seq(units[k]));
    if (first_number <= last_run) {
      i = r1;
      continue;
    }
    // The run, the spaces, then the number.
    std::vector<LineUnit> moved;
    moved.reserve(r1 - i);
    moved.insert(moved.end(), units.begin() + static_cast<std::ptrdiff_t>(r0), units.begin() + static_cast<std::ptrdiff_t>(r1));
    moved.insert(moved.end(), units.begin() + static_cast<std::ptrdiff_t>(n1), units.begin() + static_cast<std::ptrdiff_t>(r0));
    moved.insert(moved.end(), units.begin() + static_cast<std::ptrdiff_t>(i), units.begin() + static_cast<std::ptrdiff_t>(n1));
    std::copy(moved.begin(), moved.end(), units.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t k = i; k < r1; ++k) turned[k] = k < i + (r1 - r0);
    i = r1;
  }
}

// Returns, per unit in the new order, whether it reads right to left.
std::vector<bool> reading_order(std::vector<LineUnit>& units, std::span<const PlacedChar> chars,
                                std::span<const std::size_t> run) {
  std::vector<FriBidiChar> text(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) text[i] = units[i].ch;
  std::vector<FriBidiCharType> types(units.size());
  const auto len = static_cast<FriBidiStrIndex>(units.size());
  fribidi_get_bidi_types(text.data(), len, types.data());
  std::size_t rtl = 0, ltr = 0;
  for (const FriBidiCharType t : types) {
    if (strong_rtl(t)) ++rtl;
    else if (t == FRIBIDI_TYPE_LTR) ++ltr;
  }
  if (rtl == 0) return {};
  FriBidiParType direction = rtl > ltr ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  std::vector<FriBidiBracketType> brackets(units.size(), FRIBIDI_NO_BRACKET);
  fribidi_get_bracket_types(text.data(), len, types.data(), brackets.data());
  std::vector<FriBidiLevel> levels(units.size());
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction, levels.data()) == 0)
    return {};
  std::vector<FriBidiStrIndex> map(units.size());
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<FriBidiStrIndex>(i);
  if (fribidi_reorder_line(0, types.data(), len, 0, direction, levels.data(), nullptr, map.data()) == 0) return {};
  std::vector<LineUnit> ordered(units.size());
  std::vector<bool> turned(units.size());
  for (std::size_t i = 0; i < map.size(); ++i) {
    ordered[i] = units[static_cast<std::size_t>(map[i])];
    turned[i] = (levels[static_cast<std::size_t>(map[i])] & 1) != 0;
  }
  const auto glyph_of = [&](const LineUnit& u) { return chars[run[u.at]].seq - chars[run[u.at]].part; };
  for (std::size_t i = 0; i < ordered.size();) {
    std::size_t j = i + 1;
    if (!ordered[i].inserted)
      while (j < ordered.size() && !ordered[j].inserted && glyph_of(ordered[j]) == glyph_of(ordered[i])) ++j;
    if (j - i > 1)
      std::stable_sort(ordered.begin() + static_cast<std::ptrdiff_t>(i), ordered.begin() + static_cast<std::ptrdiff_t>(j),
                       [&](const LineUnit& a, const LineUnit& b) { return chars[run[a.at]].part < chars[run[b.at]].part; });
    i = j;
  }
  units = std::move(ordered);
  if (direction == FRIBIDI_PAR_LTR) numbers_after_runs(units, turned, chars, run);
  return turned;
}

// The characters of a line that read right to left and have a mirrored form, and how the
// line's pairs vote on mirroring them (see bracket_order_vote).
struct Mirrorable {
  std::size_t span = 0, offset = 0;
};
struct LineMirrors {
  std::vector<Mirrorable> at;
  int vote = 0;
};

Line build_line(std::span<const PlacedChar> chars, std::span<const std::size_t> run, LineMirrors& mirrors) {
  std::vector<bool> mark(run.size());
  bool marks = false;
  for (std::size_t k = 0; k < run.size(); ++k) marks |= mark[k] = combining_mark(chars[run[k]].ch);
  std::vector<std::vector<std::size_t>> attached;  // per run index: the marks on it
  std::vector<std::size_t> base;                    // of each mark; its own index for a lone one
  if (marks) {
    attached.resize(run.size());
    base = mark_bases(chars, run, mark);
    for (std::size_t k = 0; k < run.size(); ++k)
      if (mark[k] && base[k] != k) attached[base[k]].push_back(k);
    // Marks drawn before their base (right-to-left text in visual order) came reversed with it;
    // those drawn after it read in drawing order. A glyph's own characters keep their order.
    for (std::size_t k = 0; k < run.size(); ++k) {
      auto& list = attached[k];
      const std::uint64_t at = chars[run[k]].seq;
      const auto key = [&](std::size_t i) {
        const PlacedChar& c = chars[run[i]];
        const std::uint64_t glyph = c.seq - c.part;
        return std::tuple(glyph < at ? 0 : 1, glyph < at ? at - glyph : glyph, c.part);
      };
      std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    }
  }
  // Left to right: the characters marks do not sit on, a space before each at a word gap.
  std::vector<LineUnit> units;
  units.reserve(run.size() + run.size() / 4);
  std::optional<std::size_t> prev;
  for (std::size_t k = 0; k < run.size(); ++k) {
    if (mark[k] && base[k] != k) continue;
    const PlacedChar& c = chars[run[k]];
    if (prev) {
      const PlacedChar& p = chars[run[*prev]];
      const double gap = dot(Point{c.origin.x - p.origin.x, c.origin.y - p.origin.y}, p.dir) - extent_along(p);
      if (gap > std::max(p.word_gap * p.size, c.word_gap * c.size) && !spacing_char(p.ch) && !spacing_char(c.ch))
        units.push_back(LineUnit{U' ', k, true});
    }
    units.push_back(LineUnit{c.ch, k, false});
    prev = k;
  }
  const std::vector<bool> turned = reading_order(units, chars, run);

  Line line;
  std::string piece;
  std::u32string turned_text;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const LineUnit& unit = units[u];
    const bool mirrorable = !turned.empty() && turned[u] && quorsel_core::text::mirror_char(unit.ch) != unit.ch;
    if (!turned.empty() && turned[u]) turned_text.push_back(unit.ch);
    // A space takes the style of the character after it along the page.
    const PlacedChar& c = chars[run[unit.at]];
    piece.clear();
    utf8::append(piece, unit.ch);
    Box box = c.bbox;
    if (marks && !unit.inserted)
      for (const std::size_t m : attached[unit.at]) {
        utf8::append(piece, chars[run[m]].ch);
        box = unite(box, chars[run[m]].bbox);
      }
    const double size = half_points(c.size);
    if (!line.spans.empty()) {
      Span& last = line.spans.back();
      if (last.font == c.font && last.rgb == c.rgb && last.lang == c.lang && std::fabs(last.size - size) <= 0.3) {
        if (mirrorable) mirrors.at.push_back(Mirrorable{line.spans.size() - 1, last.text.size()});
        last.text += piece;
        last.bbox = unite(last.bbox, box);
        continue;
      }
    }
    if (mirrorable) mirrors.at.push_back(Mirrorable{line.spans.size(), 0});
    line.spans.push_back(Span{piece, c.font, size, box, c.rgb, c.lang});
  }
  mirrors.vote = quorsel_core::text::bracket_order_vote(turned_text);
  line.bbox = line.spans.front().bbox;
  for (const Span& s : line.spans) line.bbox = unite(line.bbox, s.bbox);
  line.baseline = chars[run.front()].origin.y;
  line.vertical = 2 * static_cast<std::size_t>(std::count_if(run.begin(), run.end(), [&](std::size_t k) {
                    return chars[k].vertical;
                  })) > run.size();
  return line;
}

// The page's producer named its mirrored glyphs one way throughout: the pairs of all its
// lines decide whether the text that reads right to left holds the drawn shapes, to be mirrored.
void mirror_turned(std::vector<Line>& lines, const std::vector<LineMirrors>& mirrors) {
  int vote = 0;
  for (const LineMirrors& m : mirrors) vote += m.vote;
  if (vote <= 0) return;
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (auto it = mirrors[i].at.rbegin(); it != mirrors[i].at.rend(); ++it) {
      std::string& text = lines[i].spans[it->span].text;
      std::size_t end = it->offset;
      const char32_t c = utf8::next(text, end);
      std::string mirrored;
      utf8::append(mirrored, quorsel_core::text::mirror_char(c));
      text.replace(it->offset, end - it->offset, mirrored);
    }
}

bool blank(const Line& line) {
  for (const Span& s : line.spans)
    if (!utf8::trim_white_space(s.text).empty()) return false;
  return true;
}

Point centre(const Box& b) noexcept { return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; }

// Bounds the work of hostile pages with rules stacked at one place.
constexpr int kMaxRulesPerGap = 64;

std::optional<Gap> gap_along(const std::vector<Item>& items, bool x_axis) {
  std::vector<std::pair<double, double>> extents;
  extents.reserve(items.size());
  for (const Item& it : items) {
    const Box& b = box_of(it);
    extents.emplace_back(x_axis ? b.x0 : b.y0, x_axis ? b.x1 : b.y1);
  }
  return best_gap(extents);
}

std::size_t line_items(const std::vector<Item>& items) {
  return static_cast<std::size_t>(std::count_if(items.begin(), items.end(),
                                                [](const Item& it) { return std::holds_alternative<Line>(it); }));
}

constexpr int kMaxCutDepth = 40;

double clipped_area(const Box& b, double w, double h) noexcept {
  const double x0 = std::max(b.x0, 0.0), y0 = std::max(b.y0, 0.0);
  const double x1 = std::max(std::min(b.x1, w), x0), y1 = std::max(std::min(b.y1, h), y0);
  return (x1 - x0) * (y1 - y0);
}

double area(const Box& b) noexcept { return (b.x1 - b.x0) * (b.y1 - b.y0); }

// Turns the page a quarter turn at a time so that quadrant q of writing directions reads
// left to right; w and h are the page size before turning.
struct Turn {
  int q;
  double w, h;
  Point at(Point p) const noexcept {
    switch (q) {
      case 1: return {p.y, w - p.x};
      case 2: return {w - p.x, h - p.y};
      case 3: return {h - p.y, p.x};
      default: return p;
    }
  }
  Point vec(Point d) const noexcept {
    switch (q) {
      case 1: return {d.y, -d.x};
      case 2: return {-d.x, -d.y};
      case 3: return {-d.y, d.x};
      default: return d;
    }
  }
  Box box(const Box& b) const noexcept {
    const Point a = at({b.x0, b.y0}), c = at({b.x1, b.y1});
    return {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
  }
};

int quadrant(const PlacedChar& c) noexcept {
  double degrees = std::atan2(c.dir.y, c.dir.x) * 180.0 / std::numbers::pi;
  if (degrees < 0) degrees += 360;
  return static_cast<int>(std::floor((degrees + 45) / 90)) % 4;
}

void normalise_direction(PageLayout& page, Collector& c) {
  if (c.chars.empty()) return;
  std::array<std::size_t, 4> counts{};
  for (const PlacedChar& ch : c.chars) ++counts[static_cast<std::size_t>(quadrant(ch))];
  int q = 0;
  for (int i = 1; i < 4; ++i)
    if (2 * counts[static_cast<std::size_t>(i)] > c.chars.size()) q = i;
  if (q == 0) return;
  const Turn turn{q, page.width, page.height};
  for (PlacedChar& ch : c.chars) {
    ch.bbox = turn.box(ch.bbox);
    ch.origin = turn.at(ch.origin);
    ch.dir = turn.vec(ch.dir);
  }
  for (ImageBlock& im : c.images) im.bbox = turn.box(im.bbox);
  for (Rule& r : c.rules) {
    const Point a = turn.at(r.horizontal ? Point{r.from, r.pos} : Point{r.pos, r.from});
    const Point b = turn.at(r.horizontal ? Point{r.to, r.pos} : Point{r.pos, r.to});
    r.horizontal = std::fabs(a.y - b.y) < std::fabs(a.x - b.x);
    r.pos = r.horizontal ? a.y : a.x;
    r.from = r.horizontal ? std::min(a.x, b.x) : std::min(a.y, b.y);
    r.to = r.horizontal ? std::max(a.x, b.x) : std::max(a.y, b.y);
  }
  if (q != 2) std::swap(page.width, page.height);
}

// Columns of upright Chinese and Japanese set by a horizontal font run down the page, as a
// vertical font's do.
void stand_stacked_columns(std::vector<PlacedChar>& chars) {
  const bool any = std::any_of(chars.begin(), chars.end(), [](const PlacedChar& c) {
    return !c.vertical && c.dir.x > 0.99 && quorsel_core::text::is_unspaced_script(c.ch);
  });
  if (!any) return;
  std::vector<quorsel_core::text::StackCell> cells(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const PlacedChar& c = chars[i];
    const bool whole = c.part == 0 && (i + 1 == chars.size() || chars[i + 1].part == 0);
    cells[i] = {{c.bbox.x0, c.bbox.y0, c.bbox.x1, c.bbox.y1}, c.dir.x, c.dir.y, c.size, c.ch, c.vertical, whole};
  }
  const std::vector<bool> turn = quorsel_core::text::stacked_in_columns(cells);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!turn[i]) continue;
    PlacedChar& c = chars[i];
    const auto cell = quorsel_core::text::stacked_cell(cells[i].box, c.origin.y, c.size);
    c.bbox = Box{cell.box.x0, cell.box.y0, cell.box.x1, cell.box.y1};
    c.origin = Point{cell.top.x, cell.top.y};
    c.dir = Point{0, 1};
    c.vertical = true;
  }
}

// Drops the page image under an OCR layer: the text then stands for the page.
void drop_scan(PageLayout& page, Collector& c) {
  const std::size_t n = c.chars.size();
  const std::size_t k = static_cast<std::size_t>(
      std::count_if(c.chars.begin(), c.chars.end(), [](const PlacedChar& ch) { return ch.invisible; }));
  const double page_area = page.width * page.height;
  const bool large = std::any_of(c.images.begin(), c.images.end(), [&](const ImageBlock& im) {
    return clipped_area(im.bbox, page.width, page.height) > 0.6 * page_area;
  });
  if (k == 0 || 2 * k < n || !large) return;
  std::erase_if(c.images, [&](const ImageBlock& im) { return area(im.bbox) >= 0.6 * page_area; });
  page.scanned = true;
}

double top_of(const Item& item) noexcept {
  if (const auto* t = std::get_if<Table>(&item)) return t->row_edges.empty() ? t->bbox.y0 : t->row_edges.front();
  return box_of(item).y0;
}

// A run of one side's items with no vertical gap of half a body size inside: a table row's
// cell (or cells) on that side. `baseline` is its first line's.
struct Band {
  double top = 0;
  double baseline = 0;
};

std::vector<Band> row_bands(const std::vector<Item>& side, double body) {
  std::vector<const Item*> sorted;
  for (const Item& it : side) sorted.push_back(&it);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Item* a, const Item* b) { return box_of(*a).y0 < box_of(*b).y0; });
  std::vector<Band> bands;
  double reach = 0;
  for (const Item* it : sorted) {
    const Box& b = box_of(*it);
    if (bands.empty() || b.y0 - reach > 0.5 * body) {
      const auto* line = std::get_if<Line>(it);
      bands.push_back(Band{b.y0, line ? line->baseline : b.y0});
      reach = b.y1;
    } else {
      reach = std::max(reach, b.y1);
    }
  }
  return bands;
}

// The rows of a table without rules: where each starts, and where the text after the table
// starts (when a band follows the last row on either side).
struct Rows {
  std::vector<double> starts;
  std::optional<double> end;
};

// The rows, when the two sides of a column cut line up in rows: at least three of their
// bands, and four in five of the bands of each side from the first shared row to the last,
// start on a shared baseline. None for columns of running text or of an index, whose
// paragraphs and letter groups start wherever the text before them ends.
Rows table_rows(const std::vector<Item>& left, const std::vector<Item>& right, double body) {
  const std::vector<Band> l = row_bands(left, body), r = row_bands(right, body);
  Rows rows;
  std::size_t i = 0, j = 0, first_i = 0, first_j = 0, last_i = 0, last_j = 0;
  while (i < l.size() && j < r.size()) {
    if (std::fabs(l[i].baseline - r[j].baseline) <= 0.2 * body) {
      if (rows.starts.empty()) {
        first_i = i;
        first_j = j;
      }
      rows.starts.push_back(std::min(l[i].top, r[j].top));
      last_i = i++;
      last_j = j++;
    } else if (l[i].baseline < r[j].baseline) {
      ++i;
    } else {
      ++j;
    }
  }
  const std::size_t n = rows.starts.size();
  if (n < 3 || 5 * n < 4 * std::max(last_i - first_i + 1, last_j - first_j + 1)) return {};
  if (last_i + 1 < l.size()) rows.end = l[last_i + 1].top;
  if (last_j + 1 < r.size()) rows.end = std::min(rows.end.value_or(r[last_j + 1].top), r[last_j + 1].top);
  return rows;
}

// The page's text column: the items' extent, widened to mirror the margin on the other side
// when no line reaches that side by far (a page of short lines set at the left, or at the
// right), as pages keep their margins alike.
std::optional<std::pair<double, double>> text_column(const std::vector<Item>& items, double page_width) {
  if (items.empty()) return std::nullopt;
  Box b = box_of(items.front());
  for (const Item& it : items) b = unite(b, box_of(it));
  const double far = 0.15 * page_width;
  double x0 = b.x0, x1 = b.x1;
  if (page_width - b.x0 - b.x1 > far) x1 = page_width - b.x0;
  else if (b.x0 + b.x1 - page_width > far) x0 = page_width - b.x1;
  return std::pair{x0, x1};
}

struct CutGroup {
  std::vector<Item> items;
  double x0 = 0, x1 = 0;  // its column's edges
};

// `min_lines`: the lines each side of a column cut needs; 1 inside a table row, whose cells
// are read one after another however short.
// `column`: the left and right edges of the column the items were cut from by rows, which
// their paragraphs align within; none where a column cut made them a column of their own.
void cut_into(std::vector<Item> items, double body, int depth, std::vector<CutGroup>& groups,
              std::size_t min_lines = 3, std::optional<std::pair<double, double>> column = std::nullopt) {
  if (items.empty()) return;
  if (!column) {
    Box b = box_of(items.front());
    for (const Item& it : items) b = unite(b, box_of(it));
    column = std::pair{b.x0, b.x1};
  }
  if (items.size() < 2 || depth > kMaxCutDepth) {
    groups.push_back(CutGroup{std::move(items), column->first, column->second});
    return;
  }
  const std::optional<Gap> xgap = gap_along(items, true);
  const bool column_possible = xgap && xgap->size >= 0.8 * body;
  std::vector<Item> left, right;
  if (column_possible) {
    // Copies: the column cut may yet give way to a row cut of the same items.
    for (const Item& it : items) (centre(box_of(it)).x < xgap->pos ? left : right).push_back(it);
    if (line_items(left) >= min_lines && line_items(right) >= min_lines) {
      const Rows rows = table_rows(left, right, body);
      if (!rows.starts.empty()) {
        // A table without rules: what comes before it, then row by row (each row's cells left
        // to right), then what follows it.
        const std::vector<double>& starts = rows.starts;
        std::vector<Item> before, after;
        std::vector<std::vector<Item>> cells(starts.size());
        for (Item& it : items) {
          const double y = centre(box_of(it)).y;
          if (y < starts.front()) before.push_back(std::move(it));
          else if (rows.end && y >= *rows.end) after.push_back(std::move(it));
          else cells[static_cast<std::size_t>(std::upper_bound(starts.begin() + 1, starts.end(), y) - starts.begin()) - 1]
              .push_back(std::move(it));
        }
        cut_into(std::move(before), body, depth + 1, groups, min_lines, column);
        for (std::vector<Item>& row : cells) cut_into(std::move(row), body, depth + 1, groups, 1);
        cut_into(std::move(after), body, depth + 1, groups, min_lines, column);
        return;
      }
      cut_into(std::move(left), body, depth + 1, groups, min_lines);
      cut_into(std::move(right), body, depth + 1, groups, min_lines);
      return;
    }
  }
  const std::optional<Gap> ygap = gap_along(items, false);
  if (ygap && ygap->size >= 0.8 * body) {
    std::vector<Item> top, bottom;
    for (Item& it : items) {
      const bool upper = centre(box_of(it)).y < ygap->pos;
      (upper ? top : bottom).push_back(std::move(it));
    }
    cut_into(std::move(top), body, depth + 1, groups, min_lines, column);
    cut_into(std::move(bottom), body, depth + 1, groups, min_lines, column);
    return;
  }
  if (column_possible) {
    cut_into(std::move(left), body, depth + 1, groups, min_lines);
    cut_into(std::move(right), body, depth + 1, groups, min_lines);
    return;
  }
  groups.push_back(CutGroup{std::move(items), column->first, column->second});
}

constexpr int kMarkChars = 8;

// A superscript or subscript (a footnote mark, an exponent) takes the baseline of the larger
// left-to-right character it follows, so that it stays in that character's line and word:
// raised by up to 0.6 of that character's size or lowered by up to 0.3, starting where it ends.
// The further digits or letters of a mark ("18") follow its first one on its own baseline. A
// mark that follows nothing and starts a line before a larger character, up to a word space
// away (a footnote's own number), takes that character's baseline instead.
void attach_marks(std::span<const PlacedChar> chars, std::span<const long> bucket, std::span<double> offset) {
  std::vector<std::size_t> by_end;
  double largest = 0;
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (bucket[i] == 0 && chars[i].size > 0) {
      by_end.push_back(i);
      largest = std::max(largest, std::min(chars[i].size, 200.0));
    }
  std::vector<std::size_t> by_start = by_end;
  std::stable_sort(by_end.begin(), by_end.end(),
                   [&](std::size_t a, std::size_t b) { return chars[a].bbox.x1 < chars[b].bbox.x1; });
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](std::size_t a, std::size_t b) { return chars[a].bbox.x0 < chars[b].bbox.x0; });
  const std::vector<double> base(offset.begin(), offset.end());
  const auto rises = [&](std::size_t h, std::size_t i) {
    const double rise = base[h] - base[i], size = chars[h].size;
    return (rise > 0.05 * size && rise <= 0.6 * size) || (rise < -0.05 * size && rise >= -0.3 * size);
  };
  for (std::size_t i : by_end) {
    const PlacedChar& c = chars[i];
    if (spacing_char(c.ch)) continue;
    auto it = std::lower_bound(by_end.begin(), by_end.end(), c.bbox.x0 - 0.3 * largest,
                               [&](std::size_t k, double x) { return chars[k].bbox.x1 < x; });
    std::optional<std::size_t> host;
    for (; it != by_end.end() && chars[*it].bbox.x1 <= c.bbox.x0 + 0.15 * largest; ++it) {
      const PlacedChar& h = chars[*it];
      if (*it == i || spacing_char(h.ch) || !(h.size >= 1.25 * c.size)) continue;
      const double gap = c.bbox.x0 - h.bbox.x1;
      const double rise = base[*it] - base[i];
      if (gap < -0.15 * h.size || gap > 0.3 * h.size) continue;
      if (!((rise > 0.05 * h.size && rise <= 0.6 * h.size) || (rise < -0.05 * h.size && rise >= -0.3 * h.size))) continue;
      if (!host || h.size > chars[*host].size) host = *it;
    }
    if (host) {
      offset[i] = base[*host];
      continue;
    }
    // The character before it in the same mark, already moved: the mark goes on.
    bool before = false;
    for (it = std::lower_bound(by_end.begin(), by_end.end(), c.bbox.x0 - 0.15 * c.size,
                               [&](std::size_t k, double x) { return chars[k].bbox.x1 < x; });
         it != by_end.end() && chars[*it].bbox.x1 <= c.bbox.x0 + 0.15 * c.size; ++it) {
      const PlacedChar& m = chars[*it];
      if (*it == i || spacing_char(m.ch)) continue;
      if (std::fabs(m.size - c.size) > 0.1 * c.size || std::fabs(base[*it] - base[i]) > 0.05 * c.size) continue;
      before = true;
      if (offset[*it] == base[*it]) continue;
      offset[i] = offset[*it];
      break;
    }
    if (before) continue;
    // A number at the start of a line: the larger character right after it, or after the rest
    // of its mark.
    // A mark is short: eight characters at most, each one ending further along.
    double end = c.bbox.x1;
    std::size_t last = i;
    for (int more = 0, grew = 1; grew && more < kMarkChars; ++more) {
      grew = 0;
      for (auto k = std::lower_bound(by_start.begin(), by_start.end(), end - 0.15 * c.size,
                                     [&](std::size_t j, double x) { return chars[j].bbox.x0 < x; });
           k != by_start.end() && chars[*k].bbox.x0 <= end + 0.15 * c.size; ++k) {
        const PlacedChar& m = chars[*k];
        if (*k == last || !(m.bbox.x1 > end) || spacing_char(m.ch) || std::fabs(m.size - c.size) > 0.1 * c.size ||
            std::fabs(base[*k] - base[i]) > 0.05 * c.size)
          continue;
        end = m.bbox.x1;
        last = *k;
        grew = 1;
        break;
      }
    }
    std::optional<std::size_t> next;
    for (auto k = std::lower_bound(by_start.begin(), by_start.end(), end - 0.15 * largest,
                                   [&](std::size_t j, double x) { return chars[j].bbox.x0 < x; });
         k != by_start.end() && chars[*k].bbox.x0 <= end + 0.8 * largest; ++k) {
      const PlacedChar& h = chars[*k];
      if (*k == i || spacing_char(h.ch) || !(h.size >= 1.25 * c.size)) continue;
      // A word space may part the number from its text.
      const double gap = h.bbox.x0 - end;
      if (gap < -0.15 * h.size || gap > 0.8 * h.size || !rises(*k, i)) continue;
      if (!next || h.size > chars[*next].size) next = *k;
    }
    if (!next) continue;
    // Only at the start of that line: nothing on its baseline within three of its ems before.
    const PlacedChar& h = chars[*next];
    bool starts = true;
    for (auto k = std::lower_bound(by_end.begin(), by_end.end(), c.bbox.x0 - 3 * h.size,
                                   [&](std::size_t j, double x) { return chars[j].bbox.x1 < x; });
         starts && k != by_end.end() && chars[*k].bbox.x1 <= c.bbox.x0 + 0.15 * h.size; ++k)
      starts = spacing_char(chars[*k].ch) || std::fabs(base[*k] - base[*next]) > 0.05 * h.size;
    if (starts) offset[i] = base[*next];
  }
}


// A gap narrower than a line's split but this wide (in ems) parts two columns when the lines
// around it leave it blank as well, as the gutter of an index page.
constexpr double kGutterEm = 0.8;
// Lines either way looked at for a gutter, and the characters read for one gap at most.
constexpr std::size_t kGutterLines = 4;
constexpr std::size_t kGutterChars = 4096;

// Whether [x0, x1] is blank in every baseline group within 4 ems above and below group g
// (same direction), at least two of them have text left of it and two right of it (g itself
// counts once two others have text): the gap is a column's gutter, not a wide word space.
bool gutter_between(std::span<const PlacedChar> chars, const std::vector<std::vector<std::size_t>>& groups,
                    std::span<const long> bucket, std::span<const double> offset, std::size_t g, double x0,
                    double x1) {
  if (!(x1 > x0)) return false;
  const std::size_t first = groups[g].front();
  const double reach = 4 * std::max(chars[first].size, 1.0);
  std::size_t lefts = 0, rights = 0, read = 0, seen = 0;
  // False when group h has text inside the gap (or the budget ran out).
  const auto look = [&](std::size_t h) {
    const std::size_t lead = groups[h].front();
    if (bucket[lead] != bucket[first] || std::fabs(offset[lead] - offset[first]) > reach) return true;
    bool left = false, right = false;
    for (std::size_t i : groups[h]) {
      if (++read > kGutterChars) return false;
      const PlacedChar& c = chars[i];
      if (spacing_char(c.ch)) continue;
      if (c.bbox.x1 <= x0) left = true;
      else if (c.bbox.x0 >= x1) right = true;
      else return false;
    }
    lefts += left;
    rights += right;
    seen += left || right;
    return true;
  };
  for (std::size_t k = 1; k <= kGutterLines; ++k) {
    if (k <= g && !look(g - k)) return false;
    if (g + k < groups.size() && !look(g + k)) return false;
  }
  // The line itself, with text either side, counts among them once two others have text.
  if (seen >= 2) {
    ++lefts;
    ++rights;
  }
  return lefts >= 2 && rights >= 2;
}

}  // namespace

const Box& box_of(const Item& item) noexcept {
  return std::visit([](const auto& v) -> const Box& { return v.bbox; }, item);
}

std::vector<Line> segments(std::span<const PlacedChar> chars, std::span<const Rule> rules) {
  std::vector<Rule> verticals;
  for (const Rule& r : rules)
    if (!r.horizontal) verticals.push_back(r);
  std::sort(verticals.begin(), verticals.end(), [](const Rule& a, const Rule& b) { return a.pos < b.pos; });
  // A rule between the two characters' centres that reaches the height of both.
  const auto ruled_between = [&](const PlacedChar& p, const PlacedChar& c) {
    const Point a = centre(p.bbox), b = centre(c.bbox);
    auto it = std::upper_bound(verticals.begin(), verticals.end(), a.x,
                               [](double x, const Rule& r) { return x < r.pos; });
    for (int seen = 0; it != verticals.end() && it->pos < b.x && seen < kMaxRulesPerGap; ++it, ++seen)
      if (it->from <= std::min(a.y, b.y) && it->to >= std::max(a.y, b.y)) return true;
    return false;
  };
  std::vector<std::size_t> order(chars.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<long> bucket(chars.size());
  std::vector<double> offset(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    bucket[i] = direction_bucket(chars[i]);
    offset[i] = baseline_offset(chars[i]);
  }
  attach_marks(chars, bucket, offset);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (bucket[a] != bucket[b]) return bucket[a] < bucket[b];
    return offset[a] < offset[b];
  });

  // Baseline groups, each ordered along its baseline with overprinted copies dropped.
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::size_t> group;
  const auto finish_group = [&] {
    if (group.empty()) return;
    const Point d = chars[group.front()].dir;
    std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      const double pa = dot(chars[a].origin, d), pb = dot(chars[b].origin, d);
      if (pa != pb) return pa < pb;
      return chars[a].seq < chars[b].seq;
    });
    // A small character set into a larger one drawn before it (a digit in a circle) reads after
    // it, even when its pen starts a little to the left of the larger one's.
    for (std::size_t k = 1; k < group.size(); ++k) {
      const PlacedChar& p = chars[group[k - 1]];
      const PlacedChar& c = chars[group[k]];
      const double p0 = dot(p.origin, d), c0 = dot(c.origin, d), width = extent_along(p);
      if (c.seq < p.seq && p.size < 0.75 * c.size && width > 0 &&
          std::min(p0 + width, c0 + extent_along(c)) - c0 >= 0.3 * width)
        std::swap(group[k - 1], group[k]);
    }
    // A space drawn just before a character that starts a little before it (XeTeX's word space
    // ahead of a right-to-left word's first glyph in visual order) stays before that character.
    for (std::size_t k = 1; k < group.size(); ++k) {
      const PlacedChar& p = chars[group[k - 1]];
      const PlacedChar& c = chars[group[k]];
      if (spacing_char(c.ch) && !spacing_char(p.ch) && p.seq == c.seq + 1 &&
          dot(c.origin, d) < dot(p.origin, d) + 0.5 * extent_along(p))
        std::swap(group[k - 1], group[k]);
    }
    // A character printed over itself (fill then stroke, or a fake bold) counts once.
    std::vector<std::size_t> kept;
    for (std::size_t i : group) {
      if (!kept.empty()) {
        const PlacedChar& k = chars[kept.back()];
        const PlacedChar& c = chars[i];
        if (c.ch == k.ch && std::hypot(c.origin.x - k.origin.x, c.origin.y - k.origin.y) < 0.05 * k.size)
          continue;
      }
      kept.push_back(i);
    }
    groups.push_back(std::move(kept));
    group.clear();
  };
  for (std::size_t i : order) {
    if (!group.empty()) {
      const std::size_t first = group.front();
      const double tolerance = 0.4 * std::max(std::min(chars[i].size, chars[first].size), 1.0);
      if (bucket[i] == bucket[first] && std::fabs(offset[i] - offset[first]) < tolerance) {
        group.push_back(i);
        continue;
      }
      finish_group();
    }
    group.push_back(i);
  }
  finish_group();

  std::vector<Line> lines;
  std::vector<LineMirrors> mirrors;  // one per line
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::vector<std::size_t>& kept = groups[g];
    const Point d = chars[kept.front()].dir;
    std::size_t start = 0;
    for (std::size_t k = 1; k <= kept.size(); ++k) {
      bool split = k == kept.size();
      if (!split) {
        const PlacedChar& p = chars[kept[k - 1]];
        const PlacedChar& c = chars[kept[k]];
        const double em = std::max(p.size, c.size);
        const double gap = dot(c.origin, d) - (dot(p.origin, d) + extent_along(p));
        split = gap > 2.2 * em || (d.x > 0.7 && !verticals.empty() && ruled_between(p, c)) ||
                (d.x > 0.7 && gap > kGutterEm * em &&
                 gutter_between(chars, groups, bucket, offset, g, p.bbox.x1 + 0.1 * em, c.bbox.x0 - 0.1 * em));
      }
      if (split) {
        mirrors.emplace_back();
        lines.push_back(build_line(chars, std::span<const std::size_t>(kept).subspan(start, k - start), mirrors.back()));
        start = k;
      }
    }
  }
  mirror_turned(lines, mirrors);
  std::erase_if(lines, blank);
  return lines;
}

double median(std::vector<double> values) {
  if (values.empty()) return 10;
  std::stable_sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::optional<Gap> best_gap(std::span<const std::pair<double, double>> extents) {
  if (extents.empty()) return std::nullopt;
  std::vector<std::pair<double, double>> sorted(extents.begin(), extents.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::optional<Gap> best;
  double reach = sorted.front().second;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const auto [start, end] = sorted[i];
    if (start > reach) {
      const Gap g{start - reach, (start + reach) / 2};
      if (!best || g.size > best->size) best = g;
    }
    reach = std::max(reach, end);
  }
  return best;
}

std::expected<PageLayout, quorsel_core::Error> analyze(const quorsel_core::document::Document& doc,
                                                       std::size_t index, const AnalyzeOptions& options) {
  return analyze(*doc.pdf(), index, options);
}

std::expected<PageLayout, quorsel_core::Error> analyze(const tirven::platform::pdf::View& view,
                                                       std::size_t index, const AnalyzeOptions& options) {
  const auto& pages = view.pages();
  if (index >= pages.size()) return std::unexpected(quorsel_core::Error::no_such_page(index));
  const auto& p = pages[index];
  const auto geo = quorsel_core::text::page_geometry(p.media_box, p.crop_box, p.rotation);
  PageLayout page;
  page.width = geo.width;
  page.height = geo.height;

  quorsel_core::render::install_fonts();
  Collector c(options.images, options.languages);
  // An interpreter error keeps what was drawn before it.
  (void)tirven::platform::pdf::run_page(view, index, geo.ctm, c);

  stand_stacked_columns(c.chars);
  const double w = page.width, h = page.height;
  std::erase_if(c.chars, [&](const PlacedChar& ch) {
    const Point m = centre(ch.bbox);
    return !(m.x >= 0 && m.x < w && m.y >= 0 && m.y < h);
  });
  std::erase_if(c.images, [&](const ImageBlock& im) { return !(clipped_area(im.bbox, w, h) > 0); });
  std::erase_if(c.rules, [&](const Rule& r) { return !(r.pos >= 0 && r.pos <= (r.horizontal ? h : w)); });

  normalise_direction(page, c);
  drop_scan(page, c);

  std::vector<Line> lines = segments(c.chars, options.tables ? std::span<const Rule>(c.rules) : std::span<const Rule>());
  std::vector<double> sizes;
  for (const Line& l : lines)
    for (const Span& s : l.spans) sizes.push_back(s.size);
  const double body = median(std::move(sizes));

  FoundTables found;
  if (options.tables) found = find_tables(c.rules, lines, c.fonts);
  std::vector<Item> items;
  items.reserve(lines.size() + found.tables.size() + c.images.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (found.taken.empty() || !found.taken[i]) items.emplace_back(std::move(lines[i]));
  for (Table& t : found.tables) items.emplace_back(std::move(t));
  for (ImageBlock& im : c.images) items.emplace_back(std::move(im));

  std::vector<CutGroup> cuts;
  const auto column = text_column(items, page.width);
  cut_into(std::move(items), body, 0, cuts, 3, column);
  for (auto& [group, column_x0, column_x1] : cuts) {
    Box box = box_of(group.front());
    for (const Item& it : group) box = unite(box, box_of(it));
    // Paragraphs align within their column, not within their own group: a short line alone
    // between row gaps would touch both edges of its own box.
    box.x0 = std::min(box.x0, column_x0);
    box.x1 = std::max(box.x1, column_x1);
    std::vector<Line> group_lines;
    for (const Item& it : group)
      if (const auto* l = std::get_if<Line>(&it)) group_lines.push_back(*l);
    page.lines.insert(page.lines.end(), group_lines.begin(), group_lines.end());
    std::vector<std::pair<double, Block>> keyed;
    for (Paragraph& para : paragraphs(std::move(group_lines), box, c.fonts, body)) {
      const double top = para.bbox.y0;
      keyed.emplace_back(top, std::move(para));
    }
    for (Item& it : group) {
      if (std::holds_alternative<Line>(it)) continue;
      const double top = top_of(it);
      if (auto* t = std::get_if<Table>(&it)) keyed.emplace_back(top, std::move(*t));
      else keyed.emplace_back(top, std::move(std::get<ImageBlock>(it)));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, block] : keyed) page.blocks.push_back(std::move(block));
  }
  page.fonts = std::move(c.fonts);
  page.languages = std::move(c.languages);
  return page;
}

std::vector<std::vector<Item>> xy_cut(std::vector<Item> items, double body) {
  std::vector<CutGroup> cuts;
  cut_into(std::move(items), body, 0, cuts);
  std::vector<std::vector<Item>> groups;
  groups.reserve(cuts.size());
  for (CutGroup& c : cuts) groups.push_back(std::move(c.items));
  return groups;
}

}  // namespace quorsel_export::layout
