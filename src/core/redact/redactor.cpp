#include "core/redact/redactor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "core/content/content.h"
#include "core/forms/decode.h"
#include "core/redact/marks.h"
#include "core/text/redact_metrics.h"
#include "core/write/limits.h"
#include "platform/pdf/image_decode.h"

namespace quorsel_core::redact {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using content::Op;

constexpr std::size_t kNewOp = static_cast<std::size_t>(-1);
constexpr std::uint32_t kMaxFormDepth = 8;

struct RdBox {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool empty() const { return !(x0 <= x1 && y0 <= y1); }
  double area() const { return empty() ? 0 : (x1 - x0) * (y1 - y0); }
};

Xform rd_mul(const Xform& m, const Xform& n) {
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

std::pair<double, double> rd_map(const Xform& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

RdBox rd_box_of(const Xform& m, double x0, double y0, double x1, double y1) {
  RdBox b;
  for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
    auto [px, py] = rd_map(m, x, y);
    b.add(px, py);
  }
  return b;
}

double rd_num(const Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* r = o.as_real()) return std::isfinite(*r) ? *r : 0.0;
  return 0;
}
double rd_arg(const Op& op, std::size_t i) { return i < op.operands.size() ? rd_num(op.operands[i]) : 0.0; }

double overlap_area(const RdBox& b, const obj::Rect& r) {
  const double w = std::min(r.x1, b.x1) - std::max(r.x0, b.x0);
  const double h = std::min(r.y1, b.y1) - std::max(r.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0.0;
}

bool meets_any(const RdBox& b, const std::vector<obj::Rect>& rects) {
  if (b.empty()) return false;
  for (const auto& r : rects)
    if (overlap_area(b, r) > 0) return true;
  return false;
}

bool rd_in(const obj::Rect& r, double x, double y) { return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1; }

bool inside_one(const RdBox& b, const std::vector<obj::Rect>& rects) {
  if (b.empty()) return false;
  for (const auto& r : rects)
    if (rd_in(r, b.x0, b.y0) && rd_in(r, b.x1, b.y1)) return true;
  return false;
}

struct GState {
  Xform ctm = kIdentity;
  std::optional<std::string> font;
  double size = 0, tc = 0, tw = 0, th = 1, tl = 0, ts = 0;
  int tr = 0;
  double line_width = 1, miter = 10;
  int join = 0, cap = 0;
};

struct OutOp {
  std::size_t src = kNewOp;
  Op op;
  bool dropped = false;
  bool changed = false;
};

struct SubPath {
  std::vector<std::size_t> ops;  // indices into the output
  RdBox box;
};

struct Marked {
  std::size_t out = 0;
  bool touched = false;
};

std::optional<obj::Bytes> rd_stream_bytes(const edit::Edit& edit, ObjRef ref, std::uint64_t limit) {
  if (const Object* pending = edit.update().get(ref)) {
    const obj::Stream* s = pending->as_stream();
    if (!s) return std::nullopt;
    auto d = forms::decode_stream(*s);
    if (!d || d->size() > limit) return std::nullopt;
    return d;
  }
  auto data = edit.document().stream_data(ref, static_cast<std::size_t>(limit));
  if (!data) return std::nullopt;
  return std::move(*data);
}

void keep_image_keys(const Dict& from, Dict& to) {
  for (const char* k : {"OC", "StructParent", "Intent", "Interpolate"})
    if (const Object* v = from.get(k)) to.set(k, *v);
}

// The pixel block a page rectangle covers in an image of w × h drawn by ctm; false when none.
bool covered_block(const Xform& ctm, const obj::Rect& r, int w, int h, int& row0, int& row1, int& col0, int& col1) {
  const double det = ctm[0] * ctm[3] - ctm[1] * ctm[2];
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return false;
  const Xform inv{ctm[3] / det,
                  -ctm[1] / det,
                  -ctm[2] / det,
                  ctm[0] / det,
                  (ctm[2] * ctm[5] - ctm[3] * ctm[4]) / det,
                  (ctm[1] * ctm[4] - ctm[0] * ctm[5]) / det};
  const RdBox u = rd_box_of(inv, r.x0, r.y0, r.x1, r.y1);
  if (!(u.x1 > 0 && u.x0 < 1 && u.y1 > 0 && u.y0 < 1)) return false;
  row0 = static_cast<int>(std::floor((1 - std::min(u.y1, 1.0)) * h));
  row1 = std::min(h, static_cast<int>(std::ceil((1 - std::max(u.y0, 0.0)) * h)));
  col0 = static_cast<int>(std::floor(std::max(u.x0, 0.0) * w));
  col1 = std::min(w, static_cast<int>(std::ceil(std::min(u.x1, 1.0) * w)));
  row0 = std::max(row0, 0);
  col0 = std::max(col0, 0);
  return row0 < row1 && col0 < col1;
}

namespace pdfi = tirven::platform::pdf;

RdBox outline_box(const std::vector<pdfi::PathElement>& outline) {
  RdBox b;
  for (const auto& e : outline) {
    const int n = e.verb == pdfi::PathVerb::Curve ? 3 : e.verb == pdfi::PathVerb::Close ? 0 : 1;
    for (int k = 0; k < n; ++k) b.add(e.points[static_cast<std::size_t>(k)].x, e.points[static_cast<std::size_t>(k)].y);
  }
  return b;
}

class CutCollector final : public pdfi::Device {
 public:
  explicit CutCollector(const std::vector<obj::Rect>& rects) : rects_(rects) {}
  std::vector<CutGlyph> out;

  void glyph_run(const pdfi::GlyphRun& run) override {
    const auto& t = run.transform;
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
      const auto& gm = run.glyphs[i].transform;
      // Glyph space (1000 to the em) to the page.
      const Xform m = rd_mul(Xform{gm.a, gm.b, gm.c, gm.d, gm.e, gm.f}, Xform{t.a, t.b, t.c, t.d, t.e, t.f});
      const double adv = std::max(run.glyphs[i].advance, 1000.0);
      if (!meets_any(rd_box_of(m, -1000, -1000, adv + 1000, 2000), rects_)) continue;
      CutGlyph c;
      std::tie(c.x, c.y) = rd_map(m, 0, 0);
      std::tie(c.text_x, c.text_y) = run.vertical ? rd_map(m, run.glyphs[i].pen_x, run.glyphs[i].pen_y) : std::pair{c.x, c.y};
      c.shown = run.mode == pdfi::TextMode::Fill;
      // Kept without an outline, so that the walk's glyph is not matched to a neighbour.
      if (!glyph_outline(run, i, c.outline)) {
        c.outlined = false;
        out.push_back(std::move(c));
        continue;
      }
      const RdBox b = outline_box(c.outline);
      c.inked = b.area() > 0;
      if (c.inked) c.ink = {b.x0, b.y0, b.x1, b.y1};
      c.inside = inside_one(b, rects_);
      out.push_back(std::move(c));
    }
  }
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}

