#pragma once
// Object resolution shared by the structure readers: lenient, never failing, and careful with
// numbers from the file (a NaN or huge real never reaches an integer conversion).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::content {
struct Op;
}

namespace quorsel_a11y::walk {

namespace obj = quorsel_core::obj;

// An indirect reference read from the document as opened (none when it leads nowhere); any
// other object as a copy.
std::optional<obj::Object> resolve(const quorsel_core::document::Document& doc, const obj::Object& o);
// resolve, then a dictionary, or a stream's dictionary; none for anything else.
std::optional<obj::Dict> resolve_dict(const quorsel_core::document::Document& doc, const obj::Object* o);
// The integers and reals of an array in order; empty for anything but an array.
std::vector<double> nums(const obj::Object* o);
// The bounding box of the unit square under the transform [a b c d e f].
obj::Rect unit_box(const std::array<double, 6>& m);

// An integer, or a real truncated toward zero, that fits the target type; none otherwise
// (a NaN, an infinity, 1e300, an integer out of range, any other object).
std::optional<std::int32_t> to_i32(const obj::Object* o);
std::optional<std::uint32_t> to_u32(const obj::Object* o);

// ---- the content walker ----

// [a b c d e f]: (x, y) goes to (a·x + c·y + e, b·x + d·y + f).
using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};
// Form XObjects are entered at most this many levels below the page.
inline constexpr std::size_t kMaxFormDepth = 8;
// Operations of one page walk, nested forms included, before it gives up as incomplete: ten
// uses of one form per level, eight levels deep, would otherwise be 10^8 walks.
inline constexpr std::size_t kMaxOperations = 10'000'000;

// `first` applied, then `then`.
Matrix concat(const Matrix& first, const Matrix& then);
// The bounding box of the rectangle's corners under the transform.
obj::Rect transform_box(const Matrix& m, const obj::Rect& r);
// The page's default user space to its display space (crop box, rotation); the identity for a
// page the document does not have.
Matrix page_transform(const quorsel_core::document::Document& doc, std::size_t page);
// Grows `into` by `box`: the smaller minimum and larger maximum per coordinate, a NaN losing to
// a number.
void unite(obj::Rect& into, const obj::Rect& box);

struct Mark {
  std::string tag;  // the name operand of BMC or BDC, else empty
  std::optional<std::int32_t> mcid;
  std::optional<obj::ObjRef> xobject;  // the form whose content opened it
};

enum class PaintKind { Text, Image, Path, Shading };

// Valid only during the sink's call.
struct Paint {
  PaintKind kind = PaintKind::Path;
  std::optional<obj::Rect> bbox;  // in the walk's starting space; none for text and shadings
  const std::vector<Mark>* marks = nullptr;  // outermost first
  std::optional<obj::ObjRef> xobject;
};

struct XObject {
  enum class Kind { Image, Form, Other };
  Kind kind = Kind::Other;
  obj::Bytes data;  // Form: decoded, empty when decoding fails
  obj::Dict dict;   // Form
};
XObject xobject(const quorsel_core::document::Document& doc, obj::ObjRef ref);

// The property list of a BDC: a name looked up in the resources' Properties, or an inline
// dictionary.
std::optional<obj::Dict> bdc_properties(const quorsel_core::document::Document& doc, const obj::Dict& resources,
                                        const obj::Object* operand);
// The page's Resources with inheritance applied; empty when it has none or no such page.
obj::Dict page_resources(const quorsel_core::document::Document& doc, std::size_t page);

class Walker {
 public:
  using Sink = std::function<void(const Paint&)>;
  Walker(const quorsel_core::document::Document& doc, Sink sink) : doc_(doc), sink_(std::move(sink)) {}

  void run(std::string_view bytes, const obj::Dict& resources, const Matrix& start,
           std::optional<obj::ObjRef> xobject, std::size_t depth);
  // False once the operation budget ran out: what follows was not walked.
  bool complete() const noexcept { return operations_ < kMaxOperations; }

  std::vector<Mark> marks;

 private:
  struct Form;
  const Form& form(obj::ObjRef ref);
  void run_ops(const std::vector<quorsel_core::content::Op>& ops, const obj::Dict& resources, const Matrix& start,
               std::optional<obj::ObjRef> xobject, std::size_t depth);
  void draw_form(const Form& f, obj::ObjRef ref, const obj::Dict& resources, const Matrix& ctm, std::size_t depth);

  const quorsel_core::document::Document& doc_;
  Sink sink_;
  std::size_t operations_ = 0;
  std::map<obj::ObjRef, std::shared_ptr<const Form>> forms_;
};

// The page's content streams decoded and joined with a line feed; empty without content; none
// for a page the document does not have or a stream that does not decode (with `complete`, also
// one whose data stops before its filters' end).
std::optional<obj::Bytes> page_content(const quorsel_core::document::Document& doc, std::size_t page,
                                       bool complete = false);
// Walks the page's own content. False when the walk stopped at the operation budget; a page
// index past the page count does nothing and is complete.
bool walk_page(const quorsel_core::document::Document& doc, std::size_t page, const Walker::Sink& sink);
// A box per MCID in the page's display space: glyph boxes of its text, and the boxes of images
// and paths painted inside it. What a walk cut short found is kept.
std::map<std::int32_t, obj::Rect> mcid_boxes(const quorsel_core::document::Document& doc, std::size_t page);

}  // namespace quorsel_a11y::walk
