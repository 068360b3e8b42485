#include "app/shell/commands/commands.h"

#include <array>
#include <string>
#include <utility>

#include "app/comment/tools/context_menu.h"
#include "app/document/tabs/app.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/window/window_keys.h"

namespace tirven::commands {

std::string_view format_label(ExportFormat format) {
  static constexpr std::array<std::string_view, kExportFormatCount> kLabels{
      "Microsoft Word (.docx)", "Microsoft Excel (.xlsx)", "Microsoft PowerPoint (.pptx)", "HTML web page (.html)",
      "Rich Text Format (.rtf)", "Plain text (.txt)", "XML structure (.xml)", "PNG images", "JPEG images",
      "TIFF images", "BMP images"};
  return kLabels[static_cast<std::size_t>(format) % kLabels.size()];
}

std::string_view pane_label(Pane pane) {
  static constexpr std::array<std::string_view, 9> kLabels{
      "Page Thumbnails", "Bookmarks", "Attachments", "Layers", "Destinations", "Comments", "Signatures", "Search",
      "Articles"};
  return kLabels[static_cast<std::size_t>(pane) % kLabels.size()];
}

void select_tool(app::QuorselApp& app, const tools::ToolChoice& choice) {
  tab::Tab* t = app.active_tab();
  if (t && tools::needs_comment_permission(choice.tool, choice.comment)) {
    if (auto refused = tools::refusal(*t)) {
      app.set_status(std::move(*refused));
      return;
    }
  }
  // A markup tool picked over a text selection marks it up and stays unpicked.
  if (t && t->text_sel && tools::marks_selection(choice.tool)) {
    const tab::TextSel sel = *t->text_sel;
    t->text_sel.reset();
    tools::markup_selection(*t, app.visible_pages, app.prefs, app.tool_state, choice.tool, sel);
    return;
  }
  if (choice.tool != tools::Tool::AttachFile) {
    app.tool_state.props.reset();
    app.tool_state.points.clear();
  }
  app.tool = choice.tool;
  if (choice.tool != tools::Tool::Select) window_keys::keys_to_page();
  if (choice.tool == tools::Tool::Stamp) app.tool_state.stamp = choice.stamp;
  if (choice.tool == tools::Tool::CommentTool) {
    app.tool_state.comment = choice.comment;
    app.tool_state.tick = choice.tick;
    app.tool_state.tick_size = choice.tick_size;
  }
}

void run(app::QuorselApp& app, Windows& windows, const Cmd& cmd) {
  if (const ext::CommandRow* row = catalog::core_row(cmd.id); row && row->act) row->act(app, windows, cmd);
}

Cmd cmd(std::string_view id) {
  if (const ext::CommandRow* row = catalog::core_row(id)) return catalog::cmd_of(*row);
  return Cmd{.id = {}, .path = {}, .value = 0, .tool = {}};
}

Cmd of(std::string_view family, std::uint8_t value, tools::ToolChoice tool) {
  Cmd wanted{.id = {}, .path = {}, .value = value, .tool = std::move(tool)};
  const ext::CommandRow* first = catalog::core_row(family);
  if (!first) return wanted;
  wanted.id = first->id;
  if (catalog::cmd_of(*first) == wanted) return wanted;
  for (const ext::CommandRow* row : catalog::core_rows()) {
    if (row->act != first->act) continue;
    Cmd own = catalog::cmd_of(*row);
    if (own.value == wanted.value && own.tool == wanted.tool) return own;
  }
  return wanted;
}

bool in_family(const Cmd& cmd, std::string_view family) {
  const ext::CommandRow* row = catalog::core_row(cmd.id);
  const ext::CommandRow* first = catalog::core_row(family);
  return row && first && row->act == first->act;
}

void shortcuts(app::QuorselApp& app, Windows& windows) { keys::shortcuts(app, windows); }

}  // namespace tirven::commands
