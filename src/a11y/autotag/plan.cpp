#include "a11y/autotag/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "a11y/walk.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/text/text.h"
#include "export/layout/paragraphs.h"

namespace quorsel_a11y::autotag {

namespace autotag_plan {

namespace layout = quorsel_export::layout;
using Matrix = walk::Matrix;

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool page_token(std::string_view t) {
  if (t.empty()) return false;
  if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  if (t.size() > 6) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return std::string_view("ivxlcdm").find(c) != std::string_view::npos; });
}

Rect box_rect(const layout::Box& b) { return {b.x0, b.y0, b.x1, b.y1}; }

double area(const Rect& r) { return (r.x1 - r.x0) * (r.y1 - r.y0); }

double overlap(const Rect& a, const Rect& b) {
  const double w = std::max(0.0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0));
  const double h = std::max(0.0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
  return w * h;
}

Rect unite(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Rect map_rect(const Matrix& m, const Rect& r) { return walk::transform_box(m, r); }

struct Pt {
  double x = 0, y = 0;
};

Pt map_point(const Matrix& m, double x, double y) { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; }

double finite_or_zero(const obj::Object& o) {
  double v = 0;
  if (const auto* i = o.as_int()) v = static_cast<double>(*i);
  else if (const auto* r = o.as_real()) v = *r;
  return std::isfinite(v) ? v : 0.0;
}

// Operands of cm: missing, non-numeric or non-finite count as 0.
Matrix operand_matrix(const spans::SpanOp& op) {
  Matrix m{};
  for (std::size_t i = 0; i < 6; ++i) m[i] = i < op.operands.size() ? finite_or_zero(op.operands[i]) : 0.0;
  return m;
}

std::optional<Matrix> six(const obj::Object* o) {
  const auto v = walk::nums(o);
  if (v.size() != 6 || !std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); })) return std::nullopt;
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<Rect> four(const obj::Object* o) {
  const auto v = walk::nums(o);
  if (v.size() != 4 || !std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); })) return std::nullopt;
  return Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

