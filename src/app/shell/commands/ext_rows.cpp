#include "app/tools/accessibility/a11y_ui.h"
#include "app/tools/action_wizard/action_wizard.h"
#include "app/convert/export/area_export.h"
#include "app/tools/assistant/assistant.h"
#include "app/comment/calculator/window.h"
#include "app/shell/chrome/palette.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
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

// The command rows of ext itself and of the providers not yet moved beside their modules, and
// the provider table. A feature module that is not built yet is a provider with its rows and
// no run for them, drawing nothing; its rows move into the module with it.

namespace tirven::ext {

namespace {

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
constexpr CommandRow k_standards_ui[] = {
    {"-", "Convert", "", "", 0},
    {"standards.preflight", "Convert", "Preflight…", "pdf/a pdfa pdf/x pdfx pdf/e validate verify check compliance archive print engineering iso 19005 standards", 1},
    {"standards.convert", "Convert", "Convert to PDF/A, PDF/E or PDF/X…", "pdfa pdfx pdfe archive save as compliant iso standards", 1},
    {"standards.remove_pdfa", "Convert", "Remove PDF/A Information", "pdfa compliance identification metadata read-only", 1},
};
constexpr CommandRow k_isolation[] = {
    {isolation::COMMAND.id, isolation::COMMAND.menu, isolation::COMMAND.title, isolation::COMMAND.keywords, 0},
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

}  // namespace

std::span<const CommandRow> own_rows() { return kOwnRows; }

const std::array<const Provider*, kProviderCount>& providers() {
  // Built on first use: the modules' rows are their own spans.
  static const Provider kTable[] = {
      {"actions_ui", action_wizard::module_rows(), nullptr, action_wizard::frame},
      {"compare_ui", compare_files::module_rows(), nullptr, compare_files::frame},
      {"optimizer_ui", optimizer::module_rows(), nullptr, optimizer::frame},
      {"palette", palette::module_rows(), nullptr, palette::frame},
      {"shell", shell::module_rows(), nullptr, shell::frame},
      {"forms_extra", forms_extra::module_rows(), nullptr, forms_extra::frame},
      {"convert_ui", create_pdf::module_rows(), nullptr, create_pdf::frame},
      {"print_extra", print_extra::module_rows(), nullptr, print_extra::frame},
      {"merge_ui", merge_files::module_rows(), nullptr, merge_files::frame},
      {"a11y_ui", a11y_ui::module_rows(), nullptr, a11y_ui::frame},
      {"protect_ui", k_protect_ui, protect::run, protect::frame},
      {"docedit_ui", document_edit::module_rows(), nullptr, document_edit::frame},
      {"layers_ui", layers_pane::module_rows(), nullptr, layers_pane::frame},
      {"articles_ui", article_threads::module_rows(), nullptr, article_threads::frame},
      {"autolinks_ui", autolinks::module_rows(), nullptr, autolinks::frame},
      {"bookmarks_ui", bookmarks_pane::module_rows(), nullptr, bookmarks_pane::frame},
      {"splitpage_ui", split_pages::module_rows(), nullptr, split_pages::frame},
      {"standards_ui", k_standards_ui, nullptr, draws_nothing},
      {"index_ui", index::module_rows(), nullptr, index::frame},
      {"template_ui", templates_window::module_rows(), nullptr, templates_window::frame},
      {"area_export", area_export::module_rows(), nullptr, area_export::frame},
      {"print_to_pdf", print_to_pdf::module_rows(), nullptr, print_to_pdf::frame},
      {"scanner_ui", scan::module_rows(), nullptr, scan::frame},
      {"isolation", k_isolation, isolation::run_command, draws_nothing},
      {"ai_ui", assistant::module_rows(), nullptr, assistant::frame},
      {"docjs_ui", document_scripts::module_rows(), nullptr, document_scripts::frame},
      {"organize_extra", organize_extra::module_rows(), nullptr, organize_extra::frame},
      {"portfolio_edit_ui", portfolio_edit::module_rows(), nullptr, portfolio_edit::frame},
      {"threed_ui", threed_view::module_rows(), nullptr, threed_view::frame},
      {"macos_open", {}, nullptr, open_queue::frame},
      {"share_ui", k_share_ui, share::run, share::frame},
      {"comment_tools", k_comment_tools, comment_tools::run, comment_tools::frame},
      {"stamp_library", stamp_library::module_rows(), nullptr, stamp_library::frame},
      {"calculator", calculator::module_rows(), nullptr, calculator::frame},
      {"search_highlight", search_highlight::module_rows(), nullptr, search_highlight::frame},
      {"sign_extra", sign::module_rows(), nullptr, sign::frame},
      {"replace_ui", replace::module_rows(), nullptr, replace::frame},
      {"objects_ui", objects::module_rows(), nullptr, objects::frame},
      {"mediaedit_ui", play_areas::module_rows(), nullptr, play_areas::frame},
      {"workspace", workspace::module_rows(), nullptr, workspace::frame},
  };
  static_assert(std::size(kTable) == kProviderCount);
  static const auto kProviders = [] {
    std::array<const Provider*, kProviderCount> out{};
    for (std::size_t i = 0; i < kProviderCount; ++i) out[i] = &kTable[i];
    return out;
  }();
  return kProviders;
}

}  // namespace tirven::ext
