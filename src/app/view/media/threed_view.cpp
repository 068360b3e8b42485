#include "app/view/media/threed_view.h"

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"

namespace tirven::threed_view {

namespace {

namespace threed = quorsel_core::threed;
namespace a11y_3d = app_a11y;

}  // namespace

std::string suggested_name(std::string_view tab_title, const threed::Model& model) {
  return quorsel_core::pagetools::safe_file_stem(tab_title) + "_model_p" + std::to_string(model.page + 1) + "." +
         threed::extension(model);
}

void export_model(app::QuorselApp& app, const tab::Tab& tab, const threed::Model& model) {
  if (auto why = tab::lost_refusal(tab)) {
    app.set_status("The model could not be exported: " + *why);
    return;
  }
  if (!app.file_dialogs) return;
  const auto path = app.file_dialogs->save_file(suggested_name(tab.title, model),
                                                {app::FileFilter{model.kind, {threed::extension(model)}}});
  if (!path) return;
  const auto data = threed::artwork(*tab.doc, model);
  if (!data) {
    app.set_status("The model could not be exported: the model data could not be read");
    return;
  }
  const auto saved = quorsel_core::persist::save(*path, *data, quorsel_core::persist::user_document());
  if (!saved) {
    app.set_status("The model could not be exported: " + saved.error().message());
    return;
  }
  app.set_status("Exported the " + model.kind + " model");
}

namespace {

bool open_3d_window(app::QuorselApp& app) {
  State& s = ext::state<State>(app);
  const tab::Tab* t = app.active_tab();
  s.open = t != nullptr;
  s.tab_id = t ? t->id : 0;
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"edit.3d_content", "Edit PDF", "3D Content…", "3d u3d prc model cad views", 1, open_3d_window},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  State& s = ext::state<State>(app);
  if (!s.open) return;
  tab::Tab* tab = app.tab_by_id(s.tab_id);
  if (!tab || !tab->doc) {
    s = State{};
    return;
  }
  const auto list = threed::models(*tab->doc);
  bool open = true;
  std::optional<std::size_t> go_to;
  std::optional<std::size_t> export_index;
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_Appearing);
  if (a11y_3d::begin_window("3D Content", &open, ImGuiWindowFlags_NoCollapse)) {
    if (list.empty()) {
      a11y_3d::text("This document has no 3D models.");
    } else {
      a11y_3d::text_disabled("3D models are shown as their poster image. Export a model to view or rotate it in a 3D viewer.");
      for (std::size_t i = 0; i < list.size(); ++i) {
        const threed::Model& m = list[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Separator();
        a11y_3d::text("Model " + std::to_string(i + 1) + " \u2014 page " + std::to_string(m.page + 1));
        a11y_3d::text(m.kind + " artwork, " + threed::size_text(m.size));
        if (!m.views.empty()) {
          std::string views = "Views: ";
          for (std::size_t v = 0; v < m.views.size(); ++v) views += (v ? ", " : "") + m.views[v];
          if (m.default_view) views += " (opens in \u201c" + *m.default_view + "\u201d)";
          a11y_3d::text(views);
        }
        if (a11y_3d::button("Go To")) go_to = i;
        ImGui::SameLine();
        ImGui::BeginDisabled(!m.has_data);
        if (a11y_3d::button("Export Model\u2026")) export_index = i;
        ImGui::EndDisabled();
        ImGui::PopID();
      }
    }
  }
  a11y_3d::end_window();
  if (go_to) tab->nav_target = tab::NavTarget{list[*go_to].page, std::nullopt, std::nullopt};
  if (export_index) export_model(app, *tab, list[*export_index]);
  if (!open) s = State{};
}

}  // namespace tirven::threed_view
