#pragma once
// Rewrites page content when layers are deleted or flattened: every optional-content marking
// (a BDC /OC section, an XObject's OC, an annotation's OC) is kept, unwrapped or dropped with
// what it marks. Forms are followed through 8 levels; only what changed is written. A page or
// form is changed only when all of its content decoded and parsed completely.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/structure/layers.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::docedit::layers {

enum class Fate : std::uint8_t { Keep = 0, Unwrap = 1, Drop = 2 };

// Flatten: layer → visible (layers not in the map count as visible). Delete: the layers going.
using FlattenMode = std::map<obj::ObjRef, bool>;
using DeleteMode = RefSet;
using Mode = std::variant<FlattenMode, DeleteMode>;

enum class Mark : std::uint8_t { Kept = 0, Unwrapped = 1, Dropped = 2, Inside = 3 };

// Forms drawn from content at depth 0 .. kMaxFormDepth - 1 are rewritten.
inline constexpr std::size_t kMaxFormDepth = 8;

// "Page N could not be read completely; nothing was changed." (N counted from 1).
Error unreadable_page(std::size_t index);

// The page's content as the platform parser decodes it, its streams joined with a newline,
// empty without content. The unreadable_page error when a stream cannot be decoded or its data
// ends before its filters say it should (the parser would take truncated Flate data with only a
// warning), or the joined content does not parse completely.
std::expected<obj::Bytes, Error> page_content(const document::Document& doc, std::size_t index);

// One delete or flatten run over all pages of a document. Holds the edit by reference.
class Rewriter {
 public:
  Rewriter(edit::Edit& edit, Mode mode) : edit_(edit), mode_(std::move(mode)) {}

  Fate ocg_fate(obj::ObjRef layer) const;
  Fate fate(const obj::Object& marking) const;
  // The content with its markings applied; nothing when it needs no change. Fails with the
  // current page's unreadable_page error when it, or a form it draws, does not read
  // completely.
  std::expected<std::optional<obj::Bytes>, Error> content(std::string_view bytes,
                                                          const obj::Dict& resources,
                                                          std::size_t depth);
  // Rewrites one page: its content, the forms it draws, its annotations. NoSuchPage for a
  // page without a reference or readable dictionary.
  std::expected<void, Error> page(std::size_t index);
  // Runs page() over every page in order; the first error ends the run.
  std::expected<void, Error> all_pages();

  std::size_t removed() const noexcept { return removed_; }

 private:
  Fate default_fate() const;
  Fate xobject_fate(obj::ObjRef ref, std::size_t depth, std::expected<void, Error>& failed);

  edit::Edit& edit_;
  Mode mode_;
  std::map<obj::ObjRef, Fate> cache_;
  std::size_t removed_ = 0;
  std::size_t page_ = 0;  // for the error of an unreadable form
};

}  // namespace quorsel_core::docedit::layers