 private:
  const std::vector<obj::Rect>& rects_;
};

class Walk {
 public:
  Walk(Redactor& r, Dict& resources, const Xform& ctm, std::uint32_t depth, bool own_resources)
      : rd_(r), res_(resources), depth_(depth), own_res_(own_resources) {
    gs_.push_back(GState{});
    gs_.back().ctm = ctm;
    if (auto f = Redactor::resolve_dict(rd_.edit, res_.get("Font"))) fonts_ = std::move(*f);
  }

  // Nothing when the content does not read.
  std::optional<obj::Bytes> run(std::string_view bytes, bool& changed) {
    std::vector<content::Span> spans;
    auto ops = content::parse(bytes, spans);
    if (!content::parse_checked(bytes)) return std::nullopt;
    rd_.operations += ops.size();
    rd_.decoded_bytes += bytes.size();
    if (over_budget()) return std::nullopt;
    out_.reserve(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (rd_.failure) return std::nullopt;
      step(std::move(ops[i]), i);
    }
    for (auto& m : mc_)
      if (m.touched) strip_marked(m.out);
    finish_xobjects();
    changed = false;
    for (const auto& o : out_)
      if (o.dropped || o.changed || o.src == kNewOp) changed = true;
    obj::Bytes result;
    for (const auto& o : out_) {
      if (o.dropped) continue;
      if (o.src != kNewOp && !o.changed) {
        const auto& s = spans[o.src];
        result.insert(result.end(), bytes.begin() + static_cast<std::ptrdiff_t>(s.begin),
                      bytes.begin() + static_cast<std::ptrdiff_t>(s.end));
        result.push_back('\n');
      } else {
        auto b = content::serialize(std::span(&o.op, 1));
        result.insert(result.end(), b.begin(), b.end());
      }
    }
    return result;
  }

 private:
  bool over_budget() {
    if (rd_.operations > rd_.max_operations || rd_.decoded_bytes > rd_.max_decoded_bytes) {
      if (!rd_.failure) rd_.failure = Error::unsupported("the page is too complex to redact");
      return true;
    }
    return false;
  }

  GState& g() { return gs_.back(); }

  std::size_t emit(Op op, std::size_t src) {
    out_.push_back(OutOp{src, std::move(op), false, false});
    return out_.size() - 1;
  }
  std::size_t emit_new(Op op) {
    out_.push_back(OutOp{kNewOp, std::move(op), false, true});
    return out_.size() - 1;
  }

  void touch() {
    for (auto& m : mc_) m.touched = true;
  }

  void step(Op op, std::size_t src) {
    const std::string& k = op.op;
    if (k == "q") {
      gs_.push_back(g());
    } else if (k == "Q") {
      if (gs_.size() >= 2) gs_.pop_back();
    } else if (k == "cm") {
      Xform m{rd_arg(op, 0), rd_arg(op, 1), rd_arg(op, 2), rd_arg(op, 3), rd_arg(op, 4), rd_arg(op, 5)};
      g().ctm = rd_mul(m, g().ctm);
    } else if (k == "w") {
      g().line_width = std::fabs(rd_arg(op, 0));
    } else if (k == "M") {
      g().miter = rd_arg(op, 0);
    } else if (k == "j") {
      g().join = static_cast<int>(rd_arg(op, 0));
    } else if (k == "J") {
      g().cap = static_cast<int>(rd_arg(op, 0));
    } else if (k == "m" || k == "re") {
      path_.push_back(SubPath{});
      add_points(op);
      path_.back().ops.push_back(emit(std::move(op), src));
      return;
    } else if (k == "l" || k == "c" || k == "v" || k == "y" || k == "h") {
      if (path_.empty()) path_.push_back(SubPath{});
      add_points(op);
      path_.back().ops.push_back(emit(std::move(op), src));
      return;
    } else if (k == "W" || k == "W*") {
      clip_ = true;
    } else if (k == "n") {
      path_.clear();
      clip_ = false;
    } else if (k == "f" || k == "F" || k == "f*" || k == "S" || k == "s" || k == "B" || k == "B*" || k == "b" ||
               k == "b*") {
      paint(std::move(op), src);
      return;
    } else if (k == "BT") {
      tm_ = tlm_ = kIdentity;
      text_clip_ = false;
    } else if (k == "Tr") {
      g().tr = static_cast<int>(rd_arg(op, 0));
    } else if (k == "Tf") {
      const std::string* n = op.operands.empty() ? nullptr : op.operands[0].as_name();
      g().font = n ? std::optional<std::string>(*n) : std::nullopt;
      g().size = op.operands.size() >= 2 ? rd_num(op.operands[1]) : 0;
    } else if (k == "Tc") {
      g().tc = rd_arg(op, 0);
    } else if (k == "Tw") {
      g().tw = rd_arg(op, 0);
    } else if (k == "Ts") {
      g().ts = rd_arg(op, 0);
    } else if (k == "TL") {
      g().tl = rd_arg(op, 0);
    } else if (k == "Tz") {
      g().th = rd_arg(op, 0) / 100;
    } else if (k == "Td" || k == "TD") {
      if (k == "TD") g().tl = -rd_arg(op, 1);
      tlm_ = rd_mul(Xform{1, 0, 0, 1, rd_arg(op, 0), rd_arg(op, 1)}, tlm_);
      tm_ = tlm_;
    } else if (k == "Tm") {
      tm_ = tlm_ = Xform{rd_arg(op, 0), rd_arg(op, 1), rd_arg(op, 2), rd_arg(op, 3), rd_arg(op, 4), rd_arg(op, 5)};
    } else if (k == "T*") {
      next_line();
    } else if (k == "Tj" || k == "TJ" || k == "'" || k == "\"") {
      show(std::move(op), src);
      return;
    } else if (k == "BI") {
      inline_image(std::move(op), src);
      return;
    } else if (k == "Do") {
      xobject(std::move(op), src);
      return;
    } else if (k == "BDC" || k == "BMC") {
      mc_.push_back(Marked{out_.size(), false});
    } else if (k == "EMC") {
      if (!mc_.empty()) {
        Marked m = mc_.back();
        mc_.pop_back();
        if (m.touched) strip_marked(m.out);
      }
    } else if (k == "sh") {
      if (!rd_.rects.empty()) note_kept("shading");
    }
    emit(std::move(op), src);
  }

