#include "app/organize/pages/split_pages.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/view/panes/panes.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/view/page_view/render_pool.h"
#include "app/view/page_view/view.h"
#include "core/content/render.h"
#include "core/document/properties.h"
#include "core/document/security.h"

namespace tirven::split_pages {

namespace a11y = app_a11y;
namespace cut = quorsel_core::docedit::split;

namespace {

constexpr float kSpPreview = 260;

// The displayed size of the page as the preview draws it.
std::pair<double, double> sp_preview_size(const quorsel_core::document::Document& doc, std::size_t index) {
  const auto* info = doc.page(index);
  if (!info) return {612, 792};
  const auto& m = info->media_box;
  const auto& c = info->crop_box;
  const double x0 = std::max(m.x0, c.x0), x1 = std::max(x0, std::min(m.x1, c.x1));
  const double y0 = std::max(m.y0, c.y0), y1 = std::max(y0, std::min(m.y1, c.y1));
  double w = x1 - x0, h = y1 - y0;
  if (w <= 1.0 / 4096 || h <= 1.0 / 4096) w = 595.2756, h = 841.8898;
  w = std::max(w, 1.0), h = std::max(h, 1.0);
  if (info->rotation == 90 || info->rotation == 270) std::swap(w, h);
  return {w, h};
}

void sp_draw_preview(app::QuorselApp& app, SplitDialog& d, const tab::Tab& t, std::size_t page) {
  const auto& doc = *t.doc;
  const auto [pw, ph] = sp_preview_size(doc, page);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy({kSpPreview, kSpPreview});
  a11y::item(a11y::Role::Image, "Split preview");
  const float s = std::min(kSpPreview / static_cast<float>(pw), kSpPreview / static_cast<float>(ph));
  const float w = s * static_cast<float>(pw), h = s * static_cast<float>(ph);
  const float left = origin.x + (kSpPreview - w) / 2, top = origin.y + (kSpPreview - h) / 2;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled({left, top}, {left + w, top + h}, IM_COL32(255, 255, 255, 255));
  // The page picture once the render pool has it; the white page until then.
  if (app.render_pool && page < doc.page_count()) {
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.y > 0 ? ImGui::GetIO().DisplayFramebufferScale.y : 1;
    const view::Snapped snapped = view::snap_scale(s * ppp);
    const float scale = snapped.scale;
    auto texture = app.render_pool->get(panes::thumb_key(t, page, snapped.milli, render_pool::variant(1, std::nullopt)),
                                        t.display, [scale] {
                                          quorsel_core::render::RenderOptions o;
                                          o.scale = scale;
                                          o.with_annotations = true;
                                          return o;
                                        });
    if (texture && *texture) dl->AddImage((*texture)->im_texture(), {left, top}, {left + w, top + h});
  }
  dl->AddRect({left, top}, {left + w, top + h}, IM_COL32(160, 160, 160, 255), 0, 0, 0.5f);
  const ImU32 blue = IM_COL32(0, 110, 220, 255);
  const auto dashed = [&](ImVec2 a, ImVec2 b) {
    const bool vert = a.x == b.x;
    const float len = vert ? b.y - a.y : b.x - a.x;
    for (float t = 0; t < len; t += 8) {
      const float e = std::min(len, t + 5);
      dl->AddLine(vert ? ImVec2{a.x, a.y + t} : ImVec2{a.x + t, a.y}, vert ? ImVec2{a.x, a.y + e} : ImVec2{a.x + e, a.y},
                  blue, 1.5f);
    }
  };
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  for (std::size_t i = 0; i < d.vertical.size(); ++i) {
    const float x = left + static_cast<float>(d.vertical[i]) * w;
    dashed({x, top}, {x, top + h});
    ImGui::SetCursorScreenPos({x - 4, top - 4});
    ImGui::PushID(static_cast<int>(i));
    ImGui::InvisibleButton("v", {8, h + 8});
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive())
      d.vertical[i] = std::clamp(static_cast<double>((ImGui::GetIO().MousePos.x - left) / w), 0.02, 0.98);
    ImGui::PopID();
  }
  for (std::size_t i = 0; i < d.horizontal.size(); ++i) {
    const float y = top + static_cast<float>(d.horizontal[i]) * h;
    dashed({left, y}, {left + w, y});
    ImGui::SetCursorScreenPos({left - 4, y - 4});
    ImGui::PushID(static_cast<int>(100 + i));
    ImGui::InvisibleButton("h", {w + 8, 8});
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    if (ImGui::IsItemActive())
      d.horizontal[i] = std::clamp(static_cast<double>((ImGui::GetIO().MousePos.y - top) / h), 0.02, 0.98);
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(cursor);
  const auto cells = cut::cells(options_of(d));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto& c = cells[i];
    const ImVec2 centre{left + static_cast<float>((c[0] + c[2]) / 2) * w, top + static_cast<float>((c[1] + c[3]) / 2) * h};
    dl->AddCircleFilled(centre, 10, IM_COL32(0, 86, 173, 200));
    const std::string n = std::to_string(i + 1);
    const ImVec2 size = ImGui::CalcTextSize(n.c_str());
    dl->AddText({centre.x - size.x / 2, centre.y - size.y / 2}, IM_COL32(255, 255, 255, 255), n.c_str());
  }
}

}  // namespace

