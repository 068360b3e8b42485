#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/redact/redact.h"
#include "app/protect/policies/state.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "core/redact/apply.h"
#include "core/redact/release.h"
#include "core/signatures/signatures.h"
#include "core/write/edit.h"

namespace tirven::protect::redact {

namespace {

using quorsel_core::document::Document;

const ImVec4 kWhiteoutWarning{200 / 255.0f, 120 / 255.0f, 0, 1};

bool whiteout_signed(const Document& doc) {
  for (const auto& f : quorsel_core::signatures::signature_fields(doc))
    if (f.is_signed) return true;
  return false;
}

const geom::PageXf* laid_out_page(const std::vector<geom::PageXf>& pages, std::size_t page) {
  for (const auto& xf : pages)
    if (xf.page == page) return &xf;
  return nullptr;
}

void whiteout_off(app::QuorselApp& app) {
  state(app).whiteout.reset();
  app.set_status("Whiteout off");
}

}  // namespace

bool whiteout_on(app::QuorselApp& app) { return state(app).whiteout.has_value(); }

void toggle_whiteout(app::QuorselApp& app) {
  ProtectState& st = state(app);
  if (st.whiteout) {
    whiteout_off(app);
    return;
  }
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (auto ok = rewritable(t->rights()); !ok) {
    app.dialogs.error = ok.error();
    return;
  }
  st.whiteout = WhiteoutTool{};
  app.set_status("Whiteout: drag a rectangle over the content to erase. Press Esc to stop.");
}

std::optional<WhiteoutTool::Area> area_of_band(std::size_t page, const quorsel_core::obj::Rect& user) {
  if (!(user.x1 - user.x0 > 1) || !(user.y1 - user.y0 > 1)) return std::nullopt;
  return WhiteoutTool::Area{page, user};
}

bool needs_confirmation(bool dont_ask_again, const Document& doc) { return !dont_ask_again || whiteout_signed(doc); }

bool erase_area(app::QuorselApp& app, const WhiteoutTool::Area& area) {
  tab::Tab* t = app.active_tab();
  if (!t) {
    app.dialogs.notice = "Open a document first.";
    return false;
  }
  if (auto ok = rewritable(t->rights()); !ok) {
    app.dialogs.error = ok.error();
    return false;
  }
  std::uint64_t removed = 0;
  const std::vector<quorsel_core::obj::Rect> rects{area.rect};
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto erased = quorsel_core::redact::whiteout(e, area.page, rects);
    if (!erased) return std::unexpected(erased.error());
    removed = *erased;
    return {};
  });
  if (!bytes) {
    app.dialogs.error = bytes.error().message();
    return false;
  }
  auto reloaded = t->doc->reload(std::move(*bytes));
  if (!reloaded) {
    app.dialogs.error = reloaded.error().message();
    return false;
  }
  quorsel_core::release::ReleaseOptions options;
  options.keep_encryption = true;
  auto copy = quorsel_core::release::release_copy(*reloaded, options);
  if (!copy) {
    app.dialogs.error = copy.error().message();
    return false;
  }
  if (auto landed = t->apply_edit(std::move(copy->bytes)); !landed) {
    app.dialogs.error = landed.error().message();
    return false;
  }
  app.set_status("Erased the area (" + std::to_string(removed) +
                 " characters removed). Save the document to make it permanent.");
  return true;
}

