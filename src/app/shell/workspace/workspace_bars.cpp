// The workspace top bar (mark, tabs, command search, theme switch, main menu), the mode bar
// (modes, undo, redo, print, share, save) and the rail of side-pane buttons.

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/fit_text.h"
#include "app/shell/chrome/run.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/keys/keys.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/windows.h"
#include "app/shell/workspace/workspace_bars.h"
#include "core/syntax/utf8.h"

namespace tirven::workspace {

namespace a11y = app_a11y;

namespace {

constexpr std::array<std::string_view, kModeCount> kModeLabels{"View",    "Comment", "Edit",        "Organize",
                                                               "Convert", "Forms",   "Fill & Sign", "Protect"};
constexpr std::array<std::string_view, kModeCount> kModeGlyphs{
    icon<0xE8F4>(), icon<0xE0CB>(), icon<0xF097>(), icon<0xE871>(),
    icon<0xEA18>(), icon<0xE0EE>(), icon<0xF74C>(), icon<0xE9E0>()};

// The bars' own glyphs: home, document, close, add, menu, light and dark mode, search; save,
// check, share, print, redo, undo; the tool row's more and drop-down marks.
constexpr std::array<std::string_view, 16> kBarGlyphs{
    icon<0xE9B2>(), icon<0xE873>(), icon<0xE5CD>(), icon<0xE145>(), icon<0xE5D2>(), icon<0xE518>(),
    icon<0xE51C>(), icon<0xEF7A>(), icon<0xE161>(), icon<0xE668>(), icon<0xE6B8>(), icon<0xE8AD>(),
    icon<0xE15A>(), icon<0xE166>(), icon<0xE5D3>(), icon<0xE5CF>()};

commands::Cmd command(std::string_view id, std::uint8_t value = 0) { return commands::of(id, value); }

void open_drop_down(const Response& anchor, const char* id, float min_width, bool right_aligned,
                    const std::function<void()>& body) {
  if (anchor.clicked) ImGui::OpenPopup(id);
  const float anchor_bottom = anchor.max.y + 2;
  if (right_aligned)
    ImGui::SetNextWindowPos({anchor.max.x, anchor.max.y + 2}, ImGuiCond_Always, {1, 0});
  else
    ImGui::SetNextWindowPos({anchor.min.x, anchor.max.y + 2});
  // A long menu scrolls instead of running off the bottom of the window.
  const float room = std::max(ImGui::GetIO().DisplaySize.y - anchor_bottom - 8, 60.0f);
  ImGui::SetNextWindowSizeConstraints({min_width, 0}, {FLT_MAX, room});
  if (a11y::begin_popup(id)) {
    body();
    a11y::end_popup();
  }
}

// The application's mark in its own colours, whatever the theme: a page with a folded corner,
// its lines of text and a stroke of the pen, on a rounded square.
void draw_mark(ImDrawList* list, ImVec2 o) {
  auto at = [&](float x, float y) { return ImVec2{o.x + x, o.y + y}; };
  const ImU32 accent = IM_COL32(27, 84, 115, 255);
  list->AddRectFilled(at(0, 0), at(24, 24), accent, 6);
  const ImVec2 page[] = {at(6, 4), at(14.5f, 4), at(18, 7.5f), at(18, 20), at(6, 20)};
  list->AddConvexPolyFilled(page, 5, IM_COL32(255, 255, 255, 255));
  list->AddTriangleFilled(at(14.5f, 4), at(14.5f, 7.5f), at(18, 7.5f), IM_COL32(213, 225, 232, 255));
  list->AddLine(at(8, 9.5f), at(12.5f, 9.5f), accent, 1.5f);
  const ImU32 line = IM_COL32(169, 183, 193, 255);
  for (const float y : {12.5f, 15.0f, 17.5f}) list->AddLine(at(8, y), at(y < 17 ? 16 : 12, y), line, 1.2f);
  list->AddLine(at(13, 18.5f), at(16.5f, 15), IM_COL32(244, 162, 52, 255), 1.6f);
}

// The command search field of the top bar, `width` wide at the cursor.
bool search_field(float width) {
  const Palette p = palette();
  const bool clicked = a11y::invisible_button("##search", {width, 32}, 0, a11y::Role::Button);
  a11y::name("Search tools and commands");
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  if (!ImGui::IsItemVisible()) return clicked;
  const ImVec2 lo = ImGui::GetItemRectMin();
  const ImVec2 hi = ImGui::GetItemRectMax();
  const float cy = (lo.y + hi.y) / 2;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(lo, hi, p.background, 8);
  list->AddRect(lo, hi, hovered ? p.border_strong : p.border, 8, 0, 1);
  draw_glyph(list, icon<0xEF7A>(), 17, {lo.x + 18, cy}, p.text_faint);
  std::string shortcut;
  if (const auto s = keys::binding_for_id("view.command_search")) shortcut = keys::display(*s);
  const Face small = text_face(11);
  const float s_width = text_width(small, shortcut);
  const float chip = hi.x - 8 - s_width - 12;
  const Face face = text_face(13);
  const Elided hint = elided("Search tools and commands", face, p.text_faint, std::max(chip - lo.x - 40, 20.0f));
  hint.paint(list, {lo.x + 32, std::round(cy - face.size / 2)});
  if (s_width > 0) {
    list->AddRectFilled({chip, cy - 10}, {chip + s_width + 12, cy + 10}, p.surface, 5);
    list->AddRect({chip, cy - 10}, {chip + s_width + 12, cy + 10}, p.border, 5, 0, 1);
    draw_text(list, small, shortcut, chip + 6, cy, p.text_faint);
  }
  return clicked;
}

std::string hover_text(const tab::Tab& t) {
  std::string text = t.modified ? "Unsaved changes" : "";
  if (t.path) {
    if (!text.empty()) text += "\n";
    text += quorsel_core::utf8::decode_lossy(t.path->native());
  }
  return text;
}

}  // namespace

std::vector<char32_t> bar_glyphs() {
  std::vector<char32_t> out;
  auto add = [&](std::string_view text) {
    std::size_t pos = 0;
    out.push_back(quorsel_core::utf8::next(text, pos));
  };
  for (const std::string_view g : kModeGlyphs) add(g);
  for (const std::string_view g : kBarGlyphs) add(g);
  for (const char32_t g : app::kPaneGlyphs) out.push_back(chrome::glyph::drawn(g));
  return out;
}

void tabs(app::QuorselApp& app, float width) {
  const Palette p = palette();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float cy = origin.y + 20;
  const std::size_t n = app.tabs.size();
  const bool home_current = app.active >= n;
  // Nothing is drawn past the strip, whatever the widths come to.
  ImGui::PushClipRect(origin, {origin.x + width, origin.y + 40}, true);
  float x = origin.x;

  const Face home_face = text_face(13, home_current);
  const float home_width = text_width(home_face, "Home") + 47;
  ImGui::SetCursorScreenPos({x, cy - 17});
  const bool home_clicked = a11y::invisible_button("##home", {home_width, 34}, 0, a11y::Role::Button);
  a11y::name("Home");
  a11y::mark_selected(home_current);
  {
    const bool hovered = ImGui::IsItemHovered();
    if (home_current)
      list->AddRectFilled({x, cy - 17}, {x + home_width, cy + 17}, p.selected_fill, 8);
    else if (hovered)
      list->AddRectFilled({x, cy - 17}, {x + home_width, cy + 17}, p.hover, 8);
    const ImU32 colour = home_current ? p.selected_text : p.text_muted;
    draw_glyph(list, icon<0xE9B2>(), 16, {x + 20, cy}, colour);
    draw_text(list, home_face, "Home", x + 35, cy, colour);
  }
  x += home_width + 4;

  const float budget = n ? std::clamp((width - 100 - 40) / static_cast<float>(n) - 4, 96.0f, 240.0f) : 0;
  auto title_width = [&](std::size_t i) {
    const tab::Tab& t = app.tabs[i];
    const float reserved = t.modified ? 80 : 67;
    return std::min(text_width(text_face(13, i == app.active), t.title), std::max(budget - reserved, 30.0f));
  };
  auto tab_width = [&](std::size_t i) { return (app.tabs[i].modified ? 80 : 67) + title_width(i) + 4; };
  // Tabs that cannot all fit whole leave a run of them around the current one, and a button
  // listing every tab: a tab is never drawn cut off at the strip's end.
  constexpr float kMoreWidth = 36;
  const float room = width - (x - origin.x) - 36;
  std::size_t first = 0;
  std::size_t last = n;
  {
    float all = 0;
    for (std::size_t i = 0; i < n; ++i) all += tab_width(i);
    if (all > room) {
      const float left = room - kMoreWidth;
      const std::size_t keep = home_current ? 0 : app.active;
      first = last = keep;
      float used = 0;
      // From the current tab, on to the right while they fit, then back to the left.
      while (last < n && used + tab_width(last) <= left) used += tab_width(last++);
      while (first > 0 && used + tab_width(first - 1) <= left) used += tab_width(--first);
    }
  }
  const bool overflow = first > 0 || last < n;
  std::optional<std::pair<std::size_t, windows::DetachRequest>> detach;
  std::optional<std::size_t> close;
  std::optional<std::size_t> chosen;
  for (std::size_t i = first; i < last; ++i) {
    const tab::Tab& t = app.tabs[i];
    const bool active = i == app.active;
    const float reserved = t.modified ? 80 : 67;
    const Face face = text_face(13, active);
    const float shown_width = title_width(i);
    const ImU32 colour = active ? p.selected_text : p.text_muted;
    const Elided title = elided(t.title, face, colour, shown_width + 1);
    const ImVec2 lo{x, cy - 17};
    const ImVec2 hi{x + reserved + shown_width, cy + 17};
    const ImVec2 close_centre{hi.x - 16, cy};
    ImGui::PushID(static_cast<int>(t.id));
    // The close area goes first, so that it takes the pointer from the tab under it.
    ImGui::SetCursorScreenPos({close_centre.x - 12, close_centre.y - 12});
    if (a11y::invisible_button("##close", {24, 24}, 0, a11y::Role::Button)) close = i;
    a11y::name("Close " + t.title);
    const bool close_hovered = ImGui::IsItemHovered();
    if (close_hovered) ImGui::SetTooltip("Close");
    ImGui::SetCursorScreenPos(lo);
    if (a11y::invisible_button("##tab", {hi.x - lo.x, 34}, 0, a11y::Role::Button)) chosen = i;
    a11y::name(t.title);
    a11y::mark_selected(active);
    const bool tab_hovered = ImGui::IsItemHovered();
    if (auto drop = windows::tab_drag(app, t.title)) detach = std::pair{i, *drop};
    if (const std::string tip = hover_text(t); !tip.empty()) {
      a11y::describe(tip);
      if (tab_hovered) ImGui::SetTooltip("%s", tip.c_str());
    }
    if (a11y::begin_popup_context_item("tabmenu")) {
      // A child window keeps its last tab.
      if (a11y::menu_item("Move to New Window", nullptr, false, !app.windows.current || n > 1))
        detach = std::pair{i, windows::DetachRequest{}};
      if (a11y::menu_item("Close")) close = i;
      a11y::end_popup();
    }
    ImGui::PopID();

    if (active)
      list->AddRectFilled(lo, hi, p.selected_fill, 8);
    else if (tab_hovered || close_hovered)
      list->AddRectFilled(lo, hi, p.hover, 8);
    draw_glyph(list, icon<0xE873>(), 16, {x + 20, cy}, colour);
    title.paint(list, {x + 35, std::round(cy - face.size / 2)});
    if (t.modified) list->AddCircleFilled({x + 35 + title.width + 7.5f, cy}, 3.5f, p.warning);
    if (close_hovered)
      list->AddRectFilled({close_centre.x - 11, cy - 11}, {close_centre.x + 11, cy + 11}, active ? p.surface : p.border, 6);
    draw_glyph(list, icon<0xE5CD>(), 15, close_centre, colour);
    x = hi.x + 4;
  }

  if (overflow) {
    ImGui::SetCursorScreenPos({x, cy - 16});
    const std::string hidden = std::to_string(n - (last - first)) + " more tabs";
    const Response more = icon_button(icon<0xE5CF>(), "All tabs", false, 32);
    a11y::describe(hidden);
    if (more.hovered) ImGui::SetTooltip("All tabs (%s)", hidden.c_str());
    open_drop_down(more, "ws_all_tabs", 220, false, [&] {
      for (std::size_t i = 0; i < n; ++i) {
        ImGui::PushID(static_cast<int>(app.tabs[i].id));
        // A long title ends in an ellipsis, so that the list stays inside a narrow window.
        const auto label = chrome::fit::fit(app.tabs[i].title + (app.tabs[i].modified ? " \u2022" : ""),
                                            std::min(420.0f, ImGui::GetIO().DisplaySize.x * 0.6f));
        if (a11y::menu_item((label.shown + "##tab").c_str(), nullptr, i == app.active)) chosen = i;
        chrome::fit::explain(label);
        ImGui::PopID();
      }
    });
    x += kMoreWidth;
  }

  ImGui::SetCursorScreenPos({x, cy - 16});
  const bool open = icon_button(icon<0xE145>(), "Open a file", false, 32).clicked;
  ImGui::PopClipRect();
  // The strip's room, whatever it drew.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy({width, 40});

  if (home_clicked) app.active = n;
  if (chosen) app.active = *chosen;
  if (detach && !(app.windows.current && n < 2)) {
    windows::detach(app, detach->first, detach->second.where());
  } else if (close) {
    app.close_tab(*close, false);
  }
  if (open) chrome::run(app, command("file.open"));
}

void top_bar(app::QuorselApp& app, commands::Windows& windows, app::Rect& area) {
  const Palette p = palette();
  fixed_panel(area, "ws_top", app::Edge::Top, 50, {12, 0}, p.surface, [&](ImVec2 lo, ImVec2 hi) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float cy = (lo.y + hi.y) / 2;
    float x = lo.x;
    ImGui::SetCursorScreenPos({x, cy - 12});
    ImGui::Dummy({24, 24});
    draw_mark(list, {x, cy - 12});
    x += 24 + 4 + 4;
    const Face name = text_face(15, true);
    const float name_width = text_width(name, "Tirven");
    ImGui::SetCursorScreenPos({x, cy - name.size / 2});
    ImGui::Dummy({name_width, name.size});
    a11y::item(a11y::Role::Label, "Tirven");
    draw_text(list, name, "Tirven", x, cy, p.text);
    x += name_width + 4 + 14;

    const float available = hi.x - x;
    const float search = std::clamp(0.28f * available, 180.0f, 320.0f);
    const float strip = std::max(available - (search + 68 + 20), 120.0f);
    ImGui::SetCursorScreenPos({x, cy - 20});
    tabs(app, strip);

    std::optional<commands::Cmd> chosen;
    float right = hi.x - 34;
    ImGui::SetCursorScreenPos({right, cy - 17});
    const Response menu = icon_button(icon<0xE5D2>(), "Menu", false, 34);
    a11y::menu_anchor(ImGui::GetCurrentContext(), menu.id);
    open_drop_down(menu, "ws_main_menu", 180, true, [&] { main_menu(app, windows); });

    right -= 4 + 34;
    ImGui::SetCursorScreenPos({right, cy - 17});
    const bool dark = style::dark_theme();
    const Response theme = dark ? icon_button(icon<0xE518>(), "Switch to the light theme###theme", false, 34)
                                : icon_button(icon<0xE51C>(), "Switch to the dark theme###theme", false, 34);
    if (theme.clicked)
      chosen = command("view.theme_system", static_cast<std::uint8_t>(dark ? prefs::Theme::Light : prefs::Theme::Dark));

    right -= 4 + 6 + 4 + search;
    ImGui::SetCursorScreenPos({right, cy - 16});
    const bool searched = search_field(search);
    list->AddLine({area.min.x, hi.y - 0.5f}, {area.max.x, hi.y - 0.5f}, p.border, 1);

    if (chosen) chrome::run(app, *chosen);
    if (searched) ext::run(app, "view.command_search");
  });
}

