#include "app/tools/accessibility/a11y_ui.h"
#include "app/tools/action_wizard/action_wizard.h"
#include "app/convert/export/area_export.h"
#include "app/tools/assistant/assistant.h"
#include "app/comment/calculator/window.h"
#include "app/shell/chrome/palette.h"
#include "app/shell/commands/ext.h"
#include "app/comment/tools/comment_tools.h"
#include "app/sign/signatures/sign.h"
#include "app/sign/fill_sign/forms_extra.h"
#include "app/view/find/search_highlight.h"
#include "app/comment/play_areas/play_areas.h"
#include "app/edit/objects/objects.h"
#include "app/shell/remote/open_queue.h"
#include "app/tools/compare/compare_files.h"
#include "app/convert/create/create_pdf.h"
#include "app/convert/optimize/optimizer.h"
#include "app/organize/portfolio/portfolio_edit.h"
#include "app/organize/pages/merge_files.h"
#include "app/tools/index/index.h"
#include "app/organize/pages/organize_extra.h"
#include "app/organize/pages/split_pages.h"
#include "app/print/printing/print_extra.h"
#include "app/share/cloud/cloud.h"
#include "app/share/cloud/share.h"
#include "app/print/to_pdf/print_to_pdf.h"
#include "app/edit/replace/replace.h"
#include "app/convert/scan/scan.h"
#include "app/forms/scripts/document_scripts.h"
#include "app/shell/window/shell.h"
#include "app/comment/stamps/place.h"
#include "app/comment/stamps/windows.h"
#include "app/edit/structure/article_threads.h"
#include "app/edit/structure/autolinks.h"
#include "app/edit/structure/bookmarks_pane.h"
#include "app/edit/structure/document_edit.h"
#include "app/edit/structure/layers_pane.h"
#include "app/protect/policies/state.h"
#include "app/organize/templates/templates_window.h"
#include "app/view/media/threed_view.h"
#include "app/document/precheck/isolation.h"
#include "app/shell/workspace/workspace.h"

// The command rows of ext itself and of every feature module, and the provider table. A
// feature module that is not built yet is a provider with its rows that handles nothing and
// draws nothing; its rows move into the module with it.

