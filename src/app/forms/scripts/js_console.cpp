#include "app/forms/scripts/js_console.h"

#include <imgui.h>

#include <cfloat>
#include <string>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/forms/scripts/js_host.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"

namespace tirven::document_scripts {

namespace {

namespace a11y = app_a11y;

// Each line of the text as a label of its own.
void js_console_lines(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    a11y::text(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

void js_console_run(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !app.js_host) return;
  const std::string answer = app.js_host->console_eval(*t, app.js_console_input);
  app.js_console_log += "> " + app.js_console_input + "\n" + answer + "\n";
}

void js_console_clear(app::QuorselApp& app) {
  app.js_console_log.clear();
  if (app.js_host) app.js_host->clear_console();
}

void js_console(app::QuorselApp& app) {
  if (!app.show_js_console) return;
  bool run = false;
  bool clear = false;
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("JavaScript Console", &app.show_js_console, ImGuiWindowFlags_NoCollapse)) {
    ImFont* font = style::font(style::TextStyle::Monospace);
    // Only a font of this context's atlas may be pushed.
    if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
    if (font) ImGui::PushFont(font);
    if (a11y::begin_child("##js_console_output", {0, 260}, true)) {
      js_console_lines(app.js_console_log);
      if (app.js_host)
        for (const std::string& line : app.js_host->console_lines()) a11y::text(line);
    }
    a11y::end_child();
    const float rows = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
    // Ctrl+Enter ends a multi-line field's editing instead of adding a line: that is Run.
    run = a11y::input_text_multiline("##js_console_input", &app.js_console_input, {-FLT_MIN, rows},
                                     ImGuiInputTextFlags_EnterReturnsTrue);
    a11y::name("Console input");
    if (font) ImGui::PopFont();
    if (window_keys::default_button("Run")) run = true;
    ImGui::SameLine();
    clear = a11y::button("Clear");
    ImGui::SameLine();
    a11y::text_disabled("Ctrl+Enter to run");
    // Also while the field is not being edited.
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && io.KeyCtrl &&
        (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter, false)))
      run = true;
  }
  a11y::end_window();
  if (run) js_console_run(app);
  if (clear) js_console_clear(app);
}

}  // namespace tirven::document_scripts
