#include "core/textblocks/outlines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "core/content/render.h"
#include "core/contentedit/write.h"
#include "core/pageobjects/edits.h"
#include "core/pageobjects/pageobjects.h"
#include "core/syntax/try.h"
#include "core/text/text.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::textblocks {

namespace {

namespace pdf = tirven::platform::pdf;
using geometry::Matrix;
using geometry::Path;
using geometry::PathElement;
using geometry::PathOp;
using geometry::Point;

Matrix ours(const pdf::Matrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

Path path_of(std::span<const pdf::PathElement> in) {
  Path out;
  out.reserve(in.size());
  for (const pdf::PathElement& e : in) {
    const auto pt = [&](std::size_t i) { return Point{e.points[i].x, e.points[i].y}; };
    switch (e.verb) {
      case pdf::PathVerb::Move: out.push_back({PathOp::Move, {pt(0), Point{}, Point{}}}); break;
      case pdf::PathVerb::Line: out.push_back({PathOp::Line, {pt(0), Point{}, Point{}}}); break;
      case pdf::PathVerb::Curve: out.push_back({PathOp::Cubic, {pt(0), pt(1), pt(2)}}); break;
      case pdf::PathVerb::Close: out.push_back({PathOp::Close, {}}); break;
    }
  }
  return out;
}

// Glyph records by origin, in square cells; a query keeps the answer of a scan in order:
// the nearest within the tolerance, the earlier record on a tie.
class Grid {
 public:
  Grid(const std::vector<Outlines::Record>& records, double cell) : records_(records), cell_(cell) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Point p = records[i].origin;
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      cells_[key(cell_of(p.x), cell_of(p.y))].push_back(i);
    }
  }

  std::optional<std::size_t> nearest(Point p, double tolerance) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    const std::int64_t x0 = cell_of(p.x - tolerance), x1 = cell_of(p.x + tolerance);
    const std::int64_t y0 = cell_of(p.y - tolerance), y1 = cell_of(p.y + tolerance);
    std::optional<std::size_t> best;
    double best_d = 0;
    auto consider = [&](std::size_t i) {
      const double d = std::hypot(records_[i].origin.x - p.x, records_[i].origin.y - p.y);
      if (!(d <= tolerance)) return;
      if (!best || d < best_d || (d == best_d && i < *best)) best = i, best_d = d;
    };
    if (x1 < x0 || y1 < y0) return std::nullopt;  // a negative tolerance takes nothing
    // Each side alone first: both can run to 2e12 cells, and their product past 64 bits.
    const auto wide = static_cast<std::uint64_t>(x1 - x0) + 1, high = static_cast<std::uint64_t>(y1 - y0) + 1;
    const std::uint64_t cells = cells_.size();
    if (wide > cells || high > cells || wide * high > cells) {
      // A tolerance wider than the page's glyphs: every cell.
      for (const auto& [k, list] : cells_)
        for (std::size_t i : list) consider(i);
      return best;
    }
    for (std::int64_t cx = x0; cx <= x1; ++cx)
      for (std::int64_t cy = y0; cy <= y1; ++cy)
        if (auto it = cells_.find(key(cx, cy)); it != cells_.end())
          for (std::size_t i : it->second) consider(i);
    return best;
  }

 private:
  std::int64_t cell_of(double v) const {
    const double c = std::floor(v / cell_);
    return static_cast<std::int64_t>(std::clamp(c, -1e12, 1e12));
  }
  static std::uint64_t key(std::int64_t x, std::int64_t y) {
    return (static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(y);
  }
  struct Hash {
    std::size_t operator()(std::uint64_t k) const noexcept { return static_cast<std::size_t>(k ^ (k >> 29)); }
  };

  const std::vector<Outlines::Record>& records_;
  double cell_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>, Hash> cells_;
};

