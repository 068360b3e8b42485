// tirven-bench-app: whole-operation timings on real files, one line of figures per run.
//   tirven-bench <command> <args...>     (tirven-bench without arguments lists the commands)
// Each command is a row beside the code it runs (bench/<library>/<group>/, laid out as src/ is);
// this main only reads the files' rows.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/precheck/isolation.h"
#include "rows.h"

namespace tirven::bench {

// Every file's rows, in the order the usage lists them.
std::span<const Row> open_rows();
std::span<const Row> objects_rows();
std::span<const Row> text_rows();
std::span<const Row> fontchoice_rows();
std::span<const Row> render_rows();
std::span<const Row> write_rows();
std::span<const Row> redact_rows();
std::span<const Row> redact_pages_rows();
std::span<const Row> release_rows();
std::span<const Row> searchreplace_rows();
std::span<const Row> compare_rows();
std::span<const Row> impose_rows();
std::span<const Row> checkpoint_rows();
std::span<const Row> outline_rows();
std::span<const Row> flatten_rows();
std::span<const Row> attachment_rows();
std::span<const Row> portfolio_rows();
std::span<const Row> synthesis_rows();
std::span<const Row> detect_rows();
std::span<const Row> xfa_rows();
std::span<const Row> fdf_rows();
std::span<const Row> outlines_rows();
std::span<const Row> sign_rows();
std::span<const Row> gallery_rows();
std::span<const Row> optimize_rows();
std::span<const Row> xmldsig_rows();
std::span<const Row> trustlist_rows();
std::span<const Row> c2pa_rows();
std::span<const Row> index_rows();
std::span<const Row> actions_rows();
std::span<const Row> ocr_rows();
std::span<const Row> ocr_recognize_rows();
std::span<const Row> dav_rows();
std::span<const Row> review_rows();
std::span<const Row> layout_rows();
std::span<const Row> export_rows();
std::span<const Row> tags_rows();
std::span<const Row> convert_rows();
std::span<const Row> scan_rows();
std::span<const Row> ai_rows();
std::span<const Row> tab_save_rows();
std::span<const Row> comments_import_rows();
std::span<const Row> spell_rows();
std::span<const Row> scan_assemble_rows();
std::span<const Row> replace_rows();
std::span<const Row> fill_rows();
std::span<const Row> print_rows();
std::span<const Row> batch_print_rows();
std::span<const Row> protect_rows();
std::span<const Row> cert_save_rows();
std::span<const Row> redact_find_rows();
std::span<const Row> combine_sheet_rows();
std::span<const Row> save_signed_rows();
std::span<const Row> trust_store_rows();
std::span<const Row> validate_rows();
std::span<const Row> plugins_rows();
std::span<const Row> find_rows();
std::span<const Row> media_rows();

namespace {

constexpr Rows kFiles[] = {
    // core/
    open_rows, objects_rows, text_rows, render_rows, write_rows, redact_rows, redact_pages_rows, release_rows,
    searchreplace_rows, compare_rows, impose_rows, checkpoint_rows, outline_rows, flatten_rows, attachment_rows,
    portfolio_rows, synthesis_rows, detect_rows, xfa_rows, fdf_rows, outlines_rows, sign_rows, gallery_rows,
    optimize_rows, fontchoice_rows,
    // sign/, index/, actions/, ocr/, share/, export/, a11y/, convert/, scan/, ai/
    xmldsig_rows, trustlist_rows, c2pa_rows, index_rows, actions_rows, ocr_rows, ocr_recognize_rows, dav_rows,
    review_rows, layout_rows, export_rows, tags_rows, convert_rows, scan_rows, ai_rows,
    // app/
    tab_save_rows, comments_import_rows, spell_rows, scan_assemble_rows, replace_rows, fill_rows, print_rows,
    batch_print_rows, protect_rows, cert_save_rows, redact_find_rows, combine_sheet_rows, save_signed_rows,
    trust_store_rows, validate_rows, plugins_rows, find_rows, media_rows,
};

}  // namespace

int usage() {
  std::fprintf(stderr, "usage:\n");
  for (const Rows rows : kFiles)
    for (const Row& row : rows()) std::fprintf(stderr, "  tirven-bench %s %s\n", row.name, row.usage);
  return 2;
}

}  // namespace tirven::bench

int main(int argc, char** argv) {
  using namespace tirven::bench;
  // The separate-process check runs this program as its worker, as it runs the application.
  if (argc >= 3 && std::string_view(argv[1]) == "--document-worker") tirven::isolation::worker_main(argv[2], argc >= 4 ? argv[3] : "");
  if (argc < 2) return usage();
  const std::vector<std::string> args(argv + 2, argv + argc);
  const Row* row = find_row(kFiles, argv[1]);
  if (!row || !takes(*row, args.size())) return usage();
  return row->run(args);
}
