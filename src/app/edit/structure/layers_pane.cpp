#include "app/edit/structure/layers_pane.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/edit/structure/document_edit.h"
#include "core/write/edit.h"

namespace tirven::layers_pane {

namespace {

namespace lay = quorsel_core::docedit::layers;
using quorsel_core::obj::ObjRef;

bool layer_tab(const app::QuorselApp& app, std::uint64_t id) {
  const tab::Tab* t = app.active_tab();
  return t && t->id == id;
}

bool among(const std::vector<lay::LayerRow>& rows, ObjRef ref) {
  return std::ranges::any_of(rows, [&](const lay::LayerRow& r) { return r.ocg == ref; });
}

std::vector<ObjRef> layer_refs(const std::vector<lay::LayerRow>& rows) {
  std::vector<ObjRef> out;
  for (const auto& r : rows)
    if (r.ocg && std::ranges::find(out, *r.ocg) == out.end()) out.push_back(*r.ocg);
  return out;
}

void place_layer_window(float width) {
  ImGui::SetNextWindowSize({width, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
}

// The confirmation closes after any attempt.
void confirm_window(app::QuorselApp& app, LayersState& st, tab::Tab& t) {
  Confirm& c = *st.confirm;
  const bool is_delete = std::holds_alternative<DeleteConfirm>(c.kind);
  const bool request = std::exchange(app.ext_ok, false);
  bool open = true, act = false, cancel = false;
  place_layer_window(420);
  if (app_a11y::begin_action_window(is_delete ? "Delete Layer" : "Flatten Layers", &open, ImGuiWindowFlags_NoCollapse)) {
    if (is_delete) {
      std::string question = "Delete the layer \u201c";
      question += std::get<DeleteConfirm>(c.kind).name;
      question += "\u201d and all of its content?";
      app_a11y::text_wrapped(question);
    } else {
      app_a11y::text_wrapped(
          "All layers become ordinary page content. Layers hidden now are removed with their content.");
    }
    app_a11y::text_disabled("You can undo this with Edit > Undo until the document is closed.");
    app_a11y::action_row();
    act = app_a11y::button(is_delete ? "Delete" : "Flatten");  // removes content: a click, never Enter
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel");
  }
  app_a11y::end_window();
  if (!open || cancel) {
    st.confirm.reset();
    return;
  }
  if (!(act || request)) return;
  if (!document_edit::editable(app)) return;
  if (is_delete) {
    const auto d = std::get<DeleteConfirm>(c.kind);
    const auto& rows = layer_rows(st.rows, t);
    if (!std::ranges::all_of(d.layers, [&](ObjRef r) { return among(rows, r); })) {
      app.dialogs.error = std::string(kGone);
    } else {
      std::string message = "Layer \u201c";
      message += d.name;
      message += "\u201d deleted";
      document_edit::apply(app, message, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        auto n = lay::delete_layers(e, d.layers);
        if (!n) return std::unexpected(n.error());
        return {};
      });
    }
  } else {
    const auto visibility = shown(t);
    std::size_t removed = 0;
    const bool done =
        document_edit::apply(app, "Layers flattened", [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
          auto n = lay::flatten(e, visibility);
          if (!n) return std::unexpected(n.error());
          removed = *n;
          return {};
        });
    if (done && removed > 0) {
      std::string message = "Layers flattened; ";
      message += std::to_string(removed);
      message += " hidden item(s) removed";
      app.set_status(std::move(message));
    }
  }
  st.confirm.reset();
}

void merge_window(app::QuorselApp& app, LayersState& st, tab::Tab& t) {
  MergeWindow& m = *st.merge;
  const std::vector<lay::LayerRow> rows = layer_rows(st.rows, t);
  const bool can = m.target && !m.sources.empty();
  const bool request = can && std::exchange(app.ext_ok, false);
  bool open = true, ok = false;
  place_layer_window(460);
  if (app_a11y::begin_action_window("Merge Layers", &open, ImGuiWindowFlags_NoCollapse)) {
    // One row per layer with both of its controls; only the rows in view are drawn.
    std::vector<std::size_t> layer_rows_at;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].ocg) layer_rows_at.push_back(i);
    if (ImGui::BeginTable("merge_cols", 2, ImGuiTableFlags_ScrollY, {0, std::min(320.0f, 24.0f * (layer_rows_at.size() + 1) + 8)})) {
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      app_a11y::text("Layers to be merged");
      ImGui::TableNextColumn();
      app_a11y::text("Target layer to merge into");
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(layer_rows_at.size()));
      while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
          const auto& row = rows[layer_rows_at[static_cast<std::size_t>(k)]];
          const ObjRef ref = *row.ocg;
          ImGui::PushID(k);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          bool in = m.sources.count(ref) > 0;
          ImGui::BeginDisabled(m.target == ref);
          if (app_a11y::checkbox(row.label.c_str(), &in)) {
            if (in) m.sources.insert(ref);
            else m.sources.erase(ref);
          }
          ImGui::EndDisabled();
          ImGui::TableNextColumn();
          const std::string target_label = row.label + "##target";
          if (app_a11y::radio_button(target_label.c_str(), m.target == ref)) {
            m.target = ref;
            m.sources.erase(ref);
          }
          ImGui::PopID();
        }
      }
      ImGui::EndTable();
    }
    if (app_a11y::small_button("Add All")) {
      m.sources.clear();
      for (ObjRef r : layer_refs(rows))
        if (m.target != r) m.sources.insert(r);
    }
    ImGui::SameLine();
    if (app_a11y::small_button("Remove All")) m.sources.clear();
    ImGui::Separator();
    app_a11y::text_disabled("The merged layers' content becomes part of the target layer, which keeps its own properties.");
    app_a11y::action_row();
    ImGui::BeginDisabled(!(m.target && !m.sources.empty()));
    ok = window_keys::default_button("OK");
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.merge.reset();
    return;
  }
  if (!(ok || request) || !m.target || m.sources.empty()) return;
  if (!document_edit::editable(app)) return;
  if (!among(rows, *m.target) || !std::ranges::all_of(m.sources, [&](ObjRef r) { return among(rows, r); })) {
    app.dialogs.error = std::string(kGone);
    return;
  }
  const std::vector<ObjRef> sources(m.sources.begin(), m.sources.end());
  const ObjRef target = *m.target;
  std::string message = "Merged ";
  message += std::to_string(sources.size());
  message += " layer(s)";
  if (document_edit::apply(app, message, [&](quorsel_core::edit::Edit& e) { return lay::merge(e, sources, target); }))
    st.merge.reset();
}

}  // namespace

