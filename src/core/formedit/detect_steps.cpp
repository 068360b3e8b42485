#include "core/formedit/detect.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>

#include "core/formedit/total_order.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::formedit {

namespace pdf = tirven::platform::pdf;
using text::Box;
using text::TextChar;

namespace {

using detail::total_less;

bool is_real(const TextChar& c) { return !utf8::is_white_space(c.ch) && c.ch != U'_'; }
double width(const Box& b) { return b.x1 - b.x0; }
double height(const Box& b) { return b.y1 - b.y0; }
double centre_x(const Box& b) { return (b.x0 + b.x1) / 2; }
double centre_y(const Box& b) { return (b.y0 + b.y1) / 2; }
bool centre_inside(const Box& inner, const Box& outer) {
  const double cx = centre_x(inner), cy = centre_y(inner);
  return outer.x0 <= cx && cx < outer.x1 && outer.y0 <= cy && cy < outer.y1;
}

// Intersection over union; 0 when the rectangles do not overlap with positive extents.
double overlap_ratio(const Box& a, const Box& b) {
  const double ix = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double iy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  if (!(ix > 0) || !(iy > 0)) return 0;
  const double inter = ix * iy;
  return inter / std::max(width(a) * height(a) + width(b) * height(b) - inter, 1e-6);
}

// ---- the grid ---------------------------------------------------------------------------------

// Items with rectangles in a uniform grid over fixed bounds (items and queries beyond them fall
// into the border cells). A query visits every item sharing a cell with its rectangle, once;
// with one cell every item is visited, in insertion order.
class Grid {
 public:
  Grid(const Box& bounds, std::size_t expected, bool indexed) : bounds_(bounds) {
    if (indexed && expected > 16) {
      const double side = std::ceil(std::sqrt(static_cast<double>(expected)));
      n_ = static_cast<std::size_t>(std::clamp(side, 1.0, 512.0));
    }
    const double w = width(bounds), h = height(bounds);
    inv_w_ = w > 0 ? static_cast<double>(n_) / w : 0;
    inv_h_ = h > 0 ? static_cast<double>(n_) / h : 0;
    cells_.resize(n_ * n_);
  }

  void insert(std::size_t id, const Box& r) {
    const auto [cx0, cx1] = span_of(r.x0, r.x1, bounds_.x0, inv_w_);
    const auto [cy0, cy1] = span_of(r.y0, r.y1, bounds_.y0, inv_h_);
    for (std::size_t y = cy0; y <= cy1; ++y)
      for (std::size_t x = cx0; x <= cx1; ++x) cells_[y * n_ + x].push_back(id);
    if (id >= stamp_.size()) stamp_.resize(id + 1, 0);
  }

  // Calls f(id) for the items near q until it returns true; whether it did.
  template <class F>
  bool any(const Box& q, F&& f) {
    ++query_;
    const auto [cx0, cx1] = span_of(q.x0, q.x1, bounds_.x0, inv_w_);
    const auto [cy0, cy1] = span_of(q.y0, q.y1, bounds_.y0, inv_h_);
    for (std::size_t y = cy0; y <= cy1; ++y) {
      for (std::size_t x = cx0; x <= cx1; ++x) {
        for (std::size_t id : cells_[y * n_ + x]) {
          if (stamp_[id] == query_) continue;
          stamp_[id] = query_;
          if (f(id)) return true;
        }
      }
    }
    return false;
  }