  void note_kept(const std::string& what) {
    if (std::find(rd_.kept_overlapping.begin(), rd_.kept_overlapping.end(), what) == rd_.kept_overlapping.end())
      rd_.kept_overlapping.push_back(what);
  }
  void note_whole(const std::string& what) { rd_.went_whole.push_back(what); }

  void next_line() {
    tlm_ = rd_mul(Xform{1, 0, 0, 1, 0, -g().tl}, tlm_);
    tm_ = tlm_;
  }

  void add_points(const Op& op) {
    auto& sp = path_.back();
    const Xform& m = g().ctm;
    auto add = [&](double x, double y) {
      auto [px, py] = rd_map(m, x, y);
      sp.box.add(px, py);
    };
    if (op.op == "re") {
      const double x = rd_arg(op, 0), y = rd_arg(op, 1), w = rd_arg(op, 2), h = rd_arg(op, 3);
      add(x, y);
      add(x + w, y);
      add(x, y + h);
      add(x + w, y + h);
      return;
    }
    for (std::size_t i = 0; i + 1 < op.operands.size(); i += 2) add(rd_num(op.operands[i]), rd_num(op.operands[i + 1]));
  }

  void paint(Op op, std::size_t src) {
    if (path_.empty() || rd_.rects.empty()) {
      path_.clear();
      clip_ = false;
      emit(std::move(op), src);
      return;
    }
    const std::string& k = op.op;
    const bool stroked = k == "S" || k == "s" || k == "B" || k == "B*" || k == "b" || k == "b*";
    double gx = 0, gy = 0;
    if (stroked) {
      double half = g().line_width / 2;
      if (g().join == 0) half *= std::max(1.0, g().miter);
      else if (g().cap == 2) half *= std::sqrt(2.0);
      const Xform& m = g().ctm;
      gx = half * std::hypot(m[0], m[2]);
      gy = half * std::hypot(m[1], m[3]);
    }
    std::size_t left = 0;
    bool partly = false;
    std::vector<bool> drop(path_.size(), false);
    for (std::size_t i = 0; i < path_.size(); ++i) {
      RdBox b = path_[i].box;
      if (b.empty()) {
        ++left;
        continue;
      }
      b.x0 -= gx;
      b.x1 += gx;
      b.y0 -= gy;
      b.y1 += gy;
      if (inside_one(b, rd_.rects)) {
        drop[i] = true;
      } else {
        ++left;
        if (meets_any(b, rd_.rects)) partly = true;
      }
    }
    if (clip_) {
      // The clip keeps every subpath; only the painting can go.
      if (left == 0) {
        emit_new(Op("n", {}));
      } else {
        if (partly || left < path_.size()) note_kept("partly covered path");
        emit(std::move(op), src);
      }
    } else {
      for (std::size_t i = 0; i < path_.size(); ++i)
        if (drop[i])
          for (std::size_t o : path_[i].ops) out_[o].dropped = true;
      if (left == 0) {
        emit_new(Op("n", {}));
      } else {
        if (partly) note_kept("partly covered path");
        emit(std::move(op), src);
      }
    }
    path_.clear();
    clip_ = false;
  }

  const FontMetrics& metrics() {
    const std::string name = g().font.value_or("");
    auto it = metrics_.find(name);
    if (it != metrics_.end()) return *it->second;
    const Object* entry = fonts_.get(name);
    const ObjRef* ref = entry ? entry->as_ref() : nullptr;
    if (ref) {
      if (auto shared = rd_.font_metrics.find(*ref); shared != rd_.font_metrics.end())
        return *metrics_.emplace(name, shared->second).first->second;
    }
    Dict fd;
    if (auto d = Redactor::resolve_dict(rd_.edit, entry)) fd = std::move(*d);
    auto made = std::make_shared<const FontMetrics>(FontMetrics::from(rd_.edit, fd));
    if (ref) rd_.font_metrics.emplace(*ref, made);
    return *metrics_.emplace(name, std::move(made)).first->second;
  }

