#include "export/layout/tables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "export/layout/paragraphs.h"

namespace quorsel_export::layout {

namespace {

constexpr std::size_t kMergeLookBack = 8;

struct DisjointSets {
  std::vector<std::size_t> parent;
  explicit DisjointSets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
  std::size_t find(std::size_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

bool touch(const Rule& h, const Rule& v) {
  return v.pos >= h.from - 2.5 && v.pos <= h.to + 2.5 && h.pos >= v.from - 2.5 && h.pos <= v.to + 2.5;
}

struct Candidate {
  std::vector<double> rows, cols;
  std::vector<Rule> horizontal, vertical;
};

// The first edge interval holding v; a value outside the grid (a line within a point of its
// border) goes to the nearest edge interval.
std::size_t interval_of(const std::vector<double>& edges, double v) {
  const std::size_t n = edges.size() - 1;
  for (std::size_t i = 0; i < n; ++i)
    if (edges[i] <= v && v <= edges[i + 1]) return i;
  return v < edges.front() ? 0 : n - 1;
}

}  // namespace

std::vector<Rule> merge_rules(std::vector<Rule> rules) {
  std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) {
    if (a.pos != b.pos) return a.pos < b.pos;
    return a.from < b.from;
  });
  std::vector<Rule> merged;
  for (const Rule& r : rules) {
    bool absorbed = false;
    const std::size_t stop = merged.size() > kMergeLookBack ? merged.size() - kMergeLookBack : 0;
    for (std::size_t i = merged.size(); i-- > stop;) {
      Rule& m = merged[i];
      if (std::fabs(m.pos - r.pos) < 1.5 && r.from <= m.to + 2 && r.to >= m.from - 2) {
        m.from = std::min(m.from, r.from);
        m.to = std::max(m.to, r.to);
        m.pos = (m.pos + r.pos) / 2;
        absorbed = true;
        break;
      }
    }
    if (!absorbed) merged.push_back(r);
  }
  return merged;
}

std::vector<double> cluster(std::vector<double> values) {
  std::stable_sort(values.begin(), values.end());
  std::vector<double> means;
  double sum = 0;
  std::size_t count = 0;
  for (double v : values) {
    if (count > 0 && std::fabs(v - sum / static_cast<double>(count)) < 2) {
      sum += v;
      ++count;
      continue;
    }
    if (count > 0) means.push_back(sum / static_cast<double>(count));
    sum = v;
    count = 1;
  }
  if (count > 0) means.push_back(sum / static_cast<double>(count));
  return means;
}

Table build_table(const std::vector<double>& Y, const std::vector<double>& X, std::span<const Rule> horizontal,
                  std::span<const Rule> vertical, std::span<const Line> lines, std::vector<bool>& taken,
                  std::span<const FontStyle> fonts) {
  const std::size_t R = Y.size() - 1, C = X.size() - 1;
  Table t;
  t.row_edges = Y;
  t.col_edges = X;
  t.bbox = {X.front(), Y.front(), X.back(), Y.back()};
  t.cells.assign(R * C, Cell{});

  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (taken[i]) continue;
    const Box& b = lines[i].bbox;
    const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    if (X.front() - 1 <= cx && cx < X.back() + 1 && Y.front() - 1 <= cy && cy < Y.back() + 1) {
      taken[i] = true;
      members.push_back(i);
    }
  }

  const auto splits_columns = [&](std::size_t e, double my) {
    return std::any_of(vertical.begin(), vertical.end(), [&](const Rule& v) {
      return std::fabs(v.pos - X[e]) < 2.5 && v.from <= my + 1 && v.to >= my - 1;
    });
  };
  const auto splits_rows = [&](std::size_t b, std::size_t j) {
    const double mx = (X[j] + X[j + 1]) / 2;
    return std::any_of(horizontal.begin(), horizontal.end(), [&](const Rule& h) {
      return std::fabs(h.pos - Y[b]) < 2.5 && h.from <= mx + 1 && h.to >= mx - 1;
    });
  };
  for (std::size_t r = 0; r < R; ++r) {
    for (std::size_t c = 0; c < C; ++c) {
      Cell& cell = t.at(r, c);
      if (cell.covered) continue;
      const double my = (Y[r] + Y[r + 1]) / 2;
      std::size_t e = c + 1;
      while (e < C && !splits_columns(e, my)) ++e;
      std::size_t b = r + 1;
      while (b < R) {
        bool separated = false;
        for (std::size_t j = c; j < e && !separated; ++j) separated = splits_rows(b, j);
        if (separated) break;
        ++b;
      }
      cell.col_span = static_cast<std::uint32_t>(e - c);
      cell.row_span = static_cast<std::uint32_t>(b - r);
      for (std::size_t rr = r; rr < b; ++rr)
        for (std::size_t cc = c; cc < e; ++cc)
          if (rr != r || cc != c) t.at(rr, cc).covered = true;
    }
  }

