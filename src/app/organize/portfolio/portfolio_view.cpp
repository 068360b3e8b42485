#include "app/organize/portfolio/portfolio_view.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "app/comment/tools/attachments.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "core/syntax/textstr.h"

namespace tirven::portfolio_view {

namespace portfolio = quorsel_core::portfolio;
namespace a11y = app_a11y;

std::string cell_text(const portfolio::Item& item, const portfolio::SchemaField& field, bool first_column) {
  std::string text;
  if (field.subtype == "Size" || field.subtype == "CompressedSize") {
    if (item.info.size && *item.info.size >= 0)
      text = quorsel_core::textstr::byte_size(static_cast<std::uint64_t>(*item.info.size), 1);
  } else if (const auto v = item.values.find(field.key); v != item.values.end()) {
    text = v->second.display();
  }
  if (text.empty()) text = first_column ? item.info.file_name : "\xE2\x80\x94";
  return text;
}

void header_clicked(PortfolioState& state, std::string_view key) {
  const bool same = state.sort_key && *state.sort_key == key;
  state.ascending = !(same && state.ascending);
  state.sort_key = std::string(key);
}

std::string header_label(const PortfolioState& state, const portfolio::SchemaField& field) {
  if (!state.sort_key || *state.sort_key != field.key) return field.name;
  return field.name + (state.ascending ? " \xE2\x96\xB2" : " \xE2\x96\xBC");
}

view::ViewOutput show(app::QuorselApp& app, const geom::Rect& area) {
  view::ViewOutput out;
  out.rect = area;
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->portfolio) return out;
  auto& state = ext::state<PortfolioState>(app);
  if (state.tab != tab->id) {
    state.selected.reset();
    state.sort_key.reset();
    state.tab = tab->id;
  }
  const portfolio::Portfolio& p = *tab->portfolio;
  auto& cache = state.cache;
  if (!cache || cache->tab != tab->id || cache->generation != tab->generation || cache->sort_key != state.sort_key ||
      cache->ascending != state.ascending) {
    auto fresh = portfolio::items(*tab->doc, p);
    if (state.sort_key) portfolio::sort_items(fresh, {{*state.sort_key, state.ascending}});
    cache = PortfolioState::Cache{tab->id, tab->generation, state.sort_key, state.ascending, std::move(fresh)};
  }
  const std::vector<portfolio::Item>& items = cache->items;
  if (!state.selected) {
    if (p.initial) state.selected = p.initial;
    else if (!items.empty()) state.selected = items.front().name;
  }
  const auto selected_it = std::find_if(items.begin(), items.end(), [&](const portfolio::Item& i) {
    return state.selected && i.name == *state.selected;
  });
  const portfolio::Item* selected = selected_it == items.end() ? nullptr : &*selected_it;

  constexpr float kMargin = 12;
  ImGui::SetCursorScreenPos(ImVec2(area.x0 + kMargin, area.y0 + kMargin));
  const ImVec2 size(std::max(area.width() - 2 * kMargin, 1.0f), std::max(area.height() - 2 * kMargin, 1.0f));
  std::optional<std::string> clicked_header;
  bool cover = false, extract = false, open = false;
  const portfolio::Item* double_clicked = nullptr;
  if (a11y::begin_child("portfolio_view", size, false, ImGuiWindowFlags_NoScrollbar)) {
    a11y::text("Portfolio");
    ImGui::SameLine();
    a11y::text_disabled(std::to_string(items.size()) + " file(s)");
    // The buttons from the right edge leftwards.
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto width_of = [&](const char* label) { return ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x; };
    const float right = ImGui::GetWindowContentRegionMax().x;
    float x = right - width_of("View Cover Page");
    const float extract_x = x - style.ItemSpacing.x - width_of("Extract\xE2\x80\xA6");
    const float open_x = extract_x - style.ItemSpacing.x - width_of("Open");
    ImGui::SameLine(open_x);
    ImGui::BeginDisabled(selected == nullptr);
    open = a11y::button("Open");
    ImGui::SameLine(extract_x);
    extract = a11y::button("Extract\xE2\x80\xA6");
    ImGui::EndDisabled();
    ImGui::SameLine(x);
    cover = a11y::button("View Cover Page");
    ImGui::Separator();

    if (a11y::begin_child("portfolio_files", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
      ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(9, 3));
      const int columns = static_cast<int>(p.schema.size());
      if (ImGui::BeginTable("portfolio_grid", columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        for (int c = 0; c < columns; ++c) {
          ImGui::TableSetColumnIndex(c);
          const auto& field = p.schema[static_cast<std::size_t>(c)];
          ImGui::PushID(c);
          // The sort mark changes the label; the id stays, and with it the keyboard focus.
          if (a11y::button((header_label(state, field) + "###column").c_str())) clicked_header = field.key;
          ImGui::PopID();
        }
        // Only the rows in sight are drawn: a portfolio of thousands of files costs a screenful.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(items.size()));
        while (clipper.Step()) {
          const auto last = static_cast<std::size_t>(clipper.DisplayEnd);
          for (auto r = static_cast<std::size_t>(clipper.DisplayStart); r < last; ++r) {
            const portfolio::Item& item = items[r];
            ImGui::TableNextRow();
            ImGui::PushID(static_cast<int>(r));
            for (int c = 0; c < columns; ++c) {
              ImGui::TableSetColumnIndex(c);
              ImGui::PushID(c);
              const std::string text = cell_text(item, p.schema[static_cast<std::size_t>(c)], c == 0);
              if (a11y::selectable(text.c_str(), &item == selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                state.selected = item.name;
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) double_clicked = &item;
              }
              ImGui::PopID();
            }
            ImGui::PopID();
          }
        }
        ImGui::EndTable();
      }
      ImGui::PopStyleVar();
      if (selected && selected->info.description) {
        ImGui::Dummy(ImVec2(0, 12));
        a11y::text(selected->info.file_name.c_str());
        a11y::text(selected->info.description->c_str());
      }
    }
    a11y::end_child();
  }
  a11y::end_child();

  if (clicked_header) header_clicked(state, *clicked_header);
  if (cover) tab->show_portfolio = false;
  if (extract && selected) editors::save_attachment(app, selected->info);
  if (double_clicked) editors::open_attachment(app, double_clicked->info);
  else if (open && selected) editors::open_attachment(app, selected->info);
  return out;
}

}  // namespace tirven::portfolio_view
