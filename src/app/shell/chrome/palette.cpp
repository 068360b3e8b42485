#include "app/shell/chrome/palette.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/shell/chrome/no_windows.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/shell/keys/keys_input.h"
#include "app/tools/plugins/commands.h"
#include "app/shell/window/a11y.h"
#include "core/structure/autobookmarks.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace tirven::palette {

namespace a11y = app_a11y;
namespace utf8 = quorsel_core::utf8;

namespace {

std::string lower(std::string_view text) { return quorsel_core::docedit::bookmarks::to_lower(text); }

bool alnum(char32_t c) { return quorsel_core::text::is_alphabetic(c) || quorsel_core::text::is_numeric(c); }

// None of the palette's rows quits, the only command that asks the windows for anything.
using chrome::detail::NoWindows;

void open(State& s) {
  s.visible = true;
  s.focus_query = true;
  s.query.clear();
  s.selected = 0;
}

// Draws one result; true when it was clicked.
bool draw_row(const Row& row, std::size_t index, bool selected, bool scroll_to) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PushID(static_cast<int>(index));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
  ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[row.reason ? ImGuiCol_TextDisabled : ImGuiCol_Text]);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The title is painted below; the selectable only carries it for the accessibility tree.
  const std::string id = row.title + "##row";
  const bool clicked = a11y::selectable(id.c_str(), selected, ImGuiSelectableFlags_AllowItemOverlap, {width, 32});
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (auto* plugin = a11y::A11yPlugin::of(); plugin && plugin->building())
    if (auto* node = plugin->last()) node->disabled = row.reason.has_value();
  if (row.reason) a11y::tooltip(*row.reason);
  if (!row.category.empty()) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 size = ImGui::CalcTextSize(row.category.c_str());
    draw->AddText({at.x + width - 12 - size.x, at.y + (32 - size.y) / 2}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                  row.category.c_str());
  }
  if (selected && scroll_to) ImGui::SetScrollHereY();
  ImGui::PopID();
  return clicked;
}

}  // namespace

std::uint32_t score(std::string_view query, std::string_view title, std::string_view extra) {
  const std::string q = lower(utf8::trim_white_space(query));
  if (q.empty()) return 1;
  std::string hay = lower(title);
  hay += ' ';
  hay += lower(extra);
  // Every word of the query somewhere in the title or the extra text.
  for (std::size_t pos = 0; pos < q.size();) {
    while (pos < q.size()) {
      std::size_t next = pos;
      if (!utf8::is_white_space(utf8::next(q, next))) break;
      pos = next;
    }
    const std::size_t start = pos;
    while (pos < q.size()) {
      std::size_t next = pos;
      if (utf8::is_white_space(utf8::next(q, next))) break;
      pos = next;
    }
    if (pos > start && hay.find(std::string_view(q).substr(start, pos - start)) == std::string::npos) return 0;
  }
  const std::string t = lower(title);
  if (t.starts_with(q)) return 110;
  // A word of the title (a run of letters and digits) that begins with the query; only the
  // last word lets the query run on past its end.
  for (std::size_t pos = 0; pos < t.size();) {
    std::size_t next = pos;
    if (!alnum(utf8::next(t, next))) {
      pos = next;
      continue;
    }
    const std::size_t start = pos;
    while (pos < t.size()) {
      next = pos;
      if (!alnum(utf8::next(t, next))) break;
      pos = next;
    }
    const bool last = [&] {
      for (std::size_t p = pos; p < t.size();) {
        if (alnum(utf8::next(t, p))) return false;
      }
      return true;
    }();
    if (std::string_view(t).substr(start).starts_with(q) && (last || start + q.size() <= pos)) return 60;
  }
  return t.find(q) != std::string::npos ? 30 : 10;
}

