#include "core/contentedit/group.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace quorsel_core::contentedit {

namespace {

struct Line {
  std::int64_t key = 0;
  std::optional<std::int64_t> mark;
  std::vector<std::size_t> runs;
  std::string text;
  double baseline = 0, x0 = 0, x1 = 0, size = 0;
  bool vertical = false;  // a column of vertical writing: u runs down it
};

// Its lines (indices into the line list) are chained through a list beside the lines, so
// that a block costs no allocation of its own.
struct Block {
  std::int64_t key = 0;
  std::size_t first = 0, last = 0, before_last = 0;  // before_last: when count >= 2
  std::size_t count = 1;
  double reach = 0;  // the largest x1 of its lines
};

// The last and first characters of two texts (U+0000 for an empty text).
char32_t last_char(std::string_view s) {
  std::size_t at = s.size();
  while (at > 0 && (static_cast<unsigned char>(s[at - 1]) & 0xC0) == 0x80) --at;
  if (at > 0) --at;
  return at < s.size() ? utf8::next(s, at) : U'\0';
}
char32_t first_char(std::string_view s) {
  std::size_t at = 0;
  return s.empty() ? U'\0' : utf8::next(s, at);
}

// Not white space, and a code point of its own in any UTF-8.
bool ascii_solid(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && !(u >= 0x09 && u <= 0x0D) && u != 0x20;
}

std::string_view trim(std::string_view s) {
  // Most texts begin with a plain letter and end with one, or with ASCII spaces after one.
  if (s.empty() || !ascii_solid(s.front())) return utf8::trim_white_space(s);
  std::size_t end = s.size();
  while (s[end - 1] == ' ' || (s[end - 1] >= 0x09 && s[end - 1] <= 0x0D)) --end;  // stops at the front
  if (ascii_solid(s[end - 1])) return s.substr(0, end);
  return utf8::trim_white_space(s);
}

struct Frame {
  double c = 1, s = 0;
  double u(Point p) const { return p.x * c + p.y * s; }
  double v(Point p) const { return p.y * c - p.x * s; }
};

// A cell coordinate that is always defined, whatever the value.
std::int64_t cell(double v, double side) noexcept { return geometry::grid_cell(v, side); }

// An integer whose unsigned order is the IEEE total order of the doubles (std::strong_order):
// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::uint64_t total_order_key(double d) noexcept {
  const auto b = std::bit_cast<std::uint64_t>(d);
  return (b >> 63) ? ~b : b | (std::uint64_t{1} << 63);
}

struct CellKey {
  std::int64_t key, cv, cu;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};
struct CellHash {
  std::size_t operator()(const CellKey& k) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.key) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.cv) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.cu) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

}  // namespace

std::int64_t angle_class(double angle) noexcept {
  const double r = std::round(angle * 100);  // halves away from zero
  if (std::isnan(r)) return 0;
  return static_cast<std::int64_t>(std::clamp(r, -4.0e18, 4.0e18));
}

namespace {

// Cells of (angle class, v, u) to the blocks whose last line starts there: an open-addressing
// table to the head of each cell's list in one flat array, so that indexing a block costs no
// allocation.
class BlockCells {
 public:
  struct Item {
    std::size_t block, line;
    std::uint32_t next;  // kEnd ends the cell's list
  };
  static constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();

  explicit BlockCells(std::size_t expected) {
    std::size_t n = 64;
    while (n < 2 * expected) n *= 2;
    slots_.resize(n);
    items_.reserve(expected);
  }

  void add(const CellKey& k, std::size_t block, std::size_t line) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& s = slots_[locate(k)];
    if (s.head == kEnd) {
      s.key = k;
      ++used_;
    }
    items_.push_back({block, line, s.head});
    s.head = static_cast<std::uint32_t>(items_.size() - 1);
  }

  // The first item of the cell, kEnd for none.
  std::uint32_t head(const CellKey& k) const noexcept { return slots_[locate(k)].head; }
  const Item& item(std::uint32_t i) const noexcept { return items_[i]; }

