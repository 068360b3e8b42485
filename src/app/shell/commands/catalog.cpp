#include "app/shell/commands/catalog.h"

#include <algorithm>
#include <array>

#include "app/shell/commands/ext.h"
#include "app/tools/plugins/commands.h"

namespace tirven::catalog {

namespace {

using commands::Cmd;
using Kind = Cmd::Kind;
using tools::Tool;

struct Fixed {
  std::string_view id;
  std::string_view title;
  Kind kind;
  std::uint8_t value = 0;
};

Cmd cmd_of(Kind kind, std::uint8_t value = 0) { return Cmd{.kind = kind, .path = {}, .value = value, .tool = {}}; }

constexpr std::array kFileHead{
    Fixed{"file.open", "Open\u2026", Kind::Open},
    Fixed{"file.reopen_session", "Reopen PDFs from Last Session", Kind::ReopenSession},
    Fixed{"file.reopen_closed", "Reopen Closed Tab", Kind::ReopenClosed},
    Fixed{"file.save", "Save", Kind::Save},
    Fixed{"file.save_as", "Save As\u2026", Kind::SaveAs},
};

// The "Save as" rows, by short name.
constexpr std::array<std::pair<std::string_view, commands::ExportFormat>, 6> kSaveAs{{
    {"word", commands::ExportFormat::Docx},
    {"excel", commands::ExportFormat::Xlsx},
    {"powerpoint", commands::ExportFormat::Pptx},
    {"html", commands::ExportFormat::Html},
    {"rtf", commands::ExportFormat::Rtf},
    {"xml", commands::ExportFormat::Xml},
}};

constexpr std::array kFileToNavPane{
    Fixed{"file.save_as_text", "Save as Text\u2026", Kind::SaveAsText},
    Fixed{"file.save_as_images", "Save as Page Images (PNG)\u2026", Kind::SaveAsImages},
    Fixed{"file.export_images", "Export All Images\u2026", Kind::ExportImages},
    Fixed{"file.compress", "Compress PDF\u2026", Kind::Compress},
    Fixed{"file.protect", "Protect Using Password\u2026", Kind::Protect},
    Fixed{"file.revert", "Revert", Kind::Revert},
    Fixed{"file.close", "Close File", Kind::Close},
    Fixed{"file.close_all", "Close All", Kind::CloseAll},
    Fixed{"file.properties", "Properties\u2026", Kind::Properties},
    Fixed{"file.print", "Print\u2026", Kind::Print},
    Fixed{"file.quit", "Quit", Kind::Quit},
    Fixed{"edit.undo", "Undo", Kind::Undo},
    Fixed{"edit.redo", "Redo", Kind::Redo},
    Fixed{"edit.copy", "Copy", Kind::Copy},
    Fixed{"edit.delete", "Delete", Kind::Delete},
    Fixed{"edit.select_all", "Select All", Kind::SelectAll},
    Fixed{"edit.deselect", "Deselect All", Kind::Deselect},
    Fixed{"edit.spell_check", "Spell Check Comments & Fields\u2026", Kind::SpellCheck},
    Fixed{"edit.look_up", "Look Up Selected Word", Kind::LookUp},
    Fixed{"edit.find", "Find", Kind::Find},
    Fixed{"edit.advanced_search", "Advanced Search", Kind::AdvancedSearch},
    Fixed{"edit.find_next", "Next Search Result", Kind::FindNext},
    Fixed{"edit.find_prev", "Previous Search Result", Kind::FindPrev},
    Fixed{"edit.accessibility_setup", "Accessibility Setup Assistant\u2026", Kind::AccessibilitySetup},
    Fixed{"edit.reading_options", "Change Reading Options\u2026", Kind::ReadingOptions},
    Fixed{"edit.preferences", "Preferences\u2026", Kind::Preferences},
    Fixed{"view.rotate_cw", "Rotate View Clockwise", Kind::RotateCw},
    Fixed{"view.rotate_ccw", "Rotate View Counterclockwise", Kind::RotateCcw},
    Fixed{"view.first_page", "First Page", Kind::FirstPage},
    Fixed{"view.prev_page", "Previous Page", Kind::PrevPage},
    Fixed{"view.next_page", "Next Page", Kind::NextPage},
    Fixed{"view.last_page", "Last Page", Kind::LastPage},
    Fixed{"view.go_to_page", "Go To Page\u2026", Kind::GoToPage},
    Fixed{"view.prev_view", "Previous View", Kind::PrevView},
    Fixed{"view.next_view", "Next View", Kind::NextView},
    Fixed{"view.layout_single", "Single Page View", Kind::Layout, 0},
    Fixed{"view.layout_continuous", "Enable Scrolling", Kind::Layout, 1},
    Fixed{"view.layout_two", "Two Page View", Kind::Layout, 2},
    Fixed{"view.layout_two_continuous", "Two Page Scrolling", Kind::Layout, 3},
    Fixed{"view.gaps", "Show Gaps Between Pages", Kind::Gaps},
    Fixed{"view.cover_page", "Show Cover Page in Two Page View", Kind::CoverPage},
    Fixed{"view.auto_scroll", "Automatically Scroll", Kind::AutoScroll},
    Fixed{"view.zoom_to", "Zoom To\u2026", Kind::ZoomTo},
    Fixed{"view.actual_size", "Actual Size", Kind::ZoomMode, 5},
    Fixed{"view.fit_page", "Zoom to Page Level", Kind::ZoomMode, 1},
    Fixed{"view.fit_width", "Fit Width", Kind::ZoomMode, 2},
    Fixed{"view.fit_height", "Fit Height", Kind::ZoomMode, 3},
    Fixed{"view.fit_visible", "Fit Visible", Kind::ZoomMode, 4},
    Fixed{"view.reflow", "Reflow", Kind::Reflow},
    Fixed{"view.zoom_in", "Zoom In", Kind::ZoomIn},
    Fixed{"view.zoom_out", "Zoom Out", Kind::ZoomOut},
    Fixed{"view.pan_zoom", "Pan & Zoom", Kind::PanZoom},
    Fixed{"view.nav_pane", "Show Navigation Pane", Kind::NavPane},
};

// The pane rows' order (not the enumeration's).
constexpr std::array kPaneOrder{
    commands::Pane::Thumbnails, commands::Pane::Bookmarks, commands::Pane::Comments,
    commands::Pane::Attachments, commands::Pane::Layers,   commands::Pane::Signatures,
    commands::Pane::Articles,   commands::Pane::Destinations, commands::Pane::Search,
};
constexpr std::array<std::string_view, 9> kPaneNames{
    "thumbnails", "bookmarks", "attachments", "layers", "destinations", "comments", "signatures", "search", "articles",
};

constexpr std::array kViewRest{
    Fixed{"view.reset_panes", "Reset Panes", Kind::ResetPanes},
    Fixed{"view.tools_pane", "Tools Pane", Kind::ToolsPane},
    Fixed{"view.rulers", "Rulers", Kind::Rulers},
    Fixed{"view.guides", "Guides", Kind::Guides},
    Fixed{"view.clear_guides", "Clear Guides", Kind::ClearGuides},
    Fixed{"view.grid", "Grid", Kind::Grid},
    Fixed{"view.snap_to_grid", "Snap to Grid", Kind::SnapToGrid},
    Fixed{"view.coordinates", "Cursor Coordinates", Kind::Coordinates},
    Fixed{"view.portfolio", "Portfolio", Kind::Portfolio},
    Fixed{"view.theme_system", "System Theme", Kind::Theme, 0},
    Fixed{"view.theme_light", "Light Gray Theme", Kind::Theme, 1},
    Fixed{"view.theme_dark", "Dark Gray Theme", Kind::Theme, 2},
    Fixed{"view.read_mode", "Read Mode", Kind::ReadMode},
    Fixed{"view.full_screen", "Full Screen Mode", Kind::FullScreen},
    Fixed{"view.read_aloud", "Activate Read Out Loud", Kind::ReadAloud},
    Fixed{"view.read_aloud_page", "Read This Page Only", Kind::ReadAloudPage},
    Fixed{"view.read_aloud_to_end", "Read to End of Document", Kind::ReadAloudToEnd},
    Fixed{"view.read_aloud_pause", "Pause or Resume Reading", Kind::ReadAloudPause},
    Fixed{"view.read_aloud_stop", "Stop Reading", Kind::ReadAloudStop},
    Fixed{"view.line_weights", "Line Weights", Kind::LineWeights},
};

struct Categorised {
  std::string_view id;
  std::string_view category;
  std::string_view title;
  Kind kind;
  std::uint8_t value = 0;
};

constexpr std::array kCategorised{
    Categorised{"comment.import", "Comment", "Import Comments\u2026", Kind::ImportComments},
    Categorised{"comment.export", "Comment", "Export Comments\u2026", Kind::ExportComments},
    Categorised{"comment.summarize", "Comment", "Summarize Comments\u2026", Kind::SummarizeComments},
    Categorised{"comment.flatten", "Comment", "Flatten Comments", Kind::FlattenComments},
    Categorised{"forms.highlight", "Forms", "Highlight Existing Fields", Kind::HighlightFields},
    Categorised{"forms.clear", "Forms", "Clear Form", Kind::ClearForm},
    Categorised{"forms.import", "Forms", "Import Form Data\u2026", Kind::ImportFormData},
    Categorised{"forms.export", "Forms", "Export Form Data\u2026", Kind::ExportFormData},
    Categorised{"forms.prepare", "Forms", "Prepare Form", Kind::PrepareForm},
    Categorised{"forms.text_field", "Forms", "Add Text Field", Kind::AddField, 0},
    Categorised{"forms.detect", "Forms", "Detect Form Fields", Kind::DetectFields},
    Categorised{"sign.digital", "Certificates", "Digitally Sign\u2026", Kind::Sign},
    Categorised{"sign.timestamp", "Certificates", "Timestamp Document", Kind::Timestamp},
    Categorised{"sign.validate", "Certificates", "Validate All Signatures", Kind::ValidateSignatures},
    Categorised{"measure.scale", "Measure", "Scale Ratio\u2026", Kind::MeasureScale},
    Categorised{"measure.find_location", "Measure", "Find a Location\u2026", Kind::FindLocation},
    Categorised{"tools.organize", "Tools", "Organize Pages\u2026", Kind::Organize},
    Categorised{"tools.header_footer", "Tools", "Header & Footer\u2026", Kind::PageMarks, 0},
    Categorised{"tools.watermark", "Tools", "Watermark\u2026", Kind::PageMarks, 1},
    Categorised{"tools.background", "Tools", "Background\u2026", Kind::PageMarks, 2},
    Categorised{"tools.bates", "Tools", "Bates Numbering\u2026", Kind::PageMarks, 3},
    Categorised{"tools.edit_content", "Tools", "Edit Text & Images", Kind::EditContent},
    Categorised{"tools.add_text", "Tools", "Add Text", Kind::AddText},
    Categorised{"tools.attach", "Tools", "Attach File\u2026", Kind::Attach},
    Categorised{"tools.combine", "Tools", "Combine Files\u2026", Kind::Combine},
    Categorised{"tools.compare", "Tools", "Compare Files\u2026", Kind::Compare},
    Categorised{"tools.apply_redactions", "Tools", "Apply Redactions", Kind::ApplyRedactions},
    Categorised{"tools.remove_security", "Tools", "Remove Security", Kind::RemoveSecurity},
    Categorised{"tools.js_console", "Tools", "JavaScript Console", Kind::JsConsole},
    Categorised{"window.tile_horizontally", "Window", "Tile Horizontally", Kind::Tile, 0},
    Categorised{"window.tile_vertically", "Window", "Tile Vertically", Kind::Tile, 1},
    Categorised{"window.stop_tiling", "Window", "Stop Tiling", Kind::Tile, 2},
    Categorised{"window.split", "Window", "Split", Kind::Split},
    Categorised{"window.spreadsheet_split", "Window", "Spreadsheet Split", Kind::SpreadsheetSplit},
    Categorised{"window.remove_split", "Window", "Remove Split", Kind::RemoveSplit},
    Categorised{"help.help", "Help", "Help", Kind::Help},
    Categorised{"help.about", "Help", "About", Kind::About},
};

struct ToolRow {
  std::string_view id;
  std::string_view category;
  Tool tool;
};

constexpr std::array kToolRows{
    ToolRow{"tool.select", "View", Tool::Select},
    ToolRow{"tool.hand", "View", Tool::Hand},
    ToolRow{"view.marquee_zoom", "View", Tool::MarqueeZoom},
    ToolRow{"view.loupe", "View", Tool::Loupe},
    ToolRow{"edit.snapshot", "Edit", Tool::Snapshot},
    ToolRow{"tool.note", "Comment", Tool::StickyNote},
    ToolRow{"tool.highlight", "Comment", Tool::Highlight},
    ToolRow{"tool.underline", "Comment", Tool::Underline},
    ToolRow{"tool.strikeout", "Comment", Tool::Strikethrough},
    ToolRow{"tool.squiggly", "Comment", Tool::Squiggly},
    ToolRow{"tool.insert_text", "Comment", Tool::InsertText},
    ToolRow{"tool.replace_text", "Comment", Tool::ReplaceText},
    ToolRow{"tool.textbox", "Comment", Tool::TextBox},
    ToolRow{"tool.typewriter", "Comment", Tool::Typewriter},
    ToolRow{"tool.callout", "Comment", Tool::Callout},
    ToolRow{"tool.line", "Comment", Tool::Line},
    ToolRow{"tool.arrow", "Comment", Tool::Arrow},
    ToolRow{"tool.rectangle", "Comment", Tool::Rectangle},
    ToolRow{"tool.oval", "Comment", Tool::Oval},
    ToolRow{"tool.polygon", "Comment", Tool::Polygon},
    ToolRow{"tool.polyline", "Comment", Tool::ConnectedLines},
    ToolRow{"tool.cloud", "Comment", Tool::Cloud},
    ToolRow{"tool.pencil", "Comment", Tool::Draw},
    ToolRow{"tool.eraser", "Comment", Tool::Eraser},
    ToolRow{"tool.stamp", "Comment", Tool::Stamp},
    ToolRow{"tool.attach_file", "Comment", Tool::AttachFile},
    ToolRow{"tool.record_audio", "Comment", Tool::RecordAudio},
    ToolRow{"tool.fs_text", "Fill & Sign", Tool::FsText},
    ToolRow{"tool.fs_check", "Fill & Sign", Tool::FsCheck},
    ToolRow{"tool.fs_cross", "Fill & Sign", Tool::FsCross},
    ToolRow{"tool.fs_circle", "Fill & Sign", Tool::FsCircle},
    ToolRow{"tool.fs_line", "Fill & Sign", Tool::FsLine},
    ToolRow{"tool.fs_dot", "Fill & Sign", Tool::FsDot},
    ToolRow{"tool.fs_signature", "Fill & Sign", Tool::FsSignature},
    ToolRow{"tool.fs_initials", "Fill & Sign", Tool::FsInitials},
    ToolRow{"tool.measure_distance", "Measure", Tool::Distance},
    ToolRow{"tool.measure_perimeter", "Measure", Tool::Perimeter},
    ToolRow{"tool.measure_area", "Measure", Tool::Area},
    ToolRow{"tool.link", "Tools", Tool::Link},
    ToolRow{"tool.redact", "Tools", Tool::MarkForRedaction},
};

// The category of the uncategorised fixed rows, from their id's area.
std::string_view fixed_category(std::string_view id) {
  if (id.starts_with("file.")) return "File";
  if (id.starts_with("edit.")) return "Edit";
  return "View";
}

template <class Rows>
void append_fixed(std::vector<CoreRow>& rows, const Rows& table) {
  for (const auto& f : table)
    rows.push_back({std::string(f.id), std::string(fixed_category(f.id)), std::string(f.title), cmd_of(f.kind, f.value)});
}

constexpr std::array<std::string_view, 11> kFixedCategories{
    "File", "Edit", "View", "Comment", "Fill & Sign", "Forms", "Certificates", "Measure", "Tools", "Window", "Help",
};

}  // namespace

std::vector<CoreRow> core() {
  std::vector<CoreRow> rows;
  rows.reserve(170);
  append_fixed(rows, kFileHead);
  for (const auto& [name, format] : kSaveAs)
    rows.push_back({"file.save_as_" + std::string(name), "File",
                    "Save as " + std::string(commands::format_label(format)) + "\u2026",
                    cmd_of(Kind::SaveAsFormat, static_cast<std::uint8_t>(format))});
  append_fixed(rows, kFileToNavPane);
  for (const auto pane : kPaneOrder)
    rows.push_back({"view.pane_" + std::string(kPaneNames[static_cast<std::size_t>(pane)]), "View",
                    std::string(commands::pane_label(pane)) + " Pane", cmd_of(Kind::Pane, static_cast<std::uint8_t>(pane))});
  append_fixed(rows, kViewRest);
  for (const auto& c : kCategorised)
    rows.push_back({std::string(c.id), std::string(c.category), std::string(c.title), cmd_of(c.kind, c.value)});
  for (const auto& t : kToolRows) {
    Cmd cmd = cmd_of(Kind::SelectTool);
    cmd.tool.tool = t.tool;
    if (t.tool == Tool::Stamp) cmd.tool.stamp = "Approved";
    rows.push_back({std::string(t.id), std::string(t.category), std::string(tools::label(t.tool)), std::move(cmd)});
  }
  return rows;
}

const std::vector<std::pair<std::string, Cmd>>& core_ids() {
  thread_local const std::vector<std::pair<std::string, Cmd>> table = [] {
    std::vector<std::pair<std::string, Cmd>> out;
    for (auto& row : core()) out.emplace_back(std::move(row.id), std::move(row.cmd));
    return out;
  }();
  return table;
}

std::string_view core_id(const Cmd& cmd) {
  for (const auto& [id, c] : core_ids())
    if (c == cmd) return id;
  return {};
}

std::optional<Cmd> core_cmd(std::string_view id) {
  for (const auto& [name, c] : core_ids())
    if (name == id) return c;
  return std::nullopt;
}

std::string_view area_category(std::string_view id) {
  const std::string_view area = id.substr(0, id.find('.'));
  if (area == "view") return "View";
  if (area == "window") return "Window";
  if (area == "plugins") return "Plug-ins";
  return "Tools";
}

std::vector<Entry> all(const app::QuorselApp& app) {
  std::vector<Entry> entries;
  entries.reserve(350);
  for (auto& row : core()) entries.push_back({std::move(row.id), std::move(row.category), std::move(row.title), Core{std::move(row.cmd)}});
  auto add_rows = [&](std::span<const ext::CommandRow> rows) {
    for (const auto& row : rows) {
      if (row.id == "-") continue;
      const std::string_view category = row.category.empty() ? area_category(row.id) : row.category;
      entries.push_back({std::string(row.id), std::string(category), std::string(row.title), Ext{std::string(row.id)}});
    }
  };
  add_rows(ext::own_rows());
  for (const ext::Provider* p : ext::providers()) add_rows(p->rows);
  for (auto& e : plugins::catalog_entries(app)) entries.push_back(std::move(e));
  return entries;
}

std::vector<std::string> categories(const std::vector<Entry>& entries) {
  std::vector<std::string> names(kFixedCategories.begin(), kFixedCategories.end());
  for (const auto& e : entries)
    if (std::ranges::find(names, e.category) == names.end()) names.push_back(e.category);
  std::erase_if(names, [&](const std::string& name) {
    return std::ranges::none_of(entries, [&](const Entry& e) { return e.category == name; });
  });
  return names;
}

std::optional<Entry> find(const app::QuorselApp& app, std::string_view id) {
  for (auto& e : all(app))
    if (e.id == id) return std::move(e);
  return std::nullopt;
}

void run(app::QuorselApp& app, commands::Windows& windows, const Target& target) {
  if (const auto* core = std::get_if<Core>(&target)) {
    const Cmd copy = core->cmd;
    commands::run(app, windows, copy);
  } else if (const auto* e = std::get_if<Ext>(&target)) {
    ext::run(app, e->id);
  } else if (const auto* p = std::get_if<Plugin>(&target)) {
    const Plugin copy = *p;
    plugins::run_command(app, copy.plugin, copy.command);
  }
}

}  // namespace tirven::catalog
