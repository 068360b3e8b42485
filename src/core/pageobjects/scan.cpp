#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/contentedit/scan.h"
#include "core/organize/organize.h"
#include "core/pageobjects/pageobjects.h"
#include "platform/pdf/parser.h"
#include "core/syntax/try.h"

namespace quorsel_core::pageobjects {

namespace {

using content::Op;
using obj::Object;

double number(const Op& op, std::size_t i) {
  if (i >= op.operands.size()) return 0;
  if (const auto* n = op.operands[i].as_int()) return static_cast<double>(*n);
  if (const auto* r = op.operands[i].as_real()) return *r;
  return 0;
}

Point point(const Op& op, std::size_t i) { return {number(op, i), number(op, i + 1)}; }

Op real_op(std::string_view name, double v) {
  Op op;
  op.op = name;
  op.operands.emplace_back(v);
  return op;
}

bool stroking(std::string_view op) {
  return op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*";
}

Box intersect(const Box& a, const Box& b) {
  Box out{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (out.x1 < out.x0) out.x1 = out.x0;
  if (out.y1 < out.y0) out.y1 = out.y0;
  return out;
}

obj::Dict dict_of(const edit::Edit& edit, const Object* o) {
  if (!o) return {};
  if (const auto* d = o->as_dict()) return *d;
  if (const auto* r = o->as_ref())
    if (auto v = edit.object(*r); v && v->as_dict()) return *v->as_dict();
  return {};
}

// Exactly `n` numbers after skipping other elements; nothing otherwise.
std::optional<std::vector<double>> numbers_of(const Object* o, std::size_t n) {
  const obj::Array* a = o ? o->as_array() : nullptr;
  if (!a) return std::nullopt;
  std::vector<double> out;
  for (const Object& e : *a) {
    if (const auto* i = e.as_int()) out.push_back(static_cast<double>(*i));
    else if (const auto* r = e.as_real()) out.push_back(*r);
  }
  if (out.size() != n) return std::nullopt;
  return out;
}

// What the walk does with an operator, found without a chain of string compares.
enum class Code : std::uint8_t {
  Other, Save, Restore, Bmc, Bdc, Emc, Cm, Stroke, Fill, StrokeTint, FillTint, Gs, Param, TextParam, TD, BT, ET,
  Show, PathOp, Clip, Paint, Place
};

constexpr unsigned pair(char a, char b) noexcept {
  return static_cast<unsigned>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
}

Code code_of(std::string_view o) {
  switch (o.size()) {
    case 1:
      switch (o[0]) {
        case 'q': return Code::Save;
        case 'Q': return Code::Restore;
        case 'G': case 'K': return Code::Stroke;
        case 'g': case 'k': return Code::Fill;
        case 'w': case 'J': case 'j': case 'M': case 'd': case 'i': return Code::Param;
        case '\'': case '"': return Code::Show;
        case 'm': case 'l': case 'c': case 'v': case 'y': case 'h': return Code::PathOp;
        case 'W': return Code::Clip;
        case 'S': case 's': case 'f': case 'F': case 'B': case 'b': case 'n': return Code::Paint;
        default: return Code::Other;
      }
    case 2:
      switch (pair(o[0], o[1])) {
        case pair('c', 'm'): return Code::Cm;
        case pair('C', 'S'): case pair('R', 'G'): return Code::Stroke;
        case pair('c', 's'): case pair('r', 'g'): return Code::Fill;
        case pair('S', 'C'): return Code::StrokeTint;
        case pair('s', 'c'): return Code::FillTint;
        case pair('g', 's'): return Code::Gs;
        case pair('r', 'i'): return Code::Param;
        case pair('T', 'f'): case pair('T', 'c'): case pair('T', 'w'): case pair('T', 'z'): case pair('T', 'L'):
        case pair('T', 's'): case pair('T', 'r'): return Code::TextParam;
        case pair('T', 'D'): return Code::TD;
        case pair('T', 'j'): case pair('T', 'J'): return Code::Show;
        case pair('r', 'e'): return Code::PathOp;
        case pair('W', '*'): return Code::Clip;
        case pair('f', '*'): case pair('B', '*'): case pair('b', '*'): return Code::Paint;
        case pair('B', 'T'): return Code::BT;
        case pair('E', 'T'): return Code::ET;
        case pair('s', 'h'): case pair('D', 'o'): case pair('B', 'I'): return Code::Place;
        default: return Code::Other;
      }
    case 3:
      if (o == "BMC") return Code::Bmc;
      if (o == "BDC") return Code::Bdc;
      if (o == "EMC") return Code::Emc;
      if (o == "SCN") return Code::StrokeTint;
      if (o == "scn") return Code::FillTint;
      return Code::Other;
    default: return Code::Other;
  }
}

// The gs names in force along the working stack, with what each saved level added. Names are
// numbered once in a flat table (they point into the page's operations, which outlive the walk):
// a page of fifty thousand states otherwise spends its time in a node-based set.
class ExtNames {
 public:
  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n + 2) cap *= 2;
    slots_.assign(cap, Slot{});
  }
  // The name's number, given on first sight.
  std::uint32_t id(std::string_view name) {
    if (2 * (live_.size() + 1) > slots_.size()) grow();
    const std::size_t h = std::hash<std::string_view>{}(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == kEmpty) {
        s = Slot{name, h, static_cast<std::uint32_t>(live_.size())};
        live_.push_back(false);
        return s.id;
      }
      if (s.hash == h && s.name == name) return s.id;
    }
  }
  bool has(std::uint32_t id) const { return live_[id]; }
  void add(std::uint32_t id) {
    live_[id] = true;
    // At page level nothing is ever restored.
    if (!marks_.empty()) log_.push_back(id);
  }
  void save() { marks_.push_back(log_.size()); }
  void restore() {
    if (marks_.empty()) return;
    const std::size_t to = marks_.back();
    marks_.pop_back();
    while (log_.size() > to) {
      live_[log_.back()] = false;
      log_.pop_back();
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::string_view name;
    std::size_t hash = 0;
    std::uint32_t id = kEmpty;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id == kEmpty) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].id != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::vector<bool> live_;  // by number: in force
  std::vector<std::uint32_t> log_;
  std::vector<std::size_t> marks_;
};

