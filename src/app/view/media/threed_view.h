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

namespace tirven::threed_view {

struct State {
  bool open = false;
  std::uint64_t tab_id = 0;
};

// The file name a model's export suggests: "{title stem}_model_p{page}.{ext}".
std::string suggested_name(std::string_view tab_title, const quorsel_core::threed::Model& model);
// Writes the model's data to the chosen path: the status on success, else the error text
// shown after "The model could not be exported: ".
void export_model(app::QuorselApp& app, const quorsel_core::document::Document& doc,
                  const quorsel_core::threed::Model& model, std::string_view tab_title);

bool run(app::QuorselApp& app, std::string_view id);
void frame(app::QuorselApp& app);

}  // namespace tirven::threed_view
