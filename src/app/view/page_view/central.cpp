#include "app/view/page_view/central.h"

#include <imgui.h>

#include "app/shell/chrome/home.h"
#include "app/shell/chrome/reflow_view.h"
#include "app/edit/content/content_edit.h"
#include "app/document/tabs/app.h"
#include "app/forms/fill/forms_canvas.h"
#include "app/comment/play_areas/play_areas.h"
#include "app/edit/objects/objects.h"
#include "app/organize/pages/organize_pages.h"
#include "app/forms/prepare/prepare.h"
#include "app/edit/replace/replace.h"
#include "app/shell/window/a11y.h"
#include "app/shell/workspace/page_controls.h"
#include "app/shell/workspace/workspace_home.h"
#include "app/shell/window/window_ui.h"
#include "app/view/page_view/first_picture.h"
#include "app/view/page_view/viewtools.h"

namespace tirven::app {

namespace a11y = app_a11y;

void central_area(QuorselApp& app, bool workspace, bool chrome, Rect area) {
  if (!app.active_tab()) {
    // A file named at start-up shows its first page while its check finishes.
    if (first_picture::draw(app, area)) return;
    if (workspace)
      workspace::home(app);
    else
      chrome::home(app, area.min, area.max);
    return;
  }
  // The reflow view takes the place of the pages while it is on.
  if (app.reflow) {
    chrome::reflow_view(app, area.min, area.max);
    return;
  }

  // The organize view takes the place of the pages while it is open.
  if (app.organize_view) {
    ImGui::SetCursorScreenPos({area.min.x + 8, area.min.y + 8});
    if (a11y::begin_child("organize_view", {area.max.x - area.min.x - 16, area.max.y - area.min.y - 16}))
      organize_pages::view(app);
    a11y::end_child();
    return;
  }

  if (app.full_screen) {
    const auto& c = app.prefs.fs_background;
    ImGui::GetWindowDrawList()->AddRectFilled(area.min, area.max, IM_COL32(c[0], c[1], c[2], 255));
  }

  view::ViewOutput output = viewtools::document_area(app);
  // The page-editing canvases, over the painted pages; Prepare Form takes precedence.
  if (app.prepare_form_on()) prepare::canvas(app, output.rect, output.pages, output.painter);
  else if (app.edit_content) content_edit::canvas(app, output.rect, output.pages, output.painter);
  // Filling steps aside while a page-editing mode owns the pointer.
  else if (!app.prepare_form_on() && !app.tool_state.editing_mode)
    form_fill::canvas(app, output.rect, output.pages, output.painter);
  replace::canvas(app, output.rect, output.pages, output.painter);
  objects::canvas(app, output.rect, output.pages, output.painter);
  if (play_areas::canvas_active(app)) play_areas::canvas(app, output.rect, output.pages, output.painter);

  a11y::document_node(0, app, {output.rect.x0, output.rect.y0},
                      {output.rect.x1, output.rect.y1});
  app.doc_area = output.rect;
  app.visible_pages = output.pages;

  app.handle_view_events(output.events);
  if (workspace && chrome) workspace::page_controls(app);
  if (app.read_mode || app.full_screen) chrome::floating_nav(app, area.min, area.max);
}

}  // namespace tirven::app
