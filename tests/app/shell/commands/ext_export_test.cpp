#include "app/shell/commands/ext_export.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/convert/export/export_cmd.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
using fixture::bytes_of;
using quorsel_core::document::Document;
using ext::ExportFormat;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Answers as told and remembers what it was asked.
struct FakeEngine final : ext::ExportEngine {
  std::expected<ext::ExportResult, std::string> answer = ext::ExportResult{};
  std::atomic<bool>* cancel_while_running = nullptr;
  std::mutex mutex;
  std::vector<std::pair<ExportFormat, ext::ExportOptions>> calls;

  std::expected<ext::ExportResult, std::string> run(const Document&, ExportFormat format,
                                                    const ext::ExportOptions& options) override {
    {
      std::lock_guard lock(mutex);
      calls.emplace_back(format, options);
    }
    if (cancel_while_running) *cancel_while_running = true;
    return answer;
  }
};

ext::ExportResult pages_named(std::initializer_list<const char*> suffixes) {
  ext::ExportResult r;
  for (const char* s : suffixes) r.outputs.push_back({s, bytes_of(std::string("new") + s)});
  return r;
}

struct ExportJob : ::testing::Test {
  fixture::TempFile scratch{"Report.png"};
  fs::path folder = scratch.folder();
  std::optional<Document> doc = fixture::open_document(fixture::page_document(3));
  FakeEngine engine;
  jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};

  std::expected<void, std::string> run(ExportFormat format, const fs::path& target) {
    EXPECT_TRUE(doc);
    return ext::export_job(ctx, engine, *doc, format, {}, target);
  }
  std::vector<jobs::ItemResult> items() const { return ctx.shared->items; }
  std::vector<fs::path> written() const {
    std::vector<fs::path> out;
    for (const auto& item : items())
      if (item.ok) out.push_back(item.outputs.at(0).filename());
    return out;
  }
};

TEST_F(ExportJob, PageImagesAreNumberedPastFilesAndLinksAlreadyThere) {
  std::ofstream(folder / "Report_Page_1.png") << "mine";
  fs::create_symlink(folder / "elsewhere.png", folder / "Report_Page_2.png");
  engine.answer = pages_named({"_Page_1", "_Page_2", "_Page_3"});
  ASSERT_TRUE(run(ExportFormat::Png, folder / "Report.png"));

  EXPECT_EQ(written(), (std::vector<fs::path>{"Report_Page_1 (2).png", "Report_Page_2 (2).png", "Report_Page_3.png"}));
  EXPECT_EQ(contents(folder / "Report_Page_1.png"), "mine");
  EXPECT_EQ(contents(folder / "Report_Page_1 (2).png"), "new_Page_1");
  EXPECT_TRUE(fs::is_symlink(folder / "Report_Page_2.png"));
  EXPECT_FALSE(fs::exists(folder / "elsewhere.png")) << "nothing is written through the dangling link";
  EXPECT_FALSE(fs::exists(folder / "Report.png"));
  EXPECT_EQ(ctx.shared->text, "Done");
  EXPECT_EQ(ctx.shared->done, 3u);
  EXPECT_TRUE(ctx.shared->warnings.empty());
}

TEST_F(ExportJob, ASingleUnsuffixedOutputReplacesTheConfirmedTarget) {
  std::ofstream(folder / "Report.docx") << "old";
  engine.answer = pages_named({""});
  ASSERT_TRUE(run(ExportFormat::Docx, folder / "Report.docx"));
  EXPECT_EQ(written(), (std::vector<fs::path>{"Report.docx"}));
  EXPECT_EQ(contents(folder / "Report.docx"), "new");
}

TEST_F(ExportJob, ATargetWithoutExtensionGivesLaterOutputsTheFormatsOne) {
  engine.answer = pages_named({"", "_Page_2"});
  ASSERT_TRUE(run(ExportFormat::Jpeg, folder / "Shots"));
  EXPECT_EQ(written(), (std::vector<fs::path>{"Shots", "Shots_Page_2.jpg"}));

  // A first output with a suffix is named from the base too.
  ctx.shared->items.clear();
  engine.answer = pages_named({"_Page_1"});
  ASSERT_TRUE(run(ExportFormat::Tiff, folder / "Scan"));
  EXPECT_EQ(written(), (std::vector<fs::path>{"Scan_Page_1.tif"}));
}

