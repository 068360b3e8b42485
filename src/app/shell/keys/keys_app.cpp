#include "app/shell/keys/keys_app.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <array>

#include "app/document/tabs/app.h"
#include "app/edit/structure/article_threads.h"
#include "app/shell/keys/keys_input.h"
#include "app/shell/window/a11y.h"
#include "app/view/page_view/view.h"
#include "app/shell/commands/ext.h"
#include "app/tools/plugins/registry.h"
#include "app/protect/redact/redact.h"

namespace tirven::keys {

namespace {

// The plug-in registry generation the dispatch cache was last built for.
struct PluginGenerationSeen {
  std::optional<std::uint64_t> generation;
};

Source source_of(const Target& target) {
  if (std::holds_alternative<catalog::Core>(target)) return Source::Core;
  if (std::holds_alternative<catalog::Ext>(target)) return Source::Ext;
  return Source::Plugin;
}

struct FixedKey {
  Mods mods;
  Key key;
  std::string_view id;
};

// In this order: Alt+arrows go through the view history before plain arrows turn pages.
constexpr std::array kFixedKeys{
    FixedKey{{.alt = true}, GLFW_KEY_RIGHT, "view.next_view"}, FixedKey{{.alt = true}, GLFW_KEY_LEFT, "view.prev_view"},
    FixedKey{{}, GLFW_KEY_RIGHT, "view.next_page"},            FixedKey{{}, GLFW_KEY_LEFT, "view.prev_page"},
    FixedKey{{}, GLFW_KEY_PAGE_DOWN, "view.next_page"},        FixedKey{{}, GLFW_KEY_PAGE_UP, "view.prev_page"},
    FixedKey{{}, GLFW_KEY_HOME, "view.first_page"},            FixedKey{{}, GLFW_KEY_END, "view.last_page"},
    FixedKey{{}, GLFW_KEY_DELETE, "edit.delete"},             FixedKey{{}, GLFW_KEY_BACKSPACE, "edit.delete"},
};

}  // namespace

std::vector<Command> commands_of(std::span<const Entry> list) {
  std::vector<Command> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back({e.id, default_binding(e.id, source_of(e.target))});
  return out;
}

std::optional<Shortcut> binding_for_id(std::string_view id) {
  if (!ext::find_row(id)) return std::nullopt;
  return effective(id, default_binding(id, Source::Ext));
}

std::optional<Shortcut> binding_for_cmd(const commands::Cmd& cmd) {
  const std::string_view id = catalog::core_id(cmd);
  if (id.empty()) return default_shortcut(cmd);
  return effective(id, default_binding(id, Source::Core));
}

std::string label_of(const app::QuorselApp& app, std::string_view id) {
  for (const auto& e : catalog::all(app))
    if (e.id == id) return e.category + " \u203A " + e.title;
  return std::string(id);
}

Conflicts conflicts(const app::QuorselApp& app) {
  const auto list = catalog::all(app);
  return keys::conflicts(commands_of(list));
}

std::optional<std::string> assign(app::QuorselApp& app, std::string_view id, const Shortcut& shortcut, bool force) {
  const auto list = catalog::all(app);
  return keys::assign(app.prefs.shell, commands_of(list), id, shortcut, force);
}

std::vector<Target> dispatch(app::QuorselApp& app, FrameKeys& frame, bool typing) {
  Cache& cache = app.keys.cache;
  const auto& prefs = app.prefs.shell;
  // Plug-in commands come and go with scans and grants: a new registry generation rebuilds too.
  auto& seen = ext::state<PluginGenerationSeen>(app).generation;
  const std::uint64_t now = ext::state<plugins::Registry>(app).generation;
  if (seen != now) {
    seen = now;
    cache.single_key_accelerators.reset();
  }
  if (!cache.single_key_accelerators || *cache.single_key_accelerators != prefs.single_key_accelerators ||
      cache.shortcuts != prefs.shortcuts) {
    sync(prefs);
    const auto list = catalog::all(app);
    cache.commands = commands_of(list);
    cache.targets.clear();
    for (const auto& e : list) cache.targets.push_back(e.target);
    cache.bindings = bindings(cache.commands);
    cache.shortcuts = prefs.shortcuts;
    cache.single_key_accelerators = prefs.single_key_accelerators;
  }
  if (CAPTURING) return {};
  std::vector<Target> out;
  for (std::size_t i : match(cache.bindings, cache.commands, frame, typing)) out.push_back(cache.targets[i]);
  return out;
}

std::vector<commands::Cmd> fixed_keys(FrameKeys& frame, bool popup_open, bool page_editing, bool arrows_taken) {
  std::vector<commands::Cmd> out;
  for (const auto& f : kFixedKeys) {
    // A focused row or menu item, or the page's placing point, moves with the arrows instead.
    if (arrows_taken && f.mods.alt == false && (f.key == GLFW_KEY_LEFT || f.key == GLFW_KEY_RIGHT)) continue;
    // A page-editing mode's canvas takes the delete keys and Escape for its own selection.
    if (page_editing && f.id == "edit.delete") continue;
    if (consume(frame, f.mods, f.key)) out.push_back(commands::cmd(f.id));
  }
  if (!popup_open && !page_editing && consume(frame, {}, GLFW_KEY_ESCAPE)) out.push_back(commands::cmd("tool.select"));
  return out;
}

void shortcuts(app::QuorselApp& app, commands::Windows& windows) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool typing = io.WantTextInput || app.tool_state.free_text.open;
  const bool busy = typing || io.WantCaptureKeyboard;
  const FrameKeys before = read_frame();
  FrameKeys frame = before;
  const auto targets = dispatch(app, frame, typing);
  // Escape belongs to an open pop-up or menu, cancels the shape being drawn, stops the
  // reading of an article (the document area's article bar takes it), the Whiteout tool or the
  // article box tool.
  const tab::Tab* active = app.active_tab();
  const bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup) || app.dialogs.context_menu.has_value() ||
                     app.tool_state.context_target.has_value() || !app.tool_state.points.empty() ||
                     (active && active->reading) || protect::redact::whiteout_on(app) ||
                     article_threads::box_tool_on(app);
  std::vector<commands::Cmd> fixed;
  if (!busy && !CAPTURING)
    fixed = fixed_keys(frame, popup, app.tool_state.editing_mode,
                       app_a11y::focus_takes_arrows() || view::arrows_move_point(app));
  write_back(before, frame);
  for (const auto& t : targets) catalog::run(app, windows, t);
  for (const auto& cmd : fixed) commands::run(app, windows, cmd);
}

}  // namespace tirven::keys