// A coordinate to a thousandth of a unit: a page's outlines take tens of megabytes of content
// otherwise, and a thousandth of a point is far below any output's resolution.
void put_number(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  if (std::fabs(v) >= 1e12) {
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%.0f", v);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    return;
  }
  const long long units = std::llround(v * 1000);
  if (units == 0) {
    out += '0';
    return;
  }
  unsigned long long mag = units < 0 ? static_cast<unsigned long long>(-units) : static_cast<unsigned long long>(units);
  if (units < 0) out += '-';
  char digits[24];
  int len = 0;
  for (unsigned long long whole = mag / 1000; len == 0 || whole; whole /= 10) digits[len++] = static_cast<char>('0' + whole % 10);
  while (len) out += digits[--len];
  unsigned frac = static_cast<unsigned>(mag % 1000);
  if (frac == 0) return;
  out += '.';
  const char f[3] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                     static_cast<char>('0' + frac % 10)};
  const int keep = f[2] != '0' ? 3 : f[1] != '0' ? 2 : 1;
  out.append(f, static_cast<std::size_t>(keep));
}

void put_points(std::string& out, std::initializer_list<Point> points, std::string_view op) {
  for (const Point& p : points) {
    put_number(out, p.x);
    out += ' ';
    put_number(out, p.y);
    out += ' ';
  }
  out += op;
  out += '\n';
}

// The path as content bytes, as pageobjects::path_ops would give it.
void put_path(std::string& out, const Path& path) {
  Point current{0, 0};
  for (const PathElement& e : path) {
    switch (e.op) {
      case PathOp::Move:
        put_points(out, {e.p[0]}, "m");
        current = e.p[0];
        break;
      case PathOp::Line:
        put_points(out, {e.p[0]}, "l");
        current = e.p[0];
        break;
      case PathOp::Quad: {
        const Point q = e.p[0], end = e.p[1];
        const Point c1{current.x + (q.x - current.x) * 2 / 3, current.y + (q.y - current.y) * 2 / 3};
        const Point c2{end.x + (q.x - end.x) * 2 / 3, end.y + (q.y - end.y) * 2 / 3};
        put_points(out, {c1, c2, end}, "c");
        current = end;
        break;
      }
      case PathOp::Cubic:
        put_points(out, {e.p[0], e.p[1], e.p[2]}, "c");
        current = e.p[2];
        break;
      case PathOp::Close: out += "h\n"; break;
    }
  }
}

}  // namespace

void Outlines::glyph_run(const pdf::GlyphRun& run) {
  const Matrix run_m = ours(run.transform) * to_user_;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    const pdf::Glyph& g = run.glyphs[i];
    const pdf::Matrix& t = g.transform;
    // Em space (the outline call's own) to user space.
    const Matrix place = Matrix{t.a * 1000, t.b * 1000, t.c * 1000, t.d * 1000, t.e, t.f} * run_m;
    Record r;
    r.origin = place.apply(Point{0, 0});
    r.place = place;
    const auto k = std::pair<const void*, int>(run.font ? run.font->id : nullptr, g.gid);
    if (auto it = known_.find(k); it != known_.end()) {
      r.outline = it->second;
    } else {
      // The glyph alone at the em's scale: its outline in em space, kept for every use.
      pdf::Glyph unit = g;
      unit.transform = pdf::Matrix{0.001, 0, 0, 0.001, 0, 0};
      pdf::GlyphRun em = run;
      em.transform = pdf::Matrix{};
      em.glyphs = std::span<const pdf::Glyph>(&unit, 1);
      std::int64_t index = -1;
      if (glyph_outline(em, 0, scratch_)) {
        index = static_cast<std::int64_t>(shapes_.size());
        shapes_.push_back(path_of(scratch_));
      }
      known_.emplace(k, index);
      r.outline = index;
    }
    glyphs_.push_back(r);
  }
}

bool Outlines::append_outline(const Record& r, const Matrix& then, Path& out) const {
  if (r.outline < 0) return false;
  const Matrix m = r.place * then;
  for (PathElement e : shapes_[static_cast<std::size_t>(r.outline)]) {
    for (Point& p : e.p) p = m.apply(p);
    out.push_back(e);
  }
  return true;
}

