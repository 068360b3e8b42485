#pragma once
// The "3D Content" window: the 3D models of the active tab's document, with their views, a
// way to their page, and export of their data for a 3D viewer. Models are shown as their
// poster only; nothing here renders 3D.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/threed/threed.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::threed_view {

struct State {
  bool open = false;
  std::uint64_t tab_id = 0;
};

// The file name a model's export suggests: "{title stem}_model_p{page}.{ext}".
std::string suggested_name(std::string_view tab_title, const quorsel_core::threed::Model& model);
// Writes the model's data from the tab's document to the chosen path: the status on success,
// else the error text shown after "The model could not be exported: ". A tab whose file lost
// bytes asks for no path and writes nothing.
void export_model(app::QuorselApp& app, const tab::Tab& tab, const quorsel_core::threed::Model& model);

void frame(app::QuorselApp& app);

}  // namespace tirven::threed_view
