// The measuring commands.

#include "app/comment/measure/measure.h"
#include "app/document/tabs/app.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"

namespace tirven::measure {

namespace {

void scale(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) { app.dialogs.show_scale_ratio = true; }
void find_location(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) {
  ext::state<LocationState>(app).open = true;
}

// Enabled by a geospatial viewport on one of the first 50 pages.
bool map_on_page(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && t->doc && measure::has_map(*t->doc);
}

constexpr ext::CommandRow kRows[] = {
    {.id = "measure.scale", .category = "Measure", .title = "Scale Ratio\u2026", .keywords = "distance area perimeter", .needs = 1, .act = scale,
     .palette = "Measure"},
    {.id = "measure.find_location", .category = "Measure", .title = "Find a Location\u2026", .needs = 1,
     .act = find_location, .enabled = map_on_page},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::measure
