#include "core/contentedit/scan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_map>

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

std::int64_t cell_of(double v, double side) noexcept {
  const double q = std::floor(v / side);
  if (std::isnan(q)) return 0;
  return static_cast<std::int64_t>(std::clamp(q, -4.0e18, 4.0e18));
}

struct Cell {
  std::int64_t x, y;
  friend bool operator==(const Cell&, const Cell&) = default;
};
struct CellHash {
  std::size_t operator()(const Cell& c) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(c.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

struct GlyphAt {
  double x, y;
  std::size_t run, glyph;  // run kForeign for a foreign glyph
  std::size_t seq;         // insertion order within the cell
  std::uint8_t axis = 0;   // of the split at this node, in a cell's tree
};

// The glyphs of one 4-unit cell in insertion order. A crowded cell also gets a 2-d tree
// (built on first use) so that a hostile page with every glyph in one cell stays n log n.
struct Bucket {
  std::vector<GlyphAt> items;
  std::vector<GlyphAt> tree;  // implicit k-d tree, exact duplicates left out
  bool built = false;
};

constexpr std::size_t kCrowded = 32;

struct Best {
  bool found = false;
  double d2 = 0;
  std::size_t seq = 0;
  const GlyphAt* at = nullptr;

  // Nearest wins; among equally near ones the earliest inserted, as a walk in insertion order
  // that replaces only on strictly closer would choose.
  void offer(const GlyphAt& g, double qx, double qy) {
    const double dx = g.x - qx, dy = g.y - qy;
    const double d = dx * dx + dy * dy;
    if (d > d2) return;
    if (!found || d < d2 || g.seq < seq) {
      found = true;
      d2 = d;
      seq = g.seq;
      at = &g;
    }
  }
};

// Each node splits on the axis along which its range spreads more, so that glyphs on one
// baseline (or one column) still halve the range at every level.
void build_tree(std::vector<GlyphAt>& v, std::size_t lo, std::size_t hi) {
  if (hi - lo <= 1) {
    if (hi > lo) v[lo].axis = 0;
    return;
  }
  double x0 = v[lo].x, x1 = x0, y0 = v[lo].y, y1 = y0;
  for (std::size_t i = lo + 1; i < hi; ++i) {
    x0 = std::min(x0, v[i].x);
    x1 = std::max(x1, v[i].x);
    y0 = std::min(y0, v[i].y);
    y1 = std::max(y1, v[i].y);
  }
  const std::uint8_t axis = (y1 - y0) > (x1 - x0) ? 1 : 0;
  const std::size_t mid = lo + (hi - lo) / 2;
  std::nth_element(v.begin() + static_cast<std::ptrdiff_t>(lo), v.begin() + static_cast<std::ptrdiff_t>(mid),
                   v.begin() + static_cast<std::ptrdiff_t>(hi), [axis](const GlyphAt& a, const GlyphAt& b) {
                     return axis == 0 ? a.x < b.x : a.y < b.y;
                   });
  v[mid].axis = axis;
  build_tree(v, lo, mid);
  build_tree(v, mid + 1, hi);
}

void query_tree(const std::vector<GlyphAt>& v, std::size_t lo, std::size_t hi, double qx, double qy, Best& best) {
  if (lo >= hi) return;
  const std::size_t mid = lo + (hi - lo) / 2;
  const GlyphAt& g = v[mid];
  best.offer(g, qx, qy);
  const double diff = g.axis == 0 ? qx - g.x : qy - g.y;
  const bool left_first = diff < 0;
  if (left_first) query_tree(v, lo, mid, qx, qy, best);
  else query_tree(v, mid + 1, hi, qx, qy, best);
  if (diff * diff <= best.d2) {
    if (left_first) query_tree(v, mid + 1, hi, qx, qy, best);
    else query_tree(v, lo, mid, qx, qy, best);
  }
}

void search_bucket(Bucket& b, double qx, double qy, Best& best) {
  if (b.items.size() <= kCrowded) {
    for (const GlyphAt& g : b.items) best.offer(g, qx, qy);
    return;
  }
  if (!b.built) {
    b.tree = b.items;
    std::stable_sort(b.tree.begin(), b.tree.end(), [](const GlyphAt& a, const GlyphAt& c) {
      return a.x != c.x ? a.x < c.x : a.y < c.y;
    });
    // Of glyphs at one point only the first inserted can win.
    b.tree.erase(std::unique(b.tree.begin(), b.tree.end(),
                             [](const GlyphAt& a, const GlyphAt& c) { return a.x == c.x && a.y == c.y; }),
                 b.tree.end());
    build_tree(b.tree, 0, b.tree.size());
    b.built = true;
  }
  query_tree(b.tree, 0, b.tree.size(), qx, qy, best);
}

// Run boxes for the fallback by box, hashed into coarse cells; a run spanning too many cells
// is kept in a list that every query checks.
class BoxIndex {
 public:
  explicit BoxIndex(const std::vector<TextRun>& runs) : runs_(runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const Box b = runs[i].bbox.grown(0.5);
      if (!(std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1))) continue;
      const std::int64_t cx0 = cell_of(b.x0, kSide), cx1 = cell_of(b.x1, kSide);
      const std::int64_t cy0 = cell_of(b.y0, kSide), cy1 = cell_of(b.y1, kSide);
      if ((static_cast<double>(cx1) - static_cast<double>(cx0) + 1) *
              (static_cast<double>(cy1) - static_cast<double>(cy0) + 1) >
          kMaxCells) {
        wide_.push_back(i);
        continue;
      }
      for (std::int64_t cx = cx0; cx <= cx1; ++cx)
        for (std::int64_t cy = cy0; cy <= cy1; ++cy) cells_[{cx, cy}].push_back(i);
    }
  }