bool is_text_show(const std::string& op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

bool is_paint(const std::string& op) {
  return op == "S" || op == "s" || op == "F" || op == "f" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*";
}

struct Positioned {
  std::vector<Pt> points;
  std::u32string text;
};

class Planner {
 public:
  Planner(const quorsel_core::document::Document& doc, std::size_t page, const PageWork& work,
          const quorsel_core::text::TextPage& probe, const PageLayout& layout)
      : doc_(doc), page_(page), work_(work), probe_(probe), layout_(layout) {
    upright_ = upright_transform(probe);
    initial_ = walk::page_transform(doc, page);
    page_area_ = std::max(1.0, layout.width * layout.height);
    other_content_ = std::any_of(layout.blocks.begin(), layout.blocks.end(),
                                 [](const layout::Block& b) { return !std::holds_alternative<layout::ImageBlock>(b); });
  }

  Plan run(const RunningSet& running, std::span<const quorsel_core::annot::Annotation> annotations, double body) {
    build_leaves(running, body);
    collect_positions();
    assign_ops();
    place_annotations(annotations);
    return std::move(plan_);
  }

 private:
  std::size_t add_leaf(const Rect& r, std::uint8_t kind, std::uint8_t level = 0) {
    Leaf l;
    l.rect = r;
    l.kind = kind;
    l.level = level;
    plan_.leaves.push_back(std::move(l));
    return plan_.leaves.size() - 1;
  }

  void build_leaves(const RunningSet& running, double body) {
    for (std::size_t bi = 0; bi < layout_.blocks.size(); ++bi) {
      const auto& block = layout_.blocks[bi];
      if (const auto* p = std::get_if<layout::Paragraph>(&block)) {
        paragraph(*p, running.contains({page_, bi}), body);
      } else if (const auto* img = std::get_if<layout::ImageBlock>(&block)) {
        const Rect r = box_rect(img->bbox);
        if (other_content_ && area(r) > 0.7 * page_area_) {
          targets_.emplace_back(r, Target::Artifact{});
        } else {
          const std::size_t leaf = add_leaf(r, kFigure);
          targets_.emplace_back(r, Target::Leaf{leaf});
          plan_.items.emplace_back(r, Item::Figure{leaf});
        }
      } else if (const auto* t = std::get_if<layout::Table>(&block)) {
        table(*t);
      }
    }
  }

  void paragraph(const layout::Paragraph& p, bool in_running, double body) {
    const Rect r = box_rect(p.bbox);
    if (in_running) {
      targets_.emplace_back(r, Target::Artifact{});
      return;
    }
    bool pale = true;
    double largest = 0;
    for (const auto& line : p.lines)
      for (const auto& span : line.spans) {
        largest = std::max(largest, span.size);
        if (std::any_of(span.rgb.begin(), span.rgb.end(), [](std::uint8_t c) { return c < 190; })) pale = false;
      }
    if (pale && largest >= 1.8 * body) {
      targets_.emplace_back(r, Target::Artifact{});
      return;
    }
    if (p.marker) {
      const std::size_t label = add_leaf(r, kLbl);
      const std::size_t bodyleaf = add_leaf(r, kLBody);
      targets_.emplace_back(r, Target::ListItem{*p.marker, label, bodyleaf});
      if (!plan_.items.empty()) {
        if (auto* list = std::get_if<Item::List>(&plan_.items.back().value)) {
          list->pairs.emplace_back(label, bodyleaf);
          plan_.items.back().rect = unite(plan_.items.back().rect, r);
          return;
        }
      }
      plan_.items.emplace_back(r, Item::List{{{label, bodyleaf}}});
      return;
    }
    const std::size_t leaf = p.heading ? add_leaf(r, kH, *p.heading) : add_leaf(r, kP);
    targets_.emplace_back(r, Target::Leaf{leaf});
    plan_.items.emplace_back(r, Item::Text{leaf});
  }

  void table(const layout::Table& t) {
    const std::size_t n = t.rows(), m = t.columns();
    Target::Table target;
    target.xs = t.col_edges;
    target.ys = t.row_edges;
    target.grid.assign(n, std::vector<std::optional<std::size_t>>(m));
    Item::Table item;
    item.header = n >= 2;
    for (std::size_t r = 0; r < n; ++r) {
      std::vector<Item::Cell> row;
      for (std::size_t c = 0; c < m; ++c) {
        const std::size_t at = r * m + c;
        // A row shorter than the grid simply has no cells past its end.
        if (at >= t.cells.size()) break;
        const auto& cell = t.cells[at];
        if (cell.covered || target.grid[r][c]) continue;
        const std::uint32_t rs = std::max<std::uint32_t>(1, cell.row_span);
        const std::uint32_t cs = std::max<std::uint32_t>(1, cell.col_span);
        const std::size_t r2 = std::min<std::size_t>(n, r + rs), c2 = std::min<std::size_t>(m, c + cs);
        const std::size_t leaf = add_leaf({t.col_edges[c], t.row_edges[r], t.col_edges[c2], t.row_edges[r2]},
                                          r == 0 && n >= 2 ? kTH : kTD);
        for (std::size_t rr = r; rr < r2; ++rr)
          for (std::size_t cc = c; cc < c2; ++cc)
            if (!target.grid[rr][cc]) target.grid[rr][cc] = leaf;
        row.push_back({leaf, rs, cs});
      }
      item.rows.push_back(std::move(row));
    }
    std::optional<std::size_t> first;
    for (const auto& row : item.rows)
      if (!row.empty()) {
        first = row.front().leaf;
        break;
      }
    for (auto& row : target.grid)
      for (auto& place : row)
        if (!place) place = first;
    const Rect r = box_rect(t.bbox);
    targets_.emplace_back(r, std::move(target));
    plan_.items.emplace_back(r, std::move(item));
  }

  void collect_positions() {
    for (const auto& ch : probe_.chars) {
      if (ch.inserted || !ch.mcid || *ch.mcid < kProbeBase) continue;
      auto& at = positions_[*ch.mcid - kProbeBase];
      at.points.push_back(map_point(upright_, (ch.box.x0 + ch.box.x1) / 2, (ch.box.y0 + ch.box.y1) / 2));
      at.text.push_back(ch.ch);
    }
  }

  static std::optional<std::size_t> edge_index(const std::vector<double>& edges, double v) {
    if (edges.size() < 2) return std::nullopt;
    const std::size_t count = edges.size() - 1;
    for (std::size_t j = 0; j < count; ++j)
      if (v <= edges[j + 1]) return j;
    return count - 1;
  }

  std::optional<Assign> map_target(const Target& t, Pt p, const std::u32string& text) const {
    if (std::holds_alternative<Target::Artifact>(t.value)) return Assign::artifact();
    if (const auto* l = std::get_if<Target::Leaf>(&t.value)) return Assign::to_leaf(l->leaf);
    if (const auto* li = std::get_if<Target::ListItem>(&t.value)) {
      std::string utf8;
      for (char32_t c : text) put_utf8(utf8, c);
      return Assign::to_leaf(trim(utf8) == trim(li->marker) ? li->label : li->body);
    }
    const auto& tb = std::get<Target::Table>(t.value);
    const auto r = edge_index(tb.ys, p.y), c = edge_index(tb.xs, p.x);
    std::optional<std::size_t> place;
    if (r && c && *r < tb.grid.size() && *c < tb.grid[*r].size()) place = tb.grid[*r][*c];
    else if (!tb.grid.empty() && !tb.grid.front().empty()) place = tb.grid.front().front();
    if (!place) return std::nullopt;
    return Assign::to_leaf(*place);
  }

  std::optional<Assign> from_positions(const Positioned& pos) const {
    if (targets_.empty() || pos.points.empty()) return std::nullopt;
    std::unordered_map<Assign, std::size_t, AssignHash> votes;
    std::vector<Assign> order;  // first vote order, so ties resolve the same way every run
    bool any = false;
    for (const Pt& p : pos.points) {
      const Target* best = nullptr;
      for (const auto& t : targets_) {
        if (p.x < t.rect.x0 - 2 || p.x >= t.rect.x1 + 2 || p.y < t.rect.y0 - 2 || p.y >= t.rect.y1 + 2) continue;
        if (!best || area(t.rect) < area(best->rect)) best = &t;
      }
      if (!best) continue;
      any = true;
      if (auto a = map_target(*best, p, pos.text)) {
        if (votes[*a]++ == 0) order.push_back(*a);
      }
    }
    if (any) {
      std::optional<Assign> top;
      std::size_t most = 0;
      for (const auto& a : order)
        if (votes[a] > most) {
          most = votes[a];
          top = a;
        }
      return top;
    }
    Pt c;
    for (const Pt& p : pos.points) {
      c.x += p.x;
      c.y += p.y;
    }
    c.x /= static_cast<double>(pos.points.size());
    c.y /= static_cast<double>(pos.points.size());
    const Target* best = nullptr;
    double best_d = std::numeric_limits<double>::infinity();
    for (const auto& t : targets_) {
      const double dx = std::max({t.rect.x0 - c.x, 0.0, c.x - t.rect.x1});
      const double dy = std::max({t.rect.y0 - c.y, 0.0, c.y - t.rect.y1});
      const double d = std::sqrt(dx * dx + dy * dy);
      if (!best || d < best_d) {
        best = &t;
        best_d = d;
      }
    }
    return best ? map_target(*best, c, pos.text) : std::nullopt;
  }

  // A box in PDF user space.
  Assign from_box(const Rect& user) const {
    const Rect b = map_rect(upright_, map_rect(initial_, user));
    if (other_content_ && area(b) > 0.7 * page_area_) return Assign::artifact();
    const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    std::optional<std::size_t> best;
    double best_iou = -1;
    for (const auto& t : targets_) {
      const auto* l = std::get_if<Target::Leaf>(&t.value);
      if (!l || plan_.leaves[l->leaf].kind != kFigure) continue;
      const double inter = overlap(b, t.rect);
      const double denom = area(b) + area(t.rect) - inter;
      const double iou = denom > 0 ? inter / denom : 0;
      const bool centre = cx >= t.rect.x0 - 1 && cx < t.rect.x1 + 1 && cy >= t.rect.y0 - 1 && cy < t.rect.y1 + 1;
      if (!(iou > 0.3 || centre)) continue;
      if (iou >= best_iou) {
        best_iou = iou;
        best = l->leaf;
      }
    }
    return best ? Assign::to_leaf(*best) : Assign::artifact();
  }

  const obj::Dict* xobjects() {
    if (!xobjects_read_) {
      xobjects_read_ = true;
      const obj::Dict res = walk::page_resources(doc_, page_);
      xobjects_ = walk::resolve_dict(doc_, res.get("XObject"));
    }
    return xobjects_ ? &*xobjects_ : nullptr;
  }

  Assign draw(const spans::SpanOp& op, std::size_t k, const Matrix& ctm) {
    const std::string* name = op.operands.empty() ? nullptr : op.operands[0].as_name();
    const obj::Dict* xs = name ? xobjects() : nullptr;
    const obj::Object* entry = xs ? xs->get(*name) : nullptr;
    const obj::ObjRef* ref = entry ? entry->as_ref() : nullptr;
    if (!ref) return Assign::none();
    const walk::XObject x = walk::xobject(doc_, *ref);
    if (x.kind == walk::XObject::Kind::Image) return from_box(walk::unit_box(ctm));
    if (x.kind != walk::XObject::Kind::Form) return Assign::none();
    if (auto it = positions_.find(k); it != positions_.end())
      if (auto a = from_positions(it->second)) return *a;
    const auto bbox = four(x.dict.get("BBox"));
    if (!bbox) return Assign::artifact();
    const Matrix fm = six(x.dict.get("Matrix")).value_or(walk::kIdentity);
    return from_box(walk::transform_box(ctm, walk::transform_box(fm, *bbox)));
  }

  void assign_ops() {
    const auto& ops = work_.ops;
    plan_.assign.assign(ops.size(), Assign::none());
    std::vector<Matrix> stack{walk::kIdentity};
    bool in_text = false;
    std::vector<std::size_t> pending;
    // Pending text takes the last placed text of its object, an artifact before any.
    Assign last = Assign::artifact();
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const auto& op = ops[k];
      const std::string& o = op.op;
      if (o == "q") {
        stack.push_back(stack.back());
      } else if (o == "Q") {
        if (stack.size() > 1) stack.pop_back();
      } else if (o == "cm") {
        stack.back() = walk::concat(operand_matrix(op), stack.back());
      } else if (o == "BT") {
        pending.clear();
        last = Assign::artifact();
        in_text = true;
      } else if (o == "ET") {
        for (std::size_t p : pending) plan_.assign[p] = last;
        pending.clear();
        in_text = false;
      }
      const bool eligible = k < work_.keep.size() && work_.keep[k] && !(k < work_.in_artifact.size() && work_.in_artifact[k]);
      if (!eligible) continue;
      if (is_text_show(o)) {
        std::optional<Assign> a;
        if (auto it = positions_.find(k); it != positions_.end()) a = from_positions(it->second);
        if (a) {
          plan_.assign[k] = *a;
          for (std::size_t p : pending) plan_.assign[p] = *a;
          pending.clear();
          last = *a;
        } else if (in_text) {
          pending.push_back(k);
        } else {
          plan_.assign[k] = Assign::artifact();
        }
      } else if (o == "Do") {
        plan_.assign[k] = draw(op, k, stack.back());
      } else if (o == "BI") {
        plan_.assign[k] = from_box(walk::unit_box(stack.back()));
      } else if (is_paint(o) || o == "sh") {
        plan_.assign[k] = Assign::artifact();
      }
    }
    for (std::size_t p : pending) plan_.assign[p] = last;
  }

  void place_annotations(std::span<const quorsel_core::annot::Annotation> annotations) {
    const Matrix to_plan = walk::concat(initial_, upright_);
    for (const auto& a : annotations) {
      if (a.subtype == "PrinterMark" || a.subtype == "Popup" || (a.flags & 2u) || !a.reference) continue;
      const Rect r = map_rect(to_plan, {a.rect[0], a.rect[1], a.rect[2], a.rect[3]});
      if (a.subtype == "Link") {
        std::optional<std::size_t> best;
        double most = 0;
        for (std::size_t i = 0; i < plan_.leaves.size(); ++i) {
          if (plan_.leaves[i].kind == kFigure) continue;
          const double o = overlap(plan_.leaves[i].rect, r);
          if (o > 0 && o >= most) {
            most = o;
            best = i;
          }
        }
        if (best) {
          plan_.leaves[*best].links.push_back(*a.reference);
          continue;
        }
        insert_annot(r, "Link", *a.reference);
      } else {
        insert_annot(r, a.subtype == "Widget" ? "Form" : "Annot", *a.reference);
      }
    }
  }

  void insert_annot(const Rect& r, std::string tag, obj::ObjRef ref) {
    auto& items = plan_.items;
    std::size_t pos = 0;
    std::optional<std::size_t> best;
    double most = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const double o = overlap(items[i].rect, r);
      if (o > 0 && o >= most) {
        most = o;
        best = i;
      }
    }
    if (best) {
      pos = *best + 1;
    } else {
      for (std::size_t i = items.size(); i-- > 0;) {
        if (std::holds_alternative<Item::Annot>(items[i].value)) continue;
        if (items[i].rect.y0 <= r.y0) {
          pos = i + 1;
          break;
        }
      }
    }
    while (pos < items.size() && std::holds_alternative<Item::Annot>(items[pos].value) && items[pos].rect.y0 <= r.y0)
      ++pos;
    items.emplace(items.begin() + static_cast<std::ptrdiff_t>(pos), r, Item::Annot{std::move(tag), ref});
  }

  const quorsel_core::document::Document& doc_;
  std::size_t page_;
  const PageWork& work_;
  const quorsel_core::text::TextPage& probe_;
  const PageLayout& layout_;
  Matrix upright_ = walk::kIdentity;
  Matrix initial_ = walk::kIdentity;
  double page_area_ = 1;
  bool other_content_ = false;
  Plan plan_;
  std::vector<Target> targets_;
  std::unordered_map<std::size_t, Positioned> positions_;
  std::optional<obj::Dict> xobjects_;
  bool xobjects_read_ = false;
};

}  // namespace autotag_plan

