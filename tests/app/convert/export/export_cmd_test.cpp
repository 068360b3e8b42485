#include "app/convert/export/export_cmd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "core/content/images.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using commands::ExportFormat;
using quorsel_core::document::Document;

std::string export_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> export_names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

// Page 2 of a two-page document draws a 2 x 2 RGB image.
fixture::PdfFixture export_image_document() {
  auto f = fixture::text_pages({"First", "Second"});
  const auto image = f.add(obj::Object(obj::Stream{obj::Dict::typed("XObject")
                                                       .with("Subtype", obj::Object::name("Image"))
                                                       .with("Width", obj::Object(2))
                                                       .with("Height", obj::Object(2))
                                                       .with("ColorSpace", obj::Object::name("DeviceRGB"))
                                                       .with("BitsPerComponent", obj::Object(8)),
                                                   obj::Bytes(12, 200)}));
  auto& page = *f.objects.at(fixture::page_obj(1)).as_dict();
  page.get_mut("Resources")->as_dict()->set("XObject", obj::Object(obj::Dict().with("Im0", obj::Object(image))));
  const std::string content = "q 50 0 0 50 100 100 cm /Im0 Do Q";
  f.set(6, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}));
  return f;
}

// Fails as the library does when a package would pass the ZIP format's limits.
struct RefusingExportEngine final : ext::ExportEngine {
  std::expected<ext::ExportResult, std::string> run(const Document&, ExportFormat, const ext::ExportOptions&) override {
    return std::unexpected(std::string("the document is too large for this format"));
  }
};

struct ExportCommands : ::testing::Test {
  fakes::AppHarness h;
  fixture::TempFile scratch{"report.final.pdf"};
  fs::path folder = scratch.folder();

  ExportCommands() { export_cmd::install(h.app); }

  void open(const fixture::PdfFixture& f) {
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, scratch.path());
  }
  // Waits for every job, then runs their continuations as a frame would.
  void finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (h.app.jobs.any_unfinished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(h.app.jobs.any_unfinished());
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  }
  std::string status() const { return h.app.status.text.value_or(""); }
  std::string error() const { return h.app.dialogs.error.value_or(""); }
};

TEST_F(ExportCommands, ProposedNamesDropOnlyTheLastExtensionAndFallBackWithoutAPath) {
  open(fixture::page_document(1));
  export_cmd::export_to(h.app, ExportFormat::Html, std::nullopt);
  h.app.tabs[0].path.reset();
  export_cmd::export_to(h.app, ExportFormat::Docx, std::nullopt);
  export_cmd::save_as_text(h.app);
  EXPECT_EQ(h.dialogs.proposed, (std::vector<std::string>{"report.final.html", "document.docx", "document.txt"}));
  // Every panel was cancelled: nothing ran and nothing was said.
  EXPECT_TRUE(h.app.jobs.jobs.empty());
  EXPECT_EQ(status(), "");
  EXPECT_EQ(error(), "");
  export_cmd::save_as_images(h.app);
  export_cmd::export_images(h.app);
  EXPECT_EQ(h.dialogs.folder_titles,
            (std::vector<std::string>{"Choose a folder for page images", "Choose a folder for images"}));
  EXPECT_TRUE(h.app.jobs.jobs.empty());
  EXPECT_TRUE(export_names_in(folder).empty());

  // An untitled tab's page images are named from "page".
  h.dialogs.folder_answers.push_back(folder);
  export_cmd::save_as_images(h.app);
  finish();
  EXPECT_TRUE(fs::exists(folder / "page_Page_1.png"));
  EXPECT_EQ(status(), "Exported 1 page image(s) to " + folder.string());
}

TEST_F(ExportCommands, SaveAsOtherWritesTextAndNotesPagesWithoutText) {
  open(fixture::text_pages({"Alpha words", "", "Gamma words"}));
  const fs::path target = folder / "out.txt";
  fakes::NoWindows windows;
  commands::run(h.app, windows, commands::Cmd{"file.save_as_word", target,
                                               static_cast<std::uint8_t>(ExportFormat::Text)});
  finish();
  EXPECT_TRUE(h.dialogs.proposed.empty()) << "a target path asks for no file";
  EXPECT_EQ(export_file_text(target), "Alpha words\n\n\f\fGamma words\n\n");
  EXPECT_EQ(status(), "Saved Plain text (.txt) to " + target.string() +
                          " (1 page(s) have no text; run OCR first to convert them)");
}

