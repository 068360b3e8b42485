#pragma once
// The object view of one page: text blocks, painted paths, images, shadings, forms and inline
// images, each made of parts (contiguous operation ranges of one stream) with the graphics state
// recorded for them; and the edits of that view (transforms, alignment, deletion, stacking,
// clipping, gradients and opacity). Every edit expresses its change as one contentedit::Changes
// and ends in contentedit::write. Refusals are Error::unsupported with their text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/content.h"
#include "core/contentedit/geometry.h"
#include "core/contentedit/model.h"
#include "core/contentedit/write.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::pageobjects {

using contentedit::Position;
using geometry::Box;
using geometry::Matrix;
using geometry::Path;
using geometry::Point;

enum class Kind : std::uint8_t { Text = 0, Image = 1, Path = 2, Shading = 3, Form = 4, InlineImage = 5 };

struct Clip {
  Path path;              // page space; may be empty
  std::size_t stream = 0;  // where its path construction began (or the painting op without a path)
  std::size_t op = 0;
  std::size_t level = 0;  // innermost open saved-state level when it was set
  bool even_odd = false;  // W*
  Position position() const noexcept { return {stream, op}; }
};

namespace detail {
// Nodes of the shared lists. Long chains are released without recursion.
struct ClipNode {
  Clip clip;
  mutable std::shared_ptr<const ClipNode> parent;
  std::size_t depth = 1;    // clips up to and including this one
  std::size_t cutting = 0;  // of those, how many cut into the page
  // The earliest clip of the unbroken run of clips ending here set in this clip's stream and
  // level, and the cutting count before that run.
  std::size_t run_start_op = 0;
  std::size_t cutting_before_run = 0;
  Matrix run_start_ctm;  // the CTM at that earliest clip
  Box bounds;            // the media box cut by the boxes of every clip path up to here
  ~ClipNode();
};
struct LevelNode {
  std::size_t level = 0;
  mutable std::shared_ptr<const LevelNode> parent;
  std::size_t depth = 1;  // saved levels up to and including this one
  ~LevelNode();
};
struct ExtNode {
  content::Op op;
  std::string name;
  mutable std::shared_ptr<const ExtNode> parent;
  std::size_t depth = 1;     // nodes up to and including this one (names may repeat)
  std::size_t distinct = 1;  // distinct names among them
  ~ExtNode();
};
}  // namespace detail

// The clips in force, in the order they were set. Recorded states share their lists: adding a
// clip never copies the ones before it.
class ClipList {
 public:
  ClipList() = default;
  explicit ClipList(std::shared_ptr<const detail::ClipNode> head) : head_(std::move(head)) {}
  std::size_t size() const noexcept { return head_ ? head_->depth : 0; }
  bool empty() const noexcept { return !head_; }
  // Outermost first.
  std::vector<Clip> list() const;
  // The last one set; only when not empty.
  const Clip& back() const noexcept { return head_->clip; }
  // Whether a clip set at this position is in the list.
  bool contains(Position p) const noexcept;
  // Clips in the list that cut into the page (set by the scanner).
  std::size_t cutting() const noexcept { return head_ ? head_->cutting : 0; }
  const detail::ClipNode* head() const noexcept { return head_.get(); }
  const std::shared_ptr<const detail::ClipNode>& shared() const noexcept { return head_; }

 private:
  std::shared_ptr<const detail::ClipNode> head_;
};

// The "gs" operations in force: only the last one of each name, in the order of those last
// ones (applied again, a state overrides itself). Shared like ClipList.
class ExtList {
 public:
  ExtList() = default;
  explicit ExtList(std::shared_ptr<const detail::ExtNode> head) : head_(std::move(head)) {}
  // Distinct names.
  std::size_t size() const noexcept { return head_ ? head_->distinct : 0; }
  bool empty() const noexcept { return !head_; }
  std::vector<content::Op> list() const;
  const std::shared_ptr<const detail::ExtNode>& shared() const noexcept { return head_; }

 private:
  std::shared_ptr<const detail::ExtNode> head_;
};

