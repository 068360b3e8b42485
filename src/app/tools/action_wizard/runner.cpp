#include <fstream>
#include <iterator>

#include "app/tools/action_wizard/action_wizard.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/ext_export.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/convert/export/export_cmd.h"
#include "app/convert/ocr/ocr.h"
#include "app/document/precheck/isolation.h"
#include "core/syntax/utf8.h"
#include "core/write/pagetools.h"
#include "platform/os/private_folder.h"

// Starting a run of an action and the run's job.

namespace tirven::action_wizard {

namespace fs = std::filesystem;
namespace qa = quorsel_actions;

namespace {

std::string lossy_name(const fs::path& p) {
  if (!p.has_filename()) return {};
  return quorsel_core::utf8::decode_lossy(p.filename().native());
}

// The export step of an action, through the application's export engine.
class ActionExport final : public qa::ExportEngine {
 public:
  explicit ActionExport(std::shared_ptr<ext::ExportEngine> engine) : engine_(std::move(engine)) {}

  std::expected<std::vector<qa::ExportFile>, std::string> export_document(const quorsel_core::document::Document& doc,
                                                                          const qa::ExportRequest& request) override {
    const auto format = export_cmd::format_from_extension(request.extension);
    if (!format) return std::unexpected("unknown export format " + request.extension);
    ext::ExportOptions options;
    options.pages = request.pages;
    options.title = request.title;
    options.resolution = static_cast<float>(request.image_dpi);
    options.detect_tables = request.analyze_tables;
    options.one_sheet = request.one_sheet;
    options.jpeg_quality = static_cast<std::uint8_t>(std::clamp(request.jpeg_quality, 1, 100));
    auto made = engine_->run(doc, *format, options);
    if (!made) return std::unexpected(std::move(made).error());
    std::vector<qa::ExportFile> files;
    for (auto& out : made->outputs) files.push_back(qa::ExportFile{out.suffix, std::move(out.bytes)});
    return files;
  }

 private:
  std::shared_ptr<ext::ExportEngine> engine_;
};

std::expected<std::vector<std::uint8_t>, std::string> read_input_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("cannot be read"));
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::expected<void, std::string> run_job(jobs::JobCtx& ctx, RunPlan& plan) {
  const std::size_t total = plan.inputs.size();
  // Untrusted inputs are opened in a separate process first; a refusal is that file's result.
  std::vector<std::optional<std::string>> refused(total);
  if (isolation::enabled()) {
    for (std::size_t i = 0; i < total && !ctx.cancelled(); ++i) {
      auto bytes = read_input_bytes(plan.inputs[i]);
      if (!bytes) continue;  // run_file reports it
      auto checked = isolation::probe(*bytes, isolation::GATE_LIMITS);
      if (!checked) refused[i] = "could not be opened safely: " + checked.error().text();
    }
  }
  {
    std::vector<fs::path> open_ok;
    for (std::size_t i = 0; i < total; ++i)
      if (!refused[i]) open_ok.push_back(plan.inputs[i]);
    std::vector<qa::Problem> file_problems;
    for (auto& p : qa::preflight(plan.sequence, open_ok, plan.options.inputs))
      if (p.kind == qa::Problem::Kind::FileProblem) file_problems.push_back(std::move(p));
    std::lock_guard lock(plan.shared->mutex);
    plan.shared->file_problems = std::move(file_problems);
  }

  std::optional<std::uint64_t> next_bates;
  const std::atomic<bool>& cancel = *ctx.cancel_flag;
  for (std::size_t i = 0; i < total; ++i) {
    if (ctx.cancelled()) break;
    const fs::path& input = plan.inputs[i];
    const std::string name = lossy_name(input);
    ctx.progress(i, total, name);
    qa::FileResult result;
    if (refused[i]) {
      result.path = input;
      result.message = *refused[i];
    } else {
      result = qa::run_file(plan.sequence, input, plan.options, next_bates, cancel);
    }
    ctx.item(jobs::ItemResult{name, result.message, result.outputs, result.ok});
    std::lock_guard lock(plan.shared->mutex);
    auto& list = plan.shared->results;
    std::erase_if(list, [&](const qa::FileResult& r) { return r.path == input; });
    list.push_back(std::move(result));
  }
  plan.keep.reset();  // the open document's private copy goes with the run
  ctx.progress(total, total, "Done");
  return {};
}

std::optional<std::uint64_t> start_run(app::QuorselApp& app, State& st, bool retry) {
  if (!st.runner || !st.runner->output_dir) return std::nullopt;
  Runner& r = *st.runner;
  const auto at = index_of(st, r.entry);
  if (!at) return std::nullopt;
  RunPlan plan;
  plan.sequence = st.entries[*at].sequence;
  plan.shared = r.shared;

  if (retry) {
    std::lock_guard lock(r.shared->mutex);
    for (const auto& res : r.shared->results)
      if (!res.ok) plan.inputs.push_back(res.path);
  } else {
    plan.inputs = r.files;
    const tab::Tab* tab = app.active_tab();
    if (r.use_document && tab)
      if (auto why = tab::lost_refusal(*tab)) {
        app.dialogs.error = std::move(*why);
        return std::nullopt;
      }
    if (r.use_document && tab) {
      // The open document goes in as a copy in a folder of its own, removed when the run ends.
      if (auto folder = platform::os::PrivateFolder::create({}, "tirven-action-")) {
        std::string stem;
        if (tab->path && tab->path->has_filename()) stem = quorsel_core::utf8::decode_lossy(tab->path->stem().native());
        if (!tab->path) stem = tab->title;
        const std::string name = quorsel_core::pagetools::safe_file_stem(stem) + ".pdf";
        if (auto written = folder->write_file(name, tab->bytes()->span())) {
          plan.inputs.insert(plan.inputs.begin(), *written);
          plan.keep = std::make_shared<platform::os::PrivateFolder>(std::move(*folder));
        }
      }
    }
  }

  qa::RunInputs inputs;
  if (!r.password.empty()) inputs.password = r.password;
  std::shared_ptr<ext::ExportEngine> engine = ext::state<ext::ExportEngineSlot>(app).engine;
  if (!engine) engine = ext::unavailable_engine();
  inputs.exporter = std::make_shared<ActionExport>(std::move(engine));
  // The first engine found, as the Recognize Text dialog would choose it; loading it is
  // work, so only for sequences that recognise text.
  if (qa::needs_ocr(plan.sequence)) {
    const auto engines = ocr::detect();
    if (!engines.empty())
      if (auto ocr = ocr::load_engine(engines.front().kind)) inputs.ocr = std::move(*ocr);
  }

  // Step problems now; the job finds the file problems without holding up the window.
  r.problems = qa::preflight(plan.sequence, {}, inputs);
  plan.options.output_dir = *r.output_dir;
  plan.options.suffix = r.suffix;
  plan.options.inputs = std::move(inputs);
  plan.options.before_step = st.before_step;
  {
    std::lock_guard lock(r.shared->mutex);
    if (!retry) r.shared->results.clear();
    r.shared->file_problems.clear();
  }
  std::string title = "Action \u201C" + plan.sequence.title + "\u201D on " + std::to_string(plan.inputs.size()) +
                      " file(s)";
  return app.jobs.spawn(nullptr, std::move(title),
                        [plan = std::move(plan)](jobs::JobCtx& ctx) mutable { return run_job(ctx, plan); });
}

}  // namespace tirven::action_wizard
