// The form filling commands.

#include "app/document/tabs/app.h"
#include "app/forms/fill/form_fill.h"
#include "app/shell/commands/rows.h"

namespace tirven::form_fill {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

void highlight(QuorselApp& app, Windows&, const Cmd&) {
  app.prefs.highlight_fields = !app.prefs.highlight_fields;
  app.save_prefs();
}
void clear(QuorselApp& app, Windows&, const Cmd&) { reset(app, {}, false); }
void import_data(QuorselApp& app, Windows&, const Cmd&) {
  for (const auto& path : app.file_dialogs->open_files({{"Form data", {"fdf", "xfdf", "xml", "txt"}}}, false))
    app.open_data_file(path);
}
void export_act(QuorselApp& app, Windows&, const Cmd&) { export_data(app); }

constexpr ext::CommandRow kRows[] = {
    {.id = "forms.highlight", .category = "Forms", .title = "Highlight Existing Fields", .keywords = "fields", .needs = 1,
     .act = highlight,
     .palette = "Highlight Form Fields"},
    {.id = "forms.clear", .category = "Forms", .title = "Clear Form", .keywords = "clear fields", .needs = 1, .act = clear,
     .palette = "Reset Form"},
    {.id = "forms.import", .category = "Forms", .title = "Import Form Data\u2026", .keywords = "fdf xfdf xml", .needs = 1, .act = import_data,
     .palette = "Import Form Data\u2026", .menu_title = "Import Data\u2026"},
    {.id = "forms.export", .category = "Forms", .title = "Export Form Data\u2026", .keywords = "fdf xfdf xml", .needs = 1, .act = export_act,
     .palette = "Export Form Data\u2026", .menu_title = "Export Data\u2026"},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::form_fill