std::optional<PageWork> prepare(const quorsel_core::document::Document& doc, std::size_t page) {
  if (page >= doc.page_count()) return std::nullopt;
  PageWork w;
  if (auto c = walk::page_content(doc, page)) w.content = std::move(*c);
  w.ops = spans::parse(std::string_view(reinterpret_cast<const char*>(w.content.data()), w.content.size()));
  mark_sequences(doc, walk::page_resources(doc, page), w);
  return w;
}

void mark_sequences(const quorsel_core::document::Document& doc, const obj::Dict& resources, PageWork& work) {
  PageWork& w = work;
  w.keep.assign(w.ops.size(), true);
  w.in_artifact.assign(w.ops.size(), false);
  struct Entry {
    bool mcid = false, artifact = false;
  };
  std::vector<Entry> stack;
  std::size_t artifacts_open = 0;
  for (std::size_t k = 0; k < w.ops.size(); ++k) {
    const auto& op = w.ops[k];
    w.in_artifact[k] = artifacts_open > 0;
    if (op.op == "BMC" || op.op == "BDC") {
      const std::string* tag = op.operands.empty() ? nullptr : op.operands[0].as_name();
      Entry e;
      if (tag && *tag == "Artifact") {
        e.artifact = true;
      } else if (op.op == "BDC" && op.operands.size() >= 2) {
        if (auto props = walk::bdc_properties(doc, resources, &op.operands[1])) {
          const obj::Object* m = props->get("MCID");
          e.mcid = m && (m->as_int() || m->as_real());
        }
      }
      if (e.artifact) ++artifacts_open;
      w.keep[k] = !e.mcid;
      stack.push_back(e);
    } else if (op.op == "EMC") {
      if (stack.empty()) {
        w.keep[k] = false;
        continue;
      }
      const Entry e = stack.back();
      stack.pop_back();
      if (e.artifact) --artifacts_open;
      w.keep[k] = !e.mcid;
    }
  }
}

