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

// ext's own rows gathered from the files of their dialogs, and the provider table. Every row
// carries its run: a command whose feature the program does not have is not listed at all.

namespace tirven::ext {

namespace {

void draws_nothing(app::QuorselApp&) {}

}  // namespace

std::span<const CommandRow> own_rows() {
  // One contiguous table, so that ext's own rows read like a module's; built on first use.
  static const std::vector<CommandRow> kOwn = [] {
    std::vector<CommandRow> out;
    for (const RowSpan span : {create_rows(), export_rows(), ocr::rows(), organize_rows(), word_count_rows()})
      out.insert(out.end(), span.begin(), span.end());
    return out;
  }();
  return kOwn;
}

const std::array<const Provider*, kProviderCount>& providers() {
  // Built on first use: the modules' rows are their own spans.
  static const Provider kTable[] = {
      {"actions_ui", action_wizard::module_rows(), action_wizard::frame},
      {"compare_ui", compare_files::module_rows(), compare_files::frame},
      {"optimizer_ui", optimizer::module_rows(), optimizer::frame},
      {"palette", palette::module_rows(), palette::frame},
      {"shell", shell::module_rows(), shell::frame},
      {"forms_extra", forms_extra::module_rows(), forms_extra::frame},
      {"convert_ui", create_pdf::module_rows(), create_pdf::frame},
      {"print_extra", print_extra::module_rows(), print_extra::frame},
      {"merge_ui", merge_files::module_rows(), merge_files::frame},
      {"a11y_ui", a11y_ui::module_rows(), a11y_ui::frame},
      {"protect_ui", protect::module_rows(), protect::frame},
      {"docedit_ui", document_edit::module_rows(), document_edit::frame},
      {"layers_ui", layers_pane::module_rows(), layers_pane::frame},
      {"articles_ui", article_threads::module_rows(), article_threads::frame},
      {"autolinks_ui", autolinks::module_rows(), autolinks::frame},
      {"bookmarks_ui", bookmarks_pane::module_rows(), bookmarks_pane::frame},
      {"splitpage_ui", split_pages::module_rows(), split_pages::frame},
      {"index_ui", index::module_rows(), index::frame},
      {"template_ui", templates_window::module_rows(), templates_window::frame},
      {"area_export", area_export::module_rows(), area_export::frame},
      {"print_to_pdf", print_to_pdf::module_rows(), print_to_pdf::frame},
      {"scanner_ui", scan::module_rows(), scan::frame},
      {"isolation", isolation::module_rows(), draws_nothing},
      {"ai_ui", assistant::module_rows(), assistant::frame},
      {"docjs_ui", document_scripts::module_rows(), document_scripts::frame},
      {"organize_extra", organize_extra::module_rows(), organize_extra::frame},
      {"portfolio_edit_ui", portfolio_edit::module_rows(), portfolio_edit::frame},
      {"threed_ui", threed_view::module_rows(), threed_view::frame},
      {"macos_open", {}, open_queue::frame},
      {"share_ui", share::module_rows(), share::frame},
      {"comment_tools", comment_tools::module_rows(), comment_tools::frame},
      {"stamp_library", stamp_library::module_rows(), stamp_library::frame},
      {"calculator", calculator::module_rows(), calculator::frame},
      {"search_highlight", search_highlight::module_rows(), search_highlight::frame},
      {"sign_extra", sign::module_rows(), sign::frame},
      {"replace_ui", replace::module_rows(), replace::frame},
      {"objects_ui", objects::module_rows(), objects::frame},
      {"mediaedit_ui", play_areas::module_rows(), play_areas::frame},
      {"workspace", workspace::module_rows(), workspace::frame},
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
