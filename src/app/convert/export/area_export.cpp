#include "app/convert/export/area_export.h"

#include <imgui.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/shell/commands/ext_export.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/convert/export/export_cmd.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/syntax/utf8.h"
#include "core/write/persist.h"
#include "export/export.h"

namespace tirven::area_export {

namespace a11y = app_a11y;
using commands::ExportFormat;

namespace {

constexpr const char* kNoArea =
    "Select an area first: choose Take a Snapshot and drag a rectangle on the page, then choose Export Selected "
    "Area again.";

std::string lossy_path(const std::filesystem::path& path) { return quorsel_core::utf8::decode_lossy(path.native()); }

ExportFormat format_at(std::uint8_t value) { return static_cast<ExportFormat>(value % commands::kExportFormatCount); }

}  // namespace

std::string area_label(std::size_t page, const std::array<double, 4>& rect) {
  char size[64];
  std::snprintf(size, sizeof size, "%.1f \u00D7 %.1f in", (rect[2] - rect[0]) / 72.0, (rect[3] - rect[1]) / 72.0);
  return "Area of page " + std::to_string(page + 1) + ": " + size;
}

std::string proposed_name(const app::QuorselApp& app, ExportFormat format) {
  const tab::Tab* tab = app.active_tab();
  const std::string stem = tab ? export_cmd::default_stem(*tab, "Selection") : std::string("Selection");
  return stem + "_area." + std::string(ext::default_extension(format));
}

namespace {

bool open_area_export(app::QuorselApp& app) {
  const tab::Tab* tab = app.active_tab();
  if (!tab) return true;
  if (!tab->snapshot_area) {
    app.dialogs.notice = kNoArea;
    tools::ToolChoice snapshot;
    snapshot.tool = tools::Tool::Snapshot;
    commands::select_tool(app, snapshot);
    return true;
  }
  auto& state = ext::state<State>(app);
  state.page = tab->snapshot_area->page;
  state.rect = tab->snapshot_area->rect;
  state.format = static_cast<std::uint8_t>(ExportFormat::Docx);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"convert.export_area", "Convert", "Export Selected Area…", "export selection area region snapshot word excel html image", 1, open_area_export},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  auto& state = ext::state<State>(app);
  if (state.format == kClosed) return;
  bool open = true;
  bool pressed = false;
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Export Selected Area", &open, ImGuiWindowFlags_NoCollapse)) {
    a11y::text(area_label(state.page, state.rect));
    dialogs::label_for_field("Format:");
    ImGui::SameLine();
    const std::string preview(commands::format_label(format_at(state.format)));
    if (a11y::begin_combo("##area_format", preview.c_str())) {
      for (std::size_t i = 0; i < commands::kExportFormatCount; ++i) {
        const std::string label(commands::format_label(static_cast<ExportFormat>(i)));
        if (a11y::selectable(label.c_str(), i == state.format)) state.format = static_cast<std::uint8_t>(i);
      }
      a11y::end_combo();
    }
    a11y::name("Format");
    a11y::action_row();
    pressed = window_keys::default_button("Export\u2026");
  }
  a11y::end_window();
  if (!open) {
    state.format = kClosed;
    return;
  }
  pressed = std::exchange(app.ext_ok, false) || pressed;
  if (!pressed) return;
  const ExportFormat format = format_at(state.format);
  state.format = kClosed;
  const std::vector<app::FileFilter> filters{
      {std::string(commands::format_label(format)), {std::string(ext::default_extension(format))}}};
  auto target = app.file_dialogs->save_file(proposed_name(app, format), filters);
  if (target) start(app, state.page, state.rect, format, std::move(*target));
}

void start(app::QuorselApp& app, std::size_t page, const std::array<double, 4>& rect, ExportFormat format,
           std::filesystem::path target) {
  const tab::Tab* tab = app.active_tab();
  if (!tab) return;
  if (auto why = tab::lost_refusal(*tab)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  const std::string label = page < tab->page_labels.size() ? tab->page_labels[page] : std::string();
  std::string title = "Export area of page " + label + " as " + std::string(commands::format_label(format));
  app.jobs.spawn(nullptr, std::move(title),
                 [doc = tab->doc, page, rect, format, target = std::move(target)](jobs::JobCtx& ctx) {
                   return area_job(ctx, *doc, page, rect, format, target);
                 });
}

std::expected<void, std::string> area_job(jobs::JobCtx& ctx, const quorsel_core::document::Document& doc,
                                          std::size_t page, const std::array<double, 4>& rect, ExportFormat format,
                                          const std::filesystem::path& target) {
  ctx.progress(0, 1, "Exporting");
  quorsel_export::ExportOptions options;
  const quorsel_core::obj::Rect area{rect[0], rect[1], rect[2], rect[3]};
  auto exported = quorsel_export::export_area(doc, page, area, export_cmd::to_library(format), options);
  if (!exported) return std::unexpected(exported.error().message());
  const std::string stem = target.has_stem() ? lossy_path(target.stem()) : std::string();
  const std::string extension(ext::default_extension(format));
  jobs::ItemResult item;
  item.name = "Selected area";
  item.ok = true;
  for (const auto& output : exported->outputs) {
    std::filesystem::path path = target;
    if (!output.suffix.empty()) path.replace_filename(stem + output.suffix + "." + extension);
    auto saved = quorsel_core::persist::save(path, output.bytes, quorsel_core::persist::user_document());
    if (!saved) return std::unexpected(saved.error().message());
    item.outputs.push_back(std::move(path));
  }
  ctx.item(std::move(item));
  ctx.progress(1, 1, "Done");
  return {};
}

}  // namespace tirven::area_export