std::array<double, 6> upright_transform(const quorsel_core::text::TextPage& probe) {
  std::array<std::size_t, 4> count{};
  for (const auto& ch : probe.chars) {
    if (ch.inserted || !std::isfinite(ch.dx) || !std::isfinite(ch.dy)) continue;
    double angle = std::fmod(std::atan2(ch.dy, ch.dx) * 180.0 / 3.14159265358979323846, 360.0);
    if (angle < 0) angle += 360.0;
    ++count[static_cast<std::size_t>(std::floor((angle + 45.0) / 90.0)) % 4];
  }
  const std::size_t total = count[0] + count[1] + count[2] + count[3];
  std::size_t dominant = 0;
  for (std::size_t b = 1; b < 4; ++b)
    if (count[b] >= count[dominant]) dominant = b;
  if (dominant == 0 || 2 * count[dominant] <= total) return walk::kIdentity;
  const double w = probe.width, h = probe.height;
  if (dominant == 1) return {0, -1, 1, 0, 0, w};
  if (dominant == 2) return {-1, 0, 0, -1, w, h};
  return {0, 1, -1, 0, h, 0};
}

double body_size(std::span<const std::optional<PageLayout>> layouts) {
  std::vector<double> sizes;
  for (const auto& l : layouts) {
    if (!l) continue;
    for (const auto& b : l->blocks)
      if (const auto* p = std::get_if<quorsel_export::layout::Paragraph>(&b))
        for (const auto& line : p->lines)
          for (const auto& s : line.spans) sizes.push_back(s.size);
  }
  if (sizes.empty()) return 11.0;
  std::sort(sizes.begin(), sizes.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  return sizes[sizes.size() / 2];
}

std::string pagination_blocks(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= '0' && c <= '9') c = '#';
  return autotag_plan::lower(autotag_plan::trim(s));
}

