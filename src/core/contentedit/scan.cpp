#include "core/contentedit/scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/contentedit/group.h"
#include "core/contentedit/interpret.h"
#include "core/marks/marks.h"
#include "core/organize/organize.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace quorsel_core::contentedit {

namespace {

constexpr std::size_t kForeign = std::numeric_limits<std::size_t>::max();

std::int64_t cell_of(double v, double side) noexcept { return geometry::grid_cell(v, side); }

// Square cells keyed by their signed coordinates in an open-addressing table, each owning the
// range [begin, begin + count) of one flat array that holds the entries cell after cell, those
// of a cell in the order they were entered. Filled in two passes over the same entries: count,
// then place. One probe sequence per lookup and no allocation per cell.
class CellRanges {
 public:
  struct Slot {
    std::int64_t x = 0, y = 0;
    std::size_t begin = 0, count = 0;  // count 0: a free slot
  };

  // The cells an index may use when they are known beforehand: [x0, x0 + w) × [y0, y0 + h).
  struct Bounds {
    std::int64_t x0 = 0, y0 = 0, w = 0, h = 0;
  };

  // `expected` entries: the table starts at a size that holds that many cells without
  // growing, up to a bound (most pages have far fewer cells than entries). With bounds of not
  // many more cells than entries, the cells are an array indexed directly instead.
  explicit CellRanges(std::size_t expected = 0, std::optional<Bounds> bounds = std::nullopt) {
    if (bounds && bounds->w > 0 && bounds->h > 0 &&
        static_cast<double>(bounds->w) * static_cast<double>(bounds->h) <= 2.0 * static_cast<double>(expected) + 4096) {
      bounds_ = *bounds;
      slots_.resize(static_cast<std::size_t>(bounds_.w * bounds_.h));
      dense_ = true;
      return;
    }
    std::size_t n = 1024;
    while (n < 2 * std::min<std::size_t>(expected, std::size_t{1} << 16)) n *= 2;
    slots_.resize(n);
  }

  // Successive entries mostly fall in the cell of the one before: that cell's slot is kept.
  void count(std::int64_t x, std::int64_t y) {
    if (last_ != kNone && slots_[last_].x == x && slots_[last_].y == y) {
      ++slots_[last_].count;
      return;
    }
    std::size_t i = locate(x, y);
    if (slots_[i].count == 0) {
      if (!dense_ && 2 * (order_.size() + 1) > slots_.size()) {
        grow();
        i = locate(x, y);
      }
      slots_[i] = Slot{x, y, 0, 0};
      order_.push_back({x, y});
    }
    ++slots_[i].count;
    last_ = i;
  }

  // After the counts: gives each cell its range, cells in the order they were first met so
  // that entries met together lie together; returns the number of entries.
  std::size_t layout() {
    std::size_t at = 0;
    for (const auto& [x, y] : order_) {
      Slot& s = slots_[locate(x, y)];
      s.begin = at;
      at += s.count;
    }
    order_ = {};
    last_ = kNone;
    return at;
  }

  // The flat position of the next entry of a counted cell; `begin` serves as the cursor until
  // `placed` puts it back.
  std::size_t place(std::int64_t x, std::int64_t y) {
    if (last_ == kNone || slots_[last_].x != x || slots_[last_].y != y) last_ = locate(x, y);
    return slots_[last_].begin++;
  }
  void placed() {
    for (Slot& s : slots_) s.begin -= s.count;
    last_ = kNone;
  }

  const Slot* find(std::int64_t x, std::int64_t y) const {
    if (dense_ && !inside(x, y)) return nullptr;
    const Slot& s = slots_[locate(x, y)];
    return s.count ? &s : nullptr;
  }

  const std::vector<Slot>& slots() const noexcept { return slots_; }
  std::size_t index_of(const Slot& s) const noexcept { return static_cast<std::size_t>(&s - slots_.data()); }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  bool inside(std::int64_t x, std::int64_t y) const noexcept {
    return x >= bounds_.x0 && y >= bounds_.y0 && x - bounds_.x0 < bounds_.w && y - bounds_.y0 < bounds_.h;
  }