// An immutable list of operations, shared by every recorded state that holds it: a part
// costs a reference, not a copy.
class OpList {
 public:
  OpList() = default;
  explicit OpList(std::vector<content::Op> ops);
  const content::Op* data() const noexcept { return ops_ ? ops_->data() : nullptr; }
  const content::Op* begin() const noexcept { return data(); }
  const content::Op* end() const noexcept { return data() + size(); }
  std::size_t size() const noexcept { return ops_ ? ops_->size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  const content::Op& operator[](std::size_t i) const noexcept { return (*ops_)[i]; }
  const content::Op& front() const noexcept { return ops_->front(); }
  const content::Op& back() const noexcept { return ops_->back(); }

 private:
  std::shared_ptr<const std::vector<content::Op>> ops_;
};

// An immutable map from operator name to its last operation, shared like OpList.
class OpMap {
 public:
  using Map = std::map<std::string, content::Op, std::less<>>;
  OpMap() = default;
  explicit OpMap(Map map);
  Map::const_iterator begin() const noexcept { return map().begin(); }
  Map::const_iterator end() const noexcept { return map().end(); }
  Map::const_iterator find(std::string_view name) const { return map().find(name); }
  bool contains(std::string_view name) const { return map().contains(name); }
  // Only for a name that is there.
  const content::Op& at(std::string_view name) const { return find(name)->second; }
  std::size_t size() const noexcept { return map().size(); }
  bool empty() const noexcept { return map().empty(); }

 private:
  const Map& map() const noexcept;
  std::shared_ptr<const Map> map_;
};

// The open saved-state levels, outermost first: [0] at the page level. Shared like ClipList,
// so deep q nesting costs every part one reference.
class LevelList {
 public:
  LevelList() = default;
  std::size_t size() const noexcept { return head_ ? head_->depth + 1 : 1; }
  bool empty() const noexcept { return false; }
  // The innermost open level.
  std::size_t back() const noexcept { return head_ ? head_->level : 0; }
  std::vector<std::size_t> list() const;
  // These levels with one more opened inside.
  LevelList with(std::size_t level) const;
  friend bool operator==(const LevelList& a, const std::vector<std::size_t>& b) { return a.list() == b; }

 private:
  std::shared_ptr<const detail::LevelNode> head_;
};

// What the scan records of the graphics state at a part's painting operation. Colours, line
// style and text state are kept as the operations that set them.
struct GState {
  ClipList clips;
  OpList fill;    // at most one cs then one sc/scn, or one g, rg or k
  OpList stroke;  // the same with CS, SC, SCN, G, RG, K
  ExtList ext;
  LevelList levels;  // open saved-state levels, outermost first
  Matrix ctm;
  OpMap params;  // last w, J, j, M, d, ri, i
  OpMap text;    // last Tc, Tw, Tz, TL, Tf, Tr, Ts

  // ext, params in key order, stroke, fill, text in key order (no CTM, no clips).
  std::vector<content::Op> state_ops() const;
};

struct Part {
  std::optional<std::size_t> run;  // text parts: index into content.runs
  bool in_text_object = false;     // text parts: a BT of the same stream is open
  std::size_t bt = 0;              // valid when in_text_object
  std::optional<std::size_t> et;   // the ET closing it, when in the same stream
  GState state;
  OpList marked;  // BDC operations in force (QuorselBlock, OC), outermost first
  std::size_t stream = 0;
  std::size_t first = 0, last = 0;  // inclusive
  // The CTM at `first`; differs from state.ctm only when a shading's range holds a cm.
  Matrix start_ctm;
};

// The parts of one object: most objects have one, kept in place rather than allocated.
class PartList {
 public:
  std::size_t size() const noexcept { return one_ ? 1 : many_.size(); }
  bool empty() const noexcept { return size() == 0; }
  Part* begin() noexcept { return one_ ? &*one_ : many_.data(); }
  Part* end() noexcept { return begin() + size(); }
  const Part* begin() const noexcept { return one_ ? &*one_ : many_.data(); }
  const Part* end() const noexcept { return begin() + size(); }
  Part& operator[](std::size_t i) noexcept { return begin()[i]; }
  const Part& operator[](std::size_t i) const noexcept { return begin()[i]; }
  Part& front() noexcept { return *begin(); }
  const Part& front() const noexcept { return *begin(); }
  Part& back() noexcept { return end()[-1]; }
  const Part& back() const noexcept { return end()[-1]; }
  void push_back(Part part);

