// Moving, shearing, aligning, deleting and restacking page objects.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/pageobjects/edits.h"
#include "core/pageobjects/pageobjects.h"
#include "core/syntax/try.h"

namespace quorsel_core::pageobjects {

using content::Op;
using obj::Object;

namespace detail {

std::expected<const PageObject*, Error> object_at(const Objects& objects, std::size_t i) {
  if (i >= objects.objects.size()) return std::unexpected(Error::unsupported("no such object"));
  return &objects.objects[i];
}

Error invalid_number() { return Error::unsupported("invalid number"); }

bool finite(const Matrix& m) noexcept {
  for (double v : m.values())
    if (!std::isfinite(v)) return false;
  return true;
}

Op matrix_op(std::string_view name, const Matrix& m) {
  Op op;
  op.op = name;
  for (double v : m.values()) op.operands.emplace_back(v);
  return op;
}

std::size_t lower_bound_size(const Part& part, std::size_t clips) {
  // At least "/X gs\n" per state and "0 0 m W n\n" per clip: enough to refuse before building
  // a copy that could never fit.
  return part.state.ext.size() * 6 + clips * 10 + (part.last - part.first + 1) * 2;
}

std::expected<std::vector<Op>, Error> budgeted_isolated(Budget& budget, const Objects& objects, const Part& part,
                                                        const Matrix& undo, std::span<const Clip> clips,
                                                        const std::optional<Path>& extra) {
  if (!budget.add_bytes(lower_bound_size(part, clips.size()))) return std::unexpected(Budget::refusal());
  auto ops = TRY(isolated(objects, part, undo, Matrix{}, clips, extra));
  if (!budget.add(ops)) return std::unexpected(Budget::refusal());
  return ops;
}

const std::vector<Op>* ops_of(const Objects& objects, const Part& part) {
  if (part.stream >= objects.content.streams.size()) return nullptr;
  return &objects.content.streams[part.stream].ops;
}

void append(std::vector<Op>& to, std::vector<Op> ops) {
  to.insert(to.end(), std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end()));
}

std::set<Position> clip_positions(const ClipList& clips) {
  std::set<Position> out;
  for (const ClipNode* n = clips.head(); n; n = n->parent.get()) out.insert(n->clip.position());
  return out;
}

}  // namespace detail

using detail::append;
using detail::budgeted_isolated;
using detail::clip_positions;
using detail::finite;
using detail::invalid_number;
using detail::matrix_op;
using detail::object_at;
using detail::ops_of;

std::expected<void, Error> transform_each(edit::Edit& edit, const Objects& objects, std::span<const Move> moves) {
  contentedit::Changes changes;
  Budget budget;
  for (const Move& mv : moves) {
    const PageObject& o = *TRY(object_at(objects, mv.index));
    if (!finite(mv.matrix)) return std::unexpected(invalid_number());
    for (const Part& part : o.parts) {
      if (part.run) {
        if (*part.run >= objects.content.runs.size()) continue;
        const contentedit::TextRun& run = objects.content.runs[*part.run];
        // Drawn under a singular matrix the run shows nothing: leave it as it is.
        if (singular(run.ctm)) continue;
        auto ops = contentedit::transformed(run, mv.matrix);
        if (!budget.add(ops)) return std::unexpected(Budget::refusal());
        changes.replace[Position{part.stream, part.first}] = std::move(ops);
        continue;
      }
      const auto* src = ops_of(objects, part);
      if (!src || part.last >= src->size() || singular(part.start_ctm)) continue;
      const Matrix c = part.start_ctm;
      const Matrix x = c * mv.matrix * *c.inverse();
      if (!budget.add_bytes((part.last - part.first + 1) * 2)) return std::unexpected(Budget::refusal());
      std::vector<Op> ops;
      ops.emplace_back("q", std::vector<Object>{});
      ops.push_back(matrix_op("cm", x));
      ops.insert(ops.end(), src->begin() + static_cast<std::ptrdiff_t>(part.first),
                 src->begin() + static_cast<std::ptrdiff_t>(part.last) + 1);
      ops.emplace_back("Q", std::vector<Object>{});
      append(ops, stripped(objects, part));
      if (!budget.add(ops)) return std::unexpected(Budget::refusal());
      changes.replace[Position{part.stream, part.first}] = std::move(ops);
      for (std::size_t k = part.first + 1; k <= part.last; ++k) changes.replace[Position{part.stream, k}] = {};
    }
  }
  return contentedit::write(edit, objects.content, std::move(changes));
}