  static std::uint64_t mix(std::int64_t x, std::int64_t y) noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(y) + 0x7F4A7C159E3779B9ull) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 31);
  }

  // Dense cells: the caller keeps to the bounds.
  std::size_t locate(std::int64_t x, std::int64_t y) const noexcept {
    if (dense_) return static_cast<std::size_t>((x - bounds_.x0) + (y - bounds_.y0) * bounds_.w);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(mix(x, y)) & mask;
    while (slots_[i].count && (slots_[i].x != x || slots_[i].y != y)) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.count) slots_[locate(s.x, s.y)] = s;
    last_ = kNone;
  }

  std::vector<Slot> slots_;
  std::vector<std::pair<std::int64_t, std::int64_t>> order_;
  std::size_t last_ = kNone;
  bool dense_ = false;
  Bounds bounds_;
};

// A glyph origin in a cell's search tree; `at` is its flat position, which orders the glyphs
// of one cell as they were entered.
struct Node {
  double x, y;
  std::size_t at;
  std::uint8_t axis = 0;
};

constexpr std::size_t kCrowded = 32;
// A crowded cell of at most this many distinct points is searched one by one.
constexpr std::size_t kFewPoints = 8;

struct Best {
  bool found = false;
  double d2 = 0;
  std::size_t at = 0;

  // Nearest wins; among equally near ones the earliest entered, as a walk in insertion order
  // that replaces only on strictly closer would choose.
  void offer(double x, double y, std::size_t pos, double qx, double qy) {
    const double dx = x - qx, dy = y - qy;
    const double d = dx * dx + dy * dy;
    if (d > d2) return;
    if (!found || d < d2 || pos < at) {
      found = true;
      d2 = d;
      at = pos;
    }
  }
};

// Each node splits on the axis along which its range spreads more, so that glyphs on one
// baseline (or one column) still halve the range at every level.
void build_tree(std::span<Node> v) {
  if (v.size() <= 1) {
    if (!v.empty()) v[0].axis = 0;
    return;
  }
  double x0 = v[0].x, x1 = x0, y0 = v[0].y, y1 = y0;
  for (const Node& n : v) {
    x0 = std::min(x0, n.x);
    x1 = std::max(x1, n.x);
    y0 = std::min(y0, n.y);
    y1 = std::max(y1, n.y);
  }
  const std::uint8_t axis = (y1 - y0) > (x1 - x0) ? 1 : 0;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end(),
                   [axis](const Node& a, const Node& b) { return axis == 0 ? a.x < b.x : a.y < b.y; });
  v[mid].axis = axis;
  build_tree(v.first(mid));
  build_tree(v.subspan(mid + 1));
}

// Nearer side first, the farther one only while the splitting line lies within the best
// distance; an explicit stack of pending far sides instead of recursion.
void query_tree(std::span<const Node> tree, double qx, double qy, Best& best) {
  struct Pending {
    std::size_t begin, size;
    double diff2;  // squared distance to the split that opened it
  };
  Pending stack[128];  // depth is about log2 of the size, far below this
  std::size_t depth = 0;
  std::size_t begin = 0, size = tree.size();
  for (;;) {
    while (size > 0) {
      const std::size_t mid = size / 2;
      const Node& g = tree[begin + mid];
      best.offer(g.x, g.y, g.at, qx, qy);
      const double diff = g.axis == 0 ? qx - g.x : qy - g.y;
      const std::size_t low = begin, low_size = mid, high = begin + mid + 1, high_size = size - mid - 1;
      if (diff < 0) {
        if (high_size) stack[depth++] = {high, high_size, diff * diff};
        begin = low;
        size = low_size;
      } else {
        if (low_size) stack[depth++] = {low, low_size, diff * diff};
        begin = high;
        size = high_size;
      }
    }
    // The farther sides, innermost first, as the recursion took them.
    for (;;) {
      if (depth == 0) return;
      const Pending p = stack[--depth];
      if (p.diff2 <= best.d2) {
        begin = p.begin;
        size = p.size;
        break;
      }
    }
  }
}