namespace tirven::ext {

namespace {

bool handles_nothing(app::QuorselApp&, std::string_view) { return false; }
void draws_nothing(app::QuorselApp&) {}

constexpr CommandRow kOwnRows[] = {
    {"create.blank", "Create", "Blank PDF…", "new empty page document", 0},
    {"create.clipboard", "Create", "PDF from Clipboard", "paste image text", 0},
    {"create.files", "Create", "PDF from Files…", "images text convert jpg png", 0},
    {"policy.show", "", "Managed Settings…", "policy administrator organization managed", 0},
    {"convert.word", "Convert", "To Microsoft Word…", "docx export office", 3},
    {"convert.excel", "Convert", "To Microsoft Excel…", "xlsx spreadsheet tables export office", 3},
    {"convert.powerpoint", "Convert", "To Microsoft PowerPoint…", "pptx slides export office", 3},
    {"convert.html", "Convert", "To HTML…", "web page export", 3},
    {"convert.rtf", "Convert", "To RTF…", "rich text export", 3},
    {"convert.text", "Convert", "To Text…", "txt plain export", 3},
    {"convert.xml", "Convert", "To XML…", "structure export", 3},
    {"convert.image", "Convert", "To Images…", "png jpeg tiff bmp export pictures", 1},
    {"-", "Convert", "", "", 0},
    {"ocr.recognize", "Convert", "Recognize Text (OCR)…", "ocr scan scanned searchable tesseract", 1},
    {"ocr.suspects", "Convert", "Find OCR Suspects…", "ocr correct review", 1},
    {"organize.insert_blank", "Organize", "Insert Blank Pages…", "add new page", 2},
    {"organize.insert_clipboard", "Organize", "Insert Pages from Clipboard", "paste image", 2},
    {"organize.insert_folder", "Organize", "Insert Pages from Folder…", "directory files", 2},
    {"organize.swap", "Organize", "Swap Two Pages…", "exchange", 2},
    {"organize.reverse", "Organize", "Reverse Pages…", "order backwards", 2},
    {"organize.duplicate", "Organize", "Duplicate Pages…", "copy clone", 2},
    {"organize.interleave", "Organize", "Interleave Pages…", "odd even scans merge alternate", 3},
    {"organize.resize", "Organize", "Resize Pages…", "page size scale a4 letter", 2},
    {"organize.bookmark_order", "Organize", "Rearrange Pages by Bookmark Order", "sort sections", 2},
    {"organize.bookmark_pages", "Organize", "Pages of Bookmarks…", "delete extract select chapter", 1},
    {"view.word_count", "Organize", "Word Count…", "characters lines statistics", 3},
};
constexpr CommandRow k_actions_ui[] = {
    {"-", "Edit PDF", "", "", 0},
    {"actions.open", "Edit PDF", "Action Wizard…", "batch automate sequence process files folder", 0},
    {"actions.new", "Edit PDF", "Create New Action…", "batch automate sequence", 0},
};
constexpr CommandRow k_compare_ui[] = {
    {"compare.open", "Review", "Compare Documents…", "diff difference versions changes old new", 0},
};
constexpr CommandRow k_optimizer_ui[] = {
    {"-", "Edit PDF", "", "", 0},
    {"optimize.reduce", "Edit PDF", "Reduce File Size", "compress smaller optimize shrink", 1},
    {"optimize.open", "Edit PDF", "PDF Optimizer…", "compress images fonts discard clean up downsample", 1},
    {"optimize.audit", "Edit PDF", "Audit Space Usage…", "size bytes space usage", 1},
};
constexpr CommandRow k_palette[] = {
    {"view.command_search", "", "Search Commands…", "find command palette tell me", 0},
};
constexpr CommandRow k_shell[] = {
    {"view.reverse", "", "Reverse View", "backward order last page first read backwards", 1},
    {"view.customize_toolbar", "", "Customize Toolbar…", "quick access toolbar ribbon commands buttons customize tools", 0},
    {"view.keyboard_shortcuts", "", "Keyboard Shortcuts…", "keys accelerators bindings hotkeys customize", 0},
    {"view.high_contrast", "", "High Contrast Interface", "accessibility contrast theme colors visibility", 0},
    {"view.focus_menu", "", "Move Focus to Menu Bar", "keyboard accessibility navigation f10", 0},
    {"plugins.manager", "Plug-ins", "Plug-in Manager…", "plugins extensions add-ons install enable disable", 0},
    {"window.new_window", "", "Move Tab to New Window", "detach separate window single tab", 1},
    {"window.to_main", "", "Move Tab to Main Window", "attach join window", 1},
    {"window.merge", "", "Merge All Windows", "tabs combine windows", 0},
    {"tool.cycle_highlight", "", "Cycle Highlighting Tools", "highlight underline strikeout", 1},
    {"tool.cycle_drawing", "", "Cycle Drawing Tools", "cloud arrow line rectangle oval polygon pencil eraser", 1},
    {"tool.cycle_zoom", "", "Cycle Zoom Tools", "marquee loupe", 1},
};
constexpr CommandRow k_forms_extra[] = {
    {"forms.export_sheet", "Forms", "Export Data to Sheet (CSV)…", "csv excel spreadsheet form data export", 1},
    {"forms.append_sheet", "Forms", "Append Data to Existing Sheet…", "csv spreadsheet add row", 1},
    {"forms.combine_sheet", "Forms", "Combine Forms to a Sheet…", "csv spreadsheet collect responses many files", 0},
    {"-", "Forms", "", "", 0},
    {"forms.templates", "Forms", "Page Templates…", "template spawn hidden page", 2},
};
constexpr CommandRow k_convert_ui[] = {
    {"-", "Create", "", "", 0},
    {"create.office", "Create", "PDF from Office or HTML File…", "word docx excel xlsx powerpoint pptx rtf odt html convert", 0},
    {"create.web", "Create", "PDF from Web Page…", "url website html capture", 0},
    {"create.batch", "Create", "Convert Files to Separate PDFs…", "batch multiple many convert", 0},
};
constexpr CommandRow k_print_extra[] = {
    {"print.portion", "Organize", "Print Visible Portion of Page…", "print area region part", 1},
    {"print.batch", "Organize", "Batch Print…", "print many files folder", 0},
    {"share.email", "Share", "Send by E-mail…", "mail attach send share", 1},
};
constexpr CommandRow k_merge_ui[] = {
    {"organize.combine_checked", "Organize", "Combine Files with Checks…", "merge combine join forms fields conflicts preflight", 0},
};
constexpr CommandRow k_a11y_ui[] = {
    {"a11y.check", "Accessibility", "Full Check…", "accessibility checker wcag pdf/ua audit", 1},
    {"a11y.checker", "Accessibility", "Accessibility Checker", "accessibility check results panel", 1},
    {"a11y.report", "Accessibility", "Accessibility Report…", "accessibility html save results", 1},
    {"-", "Accessibility", "", "", 0},
    {"a11y.autotag", "Accessibility", "Autotag Document", "accessibility tags structure tagged pdf reading order", 1},
    {"a11y.alt_text", "Accessibility", "Set Alternate Text…", "accessibility figure image description alt decorative", 1},
    {"a11y.tags", "Accessibility", "Reading Order / Tags", "accessibility tag tree structure reading order type", 1},
    {"-", "Accessibility", "", "", 0},
    {"a11y.title", "Accessibility", "Set Document Title…", "accessibility title display doc title", 1},
    {"a11y.language", "Accessibility", "Set Language…", "accessibility primary language lang", 1},
    {"a11y.tab_order", "Accessibility", "Set Tab Order to Structure", "accessibility tabs keyboard order", 1},
};
constexpr CommandRow k_protect_ui[] = {
    {"protect.search_redact", "Protect", "Search & Redact…", "redaction find text patterns phone email credit card ssn iban profile", 1},
    {"protect.smart_redact", "Protect", "Smart Redact…", "redaction detect sensitive personal data names addresses pii", 1},
    {"protect.redact_pages", "Protect", "Redact Pages…", "redaction mark whole pages range", 1},
    {"protect.apply_redactions", "Protect", "Apply Redactions…", "redaction burn in remove release copy sanitize", 1},
    {"protect.whiteout", "Protect", "Whiteout", "erase white out remove area content", 1},
    {"-", "Protect", "", "", 0},
    {"protect.redact_properties", "Protect", "Redaction Properties…", "redaction overlay text fill colour font repeat", 0},
    {"protect.redact_codes", "Protect", "Redaction Codes…", "redaction exemption codes foia code sets", 0},
    {"-", "Protect", "", "", 0},
    {"protect.certificate", "Protect", "Protect with Certificates…", "encrypt public key recipients digital id security", 1},
    {"protect.policies", "Protect", "Security Policies…", "encrypt password certificate preset policy security", 0},
};
constexpr CommandRow k_docedit_ui[] = {
    {"-", "Edit PDF", "", "", 0},
    {"docedit.properties", "Edit PDF", "Document Properties…", "title author subject keywords initial view custom advanced language binding print", 1},
    {"docedit.metadata", "Edit PDF", "XMP Metadata…", "xmp metadata xml dublin core", 1},
    {"docedit.transitions", "Edit PDF", "Page Transitions…", "presentation slide effect wipe dissolve fade auto advance", 1},
    {"docedit.destinations", "Edit PDF", "Destinations…", "named destination anchor target", 1},
};
constexpr CommandRow k_layers_ui[] = {
    {"-", "Edit PDF", "", "", 0},
    {"layers.manage", "Edit PDF", "Layers…", "optional content ocg reorder rename delete properties", 1},
    {"layers.import", "Edit PDF", "Import as Layer…", "layer image overlay page ocg", 1},
    {"layers.merge", "Edit PDF", "Merge Layers…", "combine layers ocg", 1},
    {"layers.flatten", "Edit PDF", "Flatten Layers…", "consolidate layers ocg remove hidden", 1},
};
constexpr CommandRow k_articles_ui[] = {
    {"-", "Edit PDF", "", "", 0},
    {"articles.add_box", "Edit PDF", "Add Article Box", "article thread bead box define", 1},
    {"articles.manage", "Edit PDF", "Articles…", "article thread rename delete combine properties", 1},
};
constexpr CommandRow k_autolinks_ui[] = {
    {"-", "Edit PDF", "", "", 0},
    {"links.web_create", "Edit PDF", "Create Web Links…", "url hyperlink email mailto detect convert", 3},
    {"links.web_remove", "Edit PDF", "Remove Web Links…", "url hyperlink delete", 1},
    {"links.cross_refs", "Edit PDF", "Create Cross-Reference Links…", "see page figure table section chapter internal link", 3},
};
constexpr CommandRow k_bookmarks_ui[] = {
    {"-", "Edit PDF", "", "", 0},
    {"bookmarks.auto", "Edit PDF", "Auto Create Bookmarks…", "bookmarks headings text style font size search outline generate", 3},
    {"bookmarks.toc", "Edit PDF", "Table of Contents from Bookmarks…", "toc contents page index", 1},
    {"bookmarks.export", "Edit PDF", "Export Bookmarks…", "save outline json text", 1},
    {"bookmarks.import", "Edit PDF", "Import Bookmarks…", "load outline json text", 1},
};
constexpr CommandRow k_splitpage_ui[] = {
    {"-", "Organize", "", "", 0},
    {"organize.split_page", "Organize", "Split Pages…", "divide cut two up scan halves columns rows", 2},
};
constexpr CommandRow k_standards_ui[] = {
    {"-", "Convert", "", "", 0},
    {"standards.preflight", "Convert", "Preflight…", "pdf/a pdfa pdf/x pdfx pdf/e validate verify check compliance archive print engineering iso 19005 standards", 1},
    {"standards.convert", "Convert", "Convert to PDF/A, PDF/E or PDF/X…", "pdfa pdfx pdfe archive save as compliant iso standards", 1},
    {"standards.remove_pdfa", "Convert", "Remove PDF/A Information", "pdfa compliance identification metadata read-only", 1},
};
constexpr CommandRow k_index_ui[] = {
    {"index.window", "Search", "Full-Text Index…", "catalog index search folder full text find many files", 0},
    {"index.new", "Search", "New Full-Text Index…", "catalog create index folder", 0},
    {"index.embed", "Search", "Create Embedded Index", "embedded index fast search document", 3},
    {"index.search_embedded", "Search", "Search Embedded Index…", "embedded index search", 1},
};
constexpr CommandRow k_template_ui[] = {
    {"create.template", "Create", "PDF from Template…", "template gallery letter invoice resume calendar new blank", 0},
    {"create.save_template", "Create", "Save as Template…", "template my templates reuse", 1},
};
constexpr CommandRow k_area_export[] = {
    {"convert.export_area", "Convert", "Export Selected Area…", "export selection area region snapshot word excel html image", 1},
};
constexpr CommandRow k_print_to_pdf[] = {
    {"create.print_to_pdf", "Create", "Print to PDF Settings…", "virtual printer print to pdf default settings save as pdf", 0},
};
constexpr CommandRow k_scanner_ui[] = {
    {"create.scanner", "Create", "PDF from Scanner…", "scan scanner airscan escl sane feeder flatbed", 0},
};
constexpr CommandRow k_isolation[] = {
    {isolation::COMMAND.id, isolation::COMMAND.menu, isolation::COMMAND.title, isolation::COMMAND.keywords, 0},
};
constexpr CommandRow k_ai_ui[] = {
    {"ai.assistant", "Review", "AI Assistant…", "ai assistant ask question summarize translate rewrite claude chat", 0},
    {"ai.settings", "Review", "AI Assistant Settings…", "ai provider api key model local", 0},
};
constexpr CommandRow k_docjs_ui[] = {
    {"forms.document_js", "Forms", "Document JavaScript…", "javascript script document level open", 1},
    {"forms.document_actions", "Forms", "Document Actions…", "javascript close save print document actions triggers", 1},
};
constexpr CommandRow k_organize_extra[] = {
    {"organize.split_size", "Organize", "Split by File Size…", "split size megabytes email attachment limit parts", 3},
    {"forms.from_file", "Forms", "Create Form from File…", "form fields detect word scan convert fillable", 0},
};
constexpr CommandRow k_portfolio_edit_ui[] = {
    {"create.portfolio_blank", "Create", "Blank PDF Portfolio", "portfolio collection package blank", 0},
    {"create.portfolio_files", "Create", "PDF Portfolio from Files…", "portfolio collection package files", 0},
    {"organize.portfolio_edit", "Organize", "Edit Portfolio…", "portfolio add remove folder files description", 1},
};
constexpr CommandRow k_threed_ui[] = {
    {"edit.3d_content", "Edit PDF", "3D Content…", "3d u3d prc model cad views", 1},
};
constexpr CommandRow k_share_ui[] = {
    {"-", "Share", "", "", 0},
    {"cloud.open", "Share", "Open from Cloud…", "webdav nextcloud owncloud sharepoint dropbox onedrive google drive box icloud sync folder server", 0},
    {"cloud.save", "Share", "Save to Cloud…", "webdav nextcloud upload dropbox onedrive google drive box icloud sync folder server", 1},
    {"cloud.accounts", "Share", "Cloud Accounts…", "webdav add place server login nextcloud", 0},
    {"-", "Share", "", "", 0},
    {"review.shared", "Share", "Send for Shared Review…", "review collaborate comments network folder participants deadline", 1},
    {"review.email", "Share", "Send for E-mail Review…", "review mail comments reviewers", 1},
    {"review.publish", "Share", "Publish Comments", "shared review upload comments", 1},
    {"review.check", "Share", "Check for New Comments", "shared review refresh sync comments", 1},
    {"review.send_comments", "Share", "Send Comments to Initiator", "email review return reply", 1},
    {"review.merge", "Share", "Merge Comments from Files…", "email review returned copies fdf xfdf master", 1},
    {"review.archive", "Share", "Save as Archive Copy…", "review copy keep comments", 1},
    {"review.tracker", "Share", "Review Tracker…", "reviews status participants deadline tracker", 0},
};
constexpr CommandRow k_comment_tools[] = {
    {"comment.area_highlight", "Comment", "Area Highlight", "highlight rectangle region markup", 1},
    {"comment.tickmarks", "Comment", "Tick Marks…", "check cross audit review letter number symbol tickmark", 1},
    {"comment.image", "Comment", "Image Annotation", "picture logo add image stamp", 1},
    {"comment.image_properties", "Comment", "Image Annotation Properties…", "opacity border lock image", 1},
    {"-", "Comment", "", "", 0},
    {"comment.select", "Comment", "Select Comments", "multiple marquee select annotations", 1},
    {"comment.select_all", "Comment", "Select All Comments on Page", "multiple annotations", 1},
    {"comment.cut", "Comment", "Cut Comments", "clipboard move annotations", 1},
    {"comment.copy", "Comment", "Copy Comments", "clipboard duplicate annotations", 1},
    {"comment.paste", "Comment", "Paste Comments", "clipboard centre page annotations", 1},
    {"comment.paste_in_place", "Comment", "Paste Comments in Place", "clipboard same position annotations", 1},
    {"comment.delete_selected", "Comment", "Delete Selected Comments", "remove annotations", 1},
    {"-", "Comment", "", "", 0},
    {"comment.arrange", "Comment", "Arrange Comments…", "align centre distribute", 1},
    {"comment.align_left", "Comment", "Align Left", "arrange", 1},
    {"comment.align_right", "Comment", "Align Right", "arrange", 1},
    {"comment.align_vertical", "Comment", "Align Vertically (Centres in a Column)", "arrange axis", 1},
    {"comment.align_top", "Comment", "Align Top", "arrange", 1},
    {"comment.align_bottom", "Comment", "Align Bottom", "arrange", 1},
    {"comment.align_horizontal", "Comment", "Align Horizontally (Centres in a Row)", "arrange axis", 1},
    {"comment.center_horizontal", "Comment", "Centre on Page Horizontally", "arrange center", 1},
    {"comment.center_vertical", "Comment", "Centre on Page Vertically", "arrange center", 1},
    {"comment.center_both", "Comment", "Centre on Page", "arrange center middle", 1},
    {"comment.distribute_horizontal", "Comment", "Distribute Horizontally", "arrange spacing", 1},
    {"comment.distribute_vertical", "Comment", "Distribute Vertically", "arrange spacing", 1},
    {"-", "Comment", "", "", 0},
    {"comment.calibrate", "Comment", "Calibrate Measurement Scale", "measure scale ratio known distance", 1},
    {"comment.measure_settings", "Comment", "Measurement Settings…", "measure scale ratio units precision", 1},
};
constexpr CommandRow k_stamp_library[] = {
    {"-", "Comment", "", "", 0},
    {"comment.stamp_palette", "Comment", "Stamps Palette…", "stamp custom favourites", 1},
    {"comment.stamp_create", "Comment", "Create Custom Stamp…", "stamp image pdf page", 0},
    {"comment.stamp_dynamic", "Comment", "Create Custom Dynamic Stamp…", "stamp template author date time", 0},
    {"comment.stamp_clipboard", "Comment", "Paste Clipboard Image as Stamp Tool", "stamp paste image", 1},
    {"comment.stamp_manage", "Comment", "Manage Custom Stamps…", "stamp categories favourites rename delete", 0},
};
constexpr CommandRow k_calculator[] = {
    {"-", "Comment", "", "", 0},
    {"comment.calculator", "Comment", "Accounting Calculator…", "sum add tape total accountant numbers", 1},
    {"comment.calculator_edit", "Comment", "Edit Calculator Tape", "accounting calculator tape", 1},
};
constexpr CommandRow k_search_highlight[] = {
    {"view.search_highlight", "Comment", "Search & Highlight…", "find highlight all matches patterns phone email", 3},
};
constexpr CommandRow k_sign_extra[] = {
    {"-", "Protect", "", "", 0},
    {"sign.paging_seal", "Protect", "Paging Seal…", "riding seam cross-page seal stamp chop split edge signature company seal", 1},
    {"sign.trust_lists", "Protect", "Update Trust Lists…", "eutl eu trusted lists lotl eidas qualified certificate authorities trust anchors import certificates update", 0},
    {"protect.c2pa", "Protect", "Content Credentials…", "c2pa provenance manifest content credentials authenticity history origin ai", 1},
};
constexpr CommandRow k_replace_ui[] = {
    {"edit.search_replace", "Edit PDF", "Search & Replace…", "find replace text change word all occurrences substitute", 1},
};
constexpr CommandRow k_objects_ui[] = {
    {"-", "Edit PDF", "", "", 0},
    {"edit.objects", "Edit PDF", "Edit Objects", "select move arrange z-order bring front send back shear skew clip align distribute path shading image", 1},
    {"edit.add_shapes", "Edit PDF", "Add Shapes", "path line rectangle ellipse circle polygon polyline freeform draw shading gradient", 1},
    {"edit.link_join", "Edit PDF", "Link & Join Text", "link unlink join split merge text blocks boxes flow convert shapes outlines kerning", 1},
};
constexpr CommandRow k_mediaedit_ui[] = {
    {"edit.media", "Edit PDF", "Audio & Video", "add movie video sound audio mp4 mp3 multimedia play area rendition screen", 1},
    {"edit.media_properties", "Edit PDF", "Audio & Video Properties…", "movie video sound poster repeat controls rendition", 1},
};
constexpr CommandRow k_workspace[] = {
    {"mode.view", "", "View Mode", "read navigate zoom select hand", 1},
    {"mode.comment", "", "Comment Mode", "annotate highlight note review markup", 1},
    {"mode.edit", "", "Edit Mode", "edit text images watermark header footer", 1},
    {"mode.organize", "", "Organize Mode", "pages reorder rotate insert delete extract", 1},
    {"mode.convert", "", "Convert Mode", "export word excel powerpoint ocr", 1},
    {"mode.forms", "", "Forms Mode", "fields prepare form data", 1},
    {"mode.fill_sign", "", "Fill & Sign Mode", "signature initials", 1},
    {"mode.protect", "", "Protect Mode", "password redact security certificate", 1},
    {"view.classic_layout", "", "Classic Menus and Toolbar", "layout menu bar old interface", 0},
};

constexpr Provider k_actions_ui_provider{"actions_ui", k_actions_ui, action_wizard::run, action_wizard::frame};
constexpr Provider k_compare_ui_provider{"compare_ui", k_compare_ui, compare_files::run, compare_files::frame};
constexpr Provider k_optimizer_ui_provider{"optimizer_ui", k_optimizer_ui, optimizer::run, optimizer::frame};
constexpr Provider k_palette_provider{"palette", k_palette, palette::run, palette::frame};
constexpr Provider k_shell_provider{"shell", k_shell, shell::run, shell::frame};
constexpr Provider k_forms_extra_provider{"forms_extra", k_forms_extra, forms_extra::run, forms_extra::frame};
constexpr Provider k_convert_ui_provider{"convert_ui", k_convert_ui, create_pdf::run, create_pdf::frame};
constexpr Provider k_print_extra_provider{"print_extra", k_print_extra, print_extra::run, print_extra::frame};
constexpr Provider k_merge_ui_provider{"merge_ui", k_merge_ui, merge_files::run, merge_files::frame};
constexpr Provider k_a11y_ui_provider{"a11y_ui", k_a11y_ui, a11y_ui::run, a11y_ui::frame};
constexpr Provider k_protect_ui_provider{"protect_ui", k_protect_ui, protect::run, protect::frame};
constexpr Provider k_docedit_ui_provider{"docedit_ui", k_docedit_ui, document_edit::run, document_edit::frame};
constexpr Provider k_layers_ui_provider{"layers_ui", k_layers_ui, layers_pane::run, layers_pane::frame};
constexpr Provider k_articles_ui_provider{"articles_ui", k_articles_ui, article_threads::run, article_threads::frame};
constexpr Provider k_autolinks_ui_provider{"autolinks_ui", k_autolinks_ui, autolinks::run, autolinks::frame};
constexpr Provider k_bookmarks_ui_provider{"bookmarks_ui", k_bookmarks_ui, bookmarks_pane::run, bookmarks_pane::frame};
constexpr Provider k_splitpage_ui_provider{"splitpage_ui", k_splitpage_ui, split_pages::run, split_pages::frame};
constexpr Provider k_standards_ui_provider{"standards_ui", k_standards_ui, handles_nothing, draws_nothing};
constexpr Provider k_index_ui_provider{"index_ui", k_index_ui, index::run, index::frame};
constexpr Provider k_template_ui_provider{"template_ui", k_template_ui, templates_window::run, templates_window::frame};
constexpr Provider k_area_export_provider{"area_export", k_area_export, area_export::run, area_export::frame};
constexpr Provider k_print_to_pdf_provider{"print_to_pdf", k_print_to_pdf, print_to_pdf::run, print_to_pdf::frame};
constexpr Provider k_scanner_ui_provider{"scanner_ui", k_scanner_ui, scan::run, scan::frame};
constexpr Provider k_isolation_provider{"isolation", k_isolation, isolation::run_command, draws_nothing};
constexpr Provider k_ai_ui_provider{"ai_ui", k_ai_ui, assistant::run, assistant::frame};
constexpr Provider k_docjs_ui_provider{"docjs_ui", k_docjs_ui, document_scripts::run, document_scripts::frame};
constexpr Provider k_organize_extra_provider{"organize_extra", k_organize_extra, organize_extra::run, organize_extra::frame};
constexpr Provider k_portfolio_edit_ui_provider{"portfolio_edit_ui", k_portfolio_edit_ui, portfolio_edit::run,
                                                portfolio_edit::frame};
constexpr Provider k_threed_ui_provider{"threed_ui", k_threed_ui, threed_view::run, threed_view::frame};
constexpr Provider k_macos_open_provider{"macos_open", {}, handles_nothing, open_queue::frame};
constexpr Provider k_share_ui_provider{"share_ui", k_share_ui, share::run, share::frame};
constexpr Provider k_comment_tools_provider{"comment_tools", k_comment_tools, comment_tools::run, comment_tools::frame};
constexpr Provider k_stamp_library_provider{"stamp_library", k_stamp_library, stamp_library::run, stamp_library::frame};
constexpr Provider k_calculator_provider{"calculator", k_calculator, calculator::run, calculator::frame};
constexpr Provider k_search_highlight_provider{"search_highlight", k_search_highlight, search_highlight::run,
                                                search_highlight::frame};
constexpr Provider k_sign_extra_provider{"sign_extra", k_sign_extra, sign::run, sign::frame};
constexpr Provider k_replace_ui_provider{"replace_ui", k_replace_ui, replace::run, replace::frame};
constexpr Provider k_objects_ui_provider{"objects_ui", k_objects_ui, objects::run, objects::frame};
constexpr Provider k_mediaedit_ui_provider{"mediaedit_ui", k_mediaedit_ui, play_areas::run, play_areas::frame};
constexpr Provider k_workspace_provider{"workspace", k_workspace, workspace::run, workspace::frame};

}  // namespace

std::span<const CommandRow> own_rows() { return kOwnRows; }

const std::array<const Provider*, kProviderCount>& providers() {
  static constexpr std::array<const Provider*, kProviderCount> kProviders{
      &k_actions_ui_provider,
      &k_compare_ui_provider,
      &k_optimizer_ui_provider,
      &k_palette_provider,
      &k_shell_provider,
      &k_forms_extra_provider,
      &k_convert_ui_provider,
      &k_print_extra_provider,
      &k_merge_ui_provider,
      &k_a11y_ui_provider,
      &k_protect_ui_provider,
      &k_docedit_ui_provider,
      &k_layers_ui_provider,
      &k_articles_ui_provider,
      &k_autolinks_ui_provider,
      &k_bookmarks_ui_provider,
      &k_splitpage_ui_provider,
      &k_standards_ui_provider,
      &k_index_ui_provider,
      &k_template_ui_provider,
      &k_area_export_provider,
      &k_print_to_pdf_provider,
      &k_scanner_ui_provider,
      &k_isolation_provider,
      &k_ai_ui_provider,
      &k_docjs_ui_provider,
      &k_organize_extra_provider,
      &k_portfolio_edit_ui_provider,
      &k_threed_ui_provider,
      &k_macos_open_provider,
      &k_share_ui_provider,
      &k_comment_tools_provider,
      &k_stamp_library_provider,
      &k_calculator_provider,
      &k_search_highlight_provider,
      &k_sign_extra_provider,
      &k_replace_ui_provider,
      &k_objects_ui_provider,
      &k_mediaedit_ui_provider,
      &k_workspace_provider};
  return kProviders;
}

}  // namespace tirven::ext