  // The ids near q for which pred holds, ascending.
  template <class P>
  std::vector<std::size_t> select(const Box& q, P&& pred) {
    std::vector<std::size_t> out;
    any(q, [&](std::size_t id) {
      if (pred(id)) out.push_back(id);
      return false;
    });
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::size_t cell(double v, double lo, double inv) const {
    const double t = (v - lo) * inv;
    if (!(t > 0)) return 0;  // NaN too
    if (t >= static_cast<double>(n_)) return n_ - 1;
    return static_cast<std::size_t>(t);
  }
  std::pair<std::size_t, std::size_t> span_of(double a, double b, double lo, double inv) const {
    std::size_t i = cell(a, lo, inv), j = cell(b, lo, inv);
    if (i > j) std::swap(i, j);
    return {i, j};
  }

  Box bounds_;
  std::size_t n_ = 1;
  double inv_w_ = 0, inv_h_ = 0;
  std::vector<std::vector<std::size_t>> cells_;
  std::vector<std::uint64_t> stamp_;
  std::uint64_t query_ = 0;
};

// The finite extent of some rectangles; a unit box when there is none.
Box bounds_of(std::span<const Box> boxes) {
  Box b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Box& r : boxes) {
    for (double x : {r.x0, r.x1})
      if (std::isfinite(x)) b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
    for (double y : {r.y0, r.y1})
      if (std::isfinite(y)) b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
  }
  if (!(b.x0 <= b.x1)) b.x0 = 0, b.x1 = 1;
  if (!(b.y0 <= b.y1)) b.y0 = 0, b.y1 = 1;
  return b;
}

// ---- labels -----------------------------------------------------------------------------------

// The characters indexed twice: by their glyph box's vertical centre and by its bottom, each
// with the box's horizontal extent.
class Labels {
 public:
  Labels(std::span<const TextChar> chars, bool indexed)
      : chars_(chars), by_centre_(bounds(chars, true), chars.size(), indexed),
        by_bottom_(bounds(chars, false), chars.size(), indexed) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const Box& b = chars[i].box;
      by_centre_.insert(i, Box{b.x0, centre_y(b), b.x1, centre_y(b)});
      by_bottom_.insert(i, Box{b.x0, b.y1, b.x1, b.y1});
    }
  }

  Grid& by_bottom() { return by_bottom_; }
  Grid& by_centre() { return by_centre_; }

  std::string label(const Box& r, LabelSide side) {
    const bool right = side == LabelSide::Right;
    const Box q = right ? Box{r.x1 - 1, r.y0 - 4, r.x1 + 160, r.y1 + 4} : Box{r.x0 - 250, r.y0 - 4, r.x0 + 1, r.y1 + 4};
    std::vector<std::size_t> line = by_centre_.select(q, [&](std::size_t i) {
      const Box& b = chars_[i].box;
      const double cy = centre_y(b);
      if (!(r.y0 - 4 < cy && cy < r.y1 + 4)) return false;
      return right ? (b.x0 >= r.x1 - 1 && b.x0 - r.x1 < 160) : (b.x1 <= r.x0 + 1 && r.x0 - b.x1 < 250);
    });
    by_x0(line);

    std::vector<std::size_t> picked;
    if (right) {
      if (line.empty() || chars_[line.front()].ch == U'_') return {};
      picked.push_back(line.front());
      for (std::size_t k = 1; k < line.size(); ++k) {
        const TextChar& last = chars_[picked.back()];
        const TextChar& next = chars_[line[k]];
        if (next.ch == U'_' || !(next.box.x0 - last.box.x1 <= 1.5 * last.size)) break;
        picked.push_back(line[k]);
      }
    } else if (!line.empty()) {
      picked.push_back(line.back());
      for (std::size_t k = line.size() - 1; k-- > 0;) {
        const TextChar& collected = chars_[picked.back()];
        const TextChar& prev = chars_[line[k]];
        if (prev.ch == U'_' || !(collected.box.x0 - prev.box.x1 <= 1.5 * collected.size)) break;
        picked.push_back(line[k]);
      }
      std::reverse(picked.begin(), picked.end());
    }
    std::string text = label_text(text_of(picked));
    if (!text.empty() || right) return text;

    // Nothing beside it: the nearest line above, over the rectangle.
    std::vector<std::size_t> above = by_bottom_.select(Box{r.x0, r.y0 - 16, r.x1, r.y0 + 2}, [&](std::size_t i) {
      const Box& b = chars_[i].box;
      return b.y1 <= r.y0 + 2 && r.y0 - b.y1 < 16 && b.x1 > r.x0 && b.x0 < r.x1;
    });
    if (above.empty()) return {};
    double lowest = -std::numeric_limits<double>::infinity();
    for (std::size_t i : above) lowest = std::max(lowest, chars_[i].box.y1);
    std::erase_if(above, [&](std::size_t i) { return !(chars_[i].box.y1 >= lowest - 3); });
    by_x0(above);
    return label_text(text_of(above));
  }

 private:
  static Box bounds(std::span<const TextChar> chars, bool centre) {
    std::vector<Box> lines;
    lines.reserve(chars.size());
    for (const TextChar& c : chars) {
      const double y = centre ? centre_y(c.box) : c.box.y1;
      lines.push_back(Box{c.box.x0, y, c.box.x1, y});
    }
    return bounds_of(lines);
  }
  // Stable by x0 over ids that are ascending, so ties keep the list order.
  void by_x0(std::vector<std::size_t>& ids) const {
    std::stable_sort(ids.begin(), ids.end(),
                     [&](std::size_t a, std::size_t b) { return total_less(chars_[a].box.x0, chars_[b].box.x0); });
  }
  std::string text_of(const std::vector<std::size_t>& ids) const {
    std::string out;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const TextChar& c = chars_[ids[k]];
      if (k > 0 && c.box.x0 - chars_[ids[k - 1]].box.x1 > 0.2 * c.size) out += ' ';
      utf8::append(out, c.ch);
    }
    return out;
  }

  std::span<const TextChar> chars_;
  Grid by_centre_, by_bottom_;
};