// Glyph origins hashed into 4-unit cells.
class GlyphGrid {
 public:
  static constexpr double kSide = 4;

  // A glyph at a non-finite point is at no distance from anything: it is left out (it would
  // also break the ordering the search trees need).
  GlyphGrid(const std::vector<TextRun>& runs, std::span<const Point> foreign)
      : GlyphGrid(runs, foreign, prepare(runs, foreign)) {}

  // The nearest glyph within the tolerance among the 3 × 3 cells around the
  // point's cell, taken column by column; a later cell wins only when strictly closer, so on
  // ties the earliest cell and, within it, the earliest entered glyph.
  std::optional<std::pair<std::size_t, std::size_t>> nearest(Point o, double tol) {
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !(tol >= 0)) return std::nullopt;
    const std::int64_t cx = cell_of(o.x, kSide), cy = cell_of(o.y, kSide);
    Best best;
    best.d2 = tol * tol;
    int best_cell = 9;
    // The centre cell goes first so that its distance can rule out the others unvisited, most
    // often all at once: a glyph at the point is nearer than any edge of its cell. Beyond its
    // distance from the point (ex, ey: to each column and row of cells) a cell cannot win.
    auto visit = [&](int k, const CellRanges::Slot* s) {
      if (!s) return;
      Best here;
      here.d2 = best.d2;
      search(*s, o, here);
      if (here.found && (!best.found || here.d2 < best.d2 || (here.d2 == best.d2 && k < best_cell))) {
        best = here;
        best_cell = k;
      }
    };
    if (!(centre_known_ && centre_x_ == cx && centre_y_ == cy)) {
      centre_ = cells_.find(cx, cy);
      centre_x_ = cx;
      centre_y_ = cy;
      centre_known_ = true;
    }
    if (centre_) {
      search(*centre_, o, best);
      if (best.found) best_cell = 4;
    }
    const double x0 = static_cast<double>(cx) * kSide, y0 = static_cast<double>(cy) * kSide;
    const double ex[3] = {std::max(0.0, o.x - x0), 0.0, std::max(0.0, x0 + kSide - o.x)};
    const double ey[3] = {std::max(0.0, o.y - y0), 0.0, std::max(0.0, y0 + kSide - o.y)};
    const double edge = std::min({ex[0], ex[2], ey[0], ey[2]});
    if (!(edge * edge > best.d2)) {
      for (int k = 0; k < 9; ++k) {
        if (k == 4) continue;
        const double bx = ex[k / 3], by = ey[k % 3];
        if (bx * bx + by * by > best.d2) continue;
        visit(k, cells_.find(cx + k / 3 - 1, cy + k % 3 - 1));
      }
    }
    if (!best.found) return std::nullopt;
    return std::pair{owners_[best.at].run, owners_[best.at].glyph};
  }

 private:
  void search(const CellRanges::Slot& s, Point o, Best& best) {
    if (s.count <= kCrowded) {
      for (std::size_t i = s.begin; i < s.begin + s.count; ++i) best.offer(points_[i].x, points_[i].y, i, o.x, o.y);
      return;
    }
    // A crowded cell is sorted once along the axis it spreads along more, so that a hostile
    // page with every glyph in one cell stays n log n; a search walks out from the point's
    // place in that order, found from where the cell's last search began (characters come
    // mostly in drawing order). Its cells are found by the cell's slot.
    const std::size_t slot = cells_.index_of(s);
    if (crowded_of_.empty()) crowded_of_.assign(cells_.slots().size(), Crowded{});
    Crowded& c = crowded_of_[slot];
    if (!c.built) build_crowded(s, c);
    const Node* line = line_.data() + c.begin;
    if (c.linear) {
      for (std::size_t i = 0; i < c.size; ++i) best.offer(line[i].x, line[i].y, line[i].at, o.x, o.y);
      return;
    }
    const double* key = keys_.data() + c.begin;
    const std::size_t n = c.size;
    const double q = c.axis == 0 ? o.x : o.y;
    // The first place whose key is not below q, galloping from the last one.
    std::size_t p = std::min(c.hint, n);
    if (p < n && key[p] < q) {
      std::size_t lo = p + 1, step = 1;  // key[lo - 1] < q
      while (lo + step - 1 < n && key[lo + step - 1] < q) {
        lo += step;
        step *= 2;
      }
      p = static_cast<std::size_t>(std::lower_bound(key + lo, key + std::min(n, lo + step - 1), q) - key);
    } else {
      std::size_t hi = p, step = 1;  // hi == n or key[hi] >= q
      while (hi >= step && key[hi - step] >= q) {
        hi -= step;
        step *= 2;
      }
      const std::size_t lo = hi >= step ? hi - step + 1 : 0;
      p = static_cast<std::size_t>(std::lower_bound(key + lo, key + hi, q) - key);
    }
    c.hint = p;
    // Outwards on both sides while the distance along the axis alone stays within the best:
    // past that no glyph can win or tie. A cell crowded across both axes (a long walk) is left
    // to its 2-d tree, with what the walk found so far.
    std::size_t walked = 0;
    for (std::size_t i = p; i < n; ++i) {
      const double d = key[i] - q;
      if (d * d > best.d2) break;
      if (++walked > kWalk) return search_tree(c, o, best);
      best.offer(line[i].x, line[i].y, line[i].at, o.x, o.y);
    }
    for (std::size_t i = p; i-- > 0;) {
      const double d = q - key[i];
      if (d * d > best.d2) break;
      if (++walked > kWalk) return search_tree(c, o, best);
      best.offer(line[i].x, line[i].y, line[i].at, o.x, o.y);
    }
  }

  struct Crowded {
    std::size_t begin = 0, size = 0;  // in line_ and keys_
    std::size_t tree = 0;             // in nodes_, `size` of them once tree_built
    std::size_t hint = 0;
    std::uint8_t axis = 0;
    bool built = false, tree_built = false;
    bool linear = false;  // few points: searched one by one
  };

  // The cell's glyphs by their key along its axis, then the other coordinate, then entry
  // order; of glyphs at one point only the first entered can win, the others are left out
  // (-0 and +0 are one point).
  void build_crowded(const CellRanges::Slot& s, Crowded& c) {
    c.built = true;
    c.begin = line_.size();
    double x0 = points_[s.begin].x, x1 = x0, y0 = points_[s.begin].y, y1 = y0;
    for (std::size_t i = s.begin; i < s.begin + s.count; ++i) {
      const double x = points_[i].x + 0.0, y = points_[i].y + 0.0;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
      line_.push_back(Node{x, y, i});
    }
    c.axis = (y1 - y0) > (x1 - x0) ? 1 : 0;
    const std::span<Node> v = std::span<Node>(line_).subspan(c.begin);
    const auto before = [axis = c.axis](const Node& a, const Node& b) {
      const double ka = axis == 0 ? a.x : a.y, kb = axis == 0 ? b.x : b.y;
      if (ka != kb) return ka < kb;
      const double oa = axis == 0 ? a.y : a.x, ob = axis == 0 ? b.y : b.x;
      if (oa != ob) return oa < ob;
      return a.at < b.at;
    };
    std::size_t kept = 0;
    if (std::is_sorted(v.begin(), v.end(), before)) {
      // Glyphs along a line of text mostly come sorted already: copies at one point lie together.
      for (std::size_t i = 0; i < v.size(); ++i)
        if (kept == 0 || v[i].x != v[kept - 1].x || v[i].y != v[kept - 1].y) v[kept++] = v[i];
    } else {
      // Found through a table of the points, then the few left sorted (many copies of a page's
      // text at one place give cells of many glyphs but few points).
      std::size_t size = 16;
      while (size < 2 * v.size()) size *= 2;
      seen_.assign(size, kNoNode);
      const std::size_t mask = size - 1;
      for (std::size_t i = 0; i < v.size(); ++i) {
        const double x = v[i].x, y = v[i].y;
        std::uint64_t h = std::bit_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
        h ^= std::bit_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
        std::size_t k = static_cast<std::size_t>(h ^ (h >> 29)) & mask;
        bool known = false;
        for (; seen_[k] != kNoNode; k = (k + 1) & mask)
          if (v[seen_[k]].x == x && v[seen_[k]].y == y) {
            known = true;
            break;
          }
        if (known) continue;
        seen_[k] = kept;
        v[kept++] = v[i];
      }
      if (kept > kFewPoints) std::sort(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(kept), before);
    }
    c.linear = kept <= kFewPoints;
    line_.resize(c.begin + kept);
    c.size = kept;
    keys_.resize(line_.size());
    for (std::size_t i = c.begin; i < line_.size(); ++i) keys_[i] = c.axis == 0 ? line_[i].x : line_[i].y;
  }

  void search_tree(Crowded& c, Point o, Best& best) {
    if (!c.tree_built) {
      c.tree_built = true;
      c.tree = nodes_.size();
      nodes_.insert(nodes_.end(), line_.begin() + static_cast<std::ptrdiff_t>(c.begin),
                    line_.begin() + static_cast<std::ptrdiff_t>(c.begin + c.size));
      build_tree(std::span<Node>(nodes_).subspan(c.tree, c.size));
    }
    query_tree(std::span<const Node>(nodes_).subspan(c.tree, c.size), o.x, o.y, best);
  }

  struct Owner {
    std::size_t run, glyph;  // run kForeign for a foreign glyph
  };
  // Each glyph's cell, worked out once for the passes below; kNoCell for a non-finite origin.
  static constexpr std::int64_t kNoCell = std::numeric_limits<std::int64_t>::min();
  struct Prepared {
    std::vector<std::pair<std::int64_t, std::int64_t>> cells;  // runs' glyphs, then foreign ones
    std::optional<CellRanges::Bounds> bounds;  // those the finite origins fall in; none without
  };
  static Prepared prepare(const std::vector<TextRun>& runs, std::span<const Point> foreign) {
    Prepared p;
    std::size_t n = foreign.size();
    for (const TextRun& r : runs) n += r.glyphs.size();
    p.cells.reserve(n);
    std::int64_t x0 = std::numeric_limits<std::int64_t>::max(), y0 = x0;
    std::int64_t x1 = std::numeric_limits<std::int64_t>::min(), y1 = x1;
    auto take = [&](double x, double y) {
      if (!std::isfinite(x) || !std::isfinite(y)) {
        p.cells.emplace_back(kNoCell, kNoCell);
        return;
      }
      const std::int64_t cx = cell_of(x, kSide), cy = cell_of(y, kSide);
      p.cells.emplace_back(cx, cy);
      x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
    };
    for (const TextRun& r : runs)
      for (const RunGlyph& g : r.glyphs) take(g.x, g.y);
    for (const Point& q : foreign) take(q.x, q.y);
    // Cells are clamped to ±4e18: the spans below stay far inside the 64-bit range.
    if (!(x0 > x1 || x1 - x0 >= (std::int64_t{1} << 40) || y1 - y0 >= (std::int64_t{1} << 40)))
      p.bounds = CellRanges::Bounds{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return p;
  }

  GlyphGrid(const std::vector<TextRun>& runs, std::span<const Point> foreign, const Prepared& p)
      : cells_(p.cells.size(), p.bounds) {
    for (const auto& [cx, cy] : p.cells)
      if (cx != kNoCell) cells_.count(cx, cy);
    const std::size_t n = cells_.layout();
    points_.resize(n);
    owners_.resize(n);
    std::size_t k = 0;
    auto put = [&](double x, double y, std::size_t run, std::size_t glyph) {
      const auto [cx, cy] = p.cells[k++];
      if (cx == kNoCell) return;
      const std::size_t at = cells_.place(cx, cy);
      points_[at] = Point{x, y};
      owners_[at] = Owner{run, glyph};
    };
    for (std::size_t r = 0; r < runs.size(); ++r)
      for (std::size_t g = 0; g < runs[r].glyphs.size(); ++g) put(runs[r].glyphs[g].x, runs[r].glyphs[g].y, r, g);
    for (const Point& q : foreign) put(q.x, q.y, kForeign, 0);
    cells_.placed();
  }

  CellRanges cells_;
  // Cell after cell: the origins, which searches read, apart from whose glyph each is.
  std::vector<Point> points_;
  std::vector<Owner> owners_;
  // The centre cell of the last look-up: characters come mostly in drawing order.
  const CellRanges::Slot* centre_ = nullptr;
  std::int64_t centre_x_ = 0, centre_y_ = 0;
  bool centre_known_ = false;
  // Crowded cells: sorted glyphs and their keys, and the 2-d trees of cells crowded across
  // both axes, each cell's a range.
  std::vector<Node> line_;
  std::vector<double> keys_;
  std::vector<Node> nodes_;
  std::vector<Crowded> crowded_of_;  // by slot, once a crowded cell is searched
  static constexpr std::size_t kWalk = 64;
  static constexpr std::size_t kNoNode = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> seen_;  // scratch: the points of the cell being built
};