 private:
  std::optional<Part> one_;  // the only part, or nothing when there are none or several
  std::vector<Part> many_;
};

struct PageObject {
  std::optional<std::size_t> block;  // text objects: index into content.blocks
  PartList parts;                    // never empty
  Box bbox;
  std::size_t order = 0;  // painting ordinal of its first painting operation
  bool clipped = false;   // a clip set outside one of its parts cuts into the media box
  Kind kind = Kind::Path;
};

struct Objects {
  std::vector<PageObject> objects;  // by order
  contentedit::PageContent content;
  std::vector<std::optional<Position>> level_ends;  // the Q closing level n; [0] absent
  std::vector<Matrix> level_ctms;                   // the CTM where level n opened
  std::size_t page = 0;
  Box media_box;
};

// One pass over the page's operations. Errors of contentedit::scan unchanged; NoSuchPage;
// Malformed "page".
std::expected<Objects, Error> scan(const document::Document& doc, std::size_t page);
// The same over the page's content model already read by contentedit::scan of this document.
std::expected<Objects, Error> scan(const document::Document& doc, std::size_t page, contentedit::PageContent content);

// --- shared operations ---------------------------------------------------------------------

// |a·d − b·c| ≤ 1e-12·(a² + b² + c² + d²), or not finite.
bool singular(const Matrix& m) noexcept;

// A self-contained copy of the part for another place: q, the inverse of U (the CTM where it
// goes), the clips, the extra clip, the part's CTM then M, its state, marked content, its
// operations (a text part as BT Tm TJ ET), EMCs, Q. Unsupported "the object cannot be placed
// there" for a singular U.
std::expected<std::vector<content::Op>, Error> isolated(const Objects& objects, const Part& part, const Matrix& undo,
                                                        const Matrix& m, std::span<const Clip> clips,
                                                        const std::optional<Path>& extra);
// What must stay when the part's drawing is taken out: a text run's side effects and position
// shift; the clip a path also set; everything of a shading's range but the sh.
std::vector<content::Op> stripped(const Objects& objects, const Part& part);
// The part's first operation replaced by `stripped`, the others by nothing.
void strip_part(const Objects& objects, contentedit::Changes& changes, const Part& part);
std::vector<content::Op> path_ops(const Path& path);
// The operations as content bytes (not UTF-8: strings and inline images as they are).
std::string ops_text(std::span<const content::Op> ops);
Box transform_box(const Matrix& m, const Box& box);

// Bounds the content an operation adds: past 64 MiB it is refused ("the change is too large").
class Budget {
 public:
  static constexpr std::size_t kLimit = std::size_t{64} << 20;
  explicit Budget(std::size_t limit = kLimit) : limit_(limit) {}
  // Counts the operations; false once the total passes the limit.
  bool add(std::span<const content::Op> ops) noexcept;
  bool add_bytes(std::size_t n) noexcept;
  bool over() const noexcept { return used_ > limit_; }
  std::size_t used() const noexcept { return used_; }
  static Error refusal();

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
};
// About how many bytes the operation takes as content.
std::size_t op_size(const content::Op& op) noexcept;

// --- transforms, alignment, deletion, stacking ---------------------------------------------

struct Move {
  std::size_t index = 0;
  Matrix matrix;  // page space
};
enum class ZMove : std::uint8_t { ToFront = 0, Forward = 1, Backward = 2, ToBack = 3 };
enum class AlignMode : std::uint8_t { Left, HCentre, Right, Top, VCentre, Bottom, DistributeH, DistributeV };

std::expected<void, Error> transform_each(edit::Edit& edit, const Objects& objects, std::span<const Move> moves);
std::expected<void, Error> transform(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indexes,
                                     const Matrix& m);
std::expected<void, Error> shear(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indexes,
                                 double ax, double ay);
std::expected<void, Error> align(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indexes,
                                 std::size_t anchor, AlignMode mode);
std::expected<void, Error> delete_objects(edit::Edit& edit, const Objects& objects,
                                          std::span<const std::size_t> indexes);
std::expected<void, Error> arrange_z(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indexes,
                                     ZMove direction);

// --- clipping ------------------------------------------------------------------------------

struct ClipShape {
  enum class Type : std::uint8_t { Rect, Ellipse };
  Type type = Type::Rect;
  Box box;  // two opposite corners as given (a rectangle's are not reordered)
  // The rectangle outline from (x0, y0), or the ellipse approximation.
  Path path() const;
};
// The ellipse inscribed in the box, axes along the page's, as cubic segments starting at one
// end of the major axis, counter-clockwise; n = ceil(max((1.1163·r1/0.05)^(1/6), 3.999999)),
// at most 64. A move-to and n curves, no close.
Path ellipse_approx(const Box& box);
// move (x0, y0), line (x1, y0), (x1, y1), (x0, y1), close: corners as given.
inline Path rect_outline(const Box& box) { return geometry::rect_path(box); }

std::expected<void, Error> clip(edit::Edit& edit, const Objects& objects, std::size_t index, const ClipShape& shape);
std::expected<void, Error> clear_clip(edit::Edit& edit, const Objects& objects, std::size_t index);

// --- gradients and opacity -----------------------------------------------------------------

using contentedit::Rgb;
// "/QrsGSn gs " (a graphics state with CA and ca added to `changes`), or empty for 0.999 and up.
std::string opacity_state(const edit::Edit& edit, std::size_t page, contentedit::Changes& changes,
                          std::vector<std::string>& taken, double opacity);
std::expected<void, Error> add_shading(edit::Edit& edit, std::size_t page, Point corner0, Point corner1, bool ellipse,
                                       bool radial, Rgb start, Rgb end, double angle_degrees, double opacity);

}  // namespace quorsel_core::pageobjects
