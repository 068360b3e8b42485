#include "app/comments/comment_tools.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/commands/ext.h"
#include "app/core/app.h"
#include "app/core/tab.h"
#include "app/shell/a11y.h"

namespace tirven::comment_tools {

namespace {

using tools::CommentKind;
using tools::Tool;

// Every command that picks a mode drops the gesture in progress first, so a half-drawn
// polygon of the previous tool is not finished by the new one.
void switch_mode(app::QuorselApp& app, CommentKind kind) {
  app.tool_state.drop_gestures();
  app.tool_state.stamp.clear();
  app.tool = Tool::CommentTool;
  app.tool_state.comment = kind;
}

bool tick_tool_active(const app::QuorselApp& app) {
  return app.tool == Tool::CommentTool && app.tool_state.comment == CommentKind::TickMark;
}

void take_events(app::QuorselApp& app) {
  auto events = temp<std::vector<CanvasEvent>>(kEvents);
  if (!events || events->empty()) return;
  set_temp(kEvents, std::vector<CanvasEvent>{});
  const tab::Tab* t = app.active_tab();
  for (auto& event : *events) {
    if (auto* picked = std::get_if<Picked>(&event)) {
      // Until the calculator takes picked numbers, they are only recorded, so they show.
      if (!t) continue;
      auto list = temp<std::vector<PickedRect>>(kPicked).value_or(std::vector<PickedRect>{});
      list.push_back({t->id, picked->page, picked->rect});
      set_temp(kPicked, std::move(list));
    }
    // Image rectangles and calibration drags wait for their windows.
  }
}

}  // namespace

void push_event(CanvasEvent event) {
  auto list = temp<std::vector<CanvasEvent>>(kEvents).value_or(std::vector<CanvasEvent>{});
  list.push_back(std::move(event));
  set_temp(kEvents, std::move(list));
}

bool can_annotate(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return false;
  if (auto refused = tools::refusal(*t)) {
    app.set_status(std::move(*refused));
    return false;
  }
  return true;
}

bool run(app::QuorselApp& app, std::string_view id) {
  State& st = ext::state<State>(app);
  if (id == "comment.area_highlight") {
    if (!can_annotate(app)) return true;
    switch_mode(app, CommentKind::AreaHighlight);
    tools::ToolProps props;
    props.color = app.prefs.default_highlight;
    props.fill.reset();
    props.opacity = 1.0f;
    props.width = std::max(app.prefs.default_line_width, 1.0f);
    props.font_size = app.prefs.comment_font_size;
    props.dashed = false;
    app.tool_state.props = props;
    return true;
  }
  if (id == "comment.tickmarks") {
    if (!can_annotate(app)) return true;
    st.tick_panel_open = true;
    if (!tick_tool_active(app)) {
      app.tool_state.props.reset();
      switch_mode(app, CommentKind::TickMark);
      app.tool_state.tick = quorsel_core::comment_ops::TickMark{};
      app.tool_state.tick_size = st.tick_size;
    }
    return true;
  }
  if (id == "comment.image") {
    if (!can_annotate(app)) return true;
    switch_mode(app, CommentKind::ImageAnnotation);
    app.set_status("Drag a rectangle on the page for the image");
    return true;
  }
  if (id == "comment.calibrate") {
    switch_mode(app, CommentKind::Calibrate);
    app.set_status("Drag along a distance whose real length you know (hold Shift for straight lines)");
    return true;
  }
  // The measurement windows come with the measuring work.
  if (id == "comment.measure_settings") return true;
  if (id == "comment.select") {
    switch_mode(app, CommentKind::SelectComments);
    return true;
  }
  if (id == "comment.arrange") {
    st.arrange_open = true;
    return true;
  }
  if (id == "comment.paste" || id == "comment.paste_in_place") {
    paste(app, id == "comment.paste_in_place");
    return true;
  }
  if (auto mode = arrangement(id)) {
    arrange(app, *mode);
    return true;
  }
  return run_selection_command(app, id);
}

void frame(app::QuorselApp& app) {
  take_events(app);
  State& st = ext::state<State>(app);
  const bool selecting = app.tool == Tool::CommentTool && app.tool_state.comment == CommentKind::SelectComments;
  if (!selecting && !st.arrange_open) {
    if (auto sel = temp<MultiSel>(kSelection); sel && !sel->refs.empty()) set_temp(kSelection, MultiSel{});
  }
  if (st.arrange_open) {
    ImGui::SetNextWindowSize({420, 0}, ImGuiCond_FirstUseEver);
    bool open = true;
    std::optional<std::string> pressed;
    if (app_a11y::begin_window("Arrange Comments", &open)) pressed = arrange_panel(app);
    app_a11y::end_window();
    if (!open) ext::state<State>(app).arrange_open = false;
    if (pressed) run(app, *pressed);
  }
}

}  // namespace tirven::comment_tools