// Run boxes for the fallback by box, hashed into cells about twice the usual run height. Each
// cell lists its runs by area, then index, so the first box that holds the point is that
// cell's answer; a run spanning too many cells is kept in a list, in the same order, that every
// query checks.
class BoxIndex {
 public:
  explicit BoxIndex(const std::vector<TextRun>& runs) : side_(side_for(runs)), cells_(runs.size()) {
    std::vector<Item> items;
    items.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const Box b = runs[i].bbox.grown(0.5);
      if (!(std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1))) continue;
      Item it{{b, runs[i].bbox.width() * runs[i].bbox.height(), i}, cell_of(b.x0, side_), cell_of(b.x1, side_),
              cell_of(b.y0, side_), cell_of(b.y1, side_)};
      if ((static_cast<double>(it.cx1) - static_cast<double>(it.cx0) + 1) *
              (static_cast<double>(it.cy1) - static_cast<double>(it.cy0) + 1) >
          kMaxCells) {
        wide_.push_back(Entry{it.box, it.area, it.run});
        continue;
      }
      for (std::int64_t cx = it.cx0; cx <= it.cx1; ++cx)
        for (std::int64_t cy = it.cy0; cy <= it.cy1; ++cy) cells_.count(cx, cy);
      items.push_back(it);
    }
    // Placed in order of area, then index: every cell's list comes out in that order without a
    // sort of its own.
    std::vector<std::uint32_t> by;  // items by area, then index
    by.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) by.push_back(static_cast<std::uint32_t>(i));
    if (!std::is_sorted(items.begin(), items.end(), by_area))
      std::stable_sort(by.begin(), by.end(), [&](std::uint32_t a, std::uint32_t b) { return by_area(items[a], items[b]); });
    flat_.resize(cells_.layout());
    for (const std::uint32_t i : by) {
      const Item& it = items[i];
      for (std::int64_t cx = it.cx0; cx <= it.cx1; ++cx)
        for (std::int64_t cy = it.cy0; cy <= it.cy1; ++cy) flat_[cells_.place(cx, cy)] = Entry{it.box, it.area, it.run};
    }
    cells_.placed();
    std::stable_sort(wide_.begin(), wide_.end(), by_area);
  }

  // The run whose widened box holds the point, smallest area first, then lowest index.
  std::optional<std::size_t> find(Point p) {
    const Entry* best = nullptr;
    if (const CellRanges::Slot* s = cells_.find(cell_of(p.x, side_), cell_of(p.y, side_)))
      for (std::size_t i = s->begin; i < s->begin + s->count; ++i)
        if (flat_[i].box.contains(p)) {
          best = &flat_[i];
          break;
        }
    for (const Entry& it : wide_) {
      if (best && !by_area(it, *best)) break;
      if (it.box.contains(p)) {
        best = &it;
        break;
      }
    }
    if (!best) return std::nullopt;
    return best->run;
  }

 private:
  struct Entry {
    Box box;  // widened
    double area;
    std::size_t run;
  };
  struct Item : Entry {
    std::int64_t cx0, cx1, cy0, cy1;
  };
  static bool by_area(const Entry& a, const Entry& b) { return a.area < b.area || (a.area == b.area && a.run < b.run); }

  // Twice the median of the runs' smaller sides, within [4, 32]: a few runs per cell on a page of
  // tiny runs, few cells per run on a page of long lines. Any side gives the same answers.
  static double side_for(const std::vector<TextRun>& runs) {
    std::vector<double> sides;
    sides.reserve(runs.size());
    for (const TextRun& r : runs) {
      const double v = std::min(r.bbox.width(), r.bbox.height()) + 1;
      if (std::isfinite(v)) sides.push_back(v);
    }
    if (sides.empty()) return 32;
    std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
    return std::clamp(2 * sides[sides.size() / 2], 4.0, 32.0);
  }

  static constexpr double kMaxCells = 64;
  double side_;
  CellRanges cells_;
  std::vector<Entry> flat_;
  std::vector<Entry> wide_;
};

}  // namespace

