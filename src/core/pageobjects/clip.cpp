// Clipping an object to a rectangle or an ellipse, and taking its clipping off again.

#include <cmath>

#include "core/pageobjects/edits.h"
#include "core/pageobjects/pageobjects.h"
#include "core/syntax/try.h"

namespace quorsel_core::pageobjects {

using content::Op;
using obj::Object;
using detail::append;
using detail::budgeted_isolated;
using detail::invalid_number;
using detail::object_at;
using detail::ops_of;

namespace {

std::expected<void, Error> finish(edit::Edit& edit, const Objects& objects, contentedit::Changes changes,
                                  const std::string& at_end) {
  if (!at_end.empty()) {
    if (!changes.append) changes.append.emplace();
    *changes.append += at_end;
  }
  return contentedit::write(edit, objects.content, std::move(changes));
}

}  // namespace

std::expected<void, Error> clip(edit::Edit& edit, const Objects& objects, std::size_t index, const ClipShape& shape) {
  const PageObject& o = *TRY(object_at(objects, index));
  for (double v : {shape.box.x0, shape.box.y0, shape.box.x1, shape.box.y1})
    if (!std::isfinite(v)) return std::unexpected(invalid_number());
  const Path p = shape.path();
  contentedit::Changes changes;
  Budget budget;
  std::string at_end;  // as text at once, as arrange_z keeps its copies
  for (const Part& part : o.parts) {
    if (part.run) {
      // A run drawn under a singular matrix shows nothing: left as it is.
      if (singular(part.state.ctm)) continue;
      strip_part(objects, changes, part);
      if (part.et) {
        append(changes.after[Position{part.stream, *part.et}],
               TRY(budgeted_isolated(budget, objects, part, part.state.ctm, {}, p)));
      } else {
        at_end += ops_text(TRY(budgeted_isolated(budget, objects, part, Matrix{}, part.state.clips.list(), p)));
      }
      continue;
    }
    const auto* src = ops_of(objects, part);
    if (!src || part.last >= src->size() || singular(part.start_ctm)) continue;
    // The clip goes where the part begins, so it is written in the user space in force there.
    const Path local = geometry::transformed(p, *part.start_ctm.inverse());
    if (!budget.add_bytes((part.last - part.first + 1) * 2)) return std::unexpected(Budget::refusal());
    std::vector<Op> ops;
    ops.emplace_back("q", std::vector<Object>{});
    append(ops, path_ops(local));
    ops.emplace_back("W", std::vector<Object>{});
    ops.emplace_back("n", std::vector<Object>{});
    ops.insert(ops.end(), src->begin() + static_cast<std::ptrdiff_t>(part.first),
               src->begin() + static_cast<std::ptrdiff_t>(part.last) + 1);
    ops.emplace_back("Q", std::vector<Object>{});
    append(ops, stripped(objects, part));
    if (!budget.add(ops)) return std::unexpected(Budget::refusal());
    changes.replace[Position{part.stream, part.first}] = std::move(ops);
    for (std::size_t k = part.first + 1; k <= part.last; ++k) changes.replace[Position{part.stream, k}] = {};
  }
  return finish(edit, objects, std::move(changes), at_end);
}

std::expected<void, Error> clear_clip(edit::Edit& edit, const Objects& objects, std::size_t index) {
  const PageObject& o = *TRY(object_at(objects, index));
  if (o.kind == Kind::Shading)
    return std::unexpected(Error::unsupported("a shading fills its clipping path; it cannot be shown without one"));
  contentedit::Changes changes;
  Budget budget;
  std::string at_end;  // as text at once, as arrange_z keeps its copies
  bool any = false;
  for (const Part& part : o.parts) {
    if (part.state.clips.empty()) continue;
    any = true;
    const std::size_t level = part.state.clips.back().level;
    const std::vector<std::size_t> levels = part.state.levels.list();
    const auto found = std::find(levels.begin(), levels.end(), level);
    const std::size_t k = found == levels.end() ? 0 : static_cast<std::size_t>(found - levels.begin());
    const std::set<std::size_t> dropped(levels.begin() + static_cast<std::ptrdiff_t>(k), levels.end());
    strip_part(objects, changes, part);
    if (level != 0 && level < objects.level_ends.size() && objects.level_ends[level]) {
      // Right after the Q of that level its clips are gone and the enclosing ones still hold.
      append(changes.after[*objects.level_ends[level]],
             TRY(budgeted_isolated(budget, objects, part, objects.level_ctms[level], {}, std::nullopt)));
    } else {
      std::vector<Clip> kept;
      for (Clip& c : part.state.clips.list())
        if (!dropped.contains(c.level)) kept.push_back(std::move(c));
      at_end += ops_text(TRY(budgeted_isolated(budget, objects, part, Matrix{}, kept, std::nullopt)));
    }
  }
  if (!any) return std::unexpected(Error::unsupported("the object is not clipped"));
  return finish(edit, objects, std::move(changes), at_end);
}

}  // namespace quorsel_core::pageobjects