bool is_box_glyph(char32_t c) { return c == 0x2610 || c == 0x25A1 || c == 0x274F || c == 0x2751; }

bool trimmed_from_label(char32_t c) {
  switch (c) {
    case U'(': case U')': case U'*': case U'.': case U':': case U'?': case U'[': case U']': case U'_':
    case 0x25A1: case 0x2610:
      return true;
    default:
      return utf8::is_white_space(c);
  }
}

}  // namespace

// ---- collecting paths ---------------------------------------------------------------------------

namespace paths {

void Collector::draw_path(const pdf::DrawnPath& p) {
  if (p.mode == pdf::PathMode::Invisible) return;
  const bool filled = p.mode == pdf::PathMode::Fill;
  const pdf::Matrix& m = p.transform;
  const auto map = [&](const pdf::PathPoint& q) {
    return text::Point{m.a * q.x + m.c * q.y + m.e, m.b * q.x + m.d * q.y + m.f};
  };
  scratch_.clear();
  bool curved = false, closed = false;
  const auto finish = [&] {
    if (!curved && scratch_.size() >= 2) subpath(scratch_, closed, filled);
    scratch_.clear();
    curved = closed = false;
  };
  for (const pdf::PathElement& e : p.elements) {
    switch (e.verb) {
      case pdf::PathVerb::Move:
        finish();
        scratch_.push_back(map(e.points[0]));
        break;
      case pdf::PathVerb::Line:
        if (closed) {
          // Drawing on after a close starts a new subpath at the closed one's start.
          const text::Point start = scratch_.empty() ? map(e.points[0]) : scratch_.front();
          finish();
          scratch_.push_back(start);
        }
        scratch_.push_back(map(e.points[0]));
        break;
      case pdf::PathVerb::Curve:
        curved = true;
        scratch_.push_back(map(e.points[2]));
        break;
      case pdf::PathVerb::Close:
        closed = true;
        break;
    }
  }
  finish();
}

void Collector::subpath(std::span<const text::Point> pts, bool closed, bool filled) {
  const std::size_t n = pts.size();
  if (n < 2) return;
  const double dx = pts[0].x - pts[n - 1].x, dy = pts[0].y - pts[n - 1].y;
  const std::size_t r = std::hypot(dx, dy) < 0.5 ? n - 1 : n;
  if (!filled && r == 2) {
    if (std::fabs(pts[0].y - pts[1].y) < 0.5 && std::fabs(pts[0].x - pts[1].x) > 1)
      rules_.push_back(Rule{std::min(pts[0].x, pts[1].x), std::max(pts[0].x, pts[1].x), pts[0].y});
    return;
  }
  if (!(filled || closed) || r != 4) return;
  const double x_lo = std::min(pts[0].x, pts[2].x), x_hi = std::max(pts[0].x, pts[2].x);
  const double y_lo = std::min(pts[0].y, pts[2].y), y_hi = std::max(pts[0].y, pts[2].y);
  for (std::size_t i = 0; i < 4; ++i) {
    const bool x_ok = std::fabs(pts[i].x - x_lo) <= 0.5 || std::fabs(pts[i].x - x_hi) <= 0.5;
    const bool y_ok = std::fabs(pts[i].y - y_lo) <= 0.5 || std::fabs(pts[i].y - y_hi) <= 0.5;
    if (!x_ok || !y_ok) return;
  }
  const double w = x_hi - x_lo, h = y_hi - y_lo;
  if (filled) {
    if (w > 2 && h < 2.5) {
      rules_.push_back(Rule{x_lo, x_hi, (y_lo + y_hi) / 2});  // a thin filled bar is a rule
      return;
    }
    if (!(w > 2.5)) return;
  }
  boxes_.push_back(Box{x_lo, y_lo, x_hi, y_hi});
}

}  // namespace paths

