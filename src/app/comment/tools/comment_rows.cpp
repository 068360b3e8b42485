// The comment commands: importing, exporting and summarizing comments, attaching a file, and
// one row per tool the tool choice offers.

#include <vector>

#include "app/comment/tools/comments_io.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::comments_io {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

void import_act(QuorselApp& app, Windows&, const Cmd&) { import(app); }
void export_act(QuorselApp& app, Windows&, const Cmd&) { export_comments(app); }
void summarize_act(QuorselApp& app, Windows&, const Cmd&) { summarize(app); }

constexpr ext::CommandRow kRows[] = {
    {.id = "comment.import", .category = "Comment", .title = "Import Comments\u2026", .keywords = "fdf xfdf", .needs = 1,
     .act = import_act,
     .palette = "Import Comments\u2026"},
    {.id = "comment.export", .category = "Comment", .title = "Export Comments\u2026", .keywords = "fdf xfdf", .needs = 1,
     .act = export_act,
     .palette = "Export Comments\u2026"},
    {.id = "comment.summarize", .category = "Comment", .title = "Summarize Comments\u2026", .keywords = "comment summary", .needs = 1,
     .act = summarize_act,
     .palette = "Summarize Comments"},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::comments_io

namespace tirven::tools {

namespace {

void attach(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) { app.add_attachment(); }
void choose(app::QuorselApp& app, commands::Windows&, const commands::Cmd& cmd) { commands::select_tool(app, cmd.tool); }

constexpr ext::CommandRow kAttachRows[] = {
    {.id = "tools.attach", .category = "Tools", .title = "Attach File\u2026", .keywords = "attachment", .needs = 1, .act = attach,
     .palette = "Attach File\u2026"},
};

struct ToolRow {
  std::string_view id;
  std::string_view category;
  Tool tool;
  std::string_view words;
  std::string_view menu_title = {};
};

constexpr ToolRow kToolRows[] = {
    {"tool.select", "View", Tool::Select, "tool:select"},
    {"tool.hand", "View", Tool::Hand, "tool:hand"},
    {"view.marquee_zoom", "View", Tool::MarqueeZoom, "tool:zoom"},
    {"view.loupe", "View", Tool::Loupe, "tool:loupe"},
    {"edit.snapshot", "Edit", Tool::Snapshot, "tool:snapshot", "Take a Snapshot"},
    {"tool.note", "Comment", Tool::StickyNote, "tool:note"},
    {"tool.highlight", "Comment", Tool::Highlight, "tool:highlight"},
    {"tool.underline", "Comment", Tool::Underline, "tool:underline"},
    {"tool.strikeout", "Comment", Tool::Strikethrough, "tool:strikeout"},
    {"tool.squiggly", "Comment", Tool::Squiggly, "tool:squiggly"},
    {"tool.insert_text", "Comment", Tool::InsertText, "tool:insert"},
    {"tool.replace_text", "Comment", Tool::ReplaceText, "tool:replace"},
    {"tool.textbox", "Comment", Tool::TextBox, "tool:textbox"},
    {"tool.typewriter", "Comment", Tool::Typewriter, "tool:typewriter"},
    {"tool.callout", "Comment", Tool::Callout, "tool:callout"},
    {"tool.line", "Comment", Tool::Line, "tool:line"},
    {"tool.arrow", "Comment", Tool::Arrow, "tool:arrow"},
    {"tool.rectangle", "Comment", Tool::Rectangle, "tool:rect"},
    {"tool.oval", "Comment", Tool::Oval, "tool:oval"},
    {"tool.polygon", "Comment", Tool::Polygon, "tool:polygon"},
    {"tool.polyline", "Comment", Tool::ConnectedLines, "tool:polyline"},
    {"tool.cloud", "Comment", Tool::Cloud, "tool:cloud"},
    {"tool.pencil", "Comment", Tool::Draw, "tool:pencil"},
    {"tool.eraser", "Comment", Tool::Eraser, "tool:eraser"},
    {"tool.stamp", "Comment", Tool::Stamp, "tool:stamp"},
    {"tool.attach_file", "Comment", Tool::AttachFile, "tool:attach"},
    {"tool.record_audio", "Comment", Tool::RecordAudio, "tool:audio"},
    {"tool.fs_text", "Fill & Sign", Tool::FsText, "tool:fstext"},
    {"tool.fs_check", "Fill & Sign", Tool::FsCheck, "tool:check"},
    {"tool.fs_cross", "Fill & Sign", Tool::FsCross, "tool:cross"},
    {"tool.fs_circle", "Fill & Sign", Tool::FsCircle, {}},
    {"tool.fs_line", "Fill & Sign", Tool::FsLine, {}},
    {"tool.fs_dot", "Fill & Sign", Tool::FsDot, {}},
    {"tool.fs_signature", "Fill & Sign", Tool::FsSignature, "tool:signature"},
    {"tool.fs_initials", "Fill & Sign", Tool::FsInitials, {}},
    {"tool.measure_distance", "Measure", Tool::Distance, "tool:distance"},
    {"tool.measure_perimeter", "Measure", Tool::Perimeter, "tool:perimeter"},
    {"tool.measure_area", "Measure", Tool::Area, "tool:area"},
    {"tool.link", "Tools", Tool::Link, "tool:link", "Link: Add or Edit"},
    {"tool.redact", "Tools", Tool::MarkForRedaction, "tool:redact", "Redact: Mark Text & Areas"},
};

}  // namespace

RowSpan attach_rows() { return kAttachRows; }

RowSpan tool_rows() {
  // Titled by the tools' own labels, so built once.
  static const std::vector<ext::CommandRow> rows = [] {
    std::vector<ext::CommandRow> out;
    for (const auto& t : kToolRows)
      out.push_back({.id = t.id, .category = t.category, .title = label(t.tool), .needs = 1, .act = choose,
                     .tool = t.tool, .stamp = t.tool == Tool::Stamp ? "Approved" : "", .menu_title = t.menu_title, .words = t.words});
    return out;
  }();
  return rows;
}

}  // namespace tirven::tools