// The graphics state being walked. What changes often is kept editable beside the shared
// lists the parts record; a list is published again only when a part records it after a change.
struct Working {
  GState state;  // clips, ext, levels and ctm always current
  std::vector<Op> fill, stroke;
  OpMap::Map params, text;
  bool fill_changed = false, stroke_changed = false, params_changed = false, text_changed = false;

  const GState& snapshot() {
    if (fill_changed) state.fill = OpList(fill);
    if (stroke_changed) state.stroke = OpList(stroke);
    if (params_changed) state.params = OpMap(params);
    if (text_changed) state.text = OpMap(text);
    fill_changed = stroke_changed = params_changed = text_changed = false;
    return state;
  }
  void set_text(const std::string& name, Op op) {
    text[name] = std::move(op);
    text_changed = true;
  }
};

struct TextPart {
  Part part;
  std::size_t ordinal = 0;
};

class Walker {
 public:
  Walker(const edit::Edit& edit, Objects& out, obj::Dict xobjects)
      : edit_(edit), out_(out), xobjects_(std::move(xobjects)) {
    text_parts_.resize(out_.content.runs.size());
    stack_.emplace_back();
    out_.level_ends.assign(1, std::nullopt);
    out_.level_ctms.assign(1, Matrix{});
    const Box& m = out_.media_box;
    inner_media_ = Box{m.x0 + 1, m.y0 + 1, m.x1 - 1, m.y1 - 1};
  }

  void run() {
    const auto& streams = out_.content.streams;
    std::size_t ops = 0, gs = 0;
    for (const auto& st : streams) {
      ops += st.ops.size();
      for (const Op& op : st.ops) gs += op.op.size() == 2 && op.op[0] == 'g' && op.op[1] == 's';
    }
    names_.reserve(gs);
    // Most paths take two operations or more: enough room that the list is not moved as it grows.
    objects_.reserve(std::min<std::size_t>(ops / 2 + 1, 1u << 20));

    for (std::size_t s = 0; s < streams.size(); ++s) {
      const bool mark = streams[s].head.size() >= 14 && streams[s].head.starts_with("% quorsel-mark");
      const auto& ops = streams[s].ops;
      for (std::size_t k = 0; k < ops.size(); ++k) step(Position{s, k}, ops[k], mark);
    }
    finish();
  }