bool is_page_number(std::string_view text) {
  std::string_view s = autotag_plan::trim(text);
  static constexpr std::string_view kDash = "\xE2\x80\x93";
  for (bool changed = true; changed;) {
    changed = false;
    if (!s.empty() && (autotag_plan::is_space(s.front()) || s.front() == '-')) {
      s.remove_prefix(1);
      changed = true;
    } else if (s.starts_with(kDash)) {
      s.remove_prefix(kDash.size());
      changed = true;
    }
    if (!s.empty() && (autotag_plan::is_space(s.back()) || s.back() == '-')) {
      s.remove_suffix(1);
      changed = true;
    } else if (s.ends_with(kDash)) {
      s.remove_suffix(kDash.size());
      changed = true;
    }
  }
  std::string low = autotag_plan::lower(s);
  std::string_view rest = low;
  if (rest.starts_with("page")) rest = autotag_plan::trim(rest.substr(4));
  for (;;) {
    const std::size_t at = rest.find(" of ");
    if (!autotag_plan::page_token(autotag_plan::trim(rest.substr(0, at)))) return false;
    if (at == std::string_view::npos) return true;
    rest = rest.substr(at + 4);
  }
}

RunningSet running_artifacts(std::span<const std::optional<PageLayout>> layouts) {
  struct Candidate {
    std::size_t page, block;
    std::string key;
    bool header, number;
  };
  std::vector<Candidate> cands;
  for (std::size_t pg = 0; pg < layouts.size(); ++pg) {
    if (!layouts[pg]) continue;
    const double h = layouts[pg]->height;
    for (std::size_t bi = 0; bi < layouts[pg]->blocks.size(); ++bi) {
      const auto* p = std::get_if<quorsel_export::layout::Paragraph>(&layouts[pg]->blocks[bi]);
      if (!p) continue;
      const bool header = p->bbox.y1 <= 0.09 * h;
      if (!(p->bbox.y0 >= 0.91 * h || header)) continue;
      const std::string text = p->text();
      if (autotag_plan::scalar_count(text) > 80) continue;
      cands.push_back({pg, bi, pagination_blocks(text), header, is_page_number(text)});
    }
  }
  std::map<std::pair<std::string, bool>, std::set<std::size_t>> pages_of;
  for (const auto& c : cands) pages_of[{c.key, c.header}].insert(c.page);
  RunningSet out;
  for (const auto& c : cands)
    if (c.number || pages_of[{c.key, c.header}].size() > 1) out.insert({c.page, c.block});
  return out;
}

