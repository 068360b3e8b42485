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

// The feature modules' rows, each carrying its `run`, in the order of ext's provider table.

namespace action_wizard {
RowSpan module_rows();  // actions.*
}  // namespace action_wizard

namespace merge_files {
RowSpan module_rows();
}  // namespace merge_files

namespace create_pdf {
RowSpan module_rows();
}  // namespace create_pdf

namespace document_edit {
RowSpan module_rows();
}  // namespace document_edit

namespace layers_pane {
RowSpan module_rows();
}  // namespace layers_pane

namespace article_threads {
RowSpan module_rows();
}  // namespace article_threads

namespace autolinks {
RowSpan module_rows();
}  // namespace autolinks

namespace a11y_ui {
RowSpan module_rows();
}  // namespace a11y_ui

namespace index {
RowSpan module_rows();
}  // namespace index

namespace templates_window {
RowSpan module_rows();
}  // namespace templates_window

namespace area_export {
RowSpan module_rows();
}  // namespace area_export

namespace print_to_pdf {
RowSpan module_rows();
}  // namespace print_to_pdf

namespace scan {
RowSpan module_rows();
}  // namespace scan

namespace assistant {
RowSpan module_rows();
}  // namespace assistant

namespace organize_extra {
RowSpan module_rows();
}  // namespace organize_extra

namespace split_pages {
RowSpan module_rows();
}  // namespace split_pages

namespace stamp_library {
RowSpan module_rows();
}  // namespace stamp_library

namespace calculator {
RowSpan module_rows();
}  // namespace calculator

namespace search_highlight {
RowSpan module_rows();
}  // namespace search_highlight

namespace replace {
RowSpan module_rows();
}  // namespace replace

namespace objects {
RowSpan module_rows();
}  // namespace objects

namespace play_areas {
RowSpan module_rows();
}  // namespace play_areas

namespace workspace {
RowSpan module_rows();
}  // namespace workspace

namespace optimizer {
RowSpan module_rows();
}  // namespace optimizer

namespace forms_extra {
RowSpan module_rows();
}  // namespace forms_extra

namespace print_extra {
RowSpan module_rows();
}  // namespace print_extra

namespace bookmarks_pane {
RowSpan module_rows();
}  // namespace bookmarks_pane

namespace portfolio_edit {
RowSpan module_rows();
}  // namespace portfolio_edit

namespace compare_files {
RowSpan module_rows();
}  // namespace compare_files

namespace threed_view {
RowSpan module_rows();
}  // namespace threed_view

namespace palette {
RowSpan module_rows();
}  // namespace palette

namespace shell {
RowSpan module_rows();
}  // namespace shell

namespace sign {
RowSpan module_rows();
}  // namespace sign

namespace document_scripts {
RowSpan module_rows();
}  // namespace document_scripts

// ext's own rows, gathered by ext::own_rows in this order.

namespace ext {
RowSpan create_rows();      // create.*, policy.show
RowSpan export_rows();      // convert.*
RowSpan organize_rows();    // organize.*
RowSpan word_count_rows();  // view.word_count
}  // namespace ext

namespace ocr {
RowSpan rows();  // ocr.recognize, ocr.suspects
}  // namespace ocr

namespace protect {
RowSpan module_rows();  // protect.* : redaction, certificates, security policies
}  // namespace protect

namespace isolation {
RowSpan module_rows();  // protect.isolation
}  // namespace isolation

namespace share {
RowSpan module_rows();  // cloud.*, review.*
}  // namespace share

namespace comment_tools {
RowSpan module_rows();  // comment.area_highlight ... comment.measure_settings
}  // namespace comment_tools

}  // namespace tirven
