// The content editing commands.

#include "app/document/tabs/app.h"
#include "app/edit/content/edit_mode.h"
#include "app/shell/commands/rows.h"

namespace tirven::content_edit {

namespace {

void edit_content(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) { app.toggle_edit_content(); }

void add_text(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) {
  if (!app.edit_content) app.toggle_edit_content();
  if (!app.edit_content) return;
  app.edit_content->pending = PendingPlacement{.kind = PendingKind::AddText, .pixels = {}, .width = 0, .height = 0};
}

std::string_view edit_content_title(const app::QuorselApp& app) {
  return app.edit_content ? "Close Edit Text & Images" : "Edit Text & Images";
}

constexpr ext::CommandRow kRows[] = {
    {.id = "tools.edit_content", .category = "Tools", .title = "Edit Text & Images", .needs = 1,
     .act = edit_content, .title_now = edit_content_title, .words = "editcontent"},
    {.id = "tools.add_text", .category = "Tools", .title = "Add Text", .needs = 1, .act = add_text, .words = "addtext"},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::content_edit