TEST_F(ExportJob, NoOutputsEndsDoneWithNoItems) {
  ASSERT_TRUE(run(ExportFormat::Html, folder / "Empty.html"));
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(ctx.shared->text, "Done");
}

TEST_F(ExportJob, AnEngineFailureFailsTheJobAndWritesNothing) {
  engine.answer = std::unexpected(std::string("this document's security settings do not allow copying its content"));
  const auto r = run(ExportFormat::Docx, folder / "Locked.docx");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this document's security settings do not allow copying its content");
  EXPECT_TRUE(items().empty());
  EXPECT_FALSE(fs::exists(folder / "Locked.docx"));
}

TEST_F(ExportJob, CancellingDuringAnalysisWritesNothing) {
  engine.answer = pages_named({"_Page_1", "_Page_2"});
  engine.cancel_while_running = ctx.cancel_flag.get();
  ASSERT_TRUE(run(ExportFormat::Png, folder / "Report.png"));
  EXPECT_TRUE(items().empty());
  EXPECT_FALSE(fs::exists(folder / "Report_Page_1.png"));
}

TEST_F(ExportJob, PagesWithoutTextWarnForDocumentFormatsOnly) {
  engine.answer = pages_named({""});
  engine.answer->pages_without_text = {0, 2};
  ASSERT_TRUE(run(ExportFormat::Docx, folder / "Scan.docx"));
  EXPECT_EQ(ctx.shared->warnings, (std::vector<std::string>{
                                       "Pages without a text layer were exported as images only: 1, 3. Run OCR "
                                       "to make their text editable."}));
  ctx.shared->warnings.clear();
  ASSERT_TRUE(run(ExportFormat::Png, folder / "Scan.png"));
  EXPECT_TRUE(ctx.shared->warnings.empty());
}

TEST_F(ExportJob, AFailedWriteIsOneItemAndTheRestAreStillWritten) {
  fs::create_directory(folder / "Report.png");  // the target cannot be replaced by a file
  engine.answer = pages_named({"", "_Page_2"});
  ASSERT_TRUE(run(ExportFormat::Png, folder / "Report.png"));
  const auto all = items();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].ok);
  EXPECT_FALSE(all[0].message.empty());
  EXPECT_TRUE(all[0].outputs.empty());
  EXPECT_TRUE(all[1].ok);
  EXPECT_EQ(contents(folder / "Report_Page_2.png"), "new_Page_2");
}

TEST(ExportFormats, ExtensionsAndTitles) {
  EXPECT_EQ(ext::default_extension(ExportFormat::Jpeg), "jpg");
  EXPECT_EQ(export_cmd::format_from_extension("DOCX"), ExportFormat::Docx);
  EXPECT_EQ(export_cmd::format_from_extension("tif"), ExportFormat::Tiff);
  EXPECT_EQ(export_cmd::format_from_extension("pdf"), std::nullopt);
  EXPECT_EQ(ext::export_title("/tmp/report.final.docx", ExportFormat::Docx),
            "Export \u201Creport.final\u201D \u2014 Microsoft Word (.docx)");
}

// ---- the dialog and the start, through the application

jobs::JobState wait_until_finished(const jobs::JobRecord& job) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && !job.state().finished())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return job.state();
}

struct ExportDialog : ::testing::Test {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  fixture::TempFile scratch{"report.final.pdf"};
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();

  ExportDialog() {
    auto doc = fixture::open_document(fixture::page_document(3));
    EXPECT_TRUE(doc);
    if (doc) h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, scratch.path());
    ext::state<ext::ExportEngineSlot>(h.app).engine = engine;
  }
  void frame() { gui.frame([&] { ext::frame(h.app); }); }
  ext::ExportDialog* dialog() {
    return h.app.ext.dialog ? std::get_if<ext::ExportDialog>(&*h.app.ext.dialog) : nullptr;
  }
};

