#include "app/comment/tools/comment_tools.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/comment/calculator/window.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/properties_dialog.h"
#include "core/document/security.h"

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
    if (!t) continue;
    if (auto* picked = std::get_if<Picked>(&event)) {
      const auto& r = picked->rect;
      calculator::picked(app, picked->page, picked->text, {r.x0, r.y0, r.x1, r.y1});
    } else if (auto* image = std::get_if<ImageRect>(&event)) {
      ImageDialogState dlg;
      dlg.page = image->page;
      dlg.rect = image->rect;
      dlg.tab = t->id;
      ext::state<State>(app).image_dialog = std::move(dlg);
    }
    else if (auto* drag = std::get_if<CalibrationDrag>(&event)) {
      open_calibration(app, drag->page, drag->length);
    }
  }
}

bool tab_exists(const app::QuorselApp& app, std::uint64_t id) {
  return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const tab::Tab& t) { return t.id == id; });
}

// The tab a bound window acts on while it is in front; none hides the window.
tab::Tab* bound_tab(app::QuorselApp& app, std::uint64_t id) {
  tab::Tab* t = app.active_tab();
  return t && t->id == id ? t : nullptr;
}

void image_windows(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (st.image_dialog && !tab_exists(app, st.image_dialog->tab)) st.image_dialog.reset();
  if (st.image_props && !tab_exists(app, st.image_props->tab)) st.image_props.reset();
  if (st.image_dialog) {
    if (tab::Tab* t = bound_tab(app, st.image_dialog->tab)) {
      bool open = true;
      bool add = false;
      ImGui::SetNextWindowSize({460, 0}, ImGuiCond_FirstUseEver);
      if (app_a11y::begin_window("Add Image", &open, ImGuiWindowFlags_AlwaysAutoResize))
        add = image_dialog(app, *st.image_dialog);
      app_a11y::end_window();
      add = std::exchange(app.ext_ok, false) || add;
      ImageDialogState& dlg = *ext::state<State>(app).image_dialog;
      if (!open) ext::state<State>(app).image_dialog.reset();
      else if (add && add_image(app, *t, dlg)) ext::state<State>(app).image_dialog.reset();
    }
  }
  if (st.image_props) {
    if (tab::Tab* t = bound_tab(app, st.image_props->tab)) {
      bool open = true;
      bool apply = false;
      if (app_a11y::begin_window("Image Annotation Properties", &open, ImGuiWindowFlags_AlwaysAutoResize))
        apply = image_props_dialog(*st.image_props);
      app_a11y::end_window();
      apply = std::exchange(app.ext_ok, false) || apply;
      if (open && apply) apply_image_props(app, *t, *st.image_props);
      if (!open || apply) ext::state<State>(app).image_props.reset();
    }
  }
}

void measure_windows(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (st.settings && !tab_exists(app, st.settings->tab)) st.settings.reset();
  if (st.calibrate && !tab_exists(app, st.calibrate->tab)) st.calibrate.reset();
  if (st.settings) {
    if (tab::Tab* t = bound_tab(app, st.settings->tab)) {
      const bool confirmed = std::exchange(app.ext_ok, false);
      bool open = true;
      std::optional<SettingsAction> action;
      // As wide as its widest row, the check box of the document's scale.
      ImGui::SetNextWindowSize({480, 0}, ImGuiCond_FirstUseEver);
      if (app_a11y::begin_window("Measurement Settings", &open)) action = settings_dialog(app, *st.settings);
      app_a11y::end_window();
      if (confirmed) action = SettingsAction::Page;
      if (action) {
        const Settings s = *st.settings;
        ext::state<State>(app).settings.reset();
        apply_settings(app, *t, s, *action);
      } else if (!open) {
        ext::state<State>(app).settings.reset();
      }
    }
  }
  if (st.calibrate) {
    if (tab::Tab* t = bound_tab(app, st.calibrate->tab)) {
      const bool confirmed = std::exchange(app.ext_ok, false);
      bool open = true;
      bool apply = false;
      ImGui::SetNextWindowSize({380, 0}, ImGuiCond_FirstUseEver);
      if (app_a11y::begin_window("Calibration", &open)) apply = calibrate_dialog(app, *st.calibrate);
      app_a11y::end_window();
      apply = apply || (confirmed && calibration_length(st.calibrate->length_text));
      if (apply) {
        const Calibrate c = *st.calibrate;
        ext::state<State>(app).calibrate.reset();
        apply_calibration(app, *t, c);
      } else if (!open) {
        ext::state<State>(app).calibrate.reset();
      }
    }
  }
}