cut::SplitOptions options_of(const SplitDialog& d) {
  cut::SplitOptions o;
  o.vertical = d.vertical;
  o.horizontal = d.horizontal;
  o.keep_original = d.keep_original;
  o.right_to_left = d.right_to_left;
  o.keep_order = d.page_order;
  return o;
}

std::size_t pieces_per_page(const SplitDialog& d) { return (d.vertical.size() + 1) * (d.horizontal.size() + 1); }

std::string outcome_text(const SplitDialog& d, std::size_t chosen) {
  const std::size_t per = pieces_per_page(d) + (d.keep_original ? 1 : 0);
  return std::to_string(chosen) + " page(s) become " + std::to_string(chosen * per) + " page(s).";
}

bool apply(app::QuorselApp& app, const SplitDialog& d, std::span<const std::size_t> pages) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return false;
  if (!quorsel_core::document::permissions(t->rights()).assemble) {
    app.dialogs.error = "The pages could not be split: This document's security settings do not allow changing its pages.";
    return false;
  }
  if (pieces_per_page(d) < 2 || pages.empty()) {
    app.dialogs.notice = "Add at least one dividing line and choose the pages to split.";
    return false;
  }
  auto bytes = cut::split_pages(*t->doc, pages, options_of(d));
  std::expected<void, quorsel_core::Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
  if (!landed) {
    app.dialogs.error = "The pages could not be split: " + landed.error().message();
    return false;
  }
  app.set_status("Split " + std::to_string(pages.size()) + " page(s)");
  return true;
}

namespace {

// False without a document.
bool split_page(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return false;
  SplitDialog d;
  d.tab_id = t->id;
  d.right_to_left = quorsel_core::document::viewer_preferences(*t->doc).right_to_left;
  ext::state<SplitState>(app).dialog = std::move(d);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Organize", "", "", 0},
    {"organize.split_page", "Organize", "Split Pages…", "divide cut two up scan halves columns rows", 2, split_page},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  auto& s = ext::state<SplitState>(app);
  if (!s.dialog) return;
  SplitDialog d = std::move(*s.dialog);
  s.dialog.reset();
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc || t->id != d.tab_id) return;
  bool open = true, ok = false, cancel = false;
  std::expected<std::vector<std::size_t>, std::string> pages = std::unexpected(std::string());
  ImGui::SetNextWindowSize({560, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Split Pages", &open)) {
    if (a11y::begin_child("split_options", {250, kSpPreview + 8})) {
      a11y::text("Dividing lines");
      // The fields carry their labels too, so that clicking a label lands in its field.
      if (dialogs::begin_form("split_lines", dialogs::label_column({"Vertical:", "Horizontal:"}))) {
        dialogs::form_row("Vertical:");
        ImGui::SetNextItemWidth(100);
        if (ImGui::DragInt("##vertical", &d.vertical_count, 0.1f, 0, 9, "%d", ImGuiSliderFlags_AlwaysClamp))
          d.vertical = cut::even(static_cast<unsigned>(d.vertical_count));
        a11y::item(a11y::Role::Slider, "Vertical:", std::to_string(d.vertical_count));
        dialogs::form_row("Horizontal:");
        ImGui::SetNextItemWidth(100);
        if (ImGui::DragInt("##horizontal", &d.horizontal_count, 0.1f, 0, 9, "%d", ImGuiSliderFlags_AlwaysClamp))
          d.horizontal = cut::even(static_cast<unsigned>(d.horizontal_count));
        a11y::item(a11y::Role::Slider, "Horizontal:", std::to_string(d.horizontal_count));
        dialogs::end_form();
      }
      if (a11y::button("Divide evenly")) {
        d.vertical = cut::even(static_cast<unsigned>(d.vertical_count));
        d.horizontal = cut::even(static_cast<unsigned>(d.horizontal_count));
      }
      a11y::text_disabled("Drag the lines in the preview to divide unevenly.");
      ImGui::Dummy({0, 6});
      a11y::text("Pieces");
      a11y::checkbox("Right to left (right piece first)", &d.right_to_left);
      a11y::checkbox("Keep the original page", &d.keep_original);
      if (a11y::radio_button("Keep page order (pieces replace each page)", d.page_order)) d.page_order = true;
      if (a11y::radio_button("Add the pieces at the end", !d.page_order)) d.page_order = false;
    }
    a11y::end_child();
    ImGui::SameLine();
    sp_draw_preview(app, d, *t, t->page);
    ImGui::Separator();
    pages = document_edit::scope_ui(d.scope, d.range_text, t->doc->page_count(), t->page);
    if (pages) a11y::text_disabled(outcome_text(d, pages->size()));
    a11y::action_row();
    ImGui::BeginDisabled(!pages || pieces_per_page(d) < 2);
    ok = window_keys::default_button("OK");
    ImGui::EndDisabled();
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel");
  }
  a11y::end_window();
  if (!open || cancel) return;
  const bool ok_request = std::exchange(app.ext_ok, false);
  if ((ok || ok_request) && pages) {
    if (apply(app, d, *pages)) return;
  }
  s.dialog = std::move(d);
}

}  // namespace tirven::split_pages
