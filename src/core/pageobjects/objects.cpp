#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "core/pageobjects/edits.h"
#include "core/pageobjects/pageobjects.h"

namespace quorsel_core::pageobjects {

using content::Op;
using obj::Object;

namespace detail {

// Unlinks the chain behind a node while this node holds its last owner, so that a list of a
// hundred thousand entries is not released by as many nested destructor calls.
template <class Node>
void release_chain(std::shared_ptr<const Node>& parent) {
  std::shared_ptr<const Node> p = std::move(parent);
  while (p && p.use_count() == 1) {
    std::shared_ptr<const Node> next = std::move(p->parent);
    p = std::move(next);
  }
}

ClipNode::~ClipNode() { release_chain(parent); }
ExtNode::~ExtNode() { release_chain(parent); }
LevelNode::~LevelNode() { release_chain(parent); }

}  // namespace detail

OpList::OpList(std::vector<Op> ops) {
  if (!ops.empty()) ops_ = std::make_shared<const std::vector<Op>>(std::move(ops));
}

OpMap::OpMap(Map map) {
  if (!map.empty()) map_ = std::make_shared<const Map>(std::move(map));
}

const OpMap::Map& OpMap::map() const noexcept {
  static const Map none;
  return map_ ? *map_ : none;
}

std::vector<std::size_t> LevelList::list() const {
  std::vector<std::size_t> out;
  out.reserve(size());
  for (const detail::LevelNode* n = head_.get(); n; n = n->parent.get()) out.push_back(n->level);
  out.push_back(0);
  std::reverse(out.begin(), out.end());
  return out;
}

LevelList LevelList::with(std::size_t level) const {
  auto node = std::make_shared<detail::LevelNode>();
  node->level = level;
  node->depth = head_ ? head_->depth + 1 : 1;
  node->parent = head_;
  LevelList out;
  out.head_ = std::move(node);
  return out;
}

void PartList::push_back(Part part) {
  if (!one_ && many_.empty()) {
    one_.emplace(std::move(part));
    return;
  }
  if (one_) {
    many_.reserve(4);
    many_.push_back(std::move(*one_));
    one_.reset();
  }
  many_.push_back(std::move(part));
}

std::vector<Clip> ClipList::list() const {
  std::vector<Clip> out;
  out.reserve(size());
  for (const detail::ClipNode* n = head_.get(); n; n = n->parent.get()) out.push_back(n->clip);
  std::reverse(out.begin(), out.end());
  return out;
}

bool ClipList::contains(Position p) const noexcept {
  for (const detail::ClipNode* n = head_.get(); n; n = n->parent.get())
    if (n->clip.position() == p) return true;
  return false;
}

std::vector<Op> ExtList::list() const {
  std::vector<Op> out;
  std::unordered_set<std::string_view> seen;
  const std::size_t want = size();
  for (const detail::ExtNode* n = head_.get(); n && out.size() < want; n = n->parent.get())
    if (seen.insert(n->name).second) out.push_back(n->op);
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<Op> GState::state_ops() const {
  std::vector<Op> out = ext.list();
  for (const auto& [_, op] : params) out.push_back(op);
  out.insert(out.end(), stroke.begin(), stroke.end());
  out.insert(out.end(), fill.begin(), fill.end());
  for (const auto& [_, op] : text) out.push_back(op);
  return out;
}

using detail::matrix_op;

namespace {

Op numbers_op(std::string_view name, std::initializer_list<double> values) {
  Op op;
  op.op = name;
  for (double v : values) op.operands.emplace_back(v);
  return op;
}

bool is_identity(const Matrix& m) noexcept { return m == Matrix{}; }

bool path_construction(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

const std::vector<Op>* stream_ops(const Objects& objects, const Part& part) {
  if (part.stream >= objects.content.streams.size()) return nullptr;
  return &objects.content.streams[part.stream].ops;
}

std::size_t object_size(const Object& o) noexcept {
  switch (o.kind()) {
    case Object::Kind::Null: return 5;
    case Object::Kind::Bool: return 6;
    case Object::Kind::Int: return 6;
    case Object::Kind::Real: return 9;
    case Object::Kind::String: return o.as_string()->size() + 3;
    case Object::Kind::Name: return o.as_name()->size() + 2;
    case Object::Kind::Array: {
      std::size_t n = 3;
      for (const Object& e : *o.as_array()) n += object_size(e);
      return n;
    }
    case Object::Kind::Dict: {
      std::size_t n = 5;
      for (const auto& e : *o.as_dict()) n += e.key.size() + 2 + object_size(e.value);
      return n;
    }
    case Object::Kind::Stream: return 16;
    case Object::Kind::Ref: return 8;
  }
  return 8;
}

}  // namespace

bool singular(const Matrix& m) noexcept {
  const double det = m.a * m.d - m.b * m.c;
  const double norm = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
  for (double v : m.values())
    if (!std::isfinite(v)) return true;
  if (!std::isfinite(det) || !std::isfinite(norm)) return true;
  return std::abs(det) <= 1e-12 * norm;
}

std::size_t op_size(const Op& op) noexcept {
  std::size_t n = op.op.size() + 1;
  for (const Object& o : op.operands) n += object_size(o);
  if (op.inline_data) n += op.inline_data->size() + 8;
  return n;
}

bool Budget::add(std::span<const Op> ops) noexcept {
  for (const Op& op : ops) used_ += op_size(op);
  return !over();
}

bool Budget::add_bytes(std::size_t n) noexcept {
  used_ += n;
  return !over();
}

Error Budget::refusal() { return Error::unsupported("the change is too large"); }

std::vector<Op> path_ops(const Path& path) {
  std::vector<Op> out;
  out.reserve(path.size());
  Point cur{0, 0};
  for (const geometry::PathElement& el : path) {
    switch (el.op) {
      case geometry::PathOp::Move:
        out.push_back(numbers_op("m", {el.p[0].x, el.p[0].y}));
        cur = el.p[0];
        break;
      case geometry::PathOp::Line:
        out.push_back(numbers_op("l", {el.p[0].x, el.p[0].y}));
        cur = el.p[0];
        break;
      case geometry::PathOp::Cubic:
        out.push_back(numbers_op("c", {el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y}));
        cur = el.p[2];
        break;
      case geometry::PathOp::Quad: {
        const Point q = el.p[0], p = el.p[1];
        const Point c1{cur.x + (q.x - cur.x) * 2 / 3, cur.y + (q.y - cur.y) * 2 / 3};
        const Point c2{p.x + (q.x - p.x) * 2 / 3, p.y + (q.y - p.y) * 2 / 3};
        out.push_back(numbers_op("c", {c1.x, c1.y, c2.x, c2.y, p.x, p.y}));
        cur = p;
        break;
      }
      case geometry::PathOp::Close:
        out.emplace_back("h", std::vector<Object>{});
        break;
    }
  }
  return out;
}

std::string ops_text(std::span<const Op> ops) {
  const obj::Bytes bytes = content::serialize(ops);
  return std::string(bytes.begin(), bytes.end());
}

Box transform_box(const Matrix& m, const Box& box) { return m.apply(box); }

std::expected<std::vector<Op>, Error> isolated(const Objects& objects, const Part& part, const Matrix& undo,
                                               const Matrix& m, std::span<const Clip> clips,
                                               const std::optional<Path>& extra) {
  std::vector<Op> out;
  out.emplace_back("q", std::vector<Object>{});
  if (!is_identity(undo)) {
    if (singular(undo)) return std::unexpected(Error::unsupported("the object cannot be placed there"));
    const auto inv = undo.inverse();
    if (!inv) return std::unexpected(Error::unsupported("the object cannot be placed there"));
    out.push_back(matrix_op("cm", *inv));
  }
  for (const Clip& c : clips) {
    auto p = path_ops(c.path);
    out.insert(out.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
    out.emplace_back(c.even_odd ? "W*" : "W", std::vector<Object>{});
    out.emplace_back("n", std::vector<Object>{});
  }
  if (extra) {
    auto p = path_ops(*extra);
    out.insert(out.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
    out.emplace_back("W", std::vector<Object>{});
    out.emplace_back("n", std::vector<Object>{});
  }
  const bool text = part.run && *part.run < objects.content.runs.size();
  out.push_back(matrix_op("cm", (text ? part.state.ctm : part.start_ctm) * m));
  auto state = part.state.state_ops();
  out.insert(out.end(), std::make_move_iterator(state.begin()), std::make_move_iterator(state.end()));
  out.insert(out.end(), part.marked.begin(), part.marked.end());
  if (text) {
    const contentedit::TextRun& r = objects.content.runs[*part.run];
    out.emplace_back("BT", std::vector<Object>{});
    out.push_back(matrix_op("Tm", r.tm));
    Op show;
    show.op = "TJ";
    show.operands.emplace_back(obj::Array(r.items.begin(), r.items.end()));
    out.push_back(std::move(show));
    out.emplace_back("ET", std::vector<Object>{});
  } else if (const auto* ops = stream_ops(objects, part)) {
    for (std::size_t k = part.first; k <= part.last && k < ops->size(); ++k) out.push_back((*ops)[k]);
  }
  for (std::size_t k = 0; k < part.marked.size(); ++k) out.emplace_back("EMC", std::vector<Object>{});
  out.emplace_back("Q", std::vector<Object>{});
  return out;
}

std::vector<Op> stripped(const Objects& objects, const Part& part) {
  if (part.run) {
    if (*part.run < objects.content.runs.size()) return contentedit::removed(objects.content.runs[*part.run]);
    return {};
  }
  const auto* ops = stream_ops(objects, part);
  if (!ops || part.first >= ops->size()) return {};
  const std::size_t last = std::min(part.last, ops->size() - 1);
  // A shading keeps its clip and whatever else its range set up for later content.
  if ((*ops)[last].op == "sh") return std::vector<Op>(ops->begin() + static_cast<std::ptrdiff_t>(part.first),
                                                      ops->begin() + static_cast<std::ptrdiff_t>(last));
  for (std::size_t k = part.first; k <= last; ++k) {
    const std::string& name = (*ops)[k].op;
    if (name != "W" && name != "W*") continue;
    std::vector<Op> out;
    for (std::size_t j = part.first; j < k; ++j)
      if (path_construction((*ops)[j].op)) out.push_back((*ops)[j]);
    out.push_back((*ops)[k]);
    out.emplace_back("n", std::vector<Object>{});
    return out;
  }
  return {};
}

void strip_part(const Objects& objects, contentedit::Changes& changes, const Part& part) {
  changes.replace[Position{part.stream, part.first}] = stripped(objects, part);
  for (std::size_t k = part.first + 1; k <= part.last; ++k) changes.replace[Position{part.stream, k}] = {};
}

Path ellipse_approx(const Box& b) {
  using geometry::PathElement;
  using geometry::PathOp;
  const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
  const double rx = std::abs(b.x1 - b.x0) / 2, ry = std::abs(b.y1 - b.y0) / 2;
  const double r1 = std::max(rx, ry), r2 = std::min(rx, ry);
  const Point u = rx >= ry ? Point{1, 0} : Point{0, 1};
  const Point v = rx >= ry ? Point{0, 1} : Point{-1, 0};
  double count = std::ceil(std::max(std::pow(1.1163 * r1 / 0.05, 1.0 / 6), 3.999999));
  // Beyond 64 segments no page-sized radius gains anything; a huge or broken radius must not loop.
  if (!std::isfinite(count) || count > 64) count = 64;
  const int n = static_cast<int>(count);
  const double s = 2 * std::numbers::pi / n;
  const double h = 4.0 / 3.0 * std::tan(s / 4);
  const auto at = [&](double a) {
    return Point{cx + r1 * std::cos(a) * u.x + r2 * std::sin(a) * v.x,
                 cy + r1 * std::cos(a) * u.y + r2 * std::sin(a) * v.y};
  };
  const auto slope = [&](double a) {
    return Point{-r1 * std::sin(a) * u.x + r2 * std::cos(a) * v.x, -r1 * std::sin(a) * u.y + r2 * std::cos(a) * v.y};
  };
  Path out;
  out.reserve(static_cast<std::size_t>(n) + 1);
  out.push_back(PathElement{PathOp::Move, {at(0)}});
  for (int k = 0; k < n; ++k) {
    const double a0 = k * s, a1 = a0 + s;
    const Point p0 = at(a0), p1 = at(a1), d0 = slope(a0), d1 = slope(a1);
    out.push_back(PathElement{
        PathOp::Cubic, {Point{p0.x + h * d0.x, p0.y + h * d0.y}, Point{p1.x - h * d1.x, p1.y - h * d1.y}, p1}});
  }
  return out;
}

Path ClipShape::path() const { return type == Type::Ellipse ? ellipse_approx(box) : rect_outline(box); }

}  // namespace quorsel_core::pageobjects