void mode_bar(app::QuorselApp& app, app::Rect& area) {
  const Palette p = palette();
  const Mode current = mode(app);
  const tab::Tab* t = app.active_tab();
  const bool modified = t && t->modified;
  const bool can_undo = t && !t->undo_list.empty();
  const bool can_redo = t && !t->redo_list.empty();
  std::optional<Mode> picked;
  std::optional<commands::Cmd> chosen;
  fixed_panel(area, "ws_modes", app::Edge::Top, 44, {8, 0}, p.surface, [&](ImVec2 lo, ImVec2 hi) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool compact = hi.x - lo.x < 1080;
    const float height = std::max(hi.y - lo.y, 40.0f);
    const float cy = (lo.y + hi.y) / 2;
    float x = lo.x;
    for (std::size_t i = 0; i < kModeCount; ++i) {
      const Mode m = kModes[i];
      const bool is_current = m == current;
      const std::string_view label = kModeLabels[i];
      const Face face = text_face(13.5f, is_current);
      const float width = compact ? 41 : text_width(face, label) + 48;
      ImGui::SetCursorScreenPos({x, cy - height / 2});
      const std::string id = "##mode" + std::string(label);
      if (a11y::invisible_button(id.c_str(), {width, height}, 0, a11y::Role::Button)) picked = m;
      a11y::name(label);
      a11y::mark_selected(is_current);
      const bool hovered = ImGui::IsItemHovered();
      const ImU32 text = is_current || hovered ? p.text : p.text_muted;
      draw_glyph(list, kModeGlyphs[i], 17, {x + 20.5f, cy}, is_current ? p.selected_text : text);
      if (!compact) draw_text(list, face, label, x + 36, cy, text);
      if (is_current) {
        const float bottom = cy + height / 2;
        list->AddRectFilled({x + 6, bottom - 2.5f}, {x + width - 6, bottom}, p.accent, 2);
      }
      if (compact && hovered) ImGui::SetTooltip("%.*s", static_cast<int>(label.size()), label.data());
      x += width;
    }

    // The shared actions, from the right edge leftwards. Where they would reach the modes, Save
    // and Share show their icons only, as the modes do.
    const Face button_face = text_face(13.5f, true);
    auto button_width = [&](std::string_view label) { return text_width(button_face, label) + 53; };
    constexpr float kIcon = 34, kGap = 4, kRule = 13;
    const float labelled = button_width(modified ? "Save" : "Saved") + kGap + button_width("Share") + 3 * (kGap + kIcon) + kGap + kRule;
    const bool icons_only = hi.x - labelled < x + 8;
    // A labelled button, or its icon alone at the height of the other icons.
    auto action = [&](std::string_view glyph, std::string_view label, bool primary, float& right) {
      if (icons_only) {
        right -= kIcon;
        ImGui::SetCursorScreenPos({right, cy - kIcon / 2});
        return icon_button(glyph, label, false, kIcon);
      }
      right -= button_width(label.substr(0, label.find("###")));
      ImGui::SetCursorScreenPos({right, cy - 16});
      return button(glyph, label, primary, 32);
    };
    float right = hi.x;
    if (modified) {
      if (action(icon<0xE161>(), "Save###save", true, right).clicked) chosen = command("file.save");
    } else {
      ImGui::BeginDisabled();
      action(icon<0xE668>(), "Saved###save", false, right);
      a11y::tooltip("All changes are saved.");
      ImGui::EndDisabled();
    }
    right -= kGap;
    const Response share = action(icon<0xE6B8>(), "Share", false, right);
    open_drop_down(share, "ws_share", 220, true, [&] { ext::menu_items(app, "Share"); });
    right -= 4 + 34;
    ImGui::SetCursorScreenPos({right, cy - 17});
    if (icon_button(icon<0xE8AD>(), "Print", false, 34).clicked) chosen = command("file.print");
    right -= 4 + 13;
    ImGui::SetCursorScreenPos({right, cy - 10});
    ImGui::Dummy({13, 20});
    list->AddLine({right + 6.5f, cy - 10}, {right + 6.5f, cy + 10}, p.border_strong, 1);
    right -= 4 + 34;
    ImGui::SetCursorScreenPos({right, cy - 17});
    ImGui::BeginDisabled(!can_redo);
    if (icon_button(icon<0xE15A>(), "Redo", false, 34).clicked) chosen = command("edit.redo");
    ImGui::EndDisabled();
    right -= 4 + 34;
    ImGui::SetCursorScreenPos({right, cy - 17});
    ImGui::BeginDisabled(!can_undo);
    if (icon_button(icon<0xE166>(), "Undo", false, 34).clicked) chosen = command("edit.undo");
    ImGui::EndDisabled();
  });
  if (picked) set_mode(app, *picked);
  if (chosen) chrome::run(app, *chosen);
}

void rail(app::QuorselApp& app, app::Rect& area) {
  const Palette p = palette();
  fixed_panel(area, "ws_rail", app::Edge::Left, 50, {0, 8}, p.surface, [&](ImVec2 lo, ImVec2 hi) {
    const float cx = (lo.x + hi.x) / 2;
    float y = lo.y;
    for (const std::uint8_t pane : app::kStripOrder) {
      const std::string glyph = chrome::glyph::text(chrome::glyph::drawn(app::kPaneGlyphs[pane]));
      ImGui::SetCursorScreenPos({cx - 19, y});
      // Read afresh for each button: a click lands at once, and the buttons after it see it.
      const bool chosen = app.nav_pane == pane;
      if (icon_button(glyph, app::kPaneNames[pane], chosen, 38).clicked) app.nav_pane = app::toggle_pane(app.nav_pane, pane);
      y += 38 + 4;
    }
  });
}

}  // namespace tirven::workspace
