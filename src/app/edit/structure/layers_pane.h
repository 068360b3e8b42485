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

#include <filesystem>

#include "app/edit/structure/document_edit.h"
#include "core/structure/import_layer.h"
#include "core/structure/layers.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::layers_pane {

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

// The Layers window; which listed layers are locked is read once per document state.
struct ManagerWindow {
  std::uint64_t tab = 0;
  std::optional<quorsel_core::obj::ObjRef> selected;
  std::optional<std::uint64_t> locks_generation;
  std::set<quorsel_core::obj::ObjRef> locked;
  std::size_t lock_reads = 0;  // tests
};

struct PropsWindow {
  std::uint64_t tab = 0;
  quorsel_core::obj::ObjRef layer{};
  quorsel_core::docedit::layers::LayerProperties props;
};

struct ImportDialog {
  std::uint64_t tab = 0;
  std::string name;
  std::string range_text;
  std::optional<std::filesystem::path> source_path;
  std::optional<std::string> error;
  std::shared_ptr<const quorsel_core::document::Document> source;
  std::size_t source_page = 0;
  int mode = 0;  // new layer, existing layer, the source's layers
  double scale = 50;
  double opacity = 1;
  double offset_x = 0;
  double offset_y = 0;
  std::optional<quorsel_core::obj::ObjRef> parent;
  std::optional<quorsel_core::obj::ObjRef> existing;
  bool visible = true;
  quorsel_core::docedit::layers::Placement placement = quorsel_core::docedit::layers::Placement::FitToPage;
  document_edit::Scope scope = document_edit::Scope::CurrentPage;
  std::optional<quorsel_core::docedit::layers::ImportOptions> last;  // what the last import passed (tests)
};

struct LayersState {
  std::optional<ManagerWindow> manager;
  std::optional<ImportDialog> import;
  std::optional<PropsWindow> props;
  std::optional<Confirm> confirm;
  std::optional<MergeWindow> merge;
  RowCache rows;
};

// A new Import as Layer window for the tab and its document.
ImportDialog import_for(std::uint64_t tab, const quorsel_core::document::Document& doc,
                        const std::vector<quorsel_core::docedit::layers::LayerRow>& rows);
// Merge Layers with `target` (else the first layer) and every other layer as a source.
std::optional<MergeWindow> merge_for(std::uint64_t tab, const std::vector<quorsel_core::docedit::layers::LayerRow>& rows,
                                     std::optional<quorsel_core::obj::ObjRef> target);

void manager_window(app::QuorselApp& app, LayersState& st, tab::Tab& t);
void import_window(app::QuorselApp& app, LayersState& st, tab::Tab& t);
void props_window(app::QuorselApp& app, LayersState& st, tab::Tab& t);

// (layer, shown on screen now) for each layer the tab lists, in its order.
std::vector<std::pair<quorsel_core::obj::ObjRef, bool>> shown(const tab::Tab& t);
// Opens the Delete Layer confirmation for one layer of the active tab.
void ask_delete(app::QuorselApp& app, quorsel_core::obj::ObjRef layer, std::string name);

void frame(app::QuorselApp& app);

}  // namespace tirven::layers_pane