 private:
  struct Slot {
    CellKey key{0, 0, 0};
    std::uint32_t head = kEnd;  // kEnd: free
  };

  std::size_t locate(const CellKey& k) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::uint64_t h = CellHash{}(k);
    h = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15ull;
    std::size_t i = static_cast<std::size_t>(h ^ (h >> 29)) & mask;
    while (slots_[i].head != kEnd && !(slots_[i].key == k)) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.head != kEnd) slots_[locate(s.key)] = s;
  }

  std::vector<Slot> slots_;
  std::vector<Item> items_;
  std::size_t used_ = 0;
};

}  // namespace

std::vector<TextBlock> group_blocks(const std::vector<TextRun>& runs) {
  // ---- ordering ----
  struct Entry {
    std::size_t run;
    std::int64_t key;
    double v, u;
    std::uint64_t down, across;  // v descending and u ascending, as total-order integers
  };
  std::vector<Entry> order;
  order.reserve(runs.size());
  std::vector<Frame> frames(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TextRun& r = runs[i];
    frames[i] = {std::cos(r.angle), std::sin(r.angle)};
    if (trim(r.text).empty()) continue;
    const double v = frames[i].v(r.origin), u = frames[i].u(r.origin);
    order.push_back({i, angle_class(r.angle), v, u, ~total_order_key(v), total_order_key(u)});
  }
  // By angle class, then baseline from the top, then along it (the total order of doubles);
  // ties in run order, as a stable sort would leave them.
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.down != b.down) return a.down < b.down;
    if (a.across != b.across) return a.across < b.across;
    return a.run < b.run;
  });

  // ---- lines ----
  std::vector<Line> lines;
  lines.reserve(order.size());
  for (const Entry& e : order) {
    const TextRun& r = runs[e.run];
    const Box lb = local_box(r.bbox, frames[e.run].c, frames[e.run].s);
    const double x0 = lb.x0, x1 = lb.x1, s = r.size;
    const std::optional<std::int64_t> mark = r.mark ? std::optional(r.mark->id) : std::nullopt;
    if (!lines.empty()) {
      Line& l = lines.back();
      const double gap = x0 - l.x1;
      if (l.key == e.key && l.mark == mark && std::abs(l.baseline - e.v) < 0.35 * std::max(l.size, s) &&
          -s < gap && gap < 2.5 * s) {
        if (gap > 0.15 * s && !(l.text.ends_with(' ') || r.text.starts_with(' '))) l.text += ' ';
        l.text += r.text;
        l.x1 = std::max(l.x1, x1);
        l.runs.push_back(e.run);
        continue;
      }
    }
    lines.emplace_back(e.key, mark, std::vector<std::size_t>{e.run}, r.text, e.v, x0, x1, s, r.vertical);
  }

  // ---- blocks ----
  std::vector<Block> blocks;
  blocks.reserve(lines.size());
  std::vector<std::size_t> next_line(lines.size());
  std::unordered_map<std::int64_t, std::size_t> first_with_mark;  // newest block per number
  // Unmarked blocks indexed by their last line's (baseline, x0) cell. Entries go stale when
  // the block takes another line; a stale entry is recognised by the block's current last line.
  double side = 1;
  {
    std::vector<double> sizes;
    sizes.reserve(lines.size());
    for (const Line& l : lines)
      if (l.size > 0 && std::isfinite(l.size)) sizes.push_back(l.size);
    if (!sizes.empty()) {
      std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
      side = std::max(1.0, 2 * sizes[sizes.size() / 2]);
    }
  }
  // A line looks for blocks within 6 sizes either side along the baseline: cells that much
  // wider keep that search to two or three cells.
  const double u_side = 4 * side;
  BlockCells grid(lines.size());
  // Per angle class: the unmarked blocks in creation order and the largest line spacing seen.
  struct PerKey {
    std::vector<std::size_t> unmarked;
    double max_spacing = 0;
  };
  std::unordered_map<std::int64_t, PerKey> per_key;
  // Lines come sorted by angle class: the entry of the last class is kept.
  std::int64_t cached_key = 0;
  PerKey* cached = nullptr;
  auto of_key = [&](std::int64_t key) -> PerKey& {
    if (!cached || cached_key != key) {
      cached = &per_key[key];
      cached_key = key;
    }
    return *cached;
  };

  auto index_block = [&](std::size_t b) {
    const Line& p = lines[blocks[b].last];
    grid.add({p.key, cell(p.baseline, side), cell(p.x0, u_side)}, b, blocks[b].last);
  };

  auto joins = [&](const Block& b, const Line& l) {
    const Line& p = lines[b.last];
    const double s = l.size;
    if (p.mark != l.mark || b.key != l.key || p.vertical != l.vertical) return false;
    const double gap = p.baseline - l.baseline;
    if (l.vertical) {
      // A column continues the one before it only when that one was full, did not end a
      // sentence, and this one starts no lower (a paragraph's first column may be indented);
      // columns stand further apart than lines do.
      if (p.x1 < b.reach - 0.5 * s || l.x0 > p.x0 + 0.5 * s || text::is_cjk_full_stop(last_char(trim(p.text))))
        return false;
    }
    if (b.count == 1) {
      if (!(0.8 * s <= gap && gap <= (l.vertical ? 2.0 : 1.75) * s)) return false;
    } else {
      const double spacing = lines[b.before_last].baseline - p.baseline;
      if (!(std::abs(gap - spacing) <= 0.3 * spacing)) return false;
    }
    if (!(std::abs(p.size - s) <= 0.15 * std::max(p.size, s))) return false;
    return l.x0 < p.x1 && p.x0 < l.x1 && std::abs(l.x0 - p.x0) < 6 * s;
  };

  auto spacing_of = [&](const Block& b) {
    return lines[b.before_last].baseline - lines[b.last].baseline;
  };

  for (std::size_t li = 0; li < lines.size(); ++li) {
    const Line& l = lines[li];
    std::optional<std::size_t> target;
    if (l.mark) {
      if (auto it = first_with_mark.find(*l.mark); it != first_with_mark.end()) target = it->second;
      // A marked line joins no other block: a block's last line carries the mark of its first.
    } else {
      const double s = l.size;
      PerKey& pk = of_key(l.key);
      // Every block that can take L has its last line within these bounds (spacing > 0 for
      // unmarked blocks of more than one line, so the gap lies in [0.7, 1.3] × spacing).
      const double hi = std::max((l.vertical ? 2.0 : 1.75) * s, 1.3 * pk.max_spacing);
      const double v0 = l.baseline, v1 = l.baseline + hi;
      const double u0 = l.x0 - 6 * s, u1 = l.x0 + 6 * s;
      const auto& candidates = pk.unmarked;
      const std::int64_t cv0 = cell(v0, side), cv1 = cell(v1, side);
      const std::int64_t cu0 = cell(u0, u_side), cu1 = cell(u1, u_side);
      const double cells = (static_cast<double>(cv1) - static_cast<double>(cv0) + 1) *
                           (static_cast<double>(cu1) - static_cast<double>(cu0) + 1);
      if (!(cells <= static_cast<double>(candidates.size()))) {
        // Fewer blocks than cells to visit: try them newest first.
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
          if (joins(blocks[*it], l)) {
            target = *it;
            break;
          }
      } else {
        for (std::int64_t cv = cv0; cv <= cv1; ++cv)
          for (std::int64_t cu = cu0; cu <= cu1; ++cu) {
            for (std::uint32_t i = grid.head({l.key, cv, cu}); i != BlockCells::kEnd; i = grid.item(i).next) {
              const BlockCells::Item& x = grid.item(i);
              if (blocks[x.block].last != x.line) continue;  // stale
              if ((!target || x.block > *target) && joins(blocks[x.block], l)) target = x.block;
            }
          }
      }
    }
    if (target) {
      Block& b = blocks[*target];
      next_line[b.last] = li;
      b.before_last = b.last;
      b.last = li;
      ++b.count;
      b.reach = std::max(b.reach, l.x1);
      if (!l.mark) {
        PerKey& pk = of_key(l.key);
        pk.max_spacing = std::max(pk.max_spacing, spacing_of(b));
        index_block(*target);
      }
    } else {
      blocks.push_back(Block{l.key, li, li, li, 1, l.x1});
      const std::size_t b = blocks.size() - 1;
      if (l.mark) {
        first_with_mark.try_emplace(*l.mark, b);
      } else {
        of_key(l.key).unmarked.push_back(b);
        index_block(b);
      }
    }
  }

  // ---- text blocks ----
  std::vector<TextBlock> out;
  out.reserve(blocks.size());
  std::vector<std::size_t> line_scratch;
  for (const Block& b : blocks) {
    TextBlock& tb = out.emplace_back();
    // The block's line indices, top line first.
    std::vector<std::size_t>& in_block = line_scratch;
    in_block.clear();
    for (std::size_t li = b.first, k = 0; k < b.count; ++k, li = next_line[li]) in_block.push_back(li);
    const Line& first = lines[b.first];
    const TextRun& r0 = runs[first.runs.front()];
    tb.lines.reserve(b.count);
    std::size_t count = 0;
    for (std::size_t li : in_block) count += lines[li].runs.size();
    tb.runs.reserve(count);
    const Frame& f0 = frames[first.runs.front()];
    for (std::size_t li : in_block) {
      Line& l = lines[li];
      const std::string_view t = trim(l.text);
      // Chinese and Japanese columns read on without a space.
      const bool unspaced = l.vertical && text::is_unspaced_script(last_char(tb.text)) && text::is_unspaced_script(first_char(t));
      if (!tb.text.empty() && !tb.text.ends_with('-') && !unspaced) tb.text += ' ';
      tb.text += t;
      for (std::size_t r : l.runs) {
        tb.runs.push_back(r);
        const Box fb = local_box(runs[r].bbox, f0.c, f0.s);
        if (tb.runs.size() == 1) {
          tb.bbox = runs[r].bbox;
          tb.frame = fb;
        } else {
          tb.bbox = tb.bbox.united(runs[r].bbox);
          tb.frame = tb.frame.united(fb);
        }
      }
      tb.lines.push_back(std::move(l.runs));  // each line belongs to one block
    }
    tb.size = r0.size;
    tb.colour = r0.colour;
    tb.family = r0.family;
    tb.bold = r0.bold;
    tb.italic = r0.italic;
    tb.angle = r0.angle;
    tb.baseline = first.baseline;
    const std::size_t n = b.count;
    tb.leading = n >= 2 ? (first.baseline - lines[b.last].baseline) / static_cast<double>(n - 1)
                        : 1.2 * tb.size;
    tb.align = Align::Left;
    if (n >= 2) {
      double min0 = INFINITY, max0 = -INFINITY, min1 = INFINITY, max1 = -INFINITY, minc = INFINITY,
             maxc = -INFINITY;
      for (std::size_t li : in_block) {
        const Line& l = lines[li];
        min0 = std::min(min0, l.x0);
        max0 = std::max(max0, l.x0);
        min1 = std::min(min1, l.x1);
        max1 = std::max(max1, l.x1);
        const double c = (l.x0 + l.x1) / 2;
        minc = std::min(minc, c);
        maxc = std::max(maxc, c);
      }
      if (max0 - min0 <= 1) tb.align = Align::Left;
      else if (max1 - min1 <= 1) tb.align = Align::Right;
      else if (maxc - minc <= 1) tb.align = Align::Center;
    }
    tb.mark = first.mark;
  }
  return out;
}

}  // namespace quorsel_core::contentedit
