// The page organizing commands: the Organize Pages view, the page marks dialogs, combining
// files.

#include "app/document/tabs/app.h"
#include "app/organize/pages/organize_pages.h"
#include "app/organize/pages/page_marks.h"
#include "app/shell/commands/rows.h"

namespace tirven::organize_pages {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

void organize(QuorselApp& app, Windows&, const Cmd&) { app.organize_view = app.active_tab() != nullptr; }
void page_marks(QuorselApp& app, Windows&, const Cmd& cmd) {
  if (cmd.value <= page_marks::kBates) ext::state<page_marks::PageMarksState>(app).open_dialog = cmd.value;
}
void combine(QuorselApp& app, Windows&, const Cmd&) { start_combine(app); }

constexpr ext::CommandRow kRows[] = {
    {.id = "tools.organize", .category = "Tools", .title = "Organize Pages\u2026", .keywords = "pages thumbnails reorder delete rotate extract", .needs = 1, .act = organize,
     .palette = "Organize Pages", .words = "organize:*"},
    {.id = "tools.header_footer", .category = "Tools", .title = "Header & Footer\u2026", .needs = 1,
     .act = page_marks, .value = 0, .words = "marks:header"},
    {.id = "tools.watermark", .category = "Tools", .title = "Watermark\u2026", .needs = 1, .act = page_marks,
     .value = 1, .words = "marks:watermark"},
    {.id = "tools.background", .category = "Tools", .title = "Background\u2026", .needs = 1, .act = page_marks,
     .value = 2, .words = "marks:background"},
    {.id = "tools.bates", .category = "Tools", .title = "Bates Numbering\u2026", .needs = 1, .act = page_marks,
     .value = 3, .words = "marks:bates"},
};

constexpr ext::CommandRow kCombineRows[] = {
    {.id = "tools.combine", .category = "Tools", .title = "Combine Files\u2026", .keywords = "merge join", .act = combine,
     .palette = "Combine Files\u2026"},
};

}  // namespace

RowSpan rows() { return kRows; }
RowSpan combine_rows() { return kCombineRows; }

}  // namespace tirven::organize_pages