void assign_text(std::vector<TextRun>& runs, std::span<const text::TextChar> chars, const Matrix& to_page,
                 std::span<const Point> foreign) {
  GlyphGrid grid(runs, foreign);
  std::optional<BoxIndex> boxes;  // built when first needed

  // The last character not inserted by the layout: its glyph serial and what it matched.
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
        const Point o = to_page.apply(Point{c.origin.x, c.origin.y});
        found = grid.nearest(o, std::max(0.4, 0.08 * c.size));  // 0.4 for a NaN size
      }
      last_serial = c.glyph;
      last_matched = found.has_value();
      if (found) std::tie(last_run, last_glyph) = *found;
      if (found && found->first == kForeign) continue;  // drawn outside the editable content
    } else if (last_matched && last_run == kForeign) {
      continue;  // a separator after foreign text belongs to it
    }

    std::optional<std::size_t> run;
    std::optional<std::size_t> glyph;
    if (found) {
      run = found->first;
      glyph = found->second;
    } else {
      if (!boxes) boxes.emplace(runs);
      const Point centre =
          to_page.apply(Point{(c.box.x0 + c.box.x1) / 2, (c.box.y0 + c.box.y1) / 2});
      run = boxes->find(centre);
      if (!run) continue;
    }
    TextRun& r = runs[*run];
    if (c.inserted && (r.text.empty() || (c.ch == U' ' && r.text.ends_with(' ')))) continue;
    if (r.chars.empty()) {
      // Most runs get one character per glyph: one allocation instead of a growing series.
      r.chars.reserve(r.glyphs.size() + 1);
      r.text.reserve(r.text.size() + r.glyphs.size() + 1);
    }
    if (c.ch < 0x80) r.text.push_back(static_cast<char>(c.ch));
    else utf8::append(r.text, c.ch);
    r.chars.emplace_back(c.ch, glyph);
  }
}