 private:
  Working& top() { return stack_.back(); }

  // The marked content in force, shared by every part until it changes.
  const OpList& marked() {
    if (marks_changed_) {
      std::vector<Op> out;
      for (const auto& e : marks_)
        if (e) out.push_back(*e);
      marked_ = OpList(std::move(out));
      marks_changed_ = false;
    }
    return marked_;
  }

  void step(Position pos, const Op& op, bool mark) {
    const std::string& o = op.op;
    switch (code_of(o)) {
      case Code::Save: {
        const std::size_t n = out_.level_ends.size();
        out_.level_ends.emplace_back();
        out_.level_ctms.push_back(top().state.ctm);
        Working copy = top();
        copy.state.levels = copy.state.levels.with(n);
        stack_.push_back(std::move(copy));
        names_.save();
        break;
      }
      case Code::Restore: {
        if (stack_.size() < 2) return;
        const std::size_t level = stack_.back().state.levels.back();
        stack_.pop_back();
        names_.restore();
        if (level < out_.level_ends.size()) out_.level_ends[level] = pos;
        break;
      }
      case Code::Bmc: marks_.emplace_back(); break;
      case Code::Bdc: {
        const std::string* tag = op.operands.empty() ? nullptr : op.operands[0].as_name();
        if (tag && (*tag == "QuorselBlock" || *tag == "OC")) {
          marks_.emplace_back(op);
          marks_changed_ = true;
        } else {
          marks_.emplace_back();
        }
        break;
      }
      case Code::Emc:
        if (!marks_.empty()) {
          if (marks_.back()) marks_changed_ = true;
          marks_.pop_back();
        }
        break;
      case Code::Cm: {
        Matrix& ctm = top().state.ctm;
        ctm = Matrix{number(op, 0), number(op, 1), number(op, 2), number(op, 3), number(op, 4), number(op, 5)} * ctm;
        break;
      }
      case Code::Stroke:
        top().stroke = {op};
        top().stroke_changed = true;
        break;
      case Code::Fill:
        top().fill = {op};
        top().fill_changed = true;
        break;
      case Code::StrokeTint:
        std::erase_if(top().stroke, [](const Op& e) { return e.op != "CS"; });
        top().stroke.push_back(op);
        top().stroke_changed = true;
        break;
      case Code::FillTint:
        std::erase_if(top().fill, [](const Op& e) { return e.op != "cs"; });
        top().fill.push_back(op);
        top().fill_changed = true;
        break;
      case Code::Gs: add_gs(op); break;
      case Code::Param:
        top().params[o] = op;
        top().params_changed = true;
        break;
      case Code::TextParam: top().set_text(o, op); break;
      case Code::TD: top().set_text("TL", real_op("TL", -number(op, 1))); break;
      case Code::BT:
        in_text_ = true;
        bt_ = pos;
        since_bt_.clear();
        barrier_ = pos;
        break;
      case Code::ET:
        for (std::size_t r : since_bt_)
          if (text_parts_[r] && text_parts_[r]->part.stream == pos.stream) text_parts_[r]->part.et = pos.op;
        since_bt_.clear();
        in_text_ = false;
        barrier_ = pos;
        break;
      case Code::Show: show(pos, op); break;
      case Code::PathOp: build_path(pos, op); break;
      case Code::Clip:
        clip_pending_ = true;
        clip_even_odd_ = o == "W*";
        break;
      case Code::Paint:
        paint(pos, op, mark);
        ++ordinal_;
        break;
      case Code::Place:
        if (!mark) place(pos, op);
        barrier_ = pos;
        ++ordinal_;
        break;
      case Code::Other: break;
    }
  }

