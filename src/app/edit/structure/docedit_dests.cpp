// The Destinations window: the document's named destinations, with go to, create, move to
// the current view, rename (links and bookmarks follow) and delete.

#include <cmath>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/edit/structure/document_edit.h"
#include "core/document/security.h"
#include "core/write/edit.h"

namespace tirven::document_edit {

namespace {

namespace dests = quorsel_core::dests;

std::string trimmed_name(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

std::string quoted(std::string_view before, std::string_view name, std::string_view after) {
  std::string out(before);
  out += "\u201c";
  out += name;
  out += "\u201d";
  out += after;
  return out;
}

enum class DestRequest { None, GoTo, Retarget, Rename, Delete };

struct ViewPlace {
  std::size_t page = 0;
  std::optional<double> left, top, zoom;
};

// Where the view stands; the current page alone when the view gives nothing.
ViewPlace view_place(const app::QuorselApp& app, const tab::Tab& t) {
  if (const auto v = app.current_view_target())
    return {v->page, v->left, v->top, static_cast<double>(v->zoom)};
  return {t.page, std::nullopt, std::nullopt, std::nullopt};
}

bool listed(const std::vector<dests::NamedDest>& rows, std::string_view name) {
  return std::ranges::any_of(rows, [&](const dests::NamedDest& r) { return r.name == name; });
}

}  // namespace

const std::vector<dests::NamedDest>& dest_rows(DestWindow& w, const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) {
    w.rows.clear();
    w.rows_doc.reset();
    return w.rows;
  }
  if (w.rows_doc.lock() != t->doc || w.rows_generation != t->generation || w.rows_sort != w.sort) {
    w.rows = dests::list(*t->doc, w.sort);
    w.rows_doc = t->doc;
    w.rows_generation = t->generation;
    w.rows_sort = w.sort;
    ++w.reads;
  }
  return w.rows;
}

void destinations_window(app::QuorselApp& app, DocEditState& st) {
  DestWindow& w = *st.destinations;
  tab::Tab* t = app.active_tab();
  if (!t) return;
  // Held by the window; read again only in a later frame after a change.
  const std::vector<dests::NamedDest>& rows = dest_rows(w, app);
  DestRequest request = DestRequest::None;
  std::string target;
  bool create = false;
  bool open = true;

  ImGui::SetNextWindowSize({340, 380}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({900, 160}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_action_window("Destinations", &open)) {
    dialogs::label_for_field("Sort by:");
    ImGui::SameLine();
    if (app_a11y::radio_button("Name", w.sort == dests::SortBy::Name)) w.sort = dests::SortBy::Name;
    ImGui::SameLine();
    if (app_a11y::radio_button("Page", w.sort == dests::SortBy::Page)) w.sort = dests::SortBy::Page;
    ImGui::Separator();
    if (rows.empty()) app_a11y::text_disabled("This document has no named destinations.");
    if (app_a11y::begin_child("##dest_scroll", {0, std::min(240.0f, 22.0f * (rows.size() + 1) + 12)})) {
      // A row's highlight reaches half the item spacing above and below its text; cells padded
      // by that much keep the highlights of neighbouring rows apart.
      ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {8, std::ceil(ImGui::GetStyle().ItemSpacing.y / 2)});
      if (ImGui::BeginTable("dest_list", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        app_a11y::text("Name");
        ImGui::TableNextColumn();
        app_a11y::text("Page");
        // Only the rows in view are drawn: a document may name a hundred thousand places.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()));
        while (clipper.Step()) {
        for (std::size_t i = static_cast<std::size_t>(clipper.DisplayStart); i < static_cast<std::size_t>(clipper.DisplayEnd); ++i) {
          const auto& row = rows[i];
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          ImGui::PushID(static_cast<int>(i));
          if (w.rename && w.rename->first == row.name) {
            if (w.focus_rename) {
              ImGui::SetKeyboardFocusHere();
              w.focus_rename = false;
            }
            ImGui::SetNextItemWidth(180);
            const bool enter = app_a11y::input_text("##dest_rename", &w.rename->second,
                                                    ImGuiInputTextFlags_EnterReturnsTrue);
            app_a11y::name("New name");
            if (enter) {
              const std::string typed = trimmed_name(w.rename->second);
              if (!typed.empty() && typed != row.name) {
                request = DestRequest::Rename;
                target = row.name;
              } else {
                w.rename.reset();
              }
            } else if (ImGui::IsItemDeactivated()) {
              w.rename.reset();
            }
          } else {
            if (app_a11y::selectable(row.name.c_str(), w.selection == row.name, ImGuiSelectableFlags_AllowDoubleClick)) {
              w.selection = row.name;
              if (ImGui::IsMouseDoubleClicked(0)) {
                request = DestRequest::GoTo;
                target = row.name;
              }
            }
          }
          ImGui::PopID();
          ImGui::TableNextColumn();
          const std::size_t page = row.dest.page;
          app_a11y::text(page < t->page_labels.size() ? t->page_labels[page] : std::string());
        }
        }
        ImGui::EndTable();
      }
      ImGui::PopStyleVar();
    }
    app_a11y::end_child();
    app_a11y::action_row();
    ImGui::Separator();
    ImGui::SetNextItemWidth(170);
    app_a11y::input_text_with_hint("##dest_new", "New destination name", &w.new_name);
    ImGui::SameLine();
    create = app_a11y::button("New Destination");
    app_a11y::tooltip("A destination at the current view");
    const bool chosen = w.selection && listed(rows, *w.selection);
    ImGui::BeginDisabled(!chosen);
    if (app_a11y::button("Go To")) request = DestRequest::GoTo, target = *w.selection;
    ImGui::SameLine();
    if (app_a11y::button("Set Destination")) request = DestRequest::Retarget, target = *w.selection;
    app_a11y::tooltip("Move the destination to the current view");
    ImGui::SameLine();
    if (app_a11y::button("Rename")) {
      w.rename = std::pair{*w.selection, *w.selection};
      w.focus_rename = true;
    }
    ImGui::SameLine();
    if (app_a11y::button("Delete")) request = DestRequest::Delete, target = *w.selection;
    ImGui::EndDisabled();
  }
  app_a11y::end_window();
  if (!open) {
    st.destinations.reset();
    return;
  }

  if (create) {
    if (!quorsel_core::document::permissions(t->rights()).modify) {
      app.dialogs.error = std::string(kRefused);
    } else {
      std::string name = trimmed_name(w.new_name);
      if (name.empty()) name = dests::unused_name(*t->doc, "Destination");
      if (listed(rows, name)) {
        app.dialogs.notice = quoted("A destination named ", name, " already exists. Use Set Destination to move it.");
      } else {
        const ViewPlace at = view_place(app, *t);
        if (apply(app, quoted("Destination ", name, " created"), [&](quorsel_core::edit::Edit& e) {
              return dests::set(e, name, at.page, at.left, at.top, at.zoom);
            })) {
          w.new_name.clear();
          w.selection = name;
        }
      }
    }
  }

  switch (request) {
    case DestRequest::None: break;
    case DestRequest::GoTo:
      for (const auto& row : rows)
        if (row.name == target) {
          t->nav_target = tab::nav_target_for(row.dest);
          break;
        }
      break;
    case DestRequest::Retarget: {
      if (!editable(app)) break;
      const ViewPlace at = view_place(app, *t);
      std::string message = quoted("Destination ", target, " now leads to page ");
      message += std::to_string(at.page + 1);
      apply(app, message, [&](quorsel_core::edit::Edit& e) {
        return dests::set(e, target, at.page, at.left, at.top, at.zoom);
      });
      break;
    }
    case DestRequest::Rename: {
      if (!editable(app)) break;
      const std::string to = w.rename ? trimmed_name(w.rename->second) : std::string();
      w.rename.reset();
      std::size_t updated = 0;
      const bool done = apply(app, "", [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        auto n = dests::rename(e, target, to);
        if (!n) return std::unexpected(n.error());
        updated = *n;
        return {};
      });
      if (done) {
        w.selection = to;
        std::string message = quoted("Destination renamed to ", to, "; ");
        message += std::to_string(updated);
        message += " link(s) and bookmark(s) updated";
        app.set_status(std::move(message));
      }
      break;
    }
    case DestRequest::Delete: {
      if (!editable(app)) break;
      const std::vector<std::string> names{target};
      if (apply(app, quoted("Destination ", target, " deleted"),
                [&](quorsel_core::edit::Edit& e) { return dests::remove(e, names); }))
        w.selection.reset();
      break;
    }
  }
}

}  // namespace tirven::document_edit
