#include "app/shell/chrome/quickbar.h"

#include <algorithm>
#include <utility>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/automation/automation.h"
#include "app/automation/automation_text.h"
#include "app/shell/chrome/toolbar_glyphs.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/keys/keys.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/temp_memory.h"

namespace tirven::quickbar {

namespace a11y = app_a11y;
namespace g = chrome::glyph;

namespace {

struct Icon {
  std::string_view id;
  char32_t glyph;
};

constexpr std::array kIcons{
    Icon{"file.open", g::kFolderOpen},       Icon{"file.save", g::kSave},
    Icon{"file.print", g::kPrint},           Icon{"file.close", g::kClose},
    Icon{"file.properties", g::kInfo},       Icon{"edit.undo", g::kUndo},
    Icon{"edit.redo", g::kRedo},             Icon{"edit.copy", g::kCopy},
    Icon{"edit.find", g::kSearch},           Icon{"edit.preferences", g::kSettings},
    Icon{"edit.snapshot", g::kCamera},       Icon{"tool.select", g::kPointer},
    Icon{"tool.hand", g::kPan},              Icon{"tool.note", g::kStickyNote},
    Icon{"tool.highlight", g::kHighlighter}, Icon{"tool.pencil", g::kDraw},
    Icon{"tool.textbox", g::kTextFields},    Icon{"tool.fs_signature", g::kSignature},
    Icon{"view.zoom_in", g::kAdd},           Icon{"view.zoom_out", g::kRemove},
    Icon{"view.fit_page", g::kFitPage},      Icon{"view.fit_width", g::kFitWidth},
    Icon{"view.marquee_zoom", g::kZoomIn},   Icon{"view.prev_page", g::kArrowUp},
    Icon{"view.next_page", g::kArrowDown},   Icon{"view.rotate_cw", g::kRotateRight},
    Icon{"view.reverse", g::kSwapVert},      Icon{"view.read_mode", g::kStories},
    Icon{"view.full_screen", g::kFullscreen}, Icon{"view.tools_pane", g::kHandyman},
    Icon{"view.command_search", g::kManageSearch}, Icon{"view.pane_thumbnails", g::kGridView},
    Icon{"view.pane_bookmarks", g::kBookmarks}, Icon{"view.pane_comments", g::kComment},
    Icon{"tools.combine", g::kMerge},        Icon{"tools.organize", g::kMosaic},
};

constexpr float kEntryRoom = 28;
const ImVec2 kButtonSize{24, 22};
constexpr float kSpacing = 2;
constexpr std::string_view kEllipsis = "\u2026";

std::size_t code_points(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `n` code points of a UTF-8 text.
std::string_view first_code_points(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

ImGuiID overflow_id() { return temp_memory::id("tirven-quick-access-overflow"); }

// Why the entry cannot run now; none when it can.
std::optional<std::string> unavailable(const app::QuorselApp& app, const catalog::Entry& e) {
  if (const auto* core = std::get_if<catalog::Core>(&e.target)) {
    if (const ext::CommandRow* row = catalog::core_row(core->cmd.id)) return ext::unavailable(app, *row);
    return std::nullopt;
  }
  if (std::holds_alternative<catalog::Ext>(e.target)) {
    if (const ext::CommandRow* row = ext::find_row(e.id)) return ext::unavailable(app, *row);
  }
  return std::nullopt;
}

std::optional<keys::Shortcut> shortcut_of(const catalog::Entry& e) {
  if (auto s = keys::binding_for_id(e.id)) return s;
  if (const auto* core = std::get_if<catalog::Core>(&e.target)) return keys::binding_for_cmd(core->cmd);
  return std::nullopt;
}

void vertical_separator() {
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

// The width the row takes: what `bar` draws, measured without drawing.
float row_width(const std::vector<std::string>& list, const std::vector<catalog::Entry>& entries) {
  const ImGuiStyle& st = ImGui::GetStyle();
  float w = 0;
  for (const auto& id : list) {
    if (id == "-") {
      w += 1 + kSpacing;
      continue;
    }
    const auto e = std::ranges::find(entries, id, &catalog::Entry::id);
    if (e == entries.end()) continue;
    const std::string face = icon(id) ? g::text(*icon(id)) : face_label(e->title);
    w += std::max(kButtonSize.x, ImGui::CalcTextSize(face.c_str()).x + 2 * st.FramePadding.x) + kSpacing;
  }
  return w + kButtonSize.x + 2 * st.FramePadding.x;
}

void options_button(app::QuorselApp& app) {
  const std::string face = g::text(g::kDropDown) + "##qat-options";
  if (a11y::button(face.c_str(), kButtonSize)) ImGui::OpenPopup("qat-options-menu");
  a11y::name("Quick Access Toolbar options");
  a11y::tooltip("Customize Quick Access Toolbar");
  if (a11y::begin_popup("qat-options-menu")) {
    if (a11y::menu_item("Customize Quick Access Toolbar\u2026")) open_dialog(app);
    auto& s = app.prefs.shell;
    if (a11y::menu_item(s.quick_access_below ? "Show in the Menu Bar###qat_place" : "Show Below the Toolbar###qat_place")) {
      s.quick_access_below = !s.quick_access_below;
      app.save_prefs();
    }
    a11y::end_popup();
  }
}

}  // namespace

std::vector<std::string> default_quick_access() {
  return {kDefaultQuickAccess.begin(), kDefaultQuickAccess.end()};
}

std::array<bool, 6> toolbar_groups(std::span<const std::string> hidden) {
  std::array<bool, 6> shown{};
  for (std::size_t i = 0; i < kToolbarGroups.size(); ++i)
    shown[i] = std::ranges::find(hidden, kToolbarGroups[i].id) == hidden.end();
  return shown;
}

std::optional<char32_t> icon(std::string_view id) {
  for (const auto& i : kIcons)
    if (i.id == id) return i.glyph;
  return std::nullopt;
}

std::vector<char32_t> symbols() {
  std::vector<char32_t> out;
  for (const auto& i : kIcons) out.push_back(i.glyph);
  out.push_back(g::kDropDown);
  // The dialog's texts: the check mark, the separator row, the arrows of Add and Remove and
  // the ellipsis of cut titles.
  for (char32_t c : {U'\u2714', U'\u2500', U'\u203A', U'\u2039', U'\u2026'}) out.push_back(c);
  return out;
}

bool needs_no_document(std::string_view id) {
  const ext::CommandRow* row = catalog::core_row(id);
  return row && row->needs == 0;
}

std::string spoken_title(std::string_view title) {
  while (title.ends_with(kEllipsis)) title.remove_suffix(kEllipsis.size());
  return std::string(title);
}

std::string face_label(std::string_view title) {
  std::string text = spoken_title(title);
  if (code_points(text) <= 18) return text;
  std::string cut(first_code_points(text, 17));
  cut += kEllipsis;
  return cut;
}

bool overflows(float available, std::size_t count) {
  return available < static_cast<float>(count + 1) * kEntryRoom;
}

Dialog& dialog_state(app::QuorselApp& app) { return ext::state<Dialog>(app); }

void bar(app::QuorselApp& app, commands::Windows& windows) {
  const auto entries = catalog::all(app);
  const std::vector<std::string> list = app.prefs.shell.quick_access;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {kSpacing, ImGui::GetStyle().ItemSpacing.y});
  std::optional<std::size_t> removal;
  std::optional<catalog::Target> target;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& id = list[i];
    if (id == "-") {
      vertical_separator();
      continue;
    }
    const auto e = std::ranges::find(entries, id, &catalog::Entry::id);
    if (e == entries.end()) continue;
    const auto reason = unavailable(app, *e);
    const std::string title = spoken_title(e->title);
    std::string hover = title;
    if (const auto s = shortcut_of(*e)) hover += " (" + keys::display(*s) + ")";
    if (reason) hover += "\n" + *reason;
    const auto glyph = icon(id);
    const std::string face = (glyph ? g::text(*glyph) : face_label(e->title)) + "##qat" + std::to_string(i);
    ImGui::BeginDisabled(reason.has_value());
    if (a11y::button(face.c_str(), kButtonSize)) target = e->target;
    a11y::name(title);
    a11y::tooltip(hover);
    ImGui::EndDisabled();
    const std::string menu = "qat-menu" + std::to_string(i);
    if (a11y::begin_popup_context_item(menu.c_str())) {
      if (a11y::menu_item("Remove from Quick Access Toolbar")) removal = i;
      if (a11y::menu_item("Customize Quick Access Toolbar\u2026")) open_dialog(app);
      a11y::end_popup();
    }
    ImGui::SameLine();
  }
  options_button(app);
  ImGui::PopStyleVar();
  if (removal) {
    auto& stored = app.prefs.shell.quick_access;
    if (*removal < stored.size()) stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(*removal));
    app.save_prefs();
  }
  if (target) catalog::run(app, windows, *target);
}

void in_menu_bar(app::QuorselApp& app, commands::Windows& windows) {
  const auto& s = app.prefs.shell;
  if (s.quick_access_below) return;
  const bool over = overflows(ImGui::GetContentRegionAvail().x, s.quick_access.size());
  temp_memory::insert(overflow_id(), over);
  if (over) return;
  // Right-aligned: the row ends at the menu bar's right edge.
  const float width = row_width(s.quick_access, catalog::all(app));
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
  bar(app, windows);
}

bool wants_panel_below(const app::QuorselApp& app) {
  return app.prefs.shell.quick_access_below || temp_memory::get<bool>(overflow_id()).value_or(false);
}

void panel_below(app::QuorselApp& app, commands::Windows& windows) { bar(app, windows); }

std::optional<std::expected<void, std::string>> automation(automation::Host& host, app::QuorselApp& app,
                                                           std::string_view word, std::string_view arg) {
  using Result = std::expected<void, std::string>;
  using automation::in_quotes;
  static constexpr std::array<std::string_view, 7> kDialogWords{"qat-add",    "qat-remove", "qat-reset", "qat-below",
                                                                "qat-export", "qat-import", "toolbar-hide"};
  const bool dialog_word = std::ranges::find(kDialogWords, word) != kDialogWords.end();
  if (dialog_word && !dialog_state(app).open)
    return Result(std::unexpect, "open Customize Toolbar first (cmd ext:view.customize_toolbar)");
  Dialog& d = dialog_state(app);
  if (word == "qat-add") {
    if (arg != "-" && !catalog::find(app, arg)) return Result(std::unexpect, "no command " + std::string(arg));
    d.quick_access.emplace_back(arg);
    return Result{};
  }
  if (word == "qat-remove") {
    std::erase(d.quick_access, arg);
    return Result{};
  }
  if (word == "qat-reset") {
    d.quick_access = default_quick_access();
    d.hidden_toolbar_groups.clear();
    d.quick_access_below = false;
    return Result{};
  }
  if (word == "qat-below") {
    d.quick_access_below = arg == "true" || arg == "on";
    return Result{};
  }
  if (word == "qat-export") return export_layout(app, std::filesystem::path(std::string(arg)));
  if (word == "qat-import") {
    auto r = import_layout(app, std::filesystem::path(std::string(arg)));
    if (!r) return Result(std::unexpect, r.error());
    return Result{};
  }
  if (word == "toolbar-hide") {
    d.hidden_toolbar_groups.emplace_back(arg);
    return Result{};
  }
  if (word == "toolbar-tab") {
    d.toolbar_tab = arg == "toolbar";
    return Result{};
  }
  if (word == "assert-qat") {
    std::string actual;
    for (const auto& id : app.prefs.shell.quick_access) actual += (actual.empty() ? "" : " ") + id;
    if (actual == arg) return Result{};
    return Result(std::unexpect, "Quick Access Toolbar is " + in_quotes(actual) + ", expected " + in_quotes(arg));
  }
  if (word == "qat-click") {
    const auto n = automation::parse_unsigned(arg);
    if (!n) return std::nullopt;  // read as a word no handler knows
    std::uint64_t seen = 0;
    for (const auto& id : app.prefs.shell.quick_access) {
      if (id == "-") continue;
      if (seen++ != *n) continue;
      const auto e = catalog::find(app, id);
      if (!e) break;
      catalog::run(app, host, e->target);
      return Result{};
    }
    return Result(std::unexpect, "no Quick Access Toolbar button " + std::string(arg));
  }
  return std::nullopt;
}

}  // namespace tirven::quickbar
