#include "app/shell/workspace/workspace.h"

#include <algorithm>
#include <utility>

#include "app/shell/chrome/run.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/shell_prefs.h"

namespace tirven::workspace {

namespace {


constexpr std::array<std::string_view, kModeCount> kIds{"mode.view",    "mode.comment", "mode.edit",
                                                        "mode.organize", "mode.convert", "mode.forms",
                                                        "mode.fill_sign", "mode.protect"};
constexpr std::array<std::string_view, kModeCount> kNames{"View",    "Comment", "Edit",     "Organize",
                                                          "Convert", "Forms",   "FillSign", "Protect"};

std::size_t index(Mode mode) { return static_cast<std::size_t>(mode); }

tools::ToolChoice active_tool(const app::QuorselApp& app) {
  tools::ToolChoice c;
  c.tool = app.tool;
  if (app.tool == tools::Tool::Stamp) c.stamp = app.tool_state.stamp;
  if (app.tool == tools::Tool::CommentTool) {
    c.comment = app.tool_state.comment;
    c.tick = app.tool_state.tick;
    c.tick_size = app.tool_state.tick_size;
  }
  return c;
}

bool has_document(const app::QuorselApp& app) { return app.active < app.tabs.size(); }

}  // namespace

bool classic(const shell::ShellPrefs& prefs) { return prefs.classic_layout || app::classic_from_environment(); }

std::string_view command_id(Mode mode) { return kIds[index(mode) % kModeCount]; }
std::string_view name(Mode mode) { return kNames[index(mode) % kModeCount]; }

std::optional<Mode> from_command_id(std::string_view id) {
  for (const Mode m : kModes)
    if (command_id(m) == id) return m;
  return std::nullopt;
}

Mode mode(app::QuorselApp& app) {
  if (app.organize_view) return Mode::Organize;
  State& state = ext::state<State>(app);
  if (state.mode == Mode::Organize) state.mode = Mode::View;
  return state.mode;
}

void set_mode(app::QuorselApp& app, Mode next) {
  State& state = ext::state<State>(app);
  if (app.organize_view) {
    if (next == Mode::Organize) return;
    app.organize_view = false;
  } else if (state.mode == Mode::Organize) {
    state.mode = Mode::View;
    if (next == Mode::View) return;
  } else if (next == state.mode) {
    return;
  } else if (state.mode == Mode::Edit && app.edit_content) {
    // Leaving Edit or Forms ends the page-editing mode it started.
    chrome::run(app, commands::cmd("tools.edit_content"));
  } else if (state.mode == Mode::Forms && app.prepare_form_on()) {
    chrome::run(app, commands::cmd("forms.prepare"));
  }
  if (app.tool != tools::Tool::Select && app.tool != tools::Tool::Hand) app.tool = tools::Tool::Select;
  state.mode = next;
  if (next == Mode::Organize) chrome::run(app, commands::cmd("tools.organize"));
}

void activate(app::QuorselApp& app, const Item& item) {
  if (const auto* t = std::get_if<ToolEntry>(&item.what)) {
    if (t->tool == active_tool(app))
      app.tool = tools::Tool::Select;
    else
      chrome::run(app, commands::of("tool.select", 0, t->tool));
  } else if (const auto* c = std::get_if<CmdEntry>(&item.what)) {
    const commands::Cmd copy = c->cmd;
    chrome::run(app, copy);
  } else if (const auto* e = std::get_if<ExtEntry>(&item.what)) {
    ext::run(app, e->id);
  }
}

bool selected(const app::QuorselApp& app, const Item& item) {
  if (const auto* t = std::get_if<ToolEntry>(&item.what)) return t->tool == active_tool(app);
  if (const auto* c = std::get_if<CmdEntry>(&item.what)) {
    const commands::Cmd& cmd = c->cmd;
    if (cmd.id == "edit.find") return app.find.bar_open;
    if (commands::in_family(cmd, "view.layout_single")) {
      const tab::Tab* t = app.active_tab();
      return t && static_cast<std::uint8_t>(t->layout) == cmd.value;
    }
    if (cmd.id == "tools.edit_content") return app.edit_content.has_value();
    if (cmd.id == "forms.prepare") return app.prepare_form_on();
    // Reading aloud is never on yet.
    return false;
  }
  if (const auto* g = std::get_if<GroupEntry>(&item.what))
    return std::ranges::any_of(g->items, [&](const Item& member) { return selected(app, member); });
  return false;
}

std::optional<std::string> unavailable(const app::QuorselApp& app, const Item& item) {
  if (const auto* e = std::get_if<ExtEntry>(&item.what)) {
    const ext::CommandRow* row = ext::find_row(e->id);
    return row ? ext::unavailable(app, *row) : std::nullopt;
  }
  if (!has_document(app)) return "Open a document first.";
  return std::nullopt;
}

namespace {

template <Mode M>
bool switch_to(app::QuorselApp& app) {
  set_mode(app, M);
  return true;
}

bool toggle_classic(app::QuorselApp& app) {
  app.prefs.shell.classic_layout = !app.prefs.shell.classic_layout;
  // Not reported when it fails: the switch holds until the application quits.
  if (app.store_prefs) (void)app.store_prefs(app.prefs);
  return true;
}

// The mode rows' ids are command_id's, in kModes order.
constexpr ext::CommandRow kModuleRows[] = {
    {"mode.view", "", "View Mode", "read navigate zoom select hand", 1, switch_to<Mode::View>},
    {"mode.comment", "", "Comment Mode", "annotate highlight note review markup", 1, switch_to<Mode::Comment>},
    {"mode.edit", "", "Edit Mode", "edit text images watermark header footer", 1, switch_to<Mode::Edit>},
    {"mode.organize", "", "Organize Mode", "pages reorder rotate insert delete extract", 1, switch_to<Mode::Organize>},
    {"mode.convert", "", "Convert Mode", "export word excel powerpoint ocr", 1, switch_to<Mode::Convert>},
    {"mode.forms", "", "Forms Mode", "fields prepare form data", 1, switch_to<Mode::Forms>},
    {"mode.fill_sign", "", "Fill & Sign Mode", "signature initials", 1, switch_to<Mode::FillSign>},
    {"mode.protect", "", "Protect Mode", "password redact security certificate", 1, switch_to<Mode::Protect>},
    {"view.classic_layout", "", "Classic Menus and Toolbar", "layout menu bar old interface", 0, toggle_classic},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp&) {}

}  // namespace tirven::workspace