TEST_F(ExportDialog, TheOptionRowFollowsTheFormat) {
  ext::run(h.app, "convert.image");
  frame();
  ASSERT_TRUE(dialog());
  EXPECT_TRUE(gui.shows("Resolution:"));
  EXPECT_FALSE(gui.shows("Quality:"));
  struct Case {
    ExportFormat format;
    const char* shown;
    std::vector<const char*> hidden;
  } const cases[] = {
      {ExportFormat::Jpeg, "Quality:", {"Put all pages on one worksheet"}},
      {ExportFormat::Xlsx, "Put all pages on one worksheet", {"Resolution:"}},
      {ExportFormat::Docx, "Text, headings, lists, ruled tables and images are recreated as editable content. "
                           "Pages that are only scanned images need OCR first to produce text.",
       {"Put all pages on one worksheet", "Resolution:"}},
      {ExportFormat::Text, "Open the result when done", {"Put all pages on one worksheet", "Resolution:"}},
  };
  for (const auto& c : cases) {
    dialog()->format = static_cast<std::uint8_t>(c.format);
    frame();
    EXPECT_TRUE(gui.shows(c.shown)) << c.shown;
    for (const char* label : c.hidden) EXPECT_FALSE(gui.shows(label)) << label;
  }
  EXPECT_FALSE(gui.find_prefix("Text, headings"));  // plain text has no note
}

TEST_F(ExportDialog, ARejectedRangeDisablesExport) {
  ext::run(h.app, "convert.word");
  dialog()->range = "5";
  frame();
  ASSERT_NE(gui.find("Export\u2026"), nullptr);
  EXPECT_TRUE(gui.find("Export\u2026")->disabled);
  h.app.ext_ok = true;
  frame();
  EXPECT_TRUE(dialog()) << "the confirmation does nothing with a rejected range";
  EXPECT_TRUE(h.dialogs.proposed.empty());
}

TEST_F(ExportDialog, CancellingTheSavePanelKeepsTheSettings) {
  ext::run(h.app, "convert.word");
  dialog()->range = "2-3";
  h.dialogs.save_answers.push_back(std::nullopt);
  h.app.ext_ok = true;
  frame();
  EXPECT_EQ(h.dialogs.proposed, (std::vector<std::string>{"report.final.docx"}));
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->range, "2-3");
  EXPECT_TRUE(h.app.jobs.jobs.empty());
}

TEST_F(ExportDialog, ConfirmingStartsTheJobWithTheChosenOptions) {
  ext::run(h.app, "convert.image");
  dialog()->range = "2-3";
  dialog()->format = static_cast<std::uint8_t>(ExportFormat::Jpeg);
  dialog()->quality = 60;
  dialog()->resolution = 300;
  engine->answer = pages_named({""});
  const fs::path target = scratch.folder() / "out.jpg";
  h.dialogs.save_answers.push_back(target);
  h.app.ext_ok = true;
  frame();
  EXPECT_FALSE(dialog()) << "the dialog finishes once the job runs";
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  const auto& job = h.app.jobs.jobs[0];
  EXPECT_EQ(job.title, "Export \u201Cout\u201D \u2014 JPEG images");
  EXPECT_TRUE(job.open_output);
  EXPECT_EQ(wait_until_finished(job).kind, jobs::JobState::Kind::Done);
  EXPECT_EQ(contents(target), "new");
  std::lock_guard lock(engine->mutex);
  ASSERT_EQ(engine->calls.size(), 1u);
  const auto& [format, options] = engine->calls[0];
  EXPECT_EQ(format, ExportFormat::Jpeg);
  EXPECT_EQ(options.pages, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(options.jpeg_quality, 60);
  EXPECT_EQ(options.resolution, 300);
  EXPECT_EQ(options.title, h.app.tabs[0].title);
}

TEST_F(ExportDialog, AnUntitledDocumentProposesItsTitle) {
  h.app.tabs[0].path.reset();
  h.app.tabs[0].title = "Scan 4";
  EXPECT_EQ(ext::suggested_name(h.app.tabs[0], ExportFormat::Html), "Scan 4.html");
}

TEST_F(ExportDialog, WithoutAnEngineTheJobSaysExportIsNotAvailable) {
  ext::state<ext::ExportEngineSlot>(h.app).engine = nullptr;
  ext::start_export(h.app, ExportFormat::Docx, {}, scratch.folder() / "x.docx", true);
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(wait_until_finished(h.app.jobs.jobs[0]), jobs::JobState::failed("Export is not available yet."));
}

}  // namespace