TEST_F(ExportCommands, PageImagesAreSuffixedAndNeverReplaceAnEarlierExport) {
  open(fixture::page_document(3));
  const fs::path target = folder / "report.png";
  export_cmd::export_to(h.app, ExportFormat::Png, target);
  finish();
  EXPECT_EQ(status(), "Saved PNG images to " + target.string());
  const std::string first = export_file_text(folder / "report_Page_1.png");
  ASSERT_FALSE(first.empty());

  // A second export beside it: the first one's files survive.
  std::ofstream(folder / "report_Page_1.png", std::ios::binary | std::ios::app) << "mine";
  h.dialogs.save_answers.push_back(target);
  export_cmd::export_to(h.app, ExportFormat::Png, std::nullopt);
  finish();
  EXPECT_EQ(export_file_text(folder / "report_Page_1.png"), first + "mine");
  EXPECT_EQ(export_names_in(folder), (std::vector<std::string>{"report_Page_1 (2).png", "report_Page_1.png",
                                                         "report_Page_2 (2).png", "report_Page_2.png",
                                                         "report_Page_3 (2).png", "report_Page_3.png"}));
  EXPECT_EQ(export_file_text(folder / "report_Page_2 (2).png"), export_file_text(folder / "report_Page_2.png"));
  auto png = quorsel_core::images::decode_file(fixture::read_file(folder / "report_Page_3 (2).png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1275u);
  EXPECT_EQ(png->height, 1650u);
}

TEST_F(ExportCommands, AFailedWriteIsShownWithItsPath) {
  open(fixture::page_document(1));
  const fs::path target = folder / "missing" / "out.xml";
  export_cmd::export_to(h.app, ExportFormat::Xml, target);
  finish();
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  const auto state = h.app.jobs.jobs[0].state();
  EXPECT_EQ(state.kind, jobs::JobState::Kind::Failed);
  EXPECT_TRUE(state.error.starts_with(target.string() + " could not be written: ")) << state.error;
  // Said where the user looks, not only in the Jobs window.
  EXPECT_EQ(error(), state.error);
  EXPECT_EQ(status(), state.error);

  // An export the engine refuses says so with the engine's text, and writes nothing.
  h.app.dialogs.error.reset();
  ext::state<ext::ExportEngineSlot>(h.app).engine = std::make_shared<RefusingExportEngine>();
  export_cmd::export_to(h.app, ExportFormat::Pptx, folder / "out.pptx");
  finish();
  const std::string refused = "The document could not be converted: the document is too large for this format";
  EXPECT_EQ(h.app.jobs.jobs.at(1).state(), jobs::JobState::failed(refused));
  EXPECT_EQ(error(), refused);
  EXPECT_EQ(status(), refused);
  EXPECT_FALSE(fs::exists(folder / "out.pptx"));

  // So does Save as Text into a folder that is not there.
  h.app.dialogs.error.reset();
  h.dialogs.save_answers.push_back(folder / "missing" / "out.txt");
  export_cmd::save_as_text(h.app);
  finish();
  ASSERT_EQ(h.app.jobs.jobs.size(), 3u);
  EXPECT_EQ(h.app.jobs.jobs[2].state().kind, jobs::JobState::Kind::Failed);
  EXPECT_FALSE(error().empty());
  EXPECT_EQ(error(), h.app.jobs.jobs[2].state().error);
  EXPECT_EQ(status(), error());
}

TEST_F(ExportCommands, CopyProtectionRefusesAllButPageImages) {
  const auto locked =
      fixture::qpdf_transform(fixture::page_document(1).bytes(), {"--encrypt", "", "owner", "256", "--extract=n", "--"});
  auto doc = fixture::open_document(locked);
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, scratch.path());
  struct Case {
    void (*command)(app::QuorselApp&);
    const char* message;
  } const cases[] = {
      {[](app::QuorselApp& a) { export_cmd::export_to(a, ExportFormat::Png, std::nullopt); },
       "Converting is not allowed by this document's security settings."},
      {[](app::QuorselApp& a) { export_cmd::export_to(a, ExportFormat::Text, std::nullopt); },
       "Converting is not allowed by this document's security settings."},
      {export_cmd::save_as_text, "Extracting text is not allowed by this document's security settings."},
      {export_cmd::export_images, "Converting is not allowed by this document's security settings."},
  };
  for (const auto& c : cases) {
    h.app.dialogs.error.reset();
    h.dialogs.save_answers.push_back(folder / "x.png");
    h.dialogs.folder_answers.push_back(folder);
    c.command(h.app);
    EXPECT_EQ(error(), c.message);
    h.dialogs.save_answers.clear();
    h.dialogs.folder_answers.clear();
  }
  EXPECT_TRUE(h.dialogs.proposed.empty());
  EXPECT_TRUE(h.dialogs.folder_titles.empty());
  EXPECT_TRUE(h.app.jobs.jobs.empty());

  h.dialogs.folder_answers.push_back(folder);
  export_cmd::save_as_images(h.app);
  finish();
  EXPECT_TRUE(fs::exists(folder / "report.final_Page_1.png"));
}

TEST_F(ExportCommands, ADamagedPageIsNamedInTheTextStatus) {
  struct Case {
    const char* what;
    const char* body;
  } const cases[] = {
      {"no stream", "<< /Foo 1 >>"},
      {"undecodable", "<< /Length 10 /Filter /FlateDecode >>\nstream\nxxxxxxxxxx\nendstream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.app.tabs.clear();
    auto f = fixture::text_pages({"Alpha", "Beta", "Gamma"});
    f.set_raw(6, c.body);
    open(f);
    const fs::path target = folder / "t.txt";
    h.dialogs.save_answers.push_back(target);
    export_cmd::save_as_text(h.app);
    finish();
    EXPECT_EQ(status(), "Saved text to " + target.string() + " (page 2 could not be read)");
    EXPECT_EQ(export_file_text(target), "Alpha\n\nGamma\n\n");
  }
}

TEST(ExportNotes, UnreadPagesAreListed) {
  struct Case {
    std::vector<std::size_t> pages;
    const char* note;
  } const cases[] = {
      {{}, ""},
      {{2}, " (page 3 could not be read)"},
      {{2, 6}, " (pages 3 and 7 could not be read)"},
      {{1, 2, 6}, " (pages 2, 3 and 7 could not be read)"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_cmd::unread_note(c.pages), c.note);
}

TEST(ExportTextJob, AFailingWriteLeavesTheOldTargetIntact) {
  fixture::TempFile old{"notes.txt"};
  auto doc = fixture::open_document(fixture::text_pages({"New text"}));
  ASSERT_TRUE(doc);
  for (const auto step : {quorsel_core::persist::Step::Write, quorsel_core::persist::Step::Rename}) {
    fixture::write_text(old.path(), "old notes");
    jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
    quorsel_core::persist::SaveOptions options;
    options.inject = step;
    EXPECT_FALSE(export_cmd::text_job(ctx, *doc, old.path(), options));
    EXPECT_EQ(export_file_text(old.path()), "old notes");
  }
  // The same write without the failure replaces it.
  jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
  ASSERT_TRUE(export_cmd::text_job(ctx, *doc, old.path()));
  EXPECT_EQ(export_file_text(old.path()), "New text\n\n");
}

TEST_F(ExportCommands, AllImagesAreSavedBesideEarlierOnes) {
  open(export_image_document());
  std::ofstream(folder / "page2_image1.png") << "mine";
  h.dialogs.folder_answers.push_back(folder);
  export_cmd::export_images(h.app);
  finish();
  EXPECT_EQ(status(), "Exported 1 image(s) to " + folder.string());
  EXPECT_EQ(export_file_text(folder / "page2_image1.png"), "mine");
  auto png = quorsel_core::images::decode_file(fixture::read_file(folder / "page2_image1 (2).png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 2u);
  EXPECT_EQ(png->height, 2u);
  EXPECT_EQ(png->pixels.at(0), 200);
}

TEST(ExportEngineMapping, OptionsAndFormatsReachTheLibrary) {
  ext::ExportOptions in;
  in.pages = {2, 0};
  in.title = "T";
  in.resolution = 96;
  in.detect_tables = false;
  in.images = false;
  in.one_sheet = true;
  in.jpeg_quality = 40;
  const auto out = export_cmd::library_options(in);
  EXPECT_EQ(out.pages, in.pages);
  EXPECT_EQ(out.title, "T");
  EXPECT_EQ(out.resolution, 96.0f);
  EXPECT_FALSE(out.tables);
  EXPECT_FALSE(out.images);
  EXPECT_TRUE(out.single_sheet);
  EXPECT_EQ(out.jpeg_quality, 40);
  // Every format keeps its meaning across the two enumerations.
  for (std::size_t i = 0; i < commands::kExportFormatCount; ++i) {
    const auto format = static_cast<ExportFormat>(i);
    EXPECT_EQ(export_cmd::format_from_extension(ext::default_extension(format)), format);
  }
  EXPECT_EQ(export_cmd::format_from_extension("HTM"), ExportFormat::Html);
  EXPECT_EQ(export_cmd::format_from_extension("pdf"), std::nullopt);
}

TEST(ExportEngineMapping, TheEngineExportsThroughTheLibrary) {
  auto doc = fixture::open_document(fixture::text_pages({"One", "Two"}));
  ASSERT_TRUE(doc);
  auto made = export_cmd::engine()->run(*doc, ExportFormat::Text, {});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->outputs.size(), 1u);
  EXPECT_EQ(fixture::text_of(made->outputs[0].bytes), "One\n\n\fTwo\n\n");
  auto slides = export_cmd::engine()->run(*doc, ExportFormat::Pptx, {});
  ASSERT_TRUE(slides);
  ASSERT_EQ(slides->outputs.size(), 1u);
  EXPECT_EQ(fixture::text_of(slides->outputs[0].bytes).substr(0, 4), "PK\x03\x04");
  // What the library refuses comes back with the library's text.
  const auto locked =
      fixture::qpdf_transform(fixture::text_pages({"One"}).bytes(), {"--encrypt", "", "owner", "256", "--extract=n", "--"});
  auto closed = fixture::open_document(locked);
  ASSERT_TRUE(closed);
  auto refused = export_cmd::engine()->run(*closed, ExportFormat::Pptx, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "this document's security settings do not allow copying its content");
}

}  // namespace