void tick_window(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (!st.tick_panel_open) return;
  bool open = true;
  std::optional<quorsel_core::comment_ops::TickMark> chosen;
  // A fixed width for the cells to wrap at; the height follows the tab's rows.
  ImGui::SetNextWindowSize({320, 0}, ImGuiCond_Always);
  if (app_a11y::begin_window("Tick Marks", &open)) chosen = tick_panel(app, st);
  app_a11y::end_window();
  if (!open) {
    st.tick_panel_open = false;
    if (tick_tool_active(app)) {
      app.tool_state.drop_gestures();
      app.tool = Tool::Select;
    }
  } else if (chosen) {
    switch_mode(app, CommentKind::TickMark);
    app.tool_state.tick = std::move(*chosen);
    app.tool_state.tick_size = st.tick_size;
  } else if (tick_tool_active(app)) {
    app.tool_state.tick.enclosure = st.tick_enclosure;
    app.tool_state.tick_size = st.tick_size;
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

namespace {

bool area_highlight(app::QuorselApp& app) {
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

bool tickmarks(app::QuorselApp& app) {
  if (!can_annotate(app)) return true;
  State& st = ext::state<State>(app);
  st.tick_panel_open = true;
  if (!tick_tool_active(app)) {
    app.tool_state.props.reset();
    switch_mode(app, CommentKind::TickMark);
    app.tool_state.tick = quorsel_core::comment_ops::TickMark{};
    app.tool_state.tick_size = st.tick_size;
  }
  return true;
}

bool image(app::QuorselApp& app) {
  if (!can_annotate(app)) return true;
  switch_mode(app, CommentKind::ImageAnnotation);
  app.set_status("Drag a rectangle on the page for the image");
  return true;
}

bool calibrate(app::QuorselApp& app) {
  // A stored scale changes the page, not its comments.
  if (const tab::Tab* t = app.active_tab(); t && t->doc && !quorsel_core::document::permissions(t->rights()).modify) {
    app.set_status(std::string(dialogs::kChangesNotAllowed));
    return true;
  }
  switch_mode(app, CommentKind::Calibrate);
  app.set_status("Drag along a distance whose real length you know (hold Shift for straight lines)");
  return true;
}

bool select_mode(app::QuorselApp& app) {
  switch_mode(app, CommentKind::SelectComments);
  return true;
}

bool open_arrange(app::QuorselApp& app) {
  ext::state<State>(app).arrange_open = true;
  return true;
}

template <bool Cut>
bool copy_comments(app::QuorselApp& app) {
  copy_or_cut(app, Cut);
  return true;
}

template <bool InPlace>
bool paste_comments(app::QuorselApp& app) {
  paste(app, InPlace);
  return true;
}

// The arrangement as `arrange` numbers it.
template <int Mode>
bool arranged(app::QuorselApp& app) {
  arrange(app, Mode);
  return true;
}

using ext::runs;

constexpr ext::CommandRow kModuleRows[] = {
    {"comment.area_highlight", "Comment", "Area Highlight", "highlight rectangle region markup", 1, area_highlight},
    {"comment.tickmarks", "Comment", "Tick Marks…", "check cross audit review letter number symbol tickmark", 1, tickmarks},
    {"comment.image", "Comment", "Image Annotation", "picture logo add image stamp", 1, image},
    {"comment.image_properties", "Comment", "Image Annotation Properties…", "opacity border lock image", 1, runs<open_image_properties>},
    {"-", "Comment", "", "", 0},
    {"comment.select", "Comment", "Select Comments", "multiple marquee select annotations", 1, select_mode},
    {"comment.select_all", "Comment", "Select All Comments on Page", "multiple annotations", 1, runs<select_all>},
    {"comment.cut", "Comment", "Cut Comments", "clipboard move annotations", 1, copy_comments<true>},
    {"comment.copy", "Comment", "Copy Comments", "clipboard duplicate annotations", 1, copy_comments<false>},
    {"comment.paste", "Comment", "Paste Comments", "clipboard centre page annotations", 1, paste_comments<false>},
    {"comment.paste_in_place", "Comment", "Paste Comments in Place", "clipboard same position annotations", 1, paste_comments<true>},
    {"comment.delete_selected", "Comment", "Delete Selected Comments", "remove annotations", 1, runs<delete_command>},
    {"-", "Comment", "", "", 0},
    {"comment.arrange", "Comment", "Arrange Comments…", "align centre distribute", 1, open_arrange},
    {"comment.align_left", "Comment", "Align Left", "arrange", 1, arranged<0>},
    {"comment.align_right", "Comment", "Align Right", "arrange", 1, arranged<1>},
    {"comment.align_vertical", "Comment", "Align Vertically (Centres in a Column)", "arrange axis", 1, arranged<4>},
    {"comment.align_top", "Comment", "Align Top", "arrange", 1, arranged<2>},
    {"comment.align_bottom", "Comment", "Align Bottom", "arrange", 1, arranged<3>},
    {"comment.align_horizontal", "Comment", "Align Horizontally (Centres in a Row)", "arrange axis", 1, arranged<5>},
    {"comment.center_horizontal", "Comment", "Centre on Page Horizontally", "arrange center", 1, arranged<6>},
    {"comment.center_vertical", "Comment", "Centre on Page Vertically", "arrange center", 1, arranged<7>},
    {"comment.center_both", "Comment", "Centre on Page", "arrange center middle", 1, arranged<8>},
    {"comment.distribute_horizontal", "Comment", "Distribute Horizontally", "arrange spacing", 1, arranged<9>},
    {"comment.distribute_vertical", "Comment", "Distribute Vertically", "arrange spacing", 1, arranged<10>},
    {"-", "Comment", "", "", 0},
    {"comment.calibrate", "Comment", "Calibrate Measurement Scale", "measure scale ratio known distance", 1, calibrate},
    {"comment.measure_settings", "Comment", "Measurement Settings…", "measure scale ratio units precision", 1, runs<open_settings>},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  take_events(app);
  State& st = ext::state<State>(app);
  const bool selecting = app.tool == Tool::CommentTool && app.tool_state.comment == CommentKind::SelectComments;
  if (!selecting && !st.arrange_open) {
    if (auto sel = temp<MultiSel>(kSelection); sel && !sel->refs.empty()) set_temp(kSelection, MultiSel{});
  }
  check_stale_calibration(app);
  image_windows(app);
  tick_window(app);
  measure_windows(app);
  if (st.arrange_open) {
    ImGui::SetNextWindowSize({420, 0}, ImGuiCond_FirstUseEver);
    bool open = true;
    std::optional<std::string> pressed;
    if (app_a11y::begin_window("Arrange Comments", &open)) pressed = arrange_panel(app);
    app_a11y::end_window();
    if (!open) ext::state<State>(app).arrange_open = false;
    if (pressed) ext::run_row(kModuleRows, app, *pressed);
  }
}

}  // namespace tirven::comment_tools
