#pragma once
// Layer commands of the Edit PDF menu: Merge Layers and the Delete Layer and Flatten Layers
// confirmations. Every change is one undoable step; a window acts only on layers the document
// still has. UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/structure/layers.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::layers_ui {

inline constexpr std::string_view kGone = "The layer no longer exists.";

// The layer rows of one document state, read again only when the tab's document changes.
struct RowCache {
  std::weak_ptr<const quorsel_core::document::Document> doc;
  std::uint64_t generation = 0;
  std::vector<quorsel_core::docedit::layers::LayerRow> rows;
  std::size_t reads = 0;  // how often the rows were read (tests)
};
const std::vector<quorsel_core::docedit::layers::LayerRow>& layer_rows(RowCache& cache, const tab::Tab& t);

struct DeleteConfirm {
  std::vector<quorsel_core::obj::ObjRef> layers;
  std::string name;
};
struct FlattenConfirm {};
struct Confirm {
  std::uint64_t tab = 0;
  std::variant<DeleteConfirm, FlattenConfirm> kind;
};

struct MergeWindow {
  std::uint64_t tab = 0;
  std::set<quorsel_core::obj::ObjRef> sources;
  std::optional<quorsel_core::obj::ObjRef> target;
};

struct LayersState {
  std::optional<Confirm> confirm;
  std::optional<MergeWindow> merge;
  RowCache rows;
};

// (layer, shown on screen now) for each layer the tab lists, in its order.
std::vector<std::pair<quorsel_core::obj::ObjRef, bool>> shown(const tab::Tab& t);
// Opens the Delete Layer confirmation for one layer of the active tab.
void ask_delete(app::QuorselApp& app, quorsel_core::obj::ObjRef layer, std::string name);

// Handles "layers.merge" and "layers.flatten"; false without a tab or for another id.
bool run(app::QuorselApp& app, std::string_view id);
void frame(app::QuorselApp& app);

}  // namespace tirven::layers_ui
