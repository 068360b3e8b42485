#pragma once
// Page content written compactly: path coordinates rounded to what the drawing can show and
// operators that set the graphics state to what it already is dropped. Pure functions.

#include <memory>
#include <vector>

#include "core/content/content.h"
#include "core/optimize/settings.h"

namespace quorsel_core::optimize {

struct Tidying {
  // The farthest a drawn point may move, in default user space units (points).
  double tolerance = 0.01;
  // Colour components are rounded to three decimals as well (a 1/2000 step, under a quarter
  // of one 8-bit level).
  bool round_colours = true;
};

// A preset that keeps every image as it is keeps drawings nearly exact as well: a tenth of
// the tolerance and colours untouched. Otherwise 0.01 points, colours rounded.
Tidying tidying(const Settings& settings);

// The operations with path construction operands (m l c v y re) and line widths rounded to the
// fewest decimals that keep each point within the tolerance under the current transformation
// (dash patterns to two more, as their errors add up along a path), and with colour, line and
// text state operators dropped where they set a value the state already holds (q and Q
// restore, gs and unknown operators forget). Everything else is kept.
std::vector<content::Op> tidy(std::vector<content::Op> ops, const Tidying& how);

// tidy over content taken slice by slice: the state the slices before left goes on into the
// next, so the slices tidied in order give what tidy gives their whole.
class Tidier {
 public:
  explicit Tidier(const Tidying& how);
  ~Tidier();
  Tidier(const Tidier&) = delete;
  Tidier& operator=(const Tidier&) = delete;
  std::vector<content::Op> operator()(std::vector<content::Op> ops);

 private:
  struct Stack;
  Tidying how_;
  std::unique_ptr<Stack> stack_;
};

}  // namespace quorsel_core::optimize