// ---- labels and names -------------------------------------------------------------------------

std::string label_text(std::string_view text) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(utf8::next(text, pos));
  std::u32string_view s = chars;
  while (!s.empty() && trimmed_from_label(s.front())) s.remove_prefix(1);
  while (!s.empty() && trimmed_from_label(s.back())) s.remove_suffix(1);

  std::vector<std::u32string_view> words;
  for (std::size_t i = 0; i < s.size();) {
    while (i < s.size() && utf8::is_white_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !utf8::is_white_space(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  const std::size_t first = words.size() > 6 ? words.size() - 6 : 0;
  std::u32string joined;
  for (std::size_t k = first; k < words.size(); ++k) {
    if (k > first) joined += U' ';
    joined += words[k];
  }
  std::erase(joined, U'.');
  if (joined.size() > 40) joined.resize(40);
  std::string out;
  for (char32_t c : joined) utf8::append(out, c);
  return out;
}

std::string_view default_prefix(NewKind kind) {
  switch (kind) {
    case NewKind::Text: return "Text";
    case NewKind::Date: return "Date";
    case NewKind::CheckBox: return "Check Box";
    case NewKind::RadioButton: return "Group";
    case NewKind::Dropdown: return "Dropdown";
    case NewKind::ListBox: return "List Box";
    case NewKind::Button: return "Button";
    case NewKind::Signature: return "Signature";
  }
  return "Text";
}

std::string detect_label(std::span<const TextChar> chars, const Box& rect, LabelSide side) {
  Labels finder(chars, false);
  return finder.label(rect, side);
}

// ---- the detection steps ------------------------------------------------------------------------

namespace detail {

std::vector<Candidate> candidates(std::span<const TextChar> chars, std::span<const Box> all_boxes,
                                  std::span<const paths::Rule> rules, std::span<const Box> widgets,
                                  double page_width, bool indexed) {
  const double W = page_width;
  std::vector<Box> boxes;
  for (const Box& b : all_boxes)
    if (width(b) >= 5 && height(b) >= 5) boxes.push_back(b);

  Labels labels(chars, indexed);
  std::vector<Candidate> found;

  // Boxes.
  std::vector<Box> centres;
  centres.reserve(boxes.size());
  for (const Box& b : boxes) centres.push_back(Box{centre_x(b), centre_y(b), centre_x(b), centre_y(b)});
  Grid by_centre(bounds_of(centres), boxes.size(), indexed);
  for (std::size_t i = 0; i < boxes.size(); ++i) by_centre.insert(i, centres[i]);
  for (const Box& b : boxes) {
    const double area = width(b) * height(b);
    const bool frames = by_centre.any(b, [&](std::size_t j) {
      const Box& q = boxes[j];
      return !(q == b) && centre_inside(q, b) && width(q) * height(q) < 0.8 * area;
    });
    if (frames) continue;
    double covered = 0;
    for (std::size_t i : labels.by_centre().select(b, [&](std::size_t i) {
           return is_real(chars[i]) && centre_inside(chars[i].box, b);
         }))
      covered += width(chars[i].box);
    const double w = width(b), h = height(b);
    if (w <= 24 && h <= 24 && std::fabs(w - h) <= std::max(0.15 * w, 2.0)) {
      if (covered == 0) found.push_back(Candidate{NewKind::CheckBox, b});
      continue;
    }
    if (10 <= h && h <= 120 && w >= 30 && w >= 1.8 * h && w < 0.95 * W && covered < 0.4 * w)
      found.push_back(Candidate{NewKind::Text, b});
  }

  // Box glyphs.
  for (const TextChar& c : chars) {
    if (!is_box_glyph(c.ch)) continue;
    const double side = std::max(std::min(width(c.box), height(c.box)), 8.0);
    const double cx = centre_x(c.box), cy = centre_y(c.box);
    found.push_back(Candidate{NewKind::CheckBox, Box{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2}});
  }

  // Runs of underscores.
  for (std::size_t i = 0; i < chars.size();) {
    if (chars[i].ch != U'_') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < chars.size() && chars[j].ch == U'_' && std::fabs(chars[j].origin.y - chars[i].origin.y) < 1) ++j;
    if (j - i >= 3) {
      const double y1 = chars[i].origin.y + 1;
      found.push_back(Candidate{NewKind::Text, Box{chars[i].box.x0, y1 - std::max(1.6 * chars[i].size, 16.0),
                                                   chars[j - 1].box.x1, y1}});
    }
    i = j;
  }

  // Rules.
  std::vector<Box> bottoms;
  bottoms.reserve(boxes.size());
  for (const Box& b : boxes) bottoms.push_back(Box{b.x0, b.y1, b.x1, b.y1});
  Grid by_bottom(bounds_of(bottoms), boxes.size(), indexed);
  for (std::size_t i = 0; i < boxes.size(); ++i) by_bottom.insert(i, bottoms[i]);
  for (const paths::Rule& rule : rules) {
    const double xa = rule.xa, xb = rule.xb, y = rule.y;
    if (!(xb - xa >= 30)) continue;
    const auto overlaps = [&](const TextChar& c) { return c.box.x1 > xa && c.box.x0 < xb; };
    const bool underlines = labels.by_bottom().any(Box{xa, y - 4, xb, y + 1.5}, [&](std::size_t i) {
      const TextChar& c = chars[i];
      return is_real(c) && overlaps(c) && c.box.y1 > y - 4 && c.box.y1 < y + 1.5;
    });
    if (underlines) continue;
    const bool box_edge = by_bottom.any(Box{xa - 2, y - 1.5, xb + 2, y + 1.5}, [&](std::size_t j) {
      const Box& b = boxes[j];
      return std::fabs(b.y1 - y) < 1.5 && std::fabs(b.x0 - xa) < 2 && std::fabs(b.x1 - xb) < 2;
    });
    if (box_edge) continue;
    // Only gaps up to 20 change the clamped result, so the band above the rule suffices.
    double gap = std::numeric_limits<double>::infinity();
    labels.by_bottom().any(Box{xa, y - 20, xb, y}, [&](std::size_t i) {
      const TextChar& c = chars[i];
      if (is_real(c) && overlaps(c) && c.box.y1 <= y) gap = std::min(gap, y - c.box.y1);
      return false;
    });
    const Candidate cand{NewKind::Text, Box{xa, y - std::clamp(gap, 14.0, 20.0) + 1, xb, y - 0.5}};
    if (xb - xa > 0.6 * W && labels.label(cand.rect, LabelSide::LeftOrAbove).empty()) continue;
    found.push_back(cand);
  }

  // Merging: earlier candidates and existing widgets win.
  std::vector<Box> rects;
  rects.reserve(found.size());
  for (const Candidate& c : found) rects.push_back(c.rect);
  Grid accepted_grid(bounds_of(rects), found.size(), indexed);
  Grid widget_grid(bounds_of(widgets), widgets.size(), indexed);
  for (std::size_t i = 0; i < widgets.size(); ++i) widget_grid.insert(i, widgets[i]);
  std::vector<Candidate> accepted;
  for (const Candidate& c : found) {
    const bool taken = accepted_grid.any(c.rect, [&](std::size_t j) { return overlap_ratio(c.rect, accepted[j].rect) > 0.3; });
    if (taken) continue;
    if (widget_grid.any(c.rect, [&](std::size_t j) { return overlap_ratio(c.rect, widgets[j]) > 0.2; })) continue;
    accepted_grid.insert(accepted.size(), c.rect);
    accepted.push_back(c);
  }
  return accepted;
}

std::vector<std::string> labels(std::span<const TextChar> chars, std::span<const Candidate> candidates, bool indexed) {
  Labels finder(chars, indexed);
  std::vector<std::string> out;
  out.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    std::string label;
    if (c.kind == NewKind::CheckBox) label = finder.label(c.rect, LabelSide::Right);
    if (label.empty()) label = finder.label(c.rect, LabelSide::LeftOrAbove);
    out.push_back(std::move(label));
  }
  return out;
}

}  // namespace detail

}  // namespace quorsel_core::formedit