  void add_gs(const Op& op) {
    const std::string* n = op.operands.empty() ? nullptr : op.operands[0].as_name();
    const std::string name = n ? *n : std::string();
    ExtList& ext = top().state.ext;
    const auto& head = ext.shared();
    auto node = std::make_shared<detail::ExtNode>();
    node->op = op;
    node->name = name;
    node->parent = head;
    node->depth = head ? head->depth + 1 : 1;
    const std::uint32_t id = names_.id(n ? std::string_view(*n) : std::string_view());
    const bool fresh = !names_.has(id);
    node->distinct = (head ? head->distinct : 0) + (fresh ? 1 : 0);
    if (fresh) names_.add(id);
    ext = ExtList(std::move(node));
    // Repeated names pile up in the chain; once they outnumber the live ones, start a chain of
    // the live ones alone, so that the work stays linear in the gs operations met.
    const auto& h = ext.shared();
    if (h->depth > 2 * h->distinct + 8) {
      std::vector<Op> live = ext.list();
      std::shared_ptr<const detail::ExtNode> chain;
      std::unordered_set<std::string> seen;
      for (Op& e : live) {
        auto fresh_node = std::make_shared<detail::ExtNode>();
        const std::string* en = e.operands.empty() ? nullptr : e.operands[0].as_name();
        fresh_node->name = en ? *en : std::string();
        fresh_node->op = std::move(e);
        fresh_node->depth = chain ? chain->depth + 1 : 1;
        fresh_node->distinct = fresh_node->depth;
        fresh_node->parent = std::move(chain);
        chain = std::move(fresh_node);
      }
      ext = ExtList(std::move(chain));
    }
  }

  void show(Position pos, const Op& op) {
    if (op.op == "\"") {
      top().set_text("Tw", real_op("Tw", number(op, 0)));
      top().set_text("Tc", real_op("Tc", number(op, 1)));
    }
    // Runs are recorded in the order their show operations are met, as this walk meets them.
    const auto& runs = out_.content.runs;
    while (next_run_ < runs.size() && runs[next_run_].position() < pos) ++next_run_;
    if (next_run_ < runs.size() && runs[next_run_].position() == pos) {
      const std::size_t run = next_run_++;
      TextPart tp;
      Part& p = tp.part;
      p.run = run;
      p.in_text_object = in_text_ && bt_.stream == pos.stream;
      p.bt = bt_.op;
      p.state = top().snapshot();
      p.marked = marked();
      p.stream = pos.stream;
      p.first = p.last = pos.op;
      p.start_ctm = p.state.ctm;
      tp.ordinal = ordinal_;
      text_parts_[run] = std::move(tp);
      since_bt_.push_back(run);
    }
    barrier_ = pos;
    ++ordinal_;
  }

  void build_path(Position pos, const Op& op) {
    using geometry::PathElement;
    using geometry::PathOp;
    if (!building_) path_start_ = pos;
    const Matrix& m = top().state.ctm;
    const auto at = [&](std::size_t i) { return m.apply(point(op, i)); };
    const std::string& o = op.op;
    if (o == "m") {
      path_.push_back(PathElement{PathOp::Move, {at(0)}});
      current_ = point(op, 0);
    } else if (o == "l") {
      path_.push_back(PathElement{PathOp::Line, {at(0)}});
      current_ = point(op, 0);
    } else if (o == "c") {
      path_.push_back(PathElement{PathOp::Cubic, {at(0), at(2), at(4)}});
      current_ = point(op, 4);
    } else if (o == "v") {
      path_.push_back(PathElement{PathOp::Cubic, {m.apply(current_), at(0), at(2)}});
      current_ = point(op, 2);
    } else if (o == "y") {
      path_.push_back(PathElement{PathOp::Cubic, {at(0), at(2), at(2)}});
      current_ = point(op, 2);
    } else if (o == "h") {
      path_.push_back(PathElement{PathOp::Close, {}});
    } else if (o == "re") {
      const double x = number(op, 0), y = number(op, 1), w = number(op, 2), h = number(op, 3);
      path_.push_back(PathElement{PathOp::Move, {m.apply(Point{x, y})}});
      path_.push_back(PathElement{PathOp::Line, {m.apply(Point{x + w, y})}});
      path_.push_back(PathElement{PathOp::Line, {m.apply(Point{x + w, y + h})}});
      path_.push_back(PathElement{PathOp::Line, {m.apply(Point{x, y + h})}});
      path_.push_back(PathElement{PathOp::Close, {}});
      current_ = Point{x, y};
    }
    building_ = true;
  }

