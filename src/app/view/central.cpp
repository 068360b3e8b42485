#include "app/view/central.h"

#include <imgui.h>

#include "app/chrome/home.h"
#include "app/chrome/reflow_view.h"
#include "app/core/app.h"
#include "app/shell/a11y.h"
#include "app/shell/window_ui.h"
#include "app/view/viewtools.h"

namespace tirven::app {

namespace a11y = app_a11y;

namespace {

void start_page(const Rect& area) {
  // The central window has no padding of its own; the texts get the style's margin.
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  ImGui::SetCursorScreenPos({area.min.x, area.min.y + pad.y});
  ImGui::Indent(pad.x);
  a11y::text("No document is open.");
  a11y::text_disabled("Drop a PDF file on this window to open it.");
  ImGui::Unindent(pad.x);
}

}  // namespace

void central_area(QuorselApp& app, bool workspace, bool, Rect area) {
  if (!app.active_tab()) {
    if (workspace)
      start_page(area);
    else
      chrome::home(app, area.min, area.max);
    return;
  }
  // The reflow view takes the place of the pages while it is on.
  if (app.reflow) {
    chrome::reflow_view(app, area.min, area.max);
    return;
  }

  if (app.full_screen) {
    const auto& c = app.prefs.fs_background;
    ImGui::GetWindowDrawList()->AddRectFilled(area.min, area.max, IM_COL32(c[0], c[1], c[2], 255));
  }

  view::ViewOutput output = viewtools::document_area(app);

  a11y::document_node(ImGui::GetID("##document"), app, {output.rect.x0, output.rect.y0},
                      {output.rect.x1, output.rect.y1});
  app.doc_area = output.rect;
  app.visible_pages = output.pages;

  app.handle_view_events(output.events);
  if (app.read_mode || app.full_screen) chrome::floating_nav(app, area.min, area.max);
}

}  // namespace tirven::app
