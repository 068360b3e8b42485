#include "app/shell/window/tool_windows.h"

#include <string>

#include <imgui.h>

#include "app/shell/chrome/run.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"

namespace tirven::dialogs {

namespace {

namespace a11y = app_a11y;
using tools::Tool;

constexpr float kAboutWidth = 420;
constexpr float kHelpWidth = 520;
constexpr float kHelpHeight = 420;
constexpr float kSmallWidth = 420;
constexpr float kMenuWidth = 180;

// A window at its default width the first time; false when collapsed or clipped.
bool begin(const char* title, bool* open, float width) {
  ImGui::SetNextWindowSize({width, 0}, ImGuiCond_FirstUseEver);
  return a11y::begin_window(title, open, ImGuiWindowFlags_NoCollapse);
}

void monospace(std::string_view text) {
  ImFont* font = style::font(style::TextStyle::Monospace);
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  a11y::text(text);
  if (font) ImGui::PopFont();
}

// A window that edits preferences writes them once, when it closes.
void close_saving(app::QuorselApp& app, bool open, bool& flag) {
  if (open) return;
  flag = false;
  app.save_prefs();
}

}  // namespace

void about(app::QuorselApp& app) {
  bool& flag = app.dialogs.show_about;
  if (!flag) return;
  bool open = true;
  if (begin("About Tirven", &open, kAboutWidth)) {
    strong("Tirven");
    a11y::text("Version 0.3.2");
    a11y::text_wrapped("A desktop application to read, comment on, fill, sign and edit PDF documents.");
    a11y::text_wrapped("Free software: you may share and change it under the terms of its licence.");
    ImGui::Separator();
    a11y::text_wrapped("Built with MuPDF, Dear ImGui, GLFW and OpenSSL, among others; their licences are "
                       "listed in the NOTICES file that comes with the application.");
    a11y::text_wrapped("Tirven is an independent project, not affiliated with any other maker of PDF software.");
  }
  a11y::end_window();
  if (!open) flag = false;
}

void help(app::QuorselApp& app) {
  bool& flag = app.dialogs.show_help;
  if (!flag) return;
  bool open = true;
  if (begin("Tirven Help", &open, kHelpWidth)) {
    if (a11y::begin_child("help", {0, kHelpHeight})) {
      strong("Keyboard shortcuts");
      // The keys keep their width; what they do wraps in what is left of the line.
      if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("what", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& [keys, what] : kHelpKeys) {
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          monospace(keys);
          ImGui::TableNextColumn();
          a11y::text_wrapped(what);
        }
        ImGui::EndTable();
      }
    }
    a11y::end_child();
  }
  a11y::end_window();
  if (!open) flag = false;
}

void measure(app::QuorselApp& app) {
  bool& flag = app.dialogs.show_scale_ratio;
  if (!flag) return;
  prefs::Prefs& p = app.prefs;
  bool open = true;
  if (begin("Scale Ratio", &open, kSmallWidth)) {
    ImGui::SetNextItemWidth(90);
    ImGui::DragFloat("##scale_page", &p.measure_scale_page, 0.01f, 0.001f, 10000.0f, "%.3f",
                     ImGuiSliderFlags_AlwaysClamp);
    a11y::item(a11y::Role::Slider, "Page distance", std::to_string(p.measure_scale_page));
    ImGui::SameLine();
    a11y::text("in on the page =");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    ImGui::DragFloat("##scale_real", &p.measure_scale_real, 0.01f, 0.001f, 1000000.0f, "%.3f",
                     ImGuiSliderFlags_AlwaysClamp);
    a11y::item(a11y::Role::Slider, "Real distance", std::to_string(p.measure_scale_real));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    if (a11y::begin_combo("##munits", p.measure_units.c_str())) {
      unit_list(p.measure_units);
      a11y::end_combo();
    }
    a11y::name("Units");
    a11y::text_disabled("New distance, perimeter and area measurements use this ratio.");
  }
  a11y::end_window();
  close_saving(app, open, flag);
}

void accessibility(app::QuorselApp& app) {
  bool& flag = app.dialogs.show_accessibility;
  if (!flag) return;
  prefs::Prefs& p = app.prefs;
  bool open = true;
  if (begin("Accessibility Setup", &open, kSmallWidth)) {
    const float labels = label_column({"Page Background:", "Document Text:", "Text size for Reflow:"});
    accessibility_controls(p, labels);
    ImGui::Separator();
    strong("Reading order");
    using prefs::ReadOrder;
    constexpr std::pair<const char*, ReadOrder> kOrders[] = {
        {"Infer reading order from document", ReadOrder::Infer},
        {"Left-to-right, top-to-bottom reading order", ReadOrder::LeftRightTopBottom},
        {"Use reading order in raw print stream", ReadOrder::ContentStream}};
    for (const auto& [label, order] : kOrders)
      if (a11y::radio_button(label, p.read_mode_tts == order)) p.read_mode_tts = order;
    a11y::checkbox("Override the reading order in tagged documents", &p.override_tag_order);
    if (begin_form("reflow", labels)) {
      form_row("Text size for Reflow:");
      if (tab::Tab* t = app.active_tab()) {
        float percent = t->zoom * 100.0f;
        ImGui::SetNextItemWidth(160);
        if (a11y::slider_float("##reflow_size", &percent, 50.0f, 400.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp)) {
          // The document's zoom, not a preference: it ends any fitting.
          t->zoom = percent / 100.0f;
          t->zoom_mode = prefs::ZoomMode::Custom;
        }
        a11y::name("Text size for Reflow");
      }
      end_form();
    }
  }
  a11y::end_window();
  close_saving(app, open, flag);
}

bool context_menu_items(app::QuorselApp& app, bool has_selection) {
  struct Item {
    const char* label;
    commands::Cmd cmd;
    bool needs_selection;
  };
  const commands::Cmd none{};
  const Item items[] = {
      {"Copy", commands::cmd("edit.copy"), true},
      {"Highlight Text", chrome::select(Tool::Highlight), true},
      {"Underline Text", chrome::select(Tool::Underline), true},
      {"Strikethrough Text", chrome::select(Tool::Strikethrough), true},
      {"Replace Text", chrome::select(Tool::ReplaceText), true},
      {"Look Up Selected Word", commands::cmd("edit.look_up"), true},
      {nullptr, none, false},
      {"Add Sticky Note", chrome::select(Tool::StickyNote), false},
      {"Select Tool", chrome::select(Tool::Select), false},
      {"Hand Tool", chrome::select(Tool::Hand), false},
      {"Marquee Zoom", chrome::select(Tool::MarqueeZoom), false},
      {nullptr, none, false},
      {"Previous Page", commands::cmd("view.prev_page"), false},
      {"Next Page", commands::cmd("view.next_page"), false},
      {"Rotate Clockwise", commands::cmd("view.rotate_cw"), false},
      {"Print\u2026", commands::cmd("file.print"), false},
      {"Document Properties\u2026", commands::cmd("file.properties"), false},
  };
  const ImVec2 size{kMenuWidth, 0};
  for (const Item& item : items) {
    if (!item.label) {
      ImGui::Separator();
      continue;
    }
    const bool enabled = has_selection || !item.needs_selection;
    ImGui::BeginDisabled(!enabled);
    const bool chosen = a11y::selectable(item.label, false, 0, size);
    ImGui::EndDisabled();
    if (chosen && enabled) {
      chrome::run(app, item.cmd);
      return true;
    }
  }
  return false;
}

}  // namespace tirven::dialogs