  // The glyph's box in text space (before Tm): from (x0, y0) to (x1, y1), its origin at 0;
  // its advance wide, from the font's descent to its ascent. `inked`: any part under the fill
  // is enough, since what stays readable there would be a leak; a glyph without ink goes only
  // when most of its box is under the rectangles, so a space beside a mark stays.
  bool glyph_goes(double x0, double y0, double x1, double y1, bool inked) {
    const GState& s = g();
    const Xform trm = rd_mul(tm_, s.ctm);
    const RdBox box = rd_box_of(trm, x0, y0, x1, y1);
    const double area = box.area();
    if (!(area > 0) || !std::isfinite(area)) {
      auto [ox, oy] = rd_map(trm, 0, s.ts);
      for (const auto& r : rd_.rects)
        if (rd_in(r, ox, oy)) return true;
      return false;
    }
    if (inked) return meets_any(box, rd_.rects);
    double under = 0;
    for (const auto& r : rd_.rects) under += overlap_area(box, r);
    return under > area / 2;
  }

  // Whether the glyph shown next goes, and the interpreter's glyph matched to it (for the
  // redrawing of what it shows outside the rectangles).
  bool glyph_decision(double x0, double y0, double x1, double y1, const CutGlyph*& matched) {
    matched = take_cut();
    if (rd_.rects.empty()) return false;
    if (!matched || !matched->outlined) return glyph_goes(x0, y0, x1, y1, true);
    if (!matched->inked) return glyph_goes(x0, y0, x1, y1, false);
    // A stroke reaches half the line width past the outline.
    double gx = 0, gy = 0;
    if (const int mode = g().tr; mode == 1 || mode == 2 || mode == 5 || mode == 6) {
      const Xform& m = g().ctm;
      const double half = g().line_width / 2;
      gx = half * std::hypot(m[0], m[2]);
      gy = half * std::hypot(m[1], m[3]);
    }
    return outline_under(*matched, rd_.rects, gx, gy).value_or(false);
  }

  void show(Op op, std::size_t src) {
    const std::string k = op.op;
    if (k == "'") {
      next_line();
    } else if (k == "\"") {
      g().tw = rd_arg(op, 0);
      g().tc = rd_arg(op, 1);
      next_line();
    }
    Array elements;
    if (k == "TJ") {
      if (!op.operands.empty())
        if (const Array* a = op.operands[0].as_array()) elements = *a;
    } else if (!op.operands.empty()) {
      elements.push_back(op.operands.back());
    }
    const FontMetrics& fm = metrics();
    const GState& s = g();
    if (s.tr >= 4) text_clip_ = true;
    std::vector<const CutGlyph*> redraw;
    Array out;
    std::string pending;
    double gap = 0;
    bool in_gap = false;
    std::uint64_t removed = 0;
    auto flush_pending = [&] {
      if (!pending.empty()) out.push_back(Object::string(pending));
      pending.clear();
    };
    auto flush_gap = [&] {
      if (in_gap) out.emplace_back(gap);
      in_gap = false;
      gap = 0;
    };
    for (const Object& e : elements) {
      if (const std::string* str = e.as_string()) {
        for (const auto& c : fm.codes(*str)) {
          const double w0 = fm.width(c.code) * fm.scale * s.size;
          const double spacing = s.tc + (c.bytes.size() == 1 && c.code == 32 ? s.tw : 0.0);
          double advance = 0, number = 0;
          bool goes = false;
          const CutGlyph* cg = nullptr;
          if (fm.vertical) {
            // The glyph hangs from its vertical origin by the position vector (vx, vy).
            const auto v = fm.vertical_metrics(c.code);
            const double vx = v[1] * fm.scale * s.size, vy = v[2] * fm.scale * s.size;
            advance = v[0] * fm.scale * s.size + spacing;
            goes = glyph_decision(-vx, s.ts - vy + fm.descent * s.size, -vx + w0, s.ts - vy + fm.ascent * s.size, cg);
            if (std::fabs(s.size) > 1e-9) number = -(advance / s.size) * 1000;
          } else {
            advance = s.th * (w0 + spacing);
            goes = glyph_decision(0, s.ts + fm.descent * s.size, s.th * w0, s.ts + fm.ascent * s.size, cg);
            if (std::fabs(s.size) > 1e-9 && std::fabs(s.th) > 1e-9) number = -(advance / s.th / s.size) * 1000;
          }
          if (goes && cg && cg->inked && cg->shown && !cg->inside) redraw.push_back(cg);
          if (goes) {
            flush_pending();
            // A number right before the run joins it: apart, the two would give its width.
            if (!in_gap && !out.empty() && (out.back().as_int() || out.back().as_real())) {
              gap = rd_num(out.back());
              out.pop_back();
            }
            in_gap = true;
            gap += number;
            ++removed;
          } else {
            flush_gap();
            pending += c.bytes;
          }
          tm_ = fm.vertical ? rd_mul(Xform{1, 0, 0, 1, 0, advance}, tm_) : rd_mul(Xform{1, 0, 0, 1, advance, 0}, tm_);
        }
      } else {
        const double n = rd_num(e);
        if (in_gap) {
          gap += n;
        } else {
          flush_pending();
          out.push_back(e.as_int() || e.as_real() ? e : Object(0.0));
        }
        tm_ = fm.vertical ? rd_mul(Xform{1, 0, 0, 1, 0, -n / 1000 * s.size}, tm_)
                          : rd_mul(Xform{1, 0, 0, 1, -n / 1000 * s.size * s.th, 0}, tm_);
      }
    }
    flush_pending();
    flush_gap();
    if (removed == 0) {
      emit(std::move(op), src);
      return;
    }
    rd_.removed_glyphs += removed;
    touch();
    if (k == "\"") {
      emit_new(Op("Tw", {Object(rd_arg(op, 0))}));
      emit_new(Op("Tc", {Object(rd_arg(op, 1))}));
    }
    if (k == "'" || k == "\"") emit_new(Op("T*", {}));
    emit_new(Op("TJ", {Object(std::move(out))}));
    if (!redraw.empty()) redraw_outside(redraw, fm.vertical);
  }