  void paint(Position pos, const Op& op, bool mark) {
    const GState& state = top().snapshot();
    if (op.op != "n") barrier_ = pos;
    if (op.op != "n" && !mark && building_ && path_start_.stream == pos.stream && !path_.empty()) {
      PageObject obj;
      obj.kind = Kind::Path;
      obj.order = ordinal_;
      Part p;
      p.state = state;
      p.marked = marked();
      p.stream = pos.stream;
      p.first = path_start_.op;
      p.last = pos.op;
      p.start_ctm = state.ctm;
      Box box = geometry::path_box(path_).value_or(Box{});
      if (stroking(op.op)) {
        double w = 1;
        if (auto it = state.params.find("w"); it != state.params.end()) w = number(it->second, 0);
        const Matrix& c = state.ctm;
        const double grow = 0.5 * w * std::sqrt(std::abs(c.a * c.d - c.b * c.c));
        if (std::isfinite(grow)) box = box.grown(grow);
      }
      obj.bbox = box;
      obj.clipped = state.clips.cutting() > 0;
      obj.parts.push_back(std::move(p));
      objects_.push_back(std::move(obj));
    }
    if (clip_pending_) {
      Clip c;
      c.path = path_;
      c.even_odd = clip_even_odd_;
      c.level = state.levels.back();
      const Position at = building_ ? path_start_ : pos;
      c.stream = at.stream;
      c.op = at.op;
      add_clip(std::move(c));
    }
    path_.clear();
    building_ = false;
    clip_pending_ = false;
  }

  void add_clip(Clip c) {
    ClipList& clips = top().state.clips;
    const auto& parent = clips.shared();
    auto node = std::make_shared<detail::ClipNode>();
    const auto box = geometry::path_box(c.path);
    const bool cuts = !c.path.empty() && box &&
                      !(box->x0 <= inner_media_.x0 && box->y0 <= inner_media_.y0 && box->x1 >= inner_media_.x1 &&
                        box->y1 >= inner_media_.y1);
    node->depth = parent ? parent->depth + 1 : 1;
    node->cutting = (parent ? parent->cutting : 0) + (cuts ? 1 : 0);
    if (parent && parent->clip.level == c.level && parent->clip.stream == c.stream) {
      node->run_start_op = parent->run_start_op;
      node->cutting_before_run = parent->cutting_before_run;
      node->run_start_ctm = parent->run_start_ctm;
    } else {
      node->run_start_op = c.op;
      node->cutting_before_run = parent ? parent->cutting : 0;
      node->run_start_ctm = top().state.ctm;
    }
    node->bounds = parent ? parent->bounds : out_.media_box;
    if (!c.path.empty() && box) node->bounds = intersect(node->bounds, *box);
    node->clip = std::move(c);
    node->parent = parent;
    clips = ClipList(std::move(node));
  }

