#pragma once
// Import as Layer: one page of another document becomes a Form XObject that chosen pages of
// the open document draw on top of their content, scaled and placed, inside a layer's
// marked-content section and optionally with reduced opacity. Runs inside the caller's edit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::docedit::layers {

struct NewLayer {
  std::string name;
  friend bool operator==(const NewLayer&, const NewLayer&) = default;
};
struct ExistingLayer {
  obj::ObjRef ocg;
  friend bool operator==(const ExistingLayer&, const ExistingLayer&) = default;
};
// No layer around the import; the layers the source page uses come along.
struct SourceLayers {
  friend bool operator==(const SourceLayers&, const SourceLayers&) = default;
};
using ImportTarget = std::variant<NewLayer, ExistingLayer, SourceLayers>;

enum class Placement : std::uint8_t { FitToPage = 0, Centred = 1, TopLeft = 2 };

struct ImportOptions {
  std::vector<std::size_t> pages;  // target page indices, processed in this order
  ImportTarget target = NewLayer{};
  std::optional<obj::ObjRef> parent;  // a new layer is nested under this one
  bool visible = true;                // a new layer's default visibility
  Placement placement = Placement::FitToPage;
  double scale_percent = 100;
  double offset_x = 0;  // points, right and up on the page as displayed
  double offset_y = 0;
  double opacity = 1;
};

// Places source page `source_page` on the target pages. The layer used (nothing for
// SourceLayers). NoSuchPage with the source index, or with a target index, for a page that
// cannot be read; the unreadable-page error when the source content does not read completely.
std::expected<std::optional<obj::ObjRef>, Error> import_as_layer(edit::Edit& edit,
                                                                 const document::Document& source,
                                                                 std::size_t source_page,
                                                                 const ImportOptions& options);

}  // namespace quorsel_core::docedit::layers
