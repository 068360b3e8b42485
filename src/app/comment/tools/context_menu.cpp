#include "app/comment/tools/context_menu.h"

#include <imgui.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <string>

#include "app/comment/tools/attachments.h"
#include "app/comment/tools/editors.h"
#include "app/comment/tools/properties.h"
#include "app/comment/tools/review_statuses.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/temp_memory.h"
#include "core/annot/annot_edit.h"

namespace tirven::editors {

namespace a11y = app_a11y;
namespace obj = quorsel_core::obj;
namespace annot = quorsel_core::annot;
using quorsel_core::Error;

namespace {

constexpr float kMinWidth = 170;
using detail::kStatuses;

enum class Choice { None, OpenNote, Reply, OpenFile, SaveFile, Status, Delete, Properties };

std::optional<annot::Annotation> on_page(tab::Tab& tab, std::size_t page, obj::ObjRef target) {
  if (const auto list = tab.annotations(page))
    for (const auto& a : *list)
      if (a.reference == target) return a;
  return std::nullopt;
}

std::optional<annot::Annotation> anywhere(tab::Tab& tab, obj::ObjRef target) {
  const std::size_t pages = tab.doc ? tab.doc->page_count() : 0;
  for (std::size_t p = 0; p < pages; ++p)
    if (auto a = on_page(tab, p, target)) return a;
  return std::nullopt;
}

void close(tools::ToolState& state) {
  state.context_target.reset();
  temp_memory::remove(temp_memory::id("annot_ctx"));
}

// A menu row: a flat button as wide as the column, its text at the left.
bool entry(const char* label, float width) { return a11y::button(label, {width, 0}); }

}  // namespace

bool delete_annotation(tab::Tab& tab, tools::ToolState& state, obj::ObjRef target) {
  const auto found = anywhere(tab, target);
  if (found && (found->flags & properties::kLocked) != 0) {
    state.status = kLockedNotDeleted;
    return false;
  }
  const bool done = tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    // An unlisted annotation would make an update that changes nothing.
    if (!found) return std::unexpected(Error::malformed("annotation not found"));
    return quorsel_core::edit::delete_annotation(e, target);
  });
  if (done) tab.selected_annot.reset();
  return done;
}

void context_menu(app::QuorselApp& app) {
  tools::ToolState& state = app.tool_state;
  if (!state.context_target) return;
  const tools::AnnotTarget target = *state.context_target;
  tab::Tab* tab = app.active_tab();
  if (!tab || tab->id != target.tab) {
    close(state);
    return;
  }

  // The menu stays where it opened while the pointer moves on.
  const ImGuiID pos_id = temp_memory::id("annot_ctx");
  const ImGuiIO& io = ImGui::GetIO();
  ImVec2 pos = temp_memory::get<ImVec2>(pos_id).value_or(ImGui::IsMousePosValid() ? io.MousePos : ImVec2{0, 0});
  temp_memory::insert(pos_id, pos);

  const auto annotation = on_page(*tab, target.page, target.ref);
  const std::optional<annot::FileSpecInfo> file = annotation ? annotation->file : std::nullopt;
  const bool locked = annotation && (annotation->flags & properties::kLocked) != 0;

  const ImGuiStyle& style = ImGui::GetStyle();
  float width = kMinWidth;
  for (const char* l : {"Open Pop-up Note", "Save Embedded File to Disk\u2026", "Properties\u2026"})
    width = std::max(width, ImGui::CalcTextSize(l).x + 2 * style.FramePadding.x);

  ImGui::SetNextWindowPos(pos);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, {0.0f, 0.5f});
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  Choice choice = Choice::None;
  std::string status;
  bool over = false;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  if (a11y::begin_window("##annot_ctx", nullptr, flags)) {
    over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                  ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (entry("Open Pop-up Note", width)) choice = Choice::OpenNote;
    if (entry("Reply", width)) choice = Choice::Reply;
    if (file) {
      if (entry("Open File", width)) choice = Choice::OpenFile;
      if (entry("Save Embedded File to Disk\u2026", width)) choice = Choice::SaveFile;
    }
    if (a11y::begin_menu("Set Status")) {
      // The submenu is a window of its own: a press on it is not outside the menu.
      over = over || ImGui::IsWindowHovered();
      for (const char* s : kStatuses)
        if (a11y::menu_item(s)) {
          choice = Choice::Status;
          status = s;
        }
      a11y::end_menu();
    }
    ImGui::BeginDisabled(locked);
    if (entry("Delete", width)) choice = Choice::Delete;
    ImGui::EndDisabled();
    if (locked) a11y::tooltip("Locked: unlock it in its Properties to delete it.");
    if (entry("Properties\u2026", width)) choice = Choice::Properties;
  }
  a11y::end_window();
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(2);

  const geom::Vec2 at{pos.x, pos.y};
  switch (choice) {
    case Choice::OpenNote:
    case Choice::Reply: tools::open_note_editor(*tab, state, target.ref, target.page, at); break;
    case Choice::OpenFile:
      if (file) open_attachment(app, *file);
      break;
    case Choice::SaveFile:
      if (file) save_attachment(app, *file);
      break;
    case Choice::Status: set_review_status(app, target.ref, status); break;
    case Choice::Delete: delete_annotation(*tab, state, target.ref); break;
    case Choice::Properties: properties::open(state, target.ref, tab->id); break;
    case Choice::None: break;
  }

  bool pressed = false;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) pressed = pressed || ImGui::IsMouseClicked(b);
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (choice != Choice::None || (pressed && !over) || escape) close(state);
}

}  // namespace tirven::editors