  // The run whose widened box holds the point, smallest area first, then lowest index.
  std::optional<std::size_t> find(Point p) const {
    std::optional<std::size_t> best;
    double best_area = 0;
    auto offer = [&](std::size_t i) {
      const Box b = runs_[i].bbox.grown(0.5);
      if (!b.contains(p)) return;
      const double area = runs_[i].bbox.width() * runs_[i].bbox.height();
      if (!best || area < best_area || (area == best_area && i < *best)) {
        best = i;
        best_area = area;
      }
    };
    if (auto it = cells_.find({cell_of(p.x, kSide), cell_of(p.y, kSide)}); it != cells_.end())
      for (std::size_t i : it->second) offer(i);
    for (std::size_t i : wide_) offer(i);
    return best;
  }

 private:
  static constexpr double kSide = 32;
  static constexpr double kMaxCells = 64;
  const std::vector<TextRun>& runs_;
  std::unordered_map<Cell, std::vector<std::size_t>, CellHash> cells_;
  std::vector<std::size_t> wide_;
};

}  // namespace

void assign_text(std::vector<TextRun>& runs, std::span<const text::TextChar> chars, const Matrix& to_page,
                 std::span<const Point> foreign) {
  constexpr double kSide = 4;
  std::unordered_map<Cell, Bucket, CellHash> grid;
  std::size_t glyphs = foreign.size();
  for (const TextRun& r : runs) glyphs += r.glyphs.size();
  grid.reserve(glyphs / 8 + 16);
  auto enter = [&](double x, double y, std::size_t run, std::size_t glyph) {
    Bucket& b = grid[{cell_of(x, kSide), cell_of(y, kSide)}];
    b.items.push_back({x, y, run, glyph, b.items.size()});
  };
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t g = 0; g < runs[r].glyphs.size(); ++g) enter(runs[r].glyphs[g].x, runs[r].glyphs[g].y, r, g);
  for (const Point& p : foreign) enter(p.x, p.y, kForeign, 0);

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
        const double tol = std::max(0.08 * c.size, 0.4);
        // The 3 × 3 cells are taken column by column and a later cell wins only when strictly
        // closer: the result is the nearest glyph, on ties the one of the earliest cell. The
        // centre cell goes first so that its distance can rule out the others unvisited.
        const std::int64_t cx = cell_of(o.x, kSide), cy = cell_of(o.y, kSide);
        Best best;
        best.d2 = tol * tol;
        int best_cell = 9;
        auto visit = [&](int k) {
          const std::int64_t x = cx + k / 3 - 1, y = cy + k % 3 - 1;
          if (k != 4) {
            // Nearest point of the cell's square; beyond the bound it cannot win.
            const double x0 = static_cast<double>(x) * kSide, y0 = static_cast<double>(y) * kSide;
            const double ex = std::max({0.0, x0 - o.x, o.x - (x0 + kSide)});
            const double ey = std::max({0.0, y0 - o.y, o.y - (y0 + kSide)});
            if (ex * ex + ey * ey > best.d2) return;
          }
          auto it = grid.find({x, y});
          if (it == grid.end()) return;
          Best here;
          here.d2 = best.d2;
          search_bucket(it->second, o.x, o.y, here);
          if (here.found && (!best.found || here.d2 < best.d2 || (here.d2 == best.d2 && k < best_cell))) {
            best = here;
            best_cell = k;
          }
        };
        visit(4);
        for (int k = 0; k < 9; ++k)
          if (k != 4) visit(k);
        if (best.found) found = std::pair{best.at->run, best.at->glyph};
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
    utf8::append(r.text, c.ch);
    r.chars.emplace_back(c.ch, glyph);
  }
}

