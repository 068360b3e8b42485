#pragma once
// Each feature's span of built-in command rows (ext::CommandRow with an `act`), declared here
// so that the catalogue can gather them in their order. A feature adds a command by adding a
// row to its own span; only a new span is declared here. Every span is static data.

#include <span>

#include "app/shell/commands/ext.h"

namespace tirven {

using RowSpan = std::span<const ext::CommandRow>;

namespace document_commands {
RowSpan open_rows();   // file.open ... file.save_as
RowSpan file_rows();   // file.revert ... file.properties
RowSpan edit_rows();   // edit.undo ... edit.deselect
RowSpan unlisted();    // file.open_path
}  // namespace document_commands

namespace export_cmd {
RowSpan save_as_rows();  // file.save_as_word ... file.save_as_xml
RowSpan image_rows();    // file.save_as_text, file.save_as_images, file.export_images
}  // namespace export_cmd

namespace password {
RowSpan file_rows();      // file.compress, file.protect
RowSpan comment_rows();   // comment.flatten
RowSpan tools_rows();     // tools.apply_redactions, tools.remove_security
}  // namespace password

namespace protect::redact {
RowSpan unlisted();  // the palette's Mark for Redaction
}  // namespace protect::redact

namespace print {
RowSpan rows();  // file.print
}  // namespace print

namespace spell {
RowSpan rows();  // edit.spell_check
}  // namespace spell

namespace find_commands {
RowSpan rows();  // edit.look_up, edit.find ... edit.find_prev
}  // namespace find_commands

namespace commands {
RowSpan quit_rows();     // file.quit
RowSpan option_rows();   // edit.accessibility_setup ... edit.preferences
RowSpan theme_rows();    // view.theme_*
RowSpan mode_rows();     // view.read_mode, view.full_screen
RowSpan window_rows();   // window.tile_*
RowSpan help_rows();     // help.help, help.about
}  // namespace commands

namespace view_commands {
RowSpan page_rows();    // view.rotate_cw ... view.pan_zoom
RowSpan aid_rows();     // view.rulers ... view.coordinates
RowSpan weight_rows();  // view.line_weights
RowSpan split_rows();   // window.split ... window.remove_split
}  // namespace view_commands

namespace pane_commands {
RowSpan nav_rows();   // view.nav_pane
RowSpan pane_rows();  // view.pane_*, view.reset_panes, view.tools_pane
}  // namespace pane_commands

namespace portfolio_commands {
RowSpan rows();  // view.portfolio
}  // namespace portfolio_commands

namespace read_aloud_commands {
RowSpan rows();  // view.read_aloud ... view.read_aloud_stop
}  // namespace read_aloud_commands

namespace comments_io {
RowSpan rows();  // comment.import ... comment.summarize
}  // namespace comments_io

namespace form_fill {
RowSpan rows();  // forms.highlight ... forms.export
}  // namespace form_fill

namespace prepare {
RowSpan rows();      // forms.prepare, forms.text_field, forms.detect
RowSpan unlisted();  // forms.arrange
}  // namespace prepare

namespace signing {
RowSpan rows();  // sign.*
}  // namespace signing

namespace measure {
RowSpan rows();  // measure.*
}  // namespace measure

namespace organize_pages {
RowSpan rows();          // tools.organize, the page marks
RowSpan combine_rows();  // tools.combine
}  // namespace organize_pages

namespace content_edit {
RowSpan rows();  // tools.edit_content, tools.add_text
}  // namespace content_edit

namespace tools {
RowSpan attach_rows();  // tools.attach
RowSpan tool_rows();    // the tool choices: tool.select ... tool.redact
}  // namespace tools

namespace compare_files {
RowSpan rows();  // tools.compare
}  // namespace compare_files

namespace script_commands {
RowSpan rows();  // tools.js_console
}  // namespace script_commands

}  // namespace tirven
