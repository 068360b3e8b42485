#include "export/layout/analyze.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>

#include "core/syntax/utf8.h"
#include "core/text/text.h"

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

Line build_line(std::span<const PlacedChar> chars, std::span<const std::size_t> run) {
  Line line;
  std::string piece;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const PlacedChar& c = chars[run[k]];
    piece.clear();
    if (k > 0) {
      const PlacedChar& p = chars[run[k - 1]];
      const double gap = dot(Point{c.origin.x - p.origin.x, c.origin.y - p.origin.y}, p.dir) - extent_along(p);
      if (gap > 0.18 * std::max(p.size, c.size) && !spacing_char(p.ch) && !spacing_char(c.ch)) piece.push_back(' ');
    }
    utf8::append(piece, c.ch);
    const double size = half_points(c.size);
    if (!line.spans.empty()) {
      Span& last = line.spans.back();
      if (last.font == c.font && last.rgb == c.rgb && std::fabs(last.size - size) <= 0.3) {
        last.text += piece;
        last.bbox = unite(last.bbox, c.bbox);
        continue;
      }
    }
    line.spans.push_back(Span{piece, c.font, size, c.bbox, c.rgb});
  }
  line.bbox = line.spans.front().bbox;
  for (const Span& s : line.spans) line.bbox = unite(line.bbox, s.bbox);
  line.baseline = chars[run.front()].origin.y;
  return line;
}

bool blank(const Line& line) {
  for (const Span& s : line.spans)
    if (!utf8::trim_white_space(s.text).empty()) return false;
  return true;
}

Point centre(const Box& b) noexcept { return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; }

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

void cut_into(std::vector<Item> items, double body, int depth, std::vector<std::vector<Item>>& groups) {
  if (items.size() < 2 || depth > kMaxCutDepth) {
    if (!items.empty()) groups.push_back(std::move(items));
    return;
  }
  const std::optional<Gap> xgap = gap_along(items, true);
  const bool column_possible = xgap && xgap->size >= 1.2 * body;
  std::vector<Item> left, right;
  if (column_possible) {
    // Copies: the column cut may yet give way to a row cut of the same items.
    for (const Item& it : items) (centre(box_of(it)).x < xgap->pos ? left : right).push_back(it);
    if (line_items(left) >= 3 && line_items(right) >= 3) {
      cut_into(std::move(left), body, depth + 1, groups);
      cut_into(std::move(right), body, depth + 1, groups);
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
    cut_into(std::move(top), body, depth + 1, groups);
    cut_into(std::move(bottom), body, depth + 1, groups);
    return;
  }
  if (column_possible) {
    cut_into(std::move(left), body, depth + 1, groups);
    cut_into(std::move(right), body, depth + 1, groups);
    return;
  }
  groups.push_back(std::move(items));
}

}  // namespace

const Box& box_of(const Item& item) noexcept {
  return std::visit([](const auto& v) -> const Box& { return v.bbox; }, item);
}

std::vector<Line> segments(std::span<const PlacedChar> chars) {
  std::vector<std::size_t> order(chars.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<long> bucket(chars.size());
  std::vector<double> offset(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    bucket[i] = direction_bucket(chars[i]);
    offset[i] = baseline_offset(chars[i]);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (bucket[a] != bucket[b]) return bucket[a] < bucket[b];
    return offset[a] < offset[b];
  });

  std::vector<Line> lines;
  std::vector<std::size_t> group, kept;
  const auto finish_group = [&] {
    if (group.empty()) return;
    const Point d = chars[group.front()].dir;
    std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      const double pa = dot(chars[a].origin, d), pb = dot(chars[b].origin, d);
      if (pa != pb) return pa < pb;
      return chars[a].seq < chars[b].seq;
    });
    // A character printed over itself (fill then stroke, or a fake bold) counts once.
    kept.clear();
    for (std::size_t i : group) {
      if (!kept.empty()) {
        const PlacedChar& k = chars[kept.back()];
        const PlacedChar& c = chars[i];
        if (c.ch == k.ch && std::hypot(c.origin.x - k.origin.x, c.origin.y - k.origin.y) < 0.05 * k.size)
          continue;
      }
      kept.push_back(i);
    }
    std::size_t start = 0;
    for (std::size_t k = 1; k <= kept.size(); ++k) {
      bool split = k == kept.size();
      if (!split) {
        const PlacedChar& p = chars[kept[k - 1]];
        const PlacedChar& c = chars[kept[k]];
        const double gap = dot(c.origin, d) - (dot(p.origin, d) + extent_along(p));
        split = gap > 2.2 * std::max(p.size, c.size);
      }
      if (split) {
        lines.push_back(build_line(chars, std::span<const std::size_t>(kept).subspan(start, k - start)));
        start = k;
      }
    }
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

std::vector<std::vector<Item>> xy_cut(std::vector<Item> items, double body) {
  std::vector<std::vector<Item>> groups;
  cut_into(std::move(items), body, 0, groups);
  return groups;
}

}  // namespace quorsel_export::layout