  // The interpreter's glyph nearest the current glyph's origin (its pen in vertical writing),
  // each taken once: positions
  // drift apart by rounding along a line, so by a fraction of the em.
  const CutGlyph* take_cut() {
    if (rd_.cut.empty()) return nullptr;
    if (rd_.cut_taken.size() != rd_.cut.size()) rd_.cut_taken.assign(rd_.cut.size(), false);
    const Xform trm = rd_mul(tm_, g().ctm);
    const auto [ox, oy] = rd_map(trm, 0, g().ts);
    const double em = std::fabs(g().size) * std::hypot(trm[2], trm[3]);
    const double tol = std::max(0.02, 0.15 * (std::isfinite(em) ? em : 0.0));
    std::optional<std::size_t> best;
    double best_d = tol;
    for (std::size_t i = 0; i < rd_.cut.size(); ++i) {
      if (rd_.cut_taken[i]) continue;
      // The walk stands at the pen, which a vertical font's glyph hangs from.
      const double d = std::hypot(rd_.cut[i].text_x - ox, rd_.cut[i].text_y - oy);
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    if (!best) return nullptr;
    rd_.cut_taken[*best] = true;
    return &rd_.cut[*best];
  }

  // What removed glyphs showed outside the rectangles, as filled outlines clipped to there:
  // the text object closes for the path and opens again at the same line and position.
  void redraw_outside(const std::vector<const CutGlyph*>& glyphs, bool vertical) {
    // Closing a text object that clips would clip the rest of the content early.
    if (text_clip_) return;
    const GState& s = g();
    const Xform& c = s.ctm;
    const double det = c[0] * c[3] - c[1] * c[2];
    // Where the next glyph starts, as an offset along the line from its start.
    const double ldet = tlm_[0] * tlm_[3] - tlm_[1] * tlm_[2];
    if (!(std::fabs(det) > 1e-12) || !(std::fabs(ldet) > 1e-12) || !(std::fabs(s.size) > 1e-9) ||
        !(std::fabs(s.th) > 1e-9))
      return;
    const double ex = tm_[4] - tlm_[4], ey = tm_[5] - tlm_[5];
    const double dx = (ex * tlm_[3] - ey * tlm_[2]) / ldet, dy = (ey * tlm_[0] - ex * tlm_[1]) / ldet;
    if (std::fabs(vertical ? dx : dy) > 1e-6) return;
    const Xform inv{c[3] / det, -c[1] / det, -c[2] / det, c[0] / det, (c[2] * c[5] - c[3] * c[4]) / det,
                    (c[1] * c[4] - c[0] * c[5]) / det};
    auto pt = [&](double x, double y) {
      auto [u, v] = rd_map(inv, x, y);
      return std::array<Object, 2>{Object(u), Object(v)};
    };
    auto move = [&](const char* op, std::initializer_list<std::pair<double, double>> ps) {
      std::vector<Object> args;
      for (auto [x, y] : ps)
        for (Object& o : pt(x, y)) args.push_back(std::move(o));
      emit_new(Op(op, std::move(args)));
    };
    emit_new(Op("ET", {}));
    emit_new(Op("q", {}));
    for (const CutGlyph* cg : glyphs) {
      const RdBox b = outline_box(cg->outline);
      // One clip per rectangle it meets: the box less that rectangle.
      emit_new(Op("q", {}));
      const double x0 = b.x0 - 1, y0 = b.y0 - 1, x1 = b.x1 + 1, y1 = b.y1 + 1;
      for (const auto& r : rd_.rects) {
        if (!(overlap_area(b, r) > 0) && !(r.x0 <= b.x1 && b.x0 <= r.x1 && r.y0 <= b.y1 && b.y0 <= r.y1)) continue;
        for (const auto& q : {std::array<double, 4>{x0, y0, x1, y1}, std::array<double, 4>{r.x0, r.y0, r.x1, r.y1}}) {
          move("m", {{q[0], q[1]}});
          move("l", {{q[2], q[1]}});
          move("l", {{q[2], q[3]}});
          move("l", {{q[0], q[3]}});
          emit_new(Op("h", {}));
        }
        emit_new(Op("W*", {}));
        emit_new(Op("n", {}));
      }
      for (const auto& e : cg->outline) {
        const auto& p = e.points;
        switch (e.verb) {
          case pdfi::PathVerb::Move: move("m", {{p[0].x, p[0].y}}); break;
          case pdfi::PathVerb::Line: move("l", {{p[0].x, p[0].y}}); break;
          case pdfi::PathVerb::Curve: move("c", {{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}}); break;
          case pdfi::PathVerb::Close: emit_new(Op("h", {})); break;
        }
      }
      emit_new(Op("f", {}));
      emit_new(Op("Q", {}));
    }
    emit_new(Op("Q", {}));
    emit_new(Op("BT", {}));
    emit_new(Op("Tm", {Object(tlm_[0]), Object(tlm_[1]), Object(tlm_[2]), Object(tlm_[3]), Object(tlm_[4]), Object(tlm_[5])}));
    const double n = vertical ? -dy / s.size * 1000 : -dx / (s.size * s.th) * 1000;
    if (std::fabs(n) > 1e-9) emit_new(Op("TJ", {Object(Array{Object(n)})}));
  }

  void inline_image(Op op, std::size_t src) {
    const RdBox b = rd_box_of(g().ctm, 0, 0, 1, 1);
    if (meets_any(b, rd_.rects)) {
      touch();
      out_.push_back(OutOp{src, std::move(op), true, false});
      return;
    }
    emit(std::move(op), src);
  }

  void drop_whole(Op op, std::size_t src, const std::string& name, ObjRef ref, const std::string& why) {
    note_whole(why + " " + name);
    touch();
    old_names_.push_back(name);
    rd_.dropped_xobjects.push_back(ref);
    out_.push_back(OutOp{src, std::move(op), true, false});
  }

  // Files the copy under a new name and draws that instead.
  void replace(std::size_t src, const std::string& name, ObjRef old, Object copy, Dict& xdict) {
    const ObjRef ref = rd_.edit.update().alloc();
    rd_.edit.update().set(ref, std::move(copy));
    std::string fresh;
    do {
      ++rd_.replaced_xobjects;
      fresh = name + "_R" + std::to_string(rd_.replaced_xobjects);
    } while (xdict.contains(fresh));
    xdict.set(fresh, Object(ref));
    res_.set("XObject", Object(xdict));
    touch();
    old_names_.push_back(name);
    rd_.dropped_xobjects.push_back(old);
    out_.push_back(OutOp{src, Op("Do", {Object::name(fresh)}), false, true});
  }

  void xobject(Op op, std::size_t src) {
    const std::string* name = op.operands.empty() ? nullptr : op.operands[0].as_name();
    auto xdict = Redactor::resolve_dict(rd_.edit, res_.get("XObject"));
    const Object* entry = name && xdict ? xdict->get(*name) : nullptr;
    const ObjRef* ref = entry ? entry->as_ref() : nullptr;
    auto object = ref ? rd_.edit.object(*ref) : std::nullopt;
    const obj::Stream* stream = object ? object->as_stream() : nullptr;
    const auto subtype = stream ? stream->dict.get_name("Subtype") : std::nullopt;
    if (!subtype) {
      emit(std::move(op), src);
      return;
    }
    if (*subtype == "Image") {
      image(std::move(op), src, *name, *ref, *stream, *xdict);
    } else if (*subtype == "Form") {
      form(std::move(op), src, *name, *ref, *stream, *xdict);
    } else {
      emit(std::move(op), src);
    }
  }

  void image(Op op, std::size_t src, const std::string& name, ObjRef ref, const obj::Stream& st, Dict& xdict) {
    const Xform& ctm = g().ctm;
    if (!meets_any(rd_box_of(ctm, 0, 0, 1, 1), rd_.rects)) {
      emit(std::move(op), src);
      return;
    }
    const Object* im = st.dict.get("ImageMask");
    if (im && im->as_bool() && *im->as_bool()) {
      if (auto copy = stencil_copy(ref, st)) {
        replace(src, name, ref, Object(std::move(*copy)), xdict);
      } else {
        drop_whole(std::move(op), src, name, ref, "image");
      }
      return;
    }
    auto decoded = decode(ref, st);
    if (!decoded) {
      drop_whole(std::move(op), src, name, ref, "image");
      return;
    }
    auto& img = *decoded;
    const std::size_t n = std::min(rd_.rects.size(), rd_.colors.size());
    for (std::size_t i = 0; i < n; ++i) {
      int r0, r1, c0, c1;
      if (covered_block(ctm, rd_.rects[i], img.width, img.height, r0, r1, c0, c1))
        for (int y = r0; y < r1; ++y)
          for (int x = c0; x < c1; ++x) {
            auto* p = &img.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) * 3];
            p[0] = rd_.colors[i][0];
            p[1] = rd_.colors[i][1];
            p[2] = rd_.colors[i][2];
          }
      if (!img.alpha.empty() &&
          covered_block(ctm, rd_.rects[i], img.alpha_width, img.alpha_height, r0, r1, c0, c1))
        for (int y = r0; y < r1; ++y)
          for (int x = c0; x < c1; ++x)
            img.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.alpha_width) + static_cast<std::size_t>(x)] = 255;
    }
    Dict d = Dict::typed("XObject");
    d.set("Subtype", Object::name("Image"));
    d.set("Width", Object(static_cast<std::int64_t>(img.width)));
    d.set("Height", Object(static_cast<std::int64_t>(img.height)));
    d.set("ColorSpace", Object::name("DeviceRGB"));
    d.set("BitsPerComponent", Object(std::int64_t{8}));
    keep_image_keys(st.dict, d);
    if (!img.alpha.empty()) {
      Dict md = Dict::typed("XObject");
      md.set("Subtype", Object::name("Image"));
      md.set("Width", Object(static_cast<std::int64_t>(img.alpha_width)));
      md.set("Height", Object(static_cast<std::int64_t>(img.alpha_height)));
      md.set("ColorSpace", Object::name("DeviceGray"));
      md.set("BitsPerComponent", Object(std::int64_t{8}));
      const ObjRef mref = rd_.edit.update().alloc();
      rd_.edit.update().set(mref, Object(obj::Stream::deflated(std::move(md), img.alpha)));
      d.set("SMask", Object(mref));
    }
    replace(src, name, ref, Object(obj::Stream::deflated(std::move(d), img.rgb)), xdict);
  }

  // Pixels of an image: one pending in the edit only as plain or Flate 8-bit gray or RGB.
  std::optional<tirven::platform::pdf::DecodedImage> decode(ObjRef ref, const obj::Stream& st) {
    const auto lim = limits::application_limits();
    if (rd_.edit.update().get(ref)) {
      auto data = forms::decode_stream(st);
      const auto cs = st.dict.get_name("ColorSpace");
      const Object* wo = st.dict.get("Width");
      const Object* ho = st.dict.get("Height");
      const Object* bo = st.dict.get("BitsPerComponent");
      if (!data || !cs || !wo || !ho || !bo || !wo->as_int() || !ho->as_int() || !bo->as_int() || *bo->as_int() != 8 ||
          st.dict.get("Decode") || st.dict.get("SMask") || st.dict.get("Mask"))
        return std::nullopt;
      const int comps = *cs == "DeviceRGB" ? 3 : *cs == "DeviceGray" ? 1 : 0;
      const std::int64_t iw = *wo->as_int(), ih = *ho->as_int();
      if (!comps || iw <= 0 || ih <= 0 || static_cast<std::uint64_t>(iw) * static_cast<std::uint64_t>(ih) > lim.max_image_pixels)
        return std::nullopt;
      const std::size_t px = static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih);
      if (data->size() < px * static_cast<std::size_t>(comps)) return std::nullopt;
      tirven::platform::pdf::DecodedImage out;
      out.width = static_cast<int>(iw);
      out.height = static_cast<int>(ih);
      out.rgb.resize(px * 3);
      for (std::size_t i = 0; i < px; ++i)
        for (int k = 0; k < 3; ++k)
          out.rgb[i * 3 + static_cast<std::size_t>(k)] = (*data)[i * static_cast<std::size_t>(comps) + static_cast<std::size_t>(comps == 3 ? k : 0)];
      rd_.decoded_bytes += px * 3;
      return out;
    }
    const auto& view = rd_.edit.document().pdf();
    if (!view) return std::nullopt;
    auto out = tirven::platform::pdf::decode_image(*view, static_cast<int>(ref.num), ref.generation, lim.max_image_pixels);
    if (out) {
      rd_.decoded_bytes += out->rgb.size() + out->alpha.size();
      if (over_budget()) return std::nullopt;
    }
    return out;
  }

  std::optional<obj::Stream> stencil_copy(ObjRef ref, const obj::Stream& st) {
    const Object* wo = st.dict.get("Width");
    const Object* ho = st.dict.get("Height");
    if (!wo || !ho || !wo->as_int() || !ho->as_int()) return std::nullopt;
    const std::int64_t iw = *wo->as_int(), ih = *ho->as_int();
    const auto lim = limits::application_limits();
    if (iw <= 0 || ih <= 0 || static_cast<std::uint64_t>(iw) * static_cast<std::uint64_t>(ih) > lim.max_image_pixels)
      return std::nullopt;
    auto data = rd_stream_bytes(rd_.edit, ref, lim.max_stream_bytes);
    const std::size_t stride = (static_cast<std::size_t>(iw) + 7) / 8;
    if (!data || data->size() < stride * static_cast<std::size_t>(ih)) return std::nullopt;
    rd_.decoded_bytes += data->size();
    const auto dec = num_array(st.dict.get("Decode"));
    // Samples of 0 paint unless Decode is [1 0]; covered ones are set not to.
    const bool one_paints = dec.size() >= 2 && dec[0] == 1;
    const Xform& ctm = g().ctm;
    for (const auto& r : rd_.rects) {
      int r0, r1, c0, c1;
      if (!covered_block(ctm, r, static_cast<int>(iw), static_cast<int>(ih), r0, r1, c0, c1)) continue;
      for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x) {
          auto& byte = (*data)[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 8];
          const auto bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
          byte = one_paints ? static_cast<std::uint8_t>(byte & ~bit) : static_cast<std::uint8_t>(byte | bit);
        }
    }
    Dict d = Dict::typed("XObject");
    d.set("Subtype", Object::name("Image"));
    d.set("Width", Object(iw));
    d.set("Height", Object(ih));
    d.set("ImageMask", Object(true));
    d.set("BitsPerComponent", Object(std::int64_t{1}));
    if (const Object* dv = st.dict.get("Decode")) d.set("Decode", *dv);
    keep_image_keys(st.dict, d);
    data->resize(stride * static_cast<std::size_t>(ih));
    return obj::Stream::deflated(std::move(d), *data);
  }

  void form(Op op, std::size_t src, const std::string& name, ObjRef ref, const obj::Stream& st, Dict& xdict) {
    Xform matrix = kIdentity;
    if (const Object* mo = st.dict.get("Matrix"); mo && mo->as_array() && mo->as_array()->size() == 6) {
      const auto m = num_array(mo);
      if (m.size() == 6) matrix = {m[0], m[1], m[2], m[3], m[4], m[5]};
    }
    const Xform fctm = rd_mul(matrix, g().ctm);
    // Where the form can draw: its BBox, else anywhere.
    bool meets = true;
    if (const auto bb = num_array(st.dict.get("BBox")); bb.size() == 4)
      meets = meets_any(rd_box_of(fctm, std::min(bb[0], bb[2]), std::min(bb[1], bb[3]), std::max(bb[0], bb[2]),
                                  std::max(bb[1], bb[3])),
                        rd_.rects);
    if (depth_ >= kMaxFormDepth) {
      if (meets && !rd_.rects.empty()) drop_whole(std::move(op), src, name, ref, "form");
      else emit(std::move(op), src);
      return;
    }
    std::shared_ptr<const obj::Bytes> data;
    if (auto it = rd_.form_data.find(ref); it != rd_.form_data.end()) {
      data = it->second;
    } else {
      const auto lim = limits::application_limits();
      if (auto bytes = rd_stream_bytes(rd_.edit, ref, lim.max_stream_bytes))
        data = std::make_shared<const obj::Bytes>(std::move(*bytes));
      rd_.form_data.emplace(ref, data);
    }
    if (!data) {
      if (meets && !rd_.rects.empty()) drop_whole(std::move(op), src, name, ref, "form");
      else emit(std::move(op), src);
      return;
    }
    auto own = Redactor::resolve_dict(rd_.edit, st.dict.get("Resources"));
    Dict* fres = own ? &*own : &res_;
    bool changed = false;
    std::optional<obj::Bytes> out;
    {
      Walk inner(rd_, *fres, fctm, depth_ + 1, own.has_value());
      // Marked content in a form belongs to the structure through the form's own key.
      if (const Object* sp = st.dict.get("StructParents"); sp && sp->as_int()) inner.struct_parents_ = *sp->as_int();
      out = inner.run(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), changed);
    }
    if (rd_.failure) return;
    if (!out) {
      if (meets && !rd_.rects.empty()) drop_whole(std::move(op), src, name, ref, "form");
      else emit(std::move(op), src);
      return;
    }
    Dict d = st.dict;
    // The recognised-text layer's words under the marks go with the glyphs.
    if (filter_ocr_words(d, fctm, rd_.rects)) changed = true;
    if (changed)
      if (const Object* sp = st.dict.get("StructParent"); sp && sp->as_int()) rd_.touched_form_items.push_back(*sp->as_int());
    if (!changed) {
      emit(std::move(op), src);
      return;
    }
    d.remove("Filter");
    d.remove("DecodeParms");
    d.remove("Length");
    if (own) d.set("Resources", Object(std::move(*own)));
    // A form without resources drew with ours, which now hold any new names it uses.
    if (!own) xdict = Redactor::resolve_dict(rd_.edit, res_.get("XObject")).value_or(Dict{});
    replace(src, name, ref, Object(obj::Stream::deflated(std::move(d), *out)), xdict);
  }

  void strip_marked(std::size_t index) {
    if (index >= out_.size()) return;
    OutOp& o = out_[index];
    if (o.op.op != "BDC" || o.op.operands.size() < 2) return;
    Object& props = o.op.operands[1];
    if (depth_ == 0) {
      std::optional<Dict> pd = props.as_dict() ? std::optional<Dict>(*props.as_dict()) : std::nullopt;
      if (!pd && props.as_name()) {
        auto plist = Redactor::resolve_dict(rd_.edit, res_.get("Properties"));
        pd = plist ? Redactor::resolve_dict(rd_.edit, plist->get(*props.as_name())) : std::nullopt;
      }
      if (const Object* id = pd ? pd->get("MCID") : nullptr; id && id->as_int()) rd_.touched_mcids.push_back(*id->as_int());
    } else if (struct_parents_) {
      std::optional<Dict> pd = props.as_dict() ? std::optional<Dict>(*props.as_dict()) : std::nullopt;
      if (!pd && props.as_name()) {
        auto plist = Redactor::resolve_dict(rd_.edit, res_.get("Properties"));
        pd = plist ? Redactor::resolve_dict(rd_.edit, plist->get(*props.as_name())) : std::nullopt;
      }
      if (const Object* id = pd ? pd->get("MCID") : nullptr; id && id->as_int())
        rd_.touched_form_mcids.emplace_back(*struct_parents_, *id->as_int());
    }
    if (Dict* d = props.as_dict()) {
      bool any = false;
      for (const char* key : {"ActualText", "Alt", "E"})
        if (d->remove(key)) any = true;
      if (any) o.changed = true;
      return;
    }
    const std::string* tag = o.op.operands[0].as_name();
    const std::string* pname = props.as_name();
    if (!pname || (tag && *tag == "OC")) return;
    auto plist = Redactor::resolve_dict(rd_.edit, res_.get("Properties"));
    const Object* named = plist ? plist->get(*pname) : nullptr;
    auto pd = named ? Redactor::resolve_dict(rd_.edit, named) : std::nullopt;
    if (!pd) return;
    bool any = false;
    for (const char* key : {"ActualText", "Alt", "E"})
      if (pd->remove(key)) any = true;
    if (!any) return;
    props = Object(std::move(*pd));
    o.changed = true;
  }

  void finish_xobjects() {
    if (old_names_.empty() || !own_res_) return;
    auto xdict = Redactor::resolve_dict(rd_.edit, res_.get("XObject"));
    if (!xdict) return;
    std::set<std::string> used;
    for (const auto& o : out_)
      if (!o.dropped && o.op.op == "Do" && !o.op.operands.empty())
        if (const std::string* n = o.op.operands[0].as_name()) used.insert(*n);
    for (const auto& n : old_names_)
      if (!used.contains(n)) xdict->remove(n);
    res_.set("XObject", Object(std::move(*xdict)));
  }

  Redactor& rd_;
  Dict& res_;
  std::uint32_t depth_;
  bool own_res_;
  std::optional<std::int64_t> struct_parents_;
  Dict fonts_;
  std::vector<GState> gs_;
  Xform tm_ = kIdentity, tlm_ = kIdentity;
  bool text_clip_ = false;  // the text object has shown text that clips
  std::vector<SubPath> path_;
  bool clip_ = false;
  std::vector<Marked> mc_;
  std::map<std::string, std::shared_ptr<const FontMetrics>> metrics_;
  std::vector<std::string> old_names_;
  std::vector<OutOp> out_;
};

}  // namespace

