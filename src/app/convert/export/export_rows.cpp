// The "Save as" commands: one row per export format the File menu names, and the text and
// image exports.

#include <optional>

#include "app/convert/export/export_cmd.h"
#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::export_cmd {

namespace {

using commands::Cmd;
using commands::ExportFormat;
using commands::Windows;
using app::QuorselApp;

// Every format, not only the rows': scripts name the others with the same command.
void save_as_format(QuorselApp& app, Windows&, const Cmd& cmd) {
  export_to(app, static_cast<ExportFormat>(cmd.value % commands::kExportFormatCount),
            cmd.path.empty() ? std::nullopt : std::optional(cmd.path));
}

void text(QuorselApp& app, Windows&, const Cmd&) { save_as_text(app); }
void images(QuorselApp& app, Windows&, const Cmd&) { save_as_images(app); }
void all_images(QuorselApp& app, Windows&, const Cmd&) { export_images(app); }

constexpr std::uint8_t as_value(ExportFormat format) { return static_cast<std::uint8_t>(format); }

constexpr ext::CommandRow kSaveAsRows[] = {
    {.id = "file.save_as_word", .category = "File", .title = "Save as Microsoft Word (.docx)\u2026", .needs = 1,
     .act = save_as_format, .value = as_value(ExportFormat::Docx), .menu_title = "Microsoft Word (.docx)\u2026"},
    {.id = "file.save_as_excel", .category = "File", .title = "Save as Microsoft Excel (.xlsx)\u2026", .needs = 1,
     .act = save_as_format, .value = as_value(ExportFormat::Xlsx), .menu_title = "Microsoft Excel (.xlsx)\u2026"},
    {.id = "file.save_as_powerpoint", .category = "File", .title = "Save as Microsoft PowerPoint (.pptx)\u2026",
     .needs = 1, .act = save_as_format, .value = as_value(ExportFormat::Pptx), .menu_title = "Microsoft PowerPoint (.pptx)\u2026"},
    {.id = "file.save_as_html", .category = "File", .title = "Save as HTML web page (.html)\u2026", .needs = 1,
     .act = save_as_format, .value = as_value(ExportFormat::Html), .menu_title = "HTML web page (.html)\u2026"},
    {.id = "file.save_as_rtf", .category = "File", .title = "Save as Rich Text Format (.rtf)\u2026", .needs = 1,
     .act = save_as_format, .value = as_value(ExportFormat::Rtf), .menu_title = "Rich Text Format (.rtf)\u2026"},
    {.id = "file.save_as_xml", .category = "File", .title = "Save as XML structure (.xml)\u2026", .needs = 1,
     .act = save_as_format, .value = as_value(ExportFormat::Xml), .menu_title = "XML structure (.xml)\u2026"},
};

constexpr ext::CommandRow kImageRows[] = {
    {.id = "file.save_as_text", .category = "File", .title = "Save as Text\u2026", .needs = 1, .act = text, .menu_title = "Text\u2026"},
    {.id = "file.save_as_images", .category = "File", .title = "Save as Page Images (PNG)\u2026", .needs = 1,
     .act = images, .menu_title = "Page Images (PNG)\u2026"},
    {.id = "file.export_images", .category = "File", .title = "Export All Images\u2026", .keywords = "pictures extract", .needs = 1,
     .act = all_images,
     .palette = "Export All Images\u2026"},
};

}  // namespace

RowSpan save_as_rows() { return kSaveAsRows; }
RowSpan image_rows() { return kImageRows; }

}  // namespace tirven::export_cmd