std::expected<ShapesReport, Error> to_shapes(edit::Edit& edit, std::size_t page, std::span<const std::size_t> blocks) {
  const pageobjects::Objects objects = TRY(pageobjects::scan(edit.document(), page));
  const document::Document& doc = edit.document();
  const std::shared_ptr<const pdf::View> view = doc.pdf();
  if (!view || page >= view->pages().size()) return std::unexpected(Error::no_such_page(page));
  const pdf::Page& p = view->pages()[page];
  const text::PageGeometry geo = text::page_geometry(p.media_box, p.crop_box, p.rotation);
  const auto to_user = ours(geo.ctm).inverse();
  if (!to_user) return std::unexpected(Error::malformed("page"));
  // Fonts the file does not embed are drawn with installed ones, as on screen.
  render::install_fonts();
  Outlines device(*to_user);
  // Interpreter errors keep what was drawn before them.
  (void)pdf::run_page(*view, page, geo.ctm, device);
  const Grid grid(device.glyphs(), 4);

  const contentedit::PageContent& content = objects.content;
  contentedit::Changes ch;
  ShapesReport report;
  std::string appended;
  pageobjects::Budget budget;
  for (std::size_t block : blocks) {
    const auto it = std::find_if(objects.objects.begin(), objects.objects.end(),
                                 [&](const pageobjects::PageObject& o) { return o.block == block; });
    if (it == objects.objects.end()) continue;
    for (const pageobjects::Part& part : it->parts) {
      if (!part.run || *part.run >= content.runs.size()) continue;
      const contentedit::TextRun& run = content.runs[*part.run];
      const auto quoted = [&](std::string_view rest) {
        std::string m = "\u201c";
        m += run.text;
        m += "\u201d";
        m += rest;
        return m;
      };
      if (run.render_mode % 4 == 3) {
        report.skipped.push_back(quoted(" is invisible text."));
        continue;
      }
      // Converted, a clipping run's clip would be lost and what it hid would show.
      if (run.render_mode >= 4 && run.render_mode <= 6) {
        report.skipped.push_back(quoted(" clips other content."));
        continue;
      }
      const double tolerance = std::max(0.05 * run.size, 0.3);
      // The outlines go where the text stood: into the content space of its part.
      const auto to_content = pageobjects::singular(part.state.ctm) ? std::nullopt : part.state.ctm.inverse();
      Path path;
      bool ok = to_content.has_value();
      for (std::size_t gi = 0; ok && gi < run.glyphs.size(); ++gi) {
        const auto found = grid.nearest(Point{run.glyphs[gi].x, run.glyphs[gi].y}, tolerance);
        ok = found && device.append_outline(device.glyphs()[*found], *to_content, path);
      }
      if (!ok) {
        report.skipped.push_back(quoted(" uses a font whose outlines are not available."));
        continue;
      }

      // Inside the text object's stream right after its ET, else at the end of the page under
      // the clips the text was drawn with. Written as bytes: a page of glyphs is a million
      // path operations.
      std::string& out = part.et ? ch.after_bytes[contentedit::Position{part.stream, *part.et}] : appended;
      const std::size_t start = out.size();
      if (!part.et) {
        std::vector<content::Op> setup;
        setup.emplace_back("q", std::vector<obj::Object>{});
        for (const pageobjects::Clip& clip : part.state.clips.list()) {
          if (clip.path.empty()) continue;
          for (content::Op& op : pageobjects::path_ops(clip.path)) setup.push_back(std::move(op));
          setup.emplace_back(clip.even_odd ? "W*" : "W", std::vector<obj::Object>{});
          setup.emplace_back("n", std::vector<obj::Object>{});
        }
        setup.push_back(pageobjects::detail::matrix_op("cm", part.state.ctm));
        out += pageobjects::ops_text(setup);
      }
      std::vector<content::Op> state{content::Op("q", {})};
      for (content::Op& op : part.state.state_ops())
        if (!op.op.starts_with('T')) state.push_back(std::move(op));
      out += pageobjects::ops_text(state);
      put_path(out, path);
      const int mode = run.render_mode % 4;
      out += mode == 1 ? "S\nQ\n" : mode == 2 ? "B\nQ\n" : "f\nQ\n";
      if (!part.et) out += "Q\n";
      if (!budget.add_bytes(out.size() - start)) return std::unexpected(pageobjects::Budget::refusal());
      ch.replace[run.position()] = contentedit::removed(run);
      ++report.converted;
    }
  }
  if (report.converted == 0) return report;
  if (!appended.empty()) ch.append = ch.append.value_or("") + appended;
  TRY(contentedit::write(edit, content, std::move(ch)));
  return report;
}

}  // namespace quorsel_core::textblocks
