// The Layers window, Layer Properties and Import as Layer. Every change is one undoable step
// on layers the document still lists.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/chrome/fit_text.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"
#include "app/edit/structure/layers_pane.h"
#include "core/document/security.h"
#include "core/write/edit.h"
#include "platform/pdf/file_bytes.h"

namespace tirven::layers_pane {

namespace {

namespace mlay = quorsel_core::docedit::layers;
using quorsel_core::obj::ObjRef;

bool mgr_among(const std::vector<mlay::LayerRow>& rows, std::optional<ObjRef> ref) {
  return ref && std::ranges::any_of(rows, [&](const mlay::LayerRow& r) { return r.ocg == *ref; });
}

std::size_t mgr_layer_count(const std::vector<mlay::LayerRow>& rows) {
  return static_cast<std::size_t>(std::ranges::count_if(rows, [](const mlay::LayerRow& r) { return r.ocg.has_value(); }));
}

std::optional<ObjRef> mgr_first_layer(const std::vector<mlay::LayerRow>& rows) {
  for (const auto& r : rows)
    if (r.ocg) return r.ocg;
  return std::nullopt;
}

std::string mgr_label_of(const std::vector<mlay::LayerRow>& rows, std::optional<ObjRef> ref) {
  for (const auto& r : rows)
    if (ref && r.ocg == *ref) return r.label;
  return {};
}

bool mgr_shown(const tab::Tab& t, ObjRef ref) {
  for (const auto& l : t.layers)
    if (l.obj == ref) return l.on;
  return true;
}

void mgr_set_shown(tab::Tab& t, ObjRef ref, bool on) {
  for (auto& l : t.layers)
    if (l.obj == ref) l.on = on;
  t.rebuild_display();
  t.generation += 1;
}

void mgr_place(float width) {
  ImGui::SetNextWindowSize({width, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
}

void mgr_error_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

bool mgr_blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string mgr_trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(a, b - a + 1));
}

void mgr_grid_label(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  // On the text line of the control in the next cell.
  ImGui::AlignTextToFramePadding();
  app_a11y::text(label);
  ImGui::TableNextColumn();
}

// A tri-state usage combo: absent, always (on), never (off).
void mgr_usage_combo(const char* label, std::optional<bool>& value, const char* const (&names)[3]) {
  mgr_grid_label(label);
  const int at = !value ? 0 : (*value ? 1 : 2);
  ImGui::SetNextItemWidth(180);
  std::string id = "##";
  id += label;
  if (app_a11y::begin_combo(id.c_str(), names[at])) {
    for (int i = 0; i < 3; ++i)
      if (app_a11y::selectable(names[i], i == at)) value = i == 0 ? std::nullopt : std::optional<bool>(i == 1);
    app_a11y::end_combo();
  }
  app_a11y::name(label);
}

}  // namespace

std::optional<MergeWindow> merge_for(std::uint64_t tab, const std::vector<mlay::LayerRow>& rows,
                                     std::optional<ObjRef> target) {
  if (!mgr_among(rows, target)) target = mgr_first_layer(rows);
  if (!target) return std::nullopt;
  MergeWindow m;
  m.tab = tab;
  m.target = target;
  for (const auto& r : rows)
    if (r.ocg && *r.ocg != *target) m.sources.insert(*r.ocg);
  return m;
}

ImportDialog import_for(std::uint64_t tab, const quorsel_core::document::Document& doc,
                        const std::vector<mlay::LayerRow>& rows) {
  ImportDialog d;
  d.tab = tab;
  d.name = "Layer " + std::to_string(mgr_layer_count(rows) + 1);
  const std::size_t pages = doc.page_count();
  d.source_page = pages ? pages - 1 : 0;
  d.existing = mgr_first_layer(rows);
  return d;
}

void manager_window(app::QuorselApp& app, LayersState& st, tab::Tab& t) {
  ManagerWindow& w = *st.manager;
  const std::vector<mlay::LayerRow> rows = layer_rows(st.rows, t);
  if (w.locks_generation != t.generation) {
    w.locked.clear();
    for (const auto& r : rows)
      if (r.ocg && mlay::props(*t.doc, *r.ocg).locked) w.locked.insert(*r.ocg);
    w.locks_generation = t.generation;
    ++w.lock_reads;
  }
  const bool selected_ok = mgr_among(rows, w.selected);
  bool open = true;
  std::optional<std::pair<ObjRef, bool>> toggled;
  bool up = false, down = false, properties = false, remove = false, import = false, merge = false, flatten = false;
  ImGui::SetNextWindowSize({380, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({900, 140}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_window("Layers", &open)) {
    if (rows.empty()) chrome::fit::note("This document has no layers. Use Import as Layer to add one.");
    if (app_a11y::begin_child("##layer_rows", {0, std::min(260.0f, 24.0f * rows.size() + 8)})) {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        ImGui::PushID(static_cast<int>(i));
        const float indent = std::round(16.0f * static_cast<float>(r.depth) * 32.0f) / 32.0f;
        if (indent > 0) ImGui::Indent(indent);
        if (r.ocg) {
          bool on = mgr_shown(t, *r.ocg);
          if (app_a11y::checkbox("##shown", &on)) toggled = std::pair{*r.ocg, on};
          app_a11y::name("Show " + r.label);
          app_a11y::tooltip("Show or hide this layer");
          ImGui::SameLine();
          const std::string label = (w.locked.count(*r.ocg) ? r.label + " (locked)" : r.label) + "###layer";
          if (app_a11y::selectable(label.c_str(), w.selected == r.ocg, ImGuiSelectableFlags_AllowDoubleClick)) {
            w.selected = r.ocg;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) properties = true;
          }
        } else {
          app_a11y::text_disabled(r.label);
        }
        if (indent > 0) ImGui::Unindent(indent);
        ImGui::PopID();
      }
    }
    app_a11y::end_child();
    ImGui::Separator();
    ImGui::BeginDisabled(!selected_ok);
    up = app_a11y::button("Move Up");
    dialogs::beside_if_fits(dialogs::button_width("Move Down"));
    down = app_a11y::button("Move Down");
    dialogs::beside_if_fits(dialogs::button_width("Properties\u2026"));
    properties = app_a11y::button("Properties\u2026") || properties;
    dialogs::beside_if_fits(dialogs::button_width("Delete\u2026"));
    remove = app_a11y::button("Delete\u2026");
    ImGui::EndDisabled();
    import = app_a11y::button("Import as Layer\u2026");
    dialogs::beside_if_fits(dialogs::button_width("Merge\u2026"));
    ImGui::BeginDisabled(mgr_layer_count(rows) < 2);
    merge = app_a11y::button("Merge\u2026");
    ImGui::EndDisabled();
    dialogs::beside_if_fits(dialogs::button_width("Flatten\u2026"));
    ImGui::BeginDisabled(rows.empty());
    flatten = app_a11y::button("Flatten\u2026");
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.manager.reset();
    return;
  }
  if (toggled) mgr_set_shown(t, toggled->first, toggled->second);
  const bool still = mgr_among(rows, w.selected);
  if ((up || down) && still && document_edit::editable(app)) {
    const ObjRef layer = *w.selected;
    document_edit::apply(app, "Layer moved", [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      auto moved = mlay::move_layer(e, layer, up ? -1 : 1);
      if (!moved) return std::unexpected(moved.error());
      return {};
    });
  }
  if (properties && still) st.props = PropsWindow{t.id, *w.selected, mlay::props(*t.doc, *w.selected)};
  if (remove && still) st.confirm = Confirm{t.id, DeleteConfirm{{*w.selected}, mgr_label_of(rows, w.selected)}};
  if (import) st.import = import_for(t.id, *t.doc, rows);
  if (merge)
    if (auto m = merge_for(t.id, rows, w.selected)) st.merge = std::move(*m);
  if (flatten) st.confirm = Confirm{t.id, FlattenConfirm{}};
}

void props_window(app::QuorselApp& app, LayersState& st, tab::Tab& t) {
  PropsWindow& w = *st.props;
  auto& p = w.props;
  const bool can = !mgr_blank(p.name);
  const bool request = can && std::exchange(app.ext_ok, false);
  bool open = true, ok = false;
  mgr_place(420);
  if (app_a11y::begin_action_window("Layer Properties", &open, ImGuiWindowFlags_NoCollapse)) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {6, 3});
    if (ImGui::BeginTable("lp_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
      mgr_grid_label("Layer name:");
      ImGui::SetNextItemWidth(240);
      app_a11y::input_text("##lp_name", &p.name);
      app_a11y::name("Layer name:");
      mgr_grid_label("Intent:");
      if (app_a11y::radio_button("View", !p.design)) p.design = false;
      ImGui::SameLine();
      if (app_a11y::radio_button("Reference", p.design)) p.design = true;
      mgr_grid_label("Default state:");
      if (app_a11y::radio_button("On", p.visible)) p.visible = true;
      ImGui::SameLine();
      if (app_a11y::radio_button("Off", !p.visible)) p.visible = false;
      static constexpr const char* kView[] = {"Visible when on", "Always visible", "Never visible"};
      static constexpr const char* kPrint[] = {"Prints when visible", "Always prints", "Never prints"};
      static constexpr const char* kExport[] = {"Exports when visible", "Always exports", "Never exports"};
      mgr_usage_combo("Visibility:", p.view, kView);
      mgr_usage_combo("Print:", p.print, kPrint);
      mgr_usage_combo("Export:", p.export_, kExport);
      mgr_grid_label("Locked:");
      app_a11y::checkbox("Readers cannot switch this layer", &p.locked);
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    app_a11y::action_row();
    ImGui::BeginDisabled(!can);
    ok = window_keys::default_button("OK");
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.props.reset();
    return;
  }
  if (!(ok || request) || !can) return;
  if (!quorsel_core::document::permissions(t.rights()).modify) {
    app.dialogs.error = std::string(document_edit::kRefused);
    return;
  }
  // After an undo the reference may name another object.
  if (!mgr_among(layer_rows(st.rows, t), w.layer)) {
    app.dialogs.error = std::string(kGone);
    return;
  }
  const ObjRef layer = w.layer;
  const mlay::LayerProperties props = p;
  if (!document_edit::apply(app, "Layer properties saved",
                         [&](quorsel_core::edit::Edit& e) { return mlay::set_props(e, layer, props); }))
    return;
  if (tab::Tab* now = app.active_tab()) mgr_set_shown(*now, layer, props.visible);
  st.props.reset();
}

void import_window(app::QuorselApp& app, LayersState& st, tab::Tab& t) {
  ImportDialog& d = *st.import;
  const std::vector<mlay::LayerRow> rows = layer_rows(st.rows, t);
  const quorsel_core::document::Document& source = d.source ? *d.source : *t.doc;
  const std::size_t source_pages = source.page_count();
  const bool source_layers = d.source ? !mlay::rows(source).empty() : !rows.empty();
  const std::size_t pages = t.doc->page_count();
  auto chosen = document_edit::scope_pages(d.scope, d.range_text, pages, t.page);
  auto can_with = [&](const auto& chosen_pages) {
    if (!chosen_pages) return false;
    if (d.mode == 0) return !mgr_blank(d.name);
    if (d.mode == 1) return mgr_among(rows, d.existing);
    return source_layers;
  };
  const bool can_before = can_with(chosen);
  const bool request = can_before && std::exchange(app.ext_ok, false);
  bool open = true, ok = false, browse = false, use_this = false;
  mgr_place(460);
  if (app_a11y::begin_action_window("Import as Layer", &open, ImGuiWindowFlags_NoCollapse)) {
    // One field column for the window: the new layer's rows are indented under their choice.
    constexpr float kIndent = 20;
    const float labels = std::max(dialogs::label_column({"Source:", "Page number:", "Scale:", "Move right:", "Pages:"}),
                                  dialogs::label_column({"Name:", "Add to group:"}) + kIndent);
    if (dialogs::begin_form("imp_source", labels)) {
      dialogs::form_row("Source:");
      // A long file name ends in an ellipsis before the button.
      const float browse_width = dialogs::button_width("Browse\u2026") + ImGui::GetStyle().ItemSpacing.x;
      chrome::fit::text(d.source_path ? d.source_path->filename().string() : std::string("This document"),
                        std::max(ImGui::CalcTextSize("MMMMMMMM").x, ImGui::GetContentRegionAvail().x - browse_width));
      dialogs::beside_if_fits(dialogs::button_width("Browse\u2026"));
      browse = app_a11y::button("Browse\u2026");
      app_a11y::tooltip("A PDF file or an image");
      if (d.source_path) {
        dialogs::beside_if_fits(dialogs::button_width("Use this document"));
        use_this = app_a11y::button("Use this document");
      }
      if (source_pages > 1) {
        dialogs::form_row("Page number:");
        int shown = static_cast<int>(std::min(d.source_page, source_pages - 1)) + 1;
        // The number shows eight characters beside its step buttons.
        ImGui::SetNextItemWidth(2 * (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x) +
                                dialogs::field_width());
        app_a11y::name_next("Page number:");
        if (app_a11y::input_int("##imp_page", &shown)) {
          shown = std::clamp(shown, 1, static_cast<int>(source_pages));
          d.source_page = std::min(static_cast<std::size_t>(shown - 1), source_pages - 1);
        }
        ImGui::SameLine();
        app_a11y::text("of " + std::to_string(source_pages));
      }
      dialogs::end_form();
    }
    ImGui::Separator();
    if (app_a11y::radio_button("Create new layer", d.mode == 0)) d.mode = 0;
    if (d.mode == 0) {
      ImGui::Indent(kIndent);
      if (dialogs::begin_form("imp_new", labels - kIndent)) {
        dialogs::form_row("Name:");
        ImGui::SetNextItemWidth(220);
        app_a11y::input_text("##imp_name", &d.name);
        app_a11y::name("Name:");
        dialogs::form_row("Add to group:");
        ImGui::SetNextItemWidth(200);
        const std::string parent = d.parent ? mgr_label_of(rows, d.parent) : std::string("None (top level)");
        app_a11y::name_next("Add to group:");
        if (app_a11y::begin_combo("##imp_parent", parent.c_str())) {
          if (app_a11y::selectable("None (top level)", !d.parent)) d.parent.reset();
          for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].ocg) continue;
            ImGui::PushID(static_cast<int>(i));
            if (app_a11y::selectable(rows[i].label.c_str(), d.parent == rows[i].ocg)) d.parent = rows[i].ocg;
            ImGui::PopID();
          }
          app_a11y::end_combo();
        }
        dialogs::beside_if_fits(dialogs::marked_width("Visible"));
        app_a11y::checkbox("Visible", &d.visible);
        dialogs::end_form();
      }
      ImGui::Unindent(kIndent);
    }
    ImGui::BeginDisabled(rows.empty());
    if (app_a11y::radio_button("Add to existing layer", d.mode == 1)) d.mode = 1;
    ImGui::EndDisabled();
    if (d.mode == 1) {
      ImGui::Indent(20);
      ImGui::SetNextItemWidth(200);
      const std::string existing = mgr_label_of(rows, d.existing);
      app_a11y::name_next("Existing layer");
      if (app_a11y::begin_combo("##imp_existing", existing.c_str())) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (!rows[i].ocg) continue;
          ImGui::PushID(static_cast<int>(i));
          if (app_a11y::selectable(rows[i].label.c_str(), d.existing == rows[i].ocg)) d.existing = rows[i].ocg;
          ImGui::PopID();
        }
        app_a11y::end_combo();
      }
      ImGui::Unindent(20);
    }
    ImGui::BeginDisabled(!source_layers);
    if (app_a11y::radio_button("Copy layers from source", d.mode == 2)) d.mode = 2;
    ImGui::EndDisabled();
    ImGui::Separator();
    app_a11y::text("Position and appearance");
    constexpr const char* kPlaces[] = {"Fit to page", "Centred", "Top left"};
    for (int i = 0; i < 3; ++i) {
      if (i) ImGui::SameLine();
      if (app_a11y::radio_button(kPlaces[i], static_cast<int>(d.placement) == i))
        d.placement = static_cast<mlay::Placement>(i);
    }
    if (dialogs::begin_form("imp_place", labels)) {
      dialogs::form_row("Scale:");
      ImGui::SetNextItemWidth(90);
      double lo = 1, hi = 1000;
      if (ImGui::DragScalar("##imp_scale", ImGuiDataType_Double, &d.scale, 0.5f, &lo, &hi, "%.0f %%",
                            ImGuiSliderFlags_AlwaysClamp))
        d.scale = std::clamp(d.scale, lo, hi);
      app_a11y::item(app_a11y::Role::Slider, "Scale:");
      ImGui::SameLine();
      dialogs::label_for_field("Opacity:");
      ImGui::SameLine();
      ImGui::SetNextItemWidth(90);
      double percent = d.opacity * 100, olo = 0, ohi = 100;
      if (ImGui::DragScalar("##imp_opacity", ImGuiDataType_Double, &percent, 0.5f, &olo, &ohi, "%.0f %%",
                            ImGuiSliderFlags_AlwaysClamp))
        d.opacity = std::clamp(percent, olo, ohi) / 100;
      app_a11y::item(app_a11y::Role::Slider, "Opacity:");
      dialogs::form_row("Move right:");
      ImGui::SetNextItemWidth(90);
      ImGui::DragScalar("##imp_dx", ImGuiDataType_Double, &d.offset_x, 0.5f, nullptr, nullptr, "%.1f pt");
      app_a11y::item(app_a11y::Role::Slider, "Move right:");
      ImGui::SameLine();
      dialogs::label_for_field("Move up:");
      ImGui::SameLine();
      ImGui::SetNextItemWidth(90);
      ImGui::DragScalar("##imp_dy", ImGuiDataType_Double, &d.offset_y, 0.5f, nullptr, nullptr, "%.1f pt");
      app_a11y::item(app_a11y::Role::Slider, "Move up:");
      dialogs::end_form();
    }
    ImGui::Separator();
    app_a11y::text("Target pages");
    if (dialogs::begin_form("imp_pages", labels)) {
      chosen = document_edit::scope_ui(d.scope, d.range_text, pages, t.page, true);
      dialogs::end_form();
    }
    if (d.error) mgr_error_text(*d.error);
    app_a11y::action_row();
    ImGui::BeginDisabled(!can_with(chosen));
    ok = window_keys::default_button("OK");
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.import.reset();
    return;
  }
  if (use_this) {
    d.source_path.reset();
    d.source.reset();
    d.source_page = 0;
    d.error.reset();
    return;
  }
  if (browse && app.file_dialogs) {
    const auto files = app.file_dialogs->open_files_titled(
        "Import as Layer",
        {app::FileFilter{"PDF or image", {"pdf", "png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp"}}}, false);
    if (files.empty()) return;
    const auto& path = files.front();
    auto bytes = ext::file_to_pdf(path);
    if (!bytes) {
      d.error = bytes.error();
      return;
    }
    const auto shared = platform::pdf::share_bytes(std::move(*bytes));
    // Every parsed file passes the sandboxed check first.
    if (app.pre_check && !app.pre_check(path, shared)) {
      d.error = "\u201c" + path.filename().string() + "\u201d was not opened.";
      if (app.dialogs.error) d.error = *std::exchange(app.dialogs.error, std::nullopt);
      return;
    }
    auto doc = quorsel_core::document::Document::from_bytes(shared);
    if (!doc) {
      d.error = doc.error().message();
      return;
    }
    // Its pages would land here without the source's protection.
    if (!quorsel_core::document::permissions(*doc).copy) {
      d.error = "\u201c" + path.filename().string() + "\u201d does not allow copying its pages.";
      return;
    }
    d.source = std::make_shared<const quorsel_core::document::Document>(std::move(*doc));
    d.source_path = path;
    d.source_page = 0;
    d.error.reset();
    return;
  }
  if (!(ok || request) || !can_with(chosen)) return;
  if (!quorsel_core::document::permissions(t.rights()).modify) {
    app.dialogs.error = std::string(document_edit::kRefused);
    return;
  }
  mlay::ImportOptions options;
  options.pages = *chosen;
  if (d.mode == 0) options.target = mlay::NewLayer{mgr_trim(d.name)};
  else if (d.mode == 1) options.target = mlay::ExistingLayer{*d.existing};
  else options.target = mlay::SourceLayers{};
  if (d.mode == 0 && mgr_among(rows, d.parent)) options.parent = d.parent;
  options.visible = d.visible;
  options.placement = d.placement;
  options.scale_percent = d.scale;
  options.offset_x = d.offset_x;
  options.offset_y = d.offset_y;
  options.opacity = d.opacity;
  const std::size_t page = std::min(d.source_page, source_pages ? source_pages - 1 : 0);
  d.last = options;
  // The source is this document when none was loaded; the edit reads it as it stands now.
  const auto keep = d.source ? d.source : t.doc;
  if (document_edit::apply(app, "Layer imported", [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        auto r = mlay::import_as_layer(e, *keep, page, options);
        if (!r) return std::unexpected(r.error());
        return {};
      }))
    st.import.reset();
}

}  // namespace tirven::layers_pane