  std::map<std::size_t, std::vector<Line>> owned;  // by cell position
  for (std::size_t i : members) {
    const Box& b = lines[i].bbox;
    const std::size_t r = interval_of(Y, (b.y0 + b.y1) / 2), c = interval_of(X, (b.x0 + b.x1) / 2);
    std::size_t owner = r * C + c;
    bool found = false;
    for (std::size_t rr = r + 1; rr-- > 0 && !found;) {
      for (std::size_t cc = c + 1; cc-- > 0;) {
        const Cell& cell = t.at(rr, cc);
        if (!cell.covered && rr + cell.row_span > r && cc + cell.col_span > c) {
          owner = rr * C + cc;
          found = true;
          break;
        }
      }
    }
    owned[owner].push_back(lines[i]);
  }
  for (auto& [pos, cell_lines] : owned) {
    const std::size_t r = pos / C, c = pos % C;
    Cell& cell = t.cells[pos];
    const Box container{X[c], Y[r], X[c + cell.col_span], Y[r + cell.row_span]};
    cell.paragraphs = paragraphs(std::move(cell_lines), container, fonts, 0);
  }
  return t;
}

FoundTables find_tables(std::span<const Rule> rules, std::span<const Line> lines, std::span<const FontStyle> fonts) {
  std::vector<Rule> hs, vs;
  for (const Rule& r : rules) (r.horizontal ? hs : vs).push_back(r);
  hs = merge_rules(std::move(hs));
  vs = merge_rules(std::move(vs));

  DisjointSets sets(hs.size() + vs.size());
  for (std::size_t i = 0; i < hs.size(); ++i)
    for (std::size_t j = 0; j < vs.size(); ++j)
      if (touch(hs[i], vs[j])) sets.join(i, hs.size() + j);
  std::map<std::size_t, Candidate> groups;
  for (std::size_t i = 0; i < hs.size(); ++i) groups[sets.find(i)].horizontal.push_back(hs[i]);
  for (std::size_t j = 0; j < vs.size(); ++j) groups[sets.find(hs.size() + j)].vertical.push_back(vs[j]);

  std::vector<Candidate> candidates;
  for (auto& [root, g] : groups) {
    if (g.horizontal.size() < 2 || g.vertical.size() < 2) continue;
    std::vector<double> ys, xs;
    for (const Rule& h : g.horizontal) ys.push_back(h.pos);
    for (const Rule& v : g.vertical) xs.push_back(v.pos);
    g.rows = cluster(std::move(ys));
    g.cols = cluster(std::move(xs));
    if (g.rows.size() < 2 || g.cols.size() < 2 || (g.rows.size() == 2 && g.cols.size() == 2)) continue;
    // A table drawn without its outer rules (row rules past the first and last column rule,
    // column rules above the first or below the last row rule) keeps its outer cells: the
    // rules' reach is the edge there.
    double left = g.cols.front(), right = g.cols.back(), top = g.rows.front(), bottom = g.rows.back();
    for (const Rule& h : g.horizontal) {
      left = std::min(left, h.from);
      right = std::max(right, h.to);
    }
    for (const Rule& v : g.vertical) {
      top = std::min(top, v.from);
      bottom = std::max(bottom, v.to);
    }
    constexpr double kOpenSide = 8;  // room for a line of text
    if (left < g.cols.front() - kOpenSide) g.cols.insert(g.cols.begin(), left);
    if (right > g.cols.back() + kOpenSide) g.cols.push_back(right);
    if (top < g.rows.front() - kOpenSide) g.rows.insert(g.rows.begin(), top);
    if (bottom > g.rows.back() + kOpenSide) g.rows.push_back(bottom);
    candidates.push_back(std::move(g));
  }
  // Equal tops are ordered by their left edge, so a page always analyses the same way.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.rows.front() != b.rows.front()) return a.rows.front() < b.rows.front();
    return a.cols.front() < b.cols.front();
  });

  FoundTables out;
  out.taken.assign(lines.size(), false);
  for (const Candidate& c : candidates)
    out.tables.push_back(build_table(c.rows, c.cols, c.horizontal, c.vertical, lines, out.taken, fonts));
  return out;
}

}  // namespace quorsel_export::layout