const std::vector<lay::LayerRow>& layer_rows(RowCache& cache, const tab::Tab& t) {
  if (cache.doc.lock() != t.doc || cache.generation != t.generation) {
    cache.rows = lay::rows(*t.doc);
    cache.doc = t.doc;
    cache.generation = t.generation;
    ++cache.reads;
  }
  return cache.rows;
}

std::vector<std::pair<ObjRef, bool>> shown(const tab::Tab& t) {
  std::vector<std::pair<ObjRef, bool>> out;
  for (const auto& l : t.layers) out.emplace_back(l.obj, l.on);
  return out;
}

void ask_delete(app::QuorselApp& app, ObjRef layer, std::string name) {
  const tab::Tab* t = app.active_tab();
  if (!t) return;
  ext::state<LayersState>(app).confirm = Confirm{t->id, DeleteConfirm{{layer}, std::move(name)}};
}

namespace {

// Each opens its window on the active tab; false without a tab.
bool open_layer_manager(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  LayersState& st = ext::state<LayersState>(app);
  const auto refs = layer_refs(layer_rows(st.rows, *t));
  ManagerWindow w;
  w.tab = t->id;
  if (!refs.empty()) w.selected = refs.front();
  st.manager = std::move(w);
  return true;
}

bool open_layer_import(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  LayersState& st = ext::state<LayersState>(app);
  const auto& rows = layer_rows(st.rows, *t);
  st.import = import_for(t->id, *t->doc, rows);
  return true;
}

bool open_layer_merge(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  LayersState& st = ext::state<LayersState>(app);
  const auto refs = layer_refs(layer_rows(st.rows, *t));
  if (refs.size() < 2) {
    app.dialogs.notice = "Merging needs at least two layers.";
    return true;
  }
  MergeWindow m;
  m.tab = t->id;
  m.target = refs.front();
  m.sources.insert(refs.begin() + 1, refs.end());
  st.merge = std::move(m);
  return true;
}

bool confirm_layer_flatten(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  LayersState& st = ext::state<LayersState>(app);
  if (layer_refs(layer_rows(st.rows, *t)).empty()) {
    app.dialogs.notice = "This document has no layers.";
    return true;
  }
  st.confirm = Confirm{t->id, FlattenConfirm{}};
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Edit PDF", "", "", 0},
    {"layers.manage", "Edit PDF", "Layers…", "optional content ocg reorder rename delete properties", 1, open_layer_manager},
    {"layers.import", "Edit PDF", "Import as Layer…", "layer image overlay page ocg", 1, open_layer_import},
    {"layers.merge", "Edit PDF", "Merge Layers…", "combine layers ocg", 1, open_layer_merge},
    {"layers.flatten", "Edit PDF", "Flatten Layers…", "consolidate layers ocg remove hidden", 1, confirm_layer_flatten},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  LayersState st = std::move(ext::state<LayersState>(app));
  ext::state<LayersState>(app) = LayersState{};
  tab::Tab* t = app.active_tab();
  if (!t) {
    st = LayersState{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(st.rows)};
  } else {
    if (st.manager && !layer_tab(app, st.manager->tab)) st.manager.reset();
    if (st.import && !layer_tab(app, st.import->tab)) st.import.reset();
    if (st.props && !layer_tab(app, st.props->tab)) st.props.reset();
    if (st.merge && !layer_tab(app, st.merge->tab)) st.merge.reset();
    if (st.confirm && !layer_tab(app, st.confirm->tab)) st.confirm.reset();
    if (st.manager) manager_window(app, st, *t);
    if ((t = app.active_tab()) && st.import) import_window(app, st, *t);
    if ((t = app.active_tab()) && st.merge) merge_window(app, st, *t);
    if ((t = app.active_tab()) && st.props) props_window(app, st, *t);
    if ((t = app.active_tab()) && st.confirm) confirm_window(app, st, *t);
  }
  ext::state<LayersState>(app) = std::move(st);
}

}  // namespace tirven::layers_pane