std::expected<void, Error> transform(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indexes,
                                     const Matrix& m) {
  std::vector<Move> moves;
  moves.reserve(indexes.size());
  for (std::size_t i : indexes) moves.push_back(Move{i, m});
  return transform_each(edit, objects, moves);
}

std::expected<void, Error> shear(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indexes,
                                 double ax, double ay) {
  if (!std::isfinite(ax) || !std::isfinite(ay)) return std::unexpected(invalid_number());
  if (std::abs(ax) >= 89 || std::abs(ay) >= 89)
    return std::unexpected(Error::unsupported("the shear angle must be less than 89°"));
  const double tx = std::tan(ax * 0.017453292519943295), ty = std::tan(ay * 0.017453292519943295);
  std::vector<Move> moves;
  for (std::size_t i : indexes) {
    const PageObject& o = *TRY(object_at(objects, i));
    const double cx = (o.bbox.x0 + o.bbox.x1) / 2, cy = (o.bbox.y0 + o.bbox.y1) / 2;
    moves.push_back(Move{i, Matrix{1, ty, tx, 1, -cy * tx, -cx * ty}});
  }
  return transform_each(edit, objects, moves);
}

std::expected<void, Error> align(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indexes,
                                 std::size_t anchor, AlignMode mode) {
  const Box a = TRY(object_at(objects, anchor))->bbox;
  std::vector<std::pair<std::size_t, Point>> moves;  // index, translation
  if (mode == AlignMode::DistributeH || mode == AlignMode::DistributeV) {
    if (indexes.size() < 3) return std::unexpected(Error::unsupported("select three or more objects to distribute"));
    std::vector<std::pair<std::size_t, double>> at;
    const bool h = mode == AlignMode::DistributeH;
    for (std::size_t i : indexes) {
      const Box& b = TRY(object_at(objects, i))->bbox;
      at.emplace_back(i, h ? (b.x0 + b.x1) / 2 : (b.y0 + b.y1) / 2);
    }
    std::stable_sort(at.begin(), at.end(), [](const auto& l, const auto& r) {
      return std::strong_order(l.second, r.second) < 0;
    });
    const double u = at.front().second, v = at.back().second;
    const double n = static_cast<double>(at.size() - 1);
    for (std::size_t k = 0; k < at.size(); ++k) {
      const double d = u + (v - u) * (static_cast<double>(k) / n) - at[k].second;
      moves.emplace_back(at[k].first, h ? Point{d, 0} : Point{0, d});
    }
  } else {
    for (std::size_t i : indexes) {
      const Box& b = TRY(object_at(objects, i))->bbox;
      Point t;
      switch (mode) {
        case AlignMode::Left: t.x = a.x0 - b.x0; break;
        case AlignMode::HCentre: t.x = ((a.x0 + a.x1) - (b.x0 + b.x1)) / 2; break;
        case AlignMode::Right: t.x = a.x1 - b.x1; break;
        case AlignMode::Top: t.y = a.y1 - b.y1; break;
        case AlignMode::VCentre: t.y = ((a.y0 + a.y1) - (b.y0 + b.y1)) / 2; break;
        case AlignMode::Bottom: t.y = a.y0 - b.y0; break;
        default: break;
      }
      moves.emplace_back(i, t);
    }
  }
  std::vector<Move> kept;
  for (const auto& [i, t] : moves)
    if (!(std::hypot(t.x, t.y) <= 1e-6)) kept.push_back(Move{i, Matrix::translate(t.x, t.y)});
  if (kept.empty()) return {};
  return transform_each(edit, objects, kept);
}

std::expected<void, Error> delete_objects(edit::Edit& edit, const Objects& objects,
                                          std::span<const std::size_t> indexes) {
  contentedit::Changes changes;
  Budget budget;
  for (std::size_t i : indexes) {
    const PageObject& o = *TRY(object_at(objects, i));
    for (const Part& part : o.parts) {
      strip_part(objects, changes, part);
      if (!budget.add(changes.replace[Position{part.stream, part.first}])) return std::unexpected(Budget::refusal());
    }
  }
  return contentedit::write(edit, objects.content, std::move(changes));
}