Plan plan_page(const quorsel_core::document::Document& doc, std::size_t page, const PageWork& work,
               const quorsel_core::text::TextPage& probe, const PageLayout& layout, const RunningSet& running,
               std::span<const quorsel_core::annot::Annotation> annotations, double body) {
  return autotag_plan::Planner(doc, page, work, probe, layout).run(running, annotations, body);
}

Plan plan_without_layout(const PageWork& work) {
  Plan p;
  p.assign.assign(work.ops.size(), Assign::artifact());
  return p;
}

std::vector<HeadingLevels> heading_levels(std::span<const std::optional<Plan>> plans) {
  std::set<std::uint8_t> levels;
  for (const auto& p : plans)
    if (p)
      for (const auto& l : p->leaves)
        if (l.kind == kH) levels.insert(l.level);
  std::map<std::uint8_t, std::uint8_t> renumbered;
  std::uint8_t next = 1;
  for (std::uint8_t l : levels) {
    renumbered[l] = next;
    if (next < 6) ++next;
  }
  std::vector<HeadingLevels> out(plans.size());
  std::uint8_t previous = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (!plans[i]) continue;
    for (const auto& item : plans[i]->items) {
      const auto* t = std::get_if<Item::Text>(&item.value);
      if (!t || t->leaf >= plans[i]->leaves.size() || plans[i]->leaves[t->leaf].kind != kH) continue;
      const std::uint8_t level =
          std::min<std::uint8_t>(static_cast<std::uint8_t>(previous + 1), renumbered[plans[i]->leaves[t->leaf].level]);
      out[i][t->leaf] = level;
      previous = level;
    }
  }
  return out;
}

std::string leaf_tag(std::uint8_t kind, const HeadingLevels& levels, std::size_t leaf) {
  switch (kind) {
    case kP:
      return "P";
    case kH: {
      const auto it = levels.find(leaf);
      return "H" + std::to_string(it == levels.end() ? 1 : it->second);
    }
    case kLbl:
      return "Lbl";
    case kLBody:
      return "LBody";
    case kTH:
      return "TH";
    case kTD:
      return "TD";
    case kFigure:
      return "Figure";
    default:
      return "P";
  }
}

}  // namespace quorsel_a11y::autotag