std::expected<PageContent, Error> scan(const document::Document& doc, std::size_t index) {
  const edit::Edit edit = TRY(edit::Edit::create(doc));
  const std::optional<obj::ObjRef> ref = edit.page_ref(index);
  if (index >= edit.page_count() || !ref) return std::unexpected(Error::no_such_page(index));
  const std::optional<obj::Dict> page = organize::flattened_page(edit, *ref);
  if (!page) return std::unexpected(Error::malformed("page"));

  auto dict_of = [&](const obj::Object* o) -> obj::Dict {
    if (!o) return {};
    if (const auto* d = o->as_dict()) return *d;
    if (const auto* r = o->as_ref()) {
      if (auto obj = edit.object(*r); obj && obj->as_dict()) return *obj->as_dict();
    }
    return {};
  };
  const obj::Dict resources = dict_of(page->get("Resources"));
  Resources res{dict_of(resources.get("Font")), dict_of(resources.get("XObject")),
                dict_of(resources.get("ColorSpace"))};

  PageContent out;
  out.page = index;
  for (const obj::Object& entry : pagemarks::content_refs(*page)) {
    const obj::ObjRef* sref = entry.as_ref();
    if (!sref) continue;
    StreamInfo info;
    info.id = *sref;
    if (auto data = pagemarks::stream_data(doc, edit, *sref)) {
      const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
      info.head = std::string(bytes.substr(0, 24));
      info.ops = content::parse(bytes);
    }
    out.streams.push_back(std::move(info));
  }
  for (const auto& e : res.fonts) out.fonts.push_back(e.key);
  for (const auto& e : res.xobjects) out.xobjects.push_back(e.key);

  std::vector<Point> foreign;
  interpret(edit, out, res, &foreign);
  if (!out.runs.empty()) {
    const text::TextPage extracted = TRY(text::extract(doc, index));
    const auto& pages = doc.pdf()->pages();
    const auto& p = pages[std::min(index, pages.size() - 1)];
    const auto geo = text::page_geometry(p.media_box, p.crop_box, p.rotation);
    const Matrix to_display{geo.ctm.a, geo.ctm.b, geo.ctm.c, geo.ctm.d, geo.ctm.e, geo.ctm.f};
    const Matrix to_page = to_display.inverse().value_or(Matrix{});
    assign_text(out.runs, extracted.chars, to_page, foreign);
  }
  out.blocks = group_blocks(out.runs);
  return out;
}

}  // namespace quorsel_core::contentedit