std::vector<Row> rows(const app::QuorselApp& app, std::string_view query) {
  std::vector<Row> out;
  auto ext_rows = [&](std::span<const ext::CommandRow> list) {
    for (const auto& r : list) {
      if (r.id == "-" || r.id == "view.command_search") continue;
      std::string extra(r.category);
      extra += ' ';
      extra += r.keywords;
      if (const auto s = score(query, r.title, extra))
        out.push_back({s, std::string(r.title), std::string(r.category), ext::unavailable(app, r),
                       catalog::Ext{std::string(r.id)}});
    }
  };
  ext_rows(ext::own_rows());
  for (const ext::Provider* p : ext::providers()) ext_rows(p->rows);
  // The built-in rows the palette offers, under the palette's own titles.
  const bool no_document = app.active_tab() == nullptr;
  auto core_rows = [&](const std::vector<const ext::CommandRow*>& list) {
    for (const ext::CommandRow* r : list) {
      if (r->palette.empty()) continue;
      if (const auto s = score(query, r->palette, r->keywords)) {
        std::optional<std::string> reason = ext::unavailable(app, *r);
        if (!reason && r->palette_asks_document && no_document) reason = "Open a document first.";
        out.push_back({s, std::string(r->palette), {}, std::move(reason), catalog::Core{catalog::cmd_of(*r)}});
      }
    }
  };
  core_rows(catalog::core_rows());
  core_rows(catalog::unlisted_rows());
  // Scanning the plug-ins folder fills a cache; the caller's view of the app is unchanged.
  auto& live = const_cast<app::QuorselApp&>(app);
  for (auto& item : plugins::palette_items(live))
    if (const auto s = score(query, item.title, item.match))
      out.push_back({s, item.title, "Plug-ins", plugins::unavailable(live, item.plugin, item.command),
                     catalog::Plugin{item.plugin, item.command}});
  std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.reason.has_value() != b.reason.has_value()) return !a.reason.has_value();
    return a.title < b.title;
  });
  if (out.size() > kMaxRows) out.resize(kMaxRows);
  return out;
}

namespace {

// Opens the palette with an empty query.
bool open_palette(app::QuorselApp& app) {
  open(ext::state<State>(app));
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"view.command_search", "", "Search Commands…", "find command palette tell me", 0, open_palette},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  State& s = ext::state<State>(app);
  {
    keys::FrameKeys before = keys::read_frame();
    keys::FrameKeys after = before;
    if (keys::consume(after, keys::Mods{.ctrl = true, .command = true}, GLFW_KEY_J)) {
      keys::write_back(before, after);
      open(s);
    }
  }
  if (!s.visible) return;

  const std::vector<Row> list = rows(app, std::string(s.query));
  const std::size_t last = list.empty() ? 0 : list.size() - 1;
  bool moved = false;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) {
    s.selected = std::min(s.selected + 1, last);
    moved = true;
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))) {
    s.selected = s.selected == 0 ? 0 : s.selected - 1;
    moved = true;
  }
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);

  std::optional<std::size_t> chosen;
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({io.DisplaySize.x / 2, 72}, ImGuiCond_Always, {0.5f, 0});
  ImGui::SetNextWindowSize({600, 420});
  if (s.focus_query) ImGui::SetNextWindowFocus();
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings;
  if (a11y::begin_window("Search Commands", nullptr, kFlags)) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10, 8});
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (s.focus_query) {
      ImGui::SetKeyboardFocusHere();
      s.focus_query = false;
    }
    if (a11y::input_text_with_hint("##query", "Search tools and commands, e.g. \u201cocr\u201d, \u201crotate\u201d, \u201cword\u201d",
                                   &s.query))
      s.selected = 0;
    a11y::name("Search tools and commands");
    ImGui::PopStyleVar();
    ImGui::Dummy({0, 4});
    const float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    const float area = std::min(330.0f, std::max(ImGui::GetContentRegionAvail().y - footer, 32.0f));
    if (a11y::begin_child("results", {0, area})) {
      if (list.empty()) a11y::text_disabled("No commands match.");
      for (std::size_t i = 0; i < list.size(); ++i)
        if (draw_row(list[i], i, i == s.selected, moved)) chosen = i;
    }
    a11y::end_child();
    ImGui::Separator();
    a11y::text_disabled("\u2191 \u2193 to move    \u21b5 to run    esc to close");
    const std::string count = list.size() == 1 ? "1 result" : std::to_string(list.size()) + " results";
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(count.c_str()).x);
    a11y::text_disabled(count);
  }
  a11y::end_window();

  if (enter && !list.empty()) chosen = std::min(s.selected, last);
  if (escape && !chosen) s.visible = false;
  if (!chosen) return;
  s.visible = false;
  const Row& row = list[*chosen];
  if (row.reason) {
    ext::show_unavailable(app, *row.reason);
    return;
  }
  NoWindows windows;
  catalog::run(app, windows, row.target);
}

}  // namespace tirven::palette