namespace {

obj::Dict scan_dict_of(const edit::Edit& edit, const obj::Object* o) {
  if (!o) return {};
  if (const auto* d = o->as_dict()) return *d;
  if (const auto* r = o->as_ref()) {
    if (auto obj = edit.object(*r); obj && obj->as_dict()) return *obj->as_dict();
  }
  return {};
}

Resources scan_resources(const edit::Edit& edit, const obj::Object* entry) {
  const obj::Dict resources = scan_dict_of(edit, entry);
  return Resources{scan_dict_of(edit, resources.get("Font")), scan_dict_of(edit, resources.get("XObject")),
                   scan_dict_of(edit, resources.get("ColorSpace"))};
}

StreamInfo scan_stream(const document::Document& doc, const edit::Edit& edit, obj::ObjRef ref) {
  StreamInfo info;
  info.id = ref;
  if (auto data = pagemarks::stream_data(doc, edit, ref)) {
    const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
    info.head = std::string(bytes.substr(0, 24));
    info.ops = content::parse(bytes);
  }
  return info;
}

// Page space from the extraction's display space.
Matrix scan_to_page(const document::Document& doc, std::size_t index) {
  const auto& pages = doc.pdf()->pages();
  const auto& p = pages[std::min(index, pages.size() - 1)];
  const auto geo = text::page_geometry(p.media_box, p.crop_box, p.rotation);
  const Matrix to_display{geo.ctm.a, geo.ctm.b, geo.ctm.c, geo.ctm.d, geo.ctm.e, geo.ctm.f};
  return to_display.inverse().value_or(Matrix{});
}

struct Scanned {
  PageContent own;
  std::vector<PageContent> forms;
};

std::expected<Scanned, Error> scan_page(const document::Document& doc, std::size_t index, bool with_forms) {
  const edit::Edit edit = TRY(edit::Edit::create(doc));
  const std::optional<obj::ObjRef> ref = edit.page_ref(index);
  if (index >= edit.page_count() || !ref) return std::unexpected(Error::no_such_page(index));
  const std::optional<obj::Dict> page = organize::flattened_page(edit, *ref);
  if (!page) return std::unexpected(Error::malformed("page"));
  const Resources res = scan_resources(edit, page->get("Resources"));

  Scanned out;
  PageContent& own = out.own;
  own.page = index;
  for (const obj::Object& entry : pagemarks::content_refs(*page)) {
    if (const obj::ObjRef* sref = entry.as_ref()) own.streams.push_back(scan_stream(doc, edit, *sref));
  }
  for (const auto& e : res.fonts) own.fonts.push_back(e.key);
  for (const auto& e : res.xobjects) own.xobjects.push_back(e.key);

  std::vector<Point> foreign;
  interpret(edit, own, res, &foreign);

  // A form's own runs: made only for forms that drew glyphs.
  std::vector<std::vector<Point>> form_foreign;
  if (with_forms) {
    for (const FormPlacement& f : own.forms) {
      if (f.foreign_from == f.foreign_to) continue;
      const std::optional<obj::Dict> dict = edit.dict(f.xobject);
      if (!dict) continue;
      PageContent form;
      form.page = index;
      form.form = f.xobject;
      form.form_matrix = f.matrix;
      form.streams.push_back(scan_stream(doc, edit, f.xobject));
      // A form without resources of its own draws with the page's.
      const Resources form_res = dict->get("Resources") ? scan_resources(edit, dict->get("Resources")) : res;
      for (const auto& e : form_res.fonts) form.fonts.push_back(e.key);
      for (const auto& e : form_res.xobjects) form.xobjects.push_back(e.key);
      // Every glyph not of this form is foreign to it: its inner forms', the page's own, other forms'.
      std::vector<Point> others;
      interpret_form(edit, form, form_res, &others);
      if (form.runs.empty()) continue;
      for (const TextRun& r : own.runs)
        for (const RunGlyph& g : r.glyphs) others.push_back(Point{g.x, g.y});
      others.insert(others.end(), foreign.begin(), foreign.begin() + static_cast<std::ptrdiff_t>(f.foreign_from));
      others.insert(others.end(), foreign.begin() + static_cast<std::ptrdiff_t>(f.foreign_to), foreign.end());
      out.forms.push_back(std::move(form));
      form_foreign.push_back(std::move(others));
    }
  }
  if (!own.runs.empty() || !out.forms.empty()) {
    const text::TextPage extracted = TRY(text::extract(doc, index));
    const Matrix to_page = scan_to_page(doc, index);
    if (!own.runs.empty()) assign_text(own.runs, extracted.chars, to_page, foreign);
    for (std::size_t k = 0; k < out.forms.size(); ++k) {
      assign_text(out.forms[k].runs, extracted.chars, to_page, form_foreign[k]);
      out.forms[k].blocks = group_blocks(out.forms[k].runs);
    }
  }
  own.blocks = group_blocks(own.runs);
  return out;
}

}  // namespace

std::expected<PageContent, Error> scan(const document::Document& doc, std::size_t index) {
  auto scanned = TRY(scan_page(doc, index, false));
  return std::move(scanned.own);
}

std::expected<PageParts, Error> scan_parts(const document::Document& doc, std::size_t index) {
  auto scanned = TRY(scan_page(doc, index, true));
  return PageParts{std::move(scanned.own), std::move(scanned.forms)};
}

}  // namespace quorsel_core::contentedit