namespace detail_whiteout {

namespace {

// The drag surface over the document view: senses the drag, draws the band and leaves a
// pending area when the drag ends.
void whiteout_surface(app::QuorselApp& app, WhiteoutTool& tool, tab::Tab& t) {
  const geom::Rect view = app.doc_area;
  if (view.width() <= 0 || view.height() <= 0) return;
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({view.x0, view.y0});
  ImGui::SetNextWindowSize({view.width(), view.height()});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse;
  // Named, so that a screen reader can say which tool takes the page.
  const bool shown = app_a11y::begin_window("Whiteout##whiteout_tool", nullptr, flags);
  ImGui::PopStyleVar(2);
  if (shown) {
    ImGui::SetCursorScreenPos({view.x0, view.y0});
    app_a11y::invisible_button("whiteout_tool", {view.width(), view.height()});
    const bool hovered = ImGui::IsItemHovered();
    const bool valid = ImGui::IsMousePosValid(&io.MousePos);
    const geom::Vec2 pointer{io.MousePos.x, io.MousePos.y};
    if (hovered) {
      view::apply_cursor(view::Cursor::Crosshair);
      if (io.MouseWheel != 0 || io.MouseWheelH != 0) {
        const float unit = std::min(5.0f * ImGui::GetFontSize(), 0.67f * io.DisplaySize.y);
        view::apply_wheel(t, view, valid ? std::optional<geom::Vec2>(pointer) : std::nullopt,
                          {io.MouseWheelH * unit, io.MouseWheel * unit}, 1.0f, false, app.prefs.show_gaps);
      }
    }
    if (ImGui::IsItemActivated() && valid) {
      for (const auto& xf : app.visible_pages)
        if (xf.rect.contains(pointer)) {
          tool.drag = WhiteoutTool::Dragging{xf.page, pointer.x, pointer.y, pointer.x, pointer.y};
          break;
        }
    }
    if (tool.drag) {
      if (valid) {
        tool.drag->last_x = pointer.x;
        tool.drag->last_y = pointer.y;
      }
      const geom::Vec2 last{tool.drag->last_x, tool.drag->last_y};
      if (const geom::PageXf* xf = laid_out_page(app.visible_pages, tool.drag->page)) {
        const geom::Rect spanned{std::min(tool.drag->x, last.x), std::min(tool.drag->y, last.y),
                                 std::max(tool.drag->x, last.x), std::max(tool.drag->y, last.y)};
        const geom::Rect band = spanned.intersect(xf->rect);
        if (band.x1 >= band.x0 && band.y1 >= band.y0) {
          ImDrawList* dl = ImGui::GetForegroundDrawList();
          dl->AddRectFilled({band.x0, band.y0}, {band.x1, band.y1}, IM_COL32(170, 170, 170, 170));
          dl->AddRect({band.x0, band.y0}, {band.x1, band.y1}, IM_COL32(220, 30, 40, 255), 0, 0, 1.0f);
          if (ImGui::IsItemDeactivated()) {
            const geom::DRect u = xf->srect_to_user(band);
            tool.pending = area_of_band(xf->page, quorsel_core::obj::Rect{u.x0, u.y0, u.x1, u.y1});
          }
        }
      }
      if (!ImGui::IsItemActive()) tool.drag.reset();
    }
  }
  app_a11y::end_window();
}

// The confirmation: Erase or Cancel, with the signature warning on a signed document.
enum class Answer { None, Erase, Cancel };
Answer whiteout_confirm(app::QuorselApp& app, WhiteoutTool& tool, bool is_signed) {
  Answer answer = std::exchange(app.ext_ok, false) ? Answer::Erase : Answer::None;
  if (!ImGui::IsPopupOpen("whiteout_confirm")) ImGui::OpenPopup("whiteout_confirm");
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_Appearing);
  if (app_a11y::begin_popup_modal("whiteout_confirm", nullptr, ImGuiWindowFlags_NoTitleBar)) {
    app_a11y::text("Whiteout");
    app_a11y::text_wrapped(
        "The text, images and drawings in the selected area will be removed and replaced with white. Like a "
        "redaction, this is permanent once the document is saved.");
    if (is_signed) {
      ImGui::PushStyleColor(ImGuiCol_Text, kWhiteoutWarning);
      app_a11y::text_wrapped(kSignedWarning);
      ImGui::PopStyleColor();
    }
    app_a11y::checkbox("Don't ask again", &tool.dont_ask);
    if (app_a11y::button("Erase")) answer = Answer::Erase;
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) answer = Answer::Cancel;
    if (answer != Answer::None) ImGui::CloseCurrentPopup();
    app_a11y::end_popup();
  }
  return answer;
}

}  // namespace

void whiteout_frame(app::QuorselApp& app) {
  ProtectState& st = state(app);
  if (!st.whiteout) return;
  WhiteoutTool tool = std::move(*st.whiteout);
  st.whiteout.reset();
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (!tool.pending && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    app.set_status("Whiteout off");
    return;
  }
  if (!tool.pending) whiteout_surface(app, tool, *t);
  if (tool.pending) {
    const bool is_signed = whiteout_signed(t->rights());
    const Answer answer = needs_confirmation(st.whiteout_no_confirm, t->rights())
                              ? whiteout_confirm(app, tool, is_signed)
                              : Answer::Erase;
    if (answer != Answer::None) {
      const WhiteoutTool::Area area = *tool.pending;
      tool.pending.reset();
      if (answer == Answer::Erase) {
        if (tool.dont_ask) st.whiteout_no_confirm = true;
        erase_area(app, area);
      }
    }
  }
  // The erasure may have opened another window; the tool stays on for the next area.
  st.whiteout = std::move(tool);
}

}  // namespace detail_whiteout

}  // namespace tirven::protect::redact