std::vector<CutGlyph> cut_glyphs(const tirven::platform::pdf::View& view, std::size_t page,
                                 const std::vector<obj::Rect>& rects) {
  if (rects.empty()) return {};
  CutCollector collect(rects);
  if (!tirven::platform::pdf::run_page(view, page, tirven::platform::pdf::Matrix{}, collect)) return {};
  return std::move(collect.out);
}

std::optional<bool> outline_under(const CutGlyph& glyph, const std::vector<obj::Rect>& rects, double grow_x,
                                  double grow_y) {
  if (!glyph.outlined || !glyph.inked) return std::nullopt;
  RdBox b;
  b.add(glyph.ink.x0 - grow_x, glyph.ink.y0 - grow_y);
  b.add(glyph.ink.x1 + grow_x, glyph.ink.y1 + grow_y);
  return meets_any(b, rects);
}

std::optional<Dict> Redactor::resolve_dict(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const Dict* d = o->as_dict()) return *d;
  if (const ObjRef* r = o->as_ref()) return edit.dict(*r);
  if (const obj::Stream* s = o->as_stream()) return s->dict;
  return std::nullopt;
}

obj::Bytes Redactor::process(std::string_view content, Dict& resources, const Xform& ctm, std::uint32_t depth) {
  bool changed = false;
  Walk walk(*this, resources, ctm, depth, true);
  auto out = walk.run(content, changed);
  if (!out) {
    if (!failure && depth == 0) failure = Error::malformed("page content cannot be read");
    return obj::Bytes(content.begin(), content.end());
  }
  return std::move(*out);
}

}  // namespace quorsel_core::redact