  void place(Position pos, const Op& op) {
    const GState& state = top().snapshot();
    PageObject obj;
    obj.order = ordinal_;
    Part p;
    p.state = state;
    p.marked = marked();
    p.stream = pos.stream;
    p.first = p.last = pos.op;
    p.start_ctm = state.ctm;
    obj.clipped = state.clips.cutting() > 0;
    const Box unit = state.ctm.apply(Box{0, 0, 1, 1});
    if (op.op == "sh") {
      obj.kind = Kind::Shading;
      const detail::ClipNode* head = state.clips.head();
      const std::size_t level = state.levels.back();
      // The shading takes its own clips along only when nothing else is drawn between them
      // and the sh: otherwise moving or deleting it would take that drawing too.
      if (head && head->clip.level == level && head->clip.stream == pos.stream &&
          !(barrier_ && barrier_->stream == pos.stream && barrier_->op > head->run_start_op)) {
        p.first = head->run_start_op;
        p.start_ctm = head->run_start_ctm;
        obj.clipped = head->cutting_before_run > 0;
      }
      obj.bbox = head ? head->bounds : out_.media_box;
    } else if (op.op == "Do") {
      obj.kind = Kind::Image;
      obj.bbox = unit;
      const std::string* name = op.operands.empty() ? nullptr : op.operands[0].as_name();
      const Object* entry = xobjects_.get(name ? *name : std::string());
      if (entry && entry->as_ref()) {
        if (auto v = edit_.object(*entry->as_ref()); v && v->as_stream()) {
          const obj::Dict& d = v->as_stream()->dict;
          const Object* sub = d.get("Subtype");
          if (sub && sub->as_name() && *sub->as_name() == "Form") {
            obj.kind = Kind::Form;
            if (auto bbox = numbers_of(d.get("BBox"), 4)) {
              const auto mv = numbers_of(d.get("Matrix"), 6);
              const Matrix fm = mv ? Matrix::of(*mv) : Matrix{};
              const auto& b = *bbox;
              obj.bbox = transform_box(fm * state.ctm,
                                       Box{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]),
                                           std::max(b[1], b[3])});
            }
          }
        }
      }
    } else {
      obj.kind = Kind::InlineImage;
      obj.bbox = unit;
    }
    obj.parts.push_back(std::move(p));
    objects_.push_back(std::move(obj));
  }

  void finish() {
    const auto& blocks = out_.content.blocks;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      PageObject obj;
      obj.kind = Kind::Text;
      obj.block = b;
      obj.bbox = blocks[b].bbox;
      bool any = false;
      for (std::size_t r : blocks[b].runs) {
        if (r >= text_parts_.size() || !text_parts_[r]) continue;
        // A run belongs to one block at most: its part can be moved out.
        TextPart& tp = *text_parts_[r];
        obj.order = any ? std::min(obj.order, tp.ordinal) : tp.ordinal;
        obj.clipped = obj.clipped || tp.part.state.clips.cutting() > 0;
        obj.parts.push_back(std::move(tp.part));
        any = true;
      }
      if (any) objects_.push_back(std::move(obj));
    }
    const auto by_order = [](const PageObject& a, const PageObject& b) { return a.order < b.order; };
    // Paths and placements come in painting order already; only text objects join at the end.
    if (!std::is_sorted(objects_.begin(), objects_.end(), by_order))
      std::stable_sort(objects_.begin(), objects_.end(), by_order);
    out_.objects = std::move(objects_);
  }

  const edit::Edit& edit_;
  Objects& out_;
  obj::Dict xobjects_;
  Box inner_media_;
  std::size_t next_run_ = 0;
  std::vector<std::optional<TextPart>> text_parts_;
  std::vector<Working> stack_;
  ExtNames names_;
  std::vector<std::optional<Op>> marks_;
  OpList marked_;
  bool marks_changed_ = false;
  Path path_;
  Point current_;
  Position path_start_;
  bool building_ = false;
  bool clip_pending_ = false;
  bool clip_even_odd_ = false;
  bool in_text_ = false;
  Position bt_;
  std::vector<std::size_t> since_bt_;
  std::optional<Position> barrier_;  // the last drawing, text object, sh, Do or BI
  std::size_t ordinal_ = 0;
  std::vector<PageObject> objects_;
};

}  // namespace

std::expected<Objects, Error> scan(const document::Document& doc, std::size_t page) {
  return scan(doc, page, TRY(contentedit::scan(doc, page)));
}

std::expected<Objects, Error> scan(const document::Document& doc, std::size_t page, contentedit::PageContent content) {
  Objects out;
  out.content = std::move(content);
  const edit::Edit edit = TRY(edit::Edit::create(doc));
  const std::optional<obj::ObjRef> ref = page < edit.page_count() ? edit.page_ref(page) : std::nullopt;
  if (!ref) return std::unexpected(Error::no_such_page(page));
  const std::optional<obj::Dict> dict = organize::flattened_page(edit, *ref);
  if (!dict) return std::unexpected(Error::malformed("page"));
  const obj::Dict resources = dict_of(edit, dict->get("Resources"));
  out.page = page;
  if (const auto& pdf = doc.pdf(); pdf && page < pdf->pages().size()) {
    const auto& m = pdf->pages()[page].media_box;
    out.media_box = Box{m.x0, m.y0, m.x1, m.y1};
  }
  Walker(edit, out, dict_of(edit, resources.get("XObject"))).run();
  return out;
}

}  // namespace quorsel_core::pageobjects