namespace {

bool overlaps(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

bool in_range(const Clip& c, const Part& p) { return c.stream == p.stream && c.op >= p.first && c.op <= p.last; }

}  // namespace

std::expected<void, Error> arrange_z(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indexes,
                                     ZMove direction) {
  const auto& all = objects.objects;
  const auto key = [&](std::size_t i) { return i < all.size() ? all[i].order : 0; };
  std::vector<std::size_t> sel(indexes.begin(), indexes.end());
  std::stable_sort(sel.begin(), sel.end(), [&](std::size_t l, std::size_t r) { return key(l) < key(r); });
  sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
  std::vector<bool> selected(all.size(), false);
  for (std::size_t i : sel)
    if (i < all.size()) selected[i] = true;

  contentedit::Changes changes;
  Budget budget;
  // Copies for the top and the bottom of the page go to text at once: held as operations they
  // would take many times the memory of the content the budget allows.
  std::string front, back;
  for (std::size_t i : sel) {
    const PageObject& o = *TRY(object_at(objects, i));
    for (const Part& part : o.parts) {
      strip_part(objects, changes, part);
      if (!budget.add(changes.replace[Position{part.stream, part.first}])) return std::unexpected(Budget::refusal());
    }
    bool fallback = direction == ZMove::ToFront || direction == ZMove::ToBack;
    const bool up = direction == ZMove::ToFront || direction == ZMove::Forward;
    if (!fallback) {
      const PageObject* target = nullptr;
      for (std::size_t j = 0; j < all.size(); ++j) {
        const PageObject& c = all[j];
        if (selected[j] || !overlaps(o.bbox, c.bbox)) continue;
        if (up ? c.order > o.order && (!target || c.order < target->order)
               : c.order < o.order && (!target || c.order > target->order))
          target = &c;
      }
      if (!target) return std::unexpected(Error::unsupported("the object does not overlap anything to move past"));
      const Part* tp = &target->parts.front();
      for (const Part& p : target->parts) {
        if (up ? std::pair(p.stream, p.last) > std::pair(tp->stream, tp->last)
               : std::pair(p.stream, p.first) < std::pair(tp->stream, tp->first))
          tp = &p;
      }
      std::optional<Position> at;
      Matrix undo;
      if (up) {
        if (tp->run) {
          if (tp->et) at = Position{tp->stream, *tp->et};
        } else {
          at = Position{tp->stream, tp->last};
          // A path that also clips leaves its clip in force after it, which the object was
          // never under.
          if (const auto* ops = ops_of(objects, *tp); ops && tp->last < ops->size() && (*ops)[tp->last].op != "sh")
            for (std::size_t k = tp->first; k <= tp->last; ++k)
              if ((*ops)[k].op == "W" || (*ops)[k].op == "W*") at.reset();
        }
        undo = tp->state.ctm;
      } else {
        if (tp->run) {
          if (tp->in_text_object) at = Position{tp->stream, tp->bt};
          undo = tp->state.ctm;
        } else {
          at = Position{tp->stream, tp->first};
          undo = tp->start_ctm;
        }
      }
      // The clips in force at the insertion point. After the target they are all of its
      // clips (a shading's own clip stays in force past its sh); before it, the clips its own
      // range sets are not yet.
      std::vector<Clip> t = tp->state.clips.list();
      if (!up) std::erase_if(t, [&](const Clip& c) { return in_range(c, *tp); });
      std::set<Position> in_t;
      for (const Clip& c : t) in_t.insert(c.position());
      for (const Part& part : o.parts) {
        if (!at) break;
        const std::set<Position> own = clip_positions(part.state.clips);
        for (const Position& p : in_t)
          if (!own.contains(p)) at.reset();
      }
      if (!at) {
        fallback = true;
      } else {
        std::vector<Op>& list = up ? changes.after[*at] : changes.before[*at];
        for (const Part& part : o.parts) {
          std::vector<Clip> extra;
          for (const Clip& c : part.state.clips.list())
            if (!in_t.contains(c.position())) extra.push_back(c);
          append(list, TRY(budgeted_isolated(budget, objects, part, undo, extra, std::nullopt)));
        }
      }
    }
    if (fallback) {
      for (const Part& part : o.parts)
        (up ? front : back) +=
            ops_text(TRY(budgeted_isolated(budget, objects, part, Matrix{}, part.state.clips.list(), std::nullopt)));
    }
  }
  if (!front.empty()) {
    if (!changes.append) changes.append.emplace();
    *changes.append += front;
  }
  if (!back.empty()) changes.prepend = std::move(back);
  return contentedit::write(edit, objects.content, std::move(changes));
}

}  // namespace quorsel_core::pageobjects
