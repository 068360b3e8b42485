// The Content Credentials window and the report of one store.

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/sign/credentials/credentials.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"

namespace tirven::sign::credentials {

namespace {

namespace cwa = app_a11y;
namespace c2pa = quorsel_sign::c2pa;

constexpr float kReportMost = 460;

ImU32 cw_colour(Rgb c, float alpha = 1.0f) {
  return IM_COL32(c.r, c.g, c.b, static_cast<int>(std::lround(255 * alpha)));
}

// Text in the heading face, at `size` points when given, wrapping at the window's edge.
void cw_strong(std::string_view text, ImU32 colour, float size = 0) {
  ImFont* font = style::font(style::TextStyle::Heading);
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  if (size > 0) ImGui::SetWindowFontScale(size / ImGui::GetFontSize());
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  cwa::text_wrapped(text);
  ImGui::PopStyleColor();
  if (size > 0) ImGui::SetWindowFontScale(1);
  if (font) ImGui::PopFont();
}

void cw_weak_wrapped(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  cwa::text_disabled(text);
  ImGui::PopTextWrapPos();
}

// A turning arc as high as a button.
void cw_spinner() {
  const float h = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({h, h});
  cwa::item(cwa::Role::Image, "Checking");
  const float r = h * 0.35f;
  const ImVec2 c{at.x + h / 2, at.y + h / 2};
  const float start = static_cast<float>(ImGui::GetTime() * 6.0);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, r, start, start + 4.5f, 24);
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, h * 0.12f);
}

void cw_gap() { ImGui::Dummy({0, 6}); }

// The selector row: one item per entry, wrapping to the next line where it does not fit.
void cw_selector(State& s) {
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    const Look lk = look(s.entries[i].report.verdict);
    const std::string shown = std::string(lk.symbol) + " " + s.entries[i].label;
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
    if (i > 0) {
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, cw_colour(lk.colour));
    const std::string id = shown + "##c2paentry" + std::to_string(i);
    if (cwa::selectable(id.c_str(), s.selected == i, 0, size) && s.selected != i) {
      s.selected = i;
      s.fresh = true;
    }
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
}

}  // namespace

void report_ui(const c2pa::Report& r, bool fresh) {
  const Look lk = look(r.verdict);
  const ImU32 colour = cw_colour(lk.colour);
  // The tint: every channel of the colour, alpha included, scaled down.
  const ImU32 tint = IM_COL32(std::lround(lk.colour.r * 0.12), std::lround(lk.colour.g * 0.12),
                              std::lround(lk.colour.b * 0.12), std::lround(255 * 0.12));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos({top.x + 8, top.y + 8});
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 16);
  cw_strong(lk.symbol, colour, 18);
  ImGui::SameLine();
  cw_strong(r.verdict.summary(), colour);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + 8;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top, {top.x + width, bottom}, tint, 4);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos({top.x, bottom});
  ImGui::Dummy({width, 0});

  cw_gap();
  if (ImGui::BeginTable("c2painfo", 2)) {
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    for (const auto& [key, value] : report_rows(r)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      dialogs::strong(key);
      ImGui::TableNextColumn();
      cwa::text_wrapped(value);
    }
    ImGui::EndTable();
  }
  if (r.timestamp_note) cw_weak_wrapped(*r.timestamp_note);
  if (!r.actions.empty()) {
    cw_gap();
    dialogs::strong("Actions");
    for (const auto& a : r.actions) cwa::text_wrapped("\u2022 " + action_line(a));
  }
  if (!r.ingredients.empty()) {
    cw_gap();
    dialogs::strong("Ingredients");
    for (const auto& i : r.ingredients) cwa::text_wrapped("\u2022 " + ingredient_line(i));
  }
  cw_gap();
  const bool valid = std::holds_alternative<c2pa::Valid>(r.verdict.v);
  const std::string header = "Checks (" + std::to_string(r.checks.size()) + ")###c2pachecks";
  if (fresh) ImGui::SetNextItemOpen(!valid, ImGuiCond_Always);
  if (cwa::collapsing_header(header.c_str())) {
    for (const auto& [ok, text] : r.checks) {
      ImGui::PushStyleColor(ImGuiCol_Text, ok ? IM_COL32(30, 140, 70, 255) : IM_COL32(200, 40, 40, 255));
      cwa::text(ok ? "\u2714" : "\u2718");
      ImGui::PopStyleColor();
      ImGui::SameLine();
      cwa::text_wrapped(text);
    }
    if (!r.label.empty()) cw_weak_wrapped("Active manifest: " + r.label);
    if (!r.assertions.empty()) {
      std::string joined;
      for (const auto& a : r.assertions) joined += (joined.empty() ? "" : ", ") + a;
      cw_weak_wrapped("Assertions: " + joined);
    }
  }
}

void frame(app::QuorselApp& app) {
  auto& slot = ext::state<Slot>(app).window;
  if (!slot) return;
  State s = std::move(*slot);
  slot.reset();
  const tab::Tab* tab = app.active_tab();
  if (!tab || tab->id != s.tab_id) return;
  if (tab->generation != s.generation && !s.running) {
    start(app, tab->id, tab->generation, tab->doc);
    return;
  }
  bool open = true;
  bool close_rq = std::exchange(app.ext_ok, false);
  // At least 560 wide, wider for a line that does not wrap (a long name), never past the main
  // window; the height follows the content, which changes when the results come in, and
  // scrolls beyond the main window's.
  const ImVec2 room = ImGui::GetMainViewport()->WorkSize;
  ImGui::SetNextWindowSizeConstraints({std::min(560.0f, room.x), 0}, {std::max(room.x - 16, 1.0f), std::max(room.y - 16, 1.0f)});
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (cwa::begin_window("Content Credentials", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    {
      // It grows when the results come in: kept inside the main window, not grown past its edge.
      const ImGuiViewport* viewport = ImGui::GetMainViewport();
      const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      const ImVec2 far{viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y};
      const ImVec2 kept{std::max(viewport->WorkPos.x, std::min(pos.x, far.x - size.x)),
                        std::max(viewport->WorkPos.y, std::min(pos.y, far.y - size.y))};
      if (kept.x != pos.x || kept.y != pos.y) ImGui::SetWindowPos(kept);
    }
    if (s.running) {
      cw_spinner();
      ImGui::SameLine();
      cwa::text("Checking Content Credentials\u2026");
    } else if (s.entries.empty()) {
      cwa::text_wrapped("This document has no Content Credentials.");
      cw_weak_wrapped(
          "Content Credentials (C2PA) record who made a file, with which tools and what was done to it, signed so "
          "that changes can be detected.");
    } else {
      if (s.entries.size() >= 2) cw_selector(s);
      s.selected = std::min(s.selected, s.entries.size() - 1);
      const Entry& e = s.entries[s.selected];
      cwa::text_disabled(e.label);
      // The area is as high as its content was last frame, up to the bound.
      ImGuiStorage* store = ImGui::GetStateStorage();
      const ImGuiID height_id = ImGui::GetID("c2pareport-height");
      const float last = store->GetFloat(height_id, kReportMost);
      if (cwa::begin_child("c2pareport", {0, std::min(last, kReportMost)})) {
        report_ui(e.report, std::exchange(s.fresh, false));
        store->SetFloat(height_id, ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y);
      }
      cwa::end_child();
    }
    ImGui::Separator();
    if (window_keys::default_button("Close")) close_rq = true;
  }
  cwa::end_window();
  if (open && !close_rq) slot = std::move(s);
}

}  // namespace tirven::sign::credentials
