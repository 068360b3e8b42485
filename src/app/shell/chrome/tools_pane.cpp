#include "app/shell/chrome/tools_pane.h"

#include <array>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/shell/chrome/glyphs.h"
#include "app/shell/chrome/run.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"

namespace tirven::chrome {

namespace {

namespace a11y = app_a11y;
using tools::Tool;

constexpr float kHeaderSize = 14;

constexpr ToolsEntry tool(std::string_view label, Tool t, std::string_view stamp = {}) {
  return ToolsEntry{label, {}, t, stamp};
}
constexpr ToolsEntry command(std::string_view label, std::string_view id) {
  return ToolsEntry{label, id, Tool::Select, {}};
}

constexpr std::array kComment{
    tool("Sticky note", Tool::StickyNote),        tool("Highlight text", Tool::Highlight),
    tool("Underline text", Tool::Underline),      tool("Strikethrough text", Tool::Strikethrough),
    tool("Replace text", Tool::ReplaceText),      tool("Insert text", Tool::InsertText),
    tool("Text box", Tool::TextBox),              tool("Typewriter", Tool::Typewriter),
    tool("Callout", Tool::Callout),               tool("Draw free form", Tool::Draw),
    tool("Eraser", Tool::Eraser),                 tool("Rectangle", Tool::Rectangle),
    tool("Oval", Tool::Oval),                     tool("Line", Tool::Line),
    tool("Arrow", Tool::Arrow),                   tool("Polygon", Tool::Polygon),
    tool("Connected lines", Tool::ConnectedLines), tool("Cloud", Tool::Cloud),
    tool("Attach file", Tool::AttachFile),        command("Import comments\u2026", "comment.import"),
    command("Export comments\u2026", "comment.export"), command("Summarize comments\u2026", "comment.summarize"),
};
constexpr std::array kFillSign{
    tool("Add text", Tool::FsText),   tool("Checkmark", Tool::FsCheck),         tool("Cross", Tool::FsCross),
    tool("Circle", Tool::FsCircle),   tool("Line", Tool::FsLine),               tool("Dot", Tool::FsDot),
    tool("Add signature", Tool::FsSignature), tool("Add initials", Tool::FsInitials),
};
constexpr std::array kStamp{
    tool("Add stamp", Tool::Stamp, "Approved"),
    tool("Dynamic stamp", Tool::Stamp, "dyn:Approved"),
};
constexpr std::array kMeasure{
    tool("Distance", Tool::Distance), tool("Perimeter", Tool::Perimeter), tool("Area", Tool::Area),
    command("Scale ratio\u2026", "measure.scale"),
};
constexpr std::array kReadAloud{
    command("Read this page", "view.read_aloud_page"),
    command("Read to end", "view.read_aloud_to_end"),
    command("Stop", "view.read_aloud_stop"),
};
constexpr std::array kForms{
    command("Prepare form", "forms.prepare"),     command("Highlight fields", "forms.highlight"),
    command("Clear form", "forms.clear"),         command("Import data\u2026", "forms.import"),
    command("Export data\u2026", "forms.export"),
};
constexpr std::array kCertificates{
    command("Digitally sign\u2026", "sign.digital"),
    command("Validate all signatures", "sign.validate"),
};
constexpr std::array kEditPdf{
    command("Edit text & images", "tools.edit_content"), command("Add text", "tools.add_text"),
    command("Header & footer\u2026", "tools.header_footer"), command("Watermark\u2026", "tools.watermark"),
    command("Background\u2026", "tools.background"),     command("Bates numbering\u2026", "tools.bates"),
    tool("Link: add or edit", Tool::Link),
};
constexpr std::array kOrganize{
    command("Organize pages\u2026", "tools.organize"),
    command("Combine files\u2026", "tools.combine"),
};
constexpr std::array kProtect{
    command("Protect using password\u2026", "file.protect"),
    command("Remove security", "tools.remove_security"),
};
constexpr std::array kRedact{
    tool("Mark text & areas", Tool::MarkForRedaction),
    command("Apply redactions", "tools.apply_redactions"),
};
constexpr std::array kCompare{command("Compare files\u2026", "tools.compare")};
constexpr std::array kCompress{command("Compress\u2026", "file.compress")};
constexpr std::array kExport{
    command("Text\u2026", "file.save_as_text"),
    command("Page images\u2026", "file.save_as_images"),
    command("Embedded images\u2026", "file.export_images"),
};
constexpr std::array kAccessibility{
    command("Reading options\u2026", "edit.reading_options"),
    command("Reflow", "view.reflow"),
};
constexpr std::array kJavaScript{command("Console\u2026", "tools.js_console")};

// Emoji and dingbats the text fonts lack are drawn as icon glyphs of the same meaning.
const std::array<ToolsCategory, 16> kCategories{{
    {0xE0CA, "\U0001F4AC", "Comment", kComment, true},
    {0xE745, "\u270D", "Fill & Sign", kFillSign, true},
    {0xE982, "\U0001F50F", "Stamp", kStamp},
    {0xE41C, "\U0001F4CF", "Measure", kMeasure},
    {0xE050, "\U0001F50A", "Read aloud", kReadAloud},
    {0xE873, "\U0001F4DD", "Forms", kForms},
    {0xE8E8, "\U0001F6E1", "Certificates", kCertificates},
    {0xE3C9, "\u270E", "Edit PDF", kEditPdf},
    {0xE2C8, "\U0001F5C2", "Organize Pages", kOrganize},
    {0xE897, "\U0001F512", "Protect", kProtect},
    {0xEB36, "\u2B1B", "Redact", kRedact},
    {0xEAF6, "\u2696", "Compare Files", kCompare},
    {0xE94D, "\U0001F5DC", "Compress PDF", kCompress},
    {0xE6B8, "\U0001F4E4", "Export PDF", kExport},
    {0xE914, "\u267F", "Accessibility", kAccessibility},
    {0xE312, "\u2328", "JavaScript", kJavaScript},
}};

}  // namespace

std::span<const ToolsCategory> tools_categories() { return kCategories; }

bool tools_entry_selected(const ToolsEntry& entry, Tool active, std::string_view active_stamp) {
  if (!entry.command.empty() || entry.tool != active) return false;
  return active != Tool::Stamp || entry.stamp == active_stamp;
}

void tools_pane(app::QuorselApp& app) {
  dialogs::strong("All tools");
  ImGui::Separator();
  const ToolsEntry* chosen = nullptr;
  if (a11y::begin_child("alltools")) {
    for (const ToolsCategory& c : kCategories) {
      const std::string name(c.name);
      const std::string header = utf8(c.icon) + "  " + name + "###cat_" + name;
      ImGui::SetWindowFontScale(kHeaderSize / ImGui::GetFontSize());
      ImGui::SetNextItemOpen(c.open_at_first, ImGuiCond_FirstUseEver);
      const bool open = a11y::collapsing_header(header.c_str());
      ImGui::SetWindowFontScale(1.0f);
      a11y::name(std::string(c.symbol) + "  " + name);
      if (!open) continue;
      ImGui::PushID(name.c_str());
      for (const ToolsEntry& e : c.entries) {
        const std::string label(e.label);
        if (a11y::selectable(label.c_str(), tools_entry_selected(e, app.tool, app.tool_state.stamp))) chosen = &e;
      }
      ImGui::PopID();
    }
  }
  a11y::end_child();
  if (!chosen) return;
  if (chosen->command.empty())
    run(app, select(chosen->tool, std::string(chosen->stamp)));
  else
    run_id(app, chosen->command);
}

}  // namespace tirven::chrome
