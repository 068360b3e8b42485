// The Action Wizard without its windows: the actions folder and its files, the entry
// operations, the editor rules, gathering PDFs from folders, and runs as background jobs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "actions/catalogue.h"
#include "app/tools/action_wizard/action_wizard.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/ext_export.h"
#include "app/convert/ocr/ocr.h"
#include "app/document/precheck/isolation.h"
#include "core/content/images.h"
#include "core/content/render.h"
#include "core/create/create.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace tirven {
namespace {

namespace fs = std::filesystem;
namespace qa = quorsel_actions;
namespace qt = quorsel_core::testing;
namespace aw = action_wizard;
namespace seq = quorsel_actions::sequence;

class WizEnv {
 public:
  WizEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~WizEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  WizEnv(const WizEnv&) = delete;
  WizEnv& operator=(const WizEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

seq::Sequence with_steps(std::string title, std::vector<seq::Command> commands) {
  seq::Sequence s;
  s.title = std::move(title);
  seq::Group g{"Steps", {}};
  for (auto& c : commands) g.steps.emplace_back(std::move(c));
  s.groups.push_back(std::move(g));
  return s;
}

class ActionWizard : public ::testing::Test {
 protected:
  qt::TempFile tmp_{"unused"};
  fs::path dir_ = tmp_.folder() / "actions";
  WizEnv actions_{"QUORSEL_ACTIONS_DIR", dir_.string()};
  WizEnv output_{"QUORSEL_ACTIONS_OUTPUT", std::nullopt};
  WizEnv no_isolation_{"QUORSEL_NO_ISOLATION", std::string()};
  fakes::AppHarness h_;
  aw::State& st_ = ext::state<aw::State>(h_.app);

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& e : st_.entries) out.push_back(e.sequence.title);
    return out;
  }
  fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = tmp_.folder() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::size_t select(std::string_view title) {
    for (std::size_t i = 0; i < st_.entries.size(); ++i)
      if (st_.entries[i].sequence.title == title) return st_.selected = i;
    ADD_FAILURE() << "no entry " << title;
    return 0;
  }
  // Waits for the job to end (a bound on a hang, not a speed check).
  const jobs::Job& finish(std::optional<std::uint64_t> id) {
    EXPECT_TRUE(id.has_value());
    const jobs::Job* job = h_.app.jobs.find(id.value_or(0));
    EXPECT_NE(job, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!job->state().finished() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(job->state().finished());
    return *job;
  }
};

// ---- the folder and its files

TEST_F(ActionWizard, AnEmptyFolderIsSeededWithTheBuiltinsAgainAfterAllWereDeleted) {
  std::vector<std::string> expected_files, expected_titles;
  for (const auto& s : qa::builtin()) {
    expected_files.push_back(s.title + ".sequ");
    expected_titles.push_back(s.title);
  }
  std::sort(expected_files.begin(), expected_files.end());
  ASSERT_EQ(expected_files.size(), 5u);
  for (int round = 0; round < 2; ++round) {
    aw::load(st_);
    EXPECT_TRUE(st_.loaded);
    EXPECT_EQ(names_in(dir_), expected_files) << round;
    auto sorted = expected_titles;
    std::sort(sorted.begin(), sorted.end());
    auto got = titles();
    EXPECT_EQ(got, sorted) << "listed in path order, round " << round;
    for (const auto& e : st_.entries) ASSERT_TRUE(e.path && fs::exists(*e.path));
    // Delete every action: the next load seeds again.
    while (!st_.entries.empty()) {
      st_.selected = 0;
      aw::delete_selected(st_);
    }
    EXPECT_TRUE(names_in(dir_).empty());
  }
}

TEST_F(ActionWizard, OnlyLowerCaseSequFilesThatParseAreListed) {
  fs::create_directories(dir_);
  const std::string good = seq::write(with_steps("Report", {qa::new_command("Tirven:RotatePages")}));
  qt::write_text(dir_ / "Report.sequ", good);
  qt::write_text(dir_ / "Report.SEQU", good);
  qt::write_text(dir_ / "notes.txt", good);
  qt::write_text(dir_ / ".sequ", good);
  qt::write_text(dir_ / "broken.sequ", "<Workflow><unclosed");
  aw::load(st_);
  EXPECT_EQ(titles(), std::vector<std::string>{"Report"});
  EXPECT_EQ(st_.entries.at(0).path, dir_ / "Report.sequ");
  EXPECT_EQ(h_.app.status.text.value_or(""), "") << "a file that does not parse is left out silently";

  // Importing the broken file names its full path and the reader's text.
  const fs::path broken = dir_ / "broken.sequ";
  const auto why = seq::parse(std::string_view("<Workflow><unclosed"));
  ASSERT_FALSE(why.has_value());
  aw::import_files(h_.app, st_, {broken});
  EXPECT_EQ(h_.app.status.text.value_or(""), "\u201C" + broken.string() + "\u201D could not be imported: " + why.error().display());
  EXPECT_EQ(st_.entries.size(), 1u);

  // A good import is written under its own title and listed; the chosen file stays.
  const fs::path elsewhere = put("import/mine.sequ", qt::bytes_of(good));
  aw::import_files(h_.app, st_, {elsewhere});
  ASSERT_EQ(st_.entries.size(), 2u);
  EXPECT_EQ(st_.entries[1].path, dir_ / "Report (2).sequ");
  EXPECT_TRUE(fs::exists(elsewhere));
}

TEST_F(ActionWizard, FileNamesComeFromTitles) {
  struct Case {
    std::string title;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"New Action", "New Action.sequ"},
      {"New Action", "New Action (2).sequ"},
      {"a/b:c", "a_b_c.sequ"},
      {"  ", "Untitled.sequ"},
  };
  for (const auto& c : cases) {
    aw::new_action(st_);
    ASSERT_TRUE(st_.editor);
    st_.editor->sequence.title = c.title;
    aw::save_editor(h_.app, st_);
    EXPECT_FALSE(st_.editor);
    ASSERT_FALSE(st_.entries.empty());
    EXPECT_EQ(st_.entries.back().path, dir_ / c.file) << c.title;
    EXPECT_TRUE(fs::exists(dir_ / c.file)) << c.title;
  }
  // Renaming later keeps the file.
  st_.selected = 0;
  aw::edit_selected(st_);
  st_.editor->sequence.title = "Renamed";
  aw::save_editor(h_.app, st_);
  EXPECT_EQ(st_.entries[0].path, dir_ / "New Action.sequ");
  auto back = seq::parse(std::string_view(qt::read_text(dir_ / "New Action.sequ")));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "Renamed");
}

TEST_F(ActionWizard, SavingWithoutAUsableFolderIsReported) {
  qt::write_text(tmp_.folder() / "plain", "a file, not a folder");
  WizEnv blocked{"QUORSEL_ACTIONS_DIR", (tmp_.folder() / "plain" / "actions").string()};
  aw::new_action(st_);
  aw::save_editor(h_.app, st_);
  EXPECT_TRUE(h_.app.status.text.value_or("").starts_with("The action could not be saved: ")) << h_.app.status.text.value_or("");
  ASSERT_EQ(st_.entries.size(), 1u) << "listed without a file";
  EXPECT_FALSE(st_.entries[0].path);
}

TEST_F(ActionWizard, DuplicateAndExport) {
  aw::load(st_);
  select("Bates Number Files");
  aw::duplicate_selected(st_);
  ASSERT_EQ(st_.entries.back().sequence.title, "Bates Number Files (copy)");
  EXPECT_EQ(st_.entries.back().path, dir_ / "Bates Number Files (copy).sequ");

  const fs::path target = tmp_.folder() / "out.sequ";
  select("Bates Number Files");
  aw::export_selected(h_.app, st_, target);
  auto back = seq::parse(std::string_view(qt::read_text(target)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, st_.entries[st_.selected].sequence);
  aw::export_selected(h_.app, st_, tmp_.folder() / "missing" / "x.sequ");
  EXPECT_TRUE(h_.app.status.text.value_or("").starts_with("The action could not be exported: ")) << h_.app.status.text.value_or("");
}

TEST_F(ActionWizard, RunnerByTitleIsExactAndPresetsTheOutputFolder) {
  EXPECT_FALSE(aw::open_runner_by_title(h_.app, "bates number files"));
  EXPECT_TRUE(st_.loaded);
  EXPECT_TRUE(st_.list_open);
  EXPECT_FALSE(st_.runner);
  {
    EXPECT_TRUE(aw::open_runner_by_title(h_.app, "Bates Number Files"));
    ASSERT_TRUE(st_.runner);
    EXPECT_FALSE(st_.runner->output_dir);
  }
  WizEnv out{"QUORSEL_ACTIONS_OUTPUT", "/some/out"};
  EXPECT_TRUE(aw::open_runner_by_title(h_.app, "Bates Number Files"));
  ASSERT_TRUE(st_.runner);
  EXPECT_EQ(st_.runner->output_dir, fs::path("/some/out"));
  EXPECT_FALSE(st_.runner->use_document) << "no document is open";
}

TEST_F(ActionWizard, ARunnerStaysWithItsActionAndClosesWhenItIsDeleted) {
  aw::load(st_);
  const std::size_t bates = select("Bates Number Files");
  ASSERT_GT(st_.entries.size(), bates + 1);
  aw::open_runner(st_, bates + 1, false);
  const std::string runs = st_.entries[bates + 1].sequence.title;
  // Deleting an entry before it moves the runner's action up; the runner still runs it.
  st_.selected = bates;
  aw::delete_selected(st_);
  ASSERT_TRUE(st_.runner);
  const auto at = aw::index_of(st_, st_.runner->entry);
  ASSERT_TRUE(at);
  EXPECT_EQ(st_.entries[*at].sequence.title, runs);
  // Deleting its own action closes it.
  st_.selected = *at;
  aw::delete_selected(st_);
  EXPECT_FALSE(st_.runner);
}

TEST_F(ActionWizard, PdfsOfAFolder) {
  const fs::path in = tmp_.folder() / "in";
  for (const char* f : {"A.PDF", "b.pdf", "d.txt", "sub/c.pdf", ".scan.pdf", ".pdf", "x.pdf.txt"})
    put(fs::path("in") / f, qt::bytes_of("x"));
  std::vector<fs::path> got;
  aw::pdfs_in(in, got, 0);
  EXPECT_EQ(got, (std::vector<fs::path>{in / ".scan.pdf", in / "A.PDF", in / "b.pdf", in / "sub/c.pdf"}));

  // Eight levels below the chosen folder are entered; nine are not.
  fs::path deep = tmp_.folder() / "deep";
  fs::path at = deep;
  for (int level = 1; level <= 9; ++level) {
    at /= "n" + std::to_string(level);
    put(fs::relative(at / ("level" + std::to_string(level) + ".pdf"), tmp_.folder()), qt::bytes_of("x"));
  }
  got.clear();
  aw::pdfs_in(deep, got, 0);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got.back().filename(), "level8.pdf");
  got.clear();
  aw::pdfs_in(tmp_.folder() / "nowhere", got, 0);
  EXPECT_TRUE(got.empty());
}

// ---- the editor rules

TEST_F(ActionWizard, EditorRules) {
  aw::new_action(st_);
  ASSERT_TRUE(st_.editor);
  aw::Editor& ed = *st_.editor;
  EXPECT_EQ(ed.sequence.title, "New Action");
  EXPECT_EQ(ed.step_choice, "GeneralInfo");
  aw::add_step(ed);
  aw::add_instruction(ed.sequence);
  ed.step_choice = "Tirven:RotatePages";
  aw::add_step(ed);
  auto& steps = ed.sequence.groups.at(0).steps;
  ASSERT_EQ(steps.size(), 3u);
  const auto& info = std::get<seq::Command>(steps[0]);
  EXPECT_EQ(qa::command_title(info.name), "Set Document Properties");
  ASSERT_EQ(info.items.size(), 4u);
  for (const auto& it : info.items) {
    EXPECT_EQ(it.kind, "text") << it.name;
    EXPECT_EQ(it.value.value_or(""), "") << it.name;
  }
  const auto before = steps;
  aw::step_op(ed.sequence, 0, 0, aw::StepOp::Up);
  aw::step_op(ed.sequence, 0, 2, aw::StepOp::Down);
  aw::step_op(ed.sequence, 1, 0, aw::StepOp::Delete);
  EXPECT_EQ(steps, before) << "the ends and a missing group change nothing";
  aw::step_op(ed.sequence, 0, 2, aw::StepOp::Up);
  EXPECT_EQ(steps[1], before[2]);
  EXPECT_EQ(steps[2], before[1]);
  aw::step_op(ed.sequence, 0, 0, aw::StepOp::Delete);
  EXPECT_EQ(steps.size(), 2u);

  aw::add_group(ed.sequence);
  aw::add_group(ed.sequence);
  std::vector<std::string> labels;
  for (const auto& g : ed.sequence.groups) labels.push_back(g.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Steps", "Group 2", "Group 3"}));
  aw::add_instruction(ed.sequence);
  EXPECT_EQ(ed.sequence.groups.back().steps.size(), 1u) << "new steps go to the last group";
}

TEST(ActionWizardText, IntegerItemsAndCommandLine) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"12", 12}, {"+7", 7}, {"-5", -5}, {"", 0}, {"-", 0}, {"abc", 0}, {"1.5", 0}, {" 3", 0},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0}, {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", 0}, {"007", 7},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(aw::integer_value(text), value) << text;

  for (const auto& s : qa::builtin()) {
    if (s.title != "Publish Sensitive Information") continue;
    EXPECT_EQ(aw::command_line(s),
              "Search & Redact \u2192 Remove Hidden Information \u2192 Reduce File Size \u2192 Encrypt with "
              "Password \u2192 Save");
    EXPECT_TRUE(aw::has_doc_security(s));
  }
  seq::Sequence only_notes;
  only_notes.groups.push_back(seq::Group{"g", {seq::Instruction{"read me", false}, seq::Separator{}}});
  EXPECT_EQ(aw::command_line(only_notes), "");
  EXPECT_FALSE(aw::has_doc_security(only_notes));
}

// The windows drawn headless: an integer that is not a number keeps its text until changed,
// a value-less item gets the empty value, and the password row appears only with DocSecurity.
TEST_F(ActionWizard, WindowsDrawnHeadless) {
  testing::HeadlessGui gui;
  auto cmd = qa::new_command("Tirven:RotatePages");
  cmd.items.clear();
  cmd.items.push_back(seq::Item{"Angle", "integer", "ninety", {}, false});
  cmd.items.push_back(seq::Item{"Pages", "text", std::nullopt, {}, false});
  aw::add_entry(st_, with_steps("Turn", {cmd}));
  aw::add_entry(st_, with_steps("Lock", {qa::new_command("DocSecurity")}));
  st_.loaded = true;
  st_.selected = 0;
  aw::edit_selected(st_);
  aw::open_runner(st_, 0, false);
  gui.frame([&] { aw::frame(h_.app); });
  gui.frame([&] { aw::frame(h_.app); });
  ASSERT_TRUE(st_.editor);
  const auto& items = std::get<seq::Command>(st_.editor->sequence.groups[0].steps[0]).items;
  EXPECT_EQ(items[0].value, std::optional<std::string>("ninety"));
  EXPECT_EQ(items[1].value, std::optional<std::string>(""));
  EXPECT_EQ(gui.find("Password for protection:"), nullptr);
  EXPECT_NE(gui.find("Run \u201CTurn\u201D"), nullptr);

  aw::open_runner(st_, 1, false);
  gui.frame([&] { aw::frame(h_.app); });
  gui.frame([&] { aw::frame(h_.app); });
  EXPECT_NE(gui.find("Password for protection:"), nullptr);
  // Start stays disabled without an output folder, so the one-shot OK is left alone.
  st_.runner->files.push_back(tmp_.folder() / "a.pdf");
  h_.app.ext_ok = true;
  gui.frame([&] { aw::frame(h_.app); });
  EXPECT_TRUE(h_.app.ext_ok);
  EXPECT_TRUE(h_.app.jobs.jobs.empty());
}

// The runner's Start: disabled without an output folder even with files, enabled by the open
// document's box alone; a run's failures offer a Retry with their count; instructions head it.
TEST_F(ActionWizard, RunnerStartAndRetryHeadless) {
  testing::HeadlessGui gui;
  seq::Sequence s = with_steps("Turn", {qa::new_command("Tirven:RotatePages")});
  s.groups[0].steps.insert(s.groups[0].steps.begin(), seq::Instruction{"Check the scans first", true});
  s.groups[0].steps.emplace_back(seq::Instruction{"", false});
  aw::add_entry(st_, std::move(s));
  st_.loaded = true;
  aw::open_runner(st_, 0, true);
  gui.frame([&] { aw::frame(h_.app); });
  gui.frame([&] { aw::frame(h_.app); });
  EXPECT_NE(gui.find("\u2022 Check the scans first"), nullptr);
  EXPECT_EQ(gui.find("\u2022 "), nullptr) << "empty instructions are not listed";
  EXPECT_NE(gui.find("Choose folder\u2026"), nullptr);

  // Only the document box and an output folder: Start runs (no document is open: zero inputs).
  st_.runner->output_dir = tmp_.folder();
  h_.app.ext_ok = true;
  gui.frame([&] { aw::frame(h_.app); });
  EXPECT_FALSE(h_.app.ext_ok);
  ASSERT_EQ(h_.app.jobs.jobs.size(), 1u);
  finish(h_.app.jobs.jobs.back().id);
  gui.frame([&] { aw::frame(h_.app); });
  EXPECT_TRUE(gui.find_all("Retry 0 failed").empty());

  // A file that cannot be read fails; Retry offers it.
  st_.runner->use_document = false;
  st_.runner->files = {tmp_.folder() / "gone.pdf"};
  h_.app.ext_ok = true;
  gui.frame([&] { aw::frame(h_.app); });
  ASSERT_EQ(h_.app.jobs.jobs.size(), 2u);
  finish(h_.app.jobs.jobs.back().id);
  gui.frame([&] { aw::frame(h_.app); });
  gui.frame([&] { aw::frame(h_.app); });
  EXPECT_NE(gui.find("Retry 1 failed"), nullptr);

  // A later Start empties the results: Retry is gone while that run is held at its first step.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  st_.before_step = [gate](std::size_t) { gate.wait(); };
  st_.runner->files = {put("in/ok.pdf", qt::page_document(1).bytes())};
  h_.app.ext_ok = true;
  gui.frame([&] { aw::frame(h_.app); });
  gui.frame([&] { aw::frame(h_.app); });
  const bool retry_shown = gui.find("Retry 1 failed") != nullptr;
  release.set_value();
  EXPECT_FALSE(retry_shown);
  ASSERT_EQ(h_.app.jobs.jobs.size(), 3u);
  EXPECT_EQ(finish(h_.app.jobs.jobs.back().id).state().kind, jobs::JobState::Kind::Done);
}

// ---- runs

// Records what it was asked for and gives two files: the document and a second page file.
struct WizExportEngine final : ext::ExportEngine {
  std::vector<commands::ExportFormat> formats;
  std::expected<ext::ExportResult, std::string> run(const quorsel_core::document::Document&,
                                                    commands::ExportFormat format,
                                                    const ext::ExportOptions&) override {
    formats.push_back(format);
    ext::ExportResult r;
    r.outputs.push_back({"", qt::bytes_of("first")});
    r.outputs.push_back({"_Page_2", qt::bytes_of("second")});
    return r;
  }
};

TEST_F(ActionWizard, ExportStepsUseTheApplicationsEngine) {
  const fs::path out = tmp_.folder() / "out";
  fs::create_directories(out);
  auto to_html = qa::new_command("Tirven:Export");
  to_html.set("Format", "text", "HTM");
  aw::add_entry(st_, with_steps("Export", {to_html}));
  aw::open_runner(st_, 0, false);
  st_.runner->files = {put("in/a.pdf", qt::page_document(1).bytes())};
  st_.runner->output_dir = out;

  // Without an engine the step fails with the application's text.
  const auto& none = finish(aw::start_run(h_.app, st_, false));
  ASSERT_EQ(none.items().size(), 1u);
  EXPECT_FALSE(none.items()[0].ok);
  EXPECT_NE(none.items()[0].message.find("Export is not available yet."), std::string::npos) << none.items()[0].message;

  auto engine = std::make_shared<WizExportEngine>();
  ext::state<ext::ExportEngineSlot>(h_.app).engine = engine;
  const auto& made = finish(aw::start_run(h_.app, st_, false));
  ASSERT_EQ(made.items().size(), 1u);
  EXPECT_TRUE(made.items()[0].ok) << made.items()[0].message;
  EXPECT_EQ(engine->formats, (std::vector<commands::ExportFormat>{commands::ExportFormat::Html}));
  EXPECT_EQ(made.items()[0].outputs,
            (std::vector<fs::path>{out / "a.pdf", out / "a.html", out / "a_Page_2.html"}));
  EXPECT_EQ(qt::read_text(out / "a_Page_2.html"), "second");
}


// A one-page scan of a sentence: a text page drawn at 300 dpi and kept only as its picture.
std::vector<std::uint8_t> wiz_scan(const std::string& sentence) {
  const auto text = qt::must_open(qt::text_pages({sentence}).bytes());
  quorsel_core::render::RenderOptions options;
  options.scale = 300.0f / 72.0f;
  const auto bitmap = quorsel_core::render::render_page(*text.pdf(), 0, options);
  EXPECT_TRUE(bitmap.has_value());
  if (!bitmap) return {};
  auto png = quorsel_core::images::encode_png(bitmap->pixels, bitmap->width, bitmap->height);
  EXPECT_TRUE(png.has_value());
  const std::vector<std::vector<std::uint8_t>> images{png.value_or(std::vector<std::uint8_t>{})};
  const auto pdf = quorsel_core::create::from_images_at(images, 300);
  EXPECT_TRUE(pdf.has_value());
  return pdf ? std::vector<std::uint8_t>(pdf->begin(), pdf->end()) : std::vector<std::uint8_t>{};
}

TEST_F(ActionWizard, RecognitionStepsRunOnTheFirstDetectedEngine) {
  // No Tesseract program and no test words: the built-in engine over the packaged model.
  const fs::path bin = tmp_.folder() / "bin";
  fs::create_directories(bin);
  std::optional<WizEnv> path;
  path.emplace("PATH", bin.string());
  WizEnv tesseract{"TESSERACT", std::nullopt};
  WizEnv models{"QUORSEL_OCR_MODELS", std::nullopt};
  WizEnv words{"QUORSEL_OCR_TEST_WORDS", std::nullopt};
  WizEnv config{"XDG_CONFIG_HOME", (tmp_.folder() / "config").string()};
  const auto engines = ocr::detect();
  ASSERT_EQ(engines.size(), 1u);
  ASSERT_EQ(engines[0].kind, ocr::EngineKind::Neural);

  const fs::path out = tmp_.folder() / "out";
  fs::create_directories(out);
  aw::add_entry(st_, with_steps("Read scans", {qa::new_command("Tirven:OCR")}));
  aw::open_runner(st_, 0, false);
  st_.runner->files = {put("in/scan.pdf", wiz_scan("Seven bridges cross the river"))};
  st_.runner->output_dir = out;
  const auto& job = finish(aw::start_run(h_.app, st_, false));
  ASSERT_EQ(job.items().size(), 1u);
  ASSERT_TRUE(job.items()[0].ok) << job.items()[0].message;
  ASSERT_FALSE(job.items()[0].outputs.empty());
  path.reset();
  const auto text = qt::program_output({"pdftotext", job.items()[0].outputs[0].string(), "-"});
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Seven bridges cross the river"), std::string::npos) << *text;
}

TEST_F(ActionWizard, FiveInputsGiveFiveItemsAndRetryRunsTheFailedOnes) {
  const auto plain = qt::page_document(2).bytes();
  const auto locked = qt::qpdf_transform(plain, {"--encrypt", "u", "o", "256", "--"});
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
      {"a.pdf", plain}, {"b.pdf", plain}, {"locked.pdf", locked}, {"text.pdf", qt::bytes_of("not a pdf")},
      {"e.pdf", plain}};
  std::vector<fs::path> paths;
  for (const auto& [name, bytes] : files) paths.push_back(put("in/" + name, bytes));
  const fs::path out = tmp_.folder() / "out";
  fs::create_directories(out);
  aw::add_entry(st_, with_steps("Turn", {qa::new_command("Tirven:RotatePages")}));
  aw::open_runner(st_, 0, false);
  st_.runner->files = paths;
  st_.runner->output_dir = out;
  const auto& job = finish(aw::start_run(h_.app, st_, false));
  EXPECT_EQ(job.title, "Action \u201CTurn\u201D on 5 file(s)");
  const auto items = job.items();
  ASSERT_EQ(items.size(), 5u);
  const std::vector<bool> ok = {true, true, false, false, true};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i].name, files[i].first);
    EXPECT_EQ(items[i].ok, ok[i]) << items[i].name << ": " << items[i].message;
  }
  EXPECT_EQ(items[0].message, "done");
  EXPECT_EQ(items[0].outputs, (std::vector<fs::path>{out / "a.pdf"}));
  EXPECT_EQ(items[2].message, "password protected; skipped");
  EXPECT_TRUE(items[3].message.starts_with("not a readable PDF: ")) << items[3].message;
  EXPECT_EQ(job.state().kind, jobs::JobState::Kind::FinishedWithProblems);
  const auto snap = job.snapshot();
  EXPECT_EQ(snap.text, "Done");
  EXPECT_EQ(snap.done, 5u);
  {
    std::lock_guard lock(st_.runner->shared->mutex);
    ASSERT_EQ(st_.runner->shared->file_problems.size(), 2u);
    EXPECT_EQ(st_.runner->shared->file_problems[0].name, paths[2].string());
    EXPECT_EQ(st_.runner->shared->file_problems[1].name, paths[3].string());
  }

  // Make the locked file openable, then retry: exactly the two failed ones run again.
  put("in/locked.pdf", plain);
  const auto& again = finish(aw::start_run(h_.app, st_, true));
  EXPECT_EQ(again.title, "Action \u201CTurn\u201D on 2 file(s)");
  ASSERT_EQ(again.items().size(), 2u);
  EXPECT_EQ(again.items()[0].name, "locked.pdf");
  EXPECT_TRUE(again.items()[0].ok);
  std::lock_guard lock(st_.runner->shared->mutex);
  const auto& results = st_.runner->shared->results;
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[3].path, paths[2]);
  EXPECT_EQ(results[4].path, paths[3]);
  EXPECT_TRUE(results[3].ok);
  EXPECT_FALSE(results[4].ok);
}

TEST_F(ActionWizard, ZeroInputsEndDoneAtZeroOfZero) {
  aw::add_entry(st_, with_steps("Turn", {qa::new_command("Tirven:RotatePages")}));
  aw::open_runner(st_, 0, true);  // the document box was ticked, but no document is open
  st_.runner->output_dir = tmp_.folder();
  const auto& job = finish(aw::start_run(h_.app, st_, false));
  const auto snap = job.snapshot();
  EXPECT_EQ(snap.done, 0u);
  EXPECT_EQ(snap.total, 0u);
  EXPECT_EQ(snap.text, "Done");
  EXPECT_EQ(job.state().kind, jobs::JobState::Kind::Done);
  EXPECT_TRUE(job.items().empty());
}

TEST_F(ActionWizard, NoOutputFolderStartsNothing) {
  aw::add_entry(st_, with_steps("Turn", {}));
  aw::open_runner(st_, 0, false);
  st_.runner->files.push_back(put("in/a.pdf", qt::page_document(1).bytes()));
  EXPECT_FALSE(aw::start_run(h_.app, st_, false));
  EXPECT_TRUE(h_.app.jobs.jobs.empty());
}

TEST_F(ActionWizard, CancelDuringTheThirdOfFiveStartsNoFurtherFile) {
  std::vector<fs::path> paths;
  for (int i = 1; i <= 5; ++i) paths.push_back(put("in/f" + std::to_string(i) + ".pdf", qt::page_document(1).bytes()));
  const fs::path out = tmp_.folder() / "out";
  fs::create_directories(out);
  const auto turn = qa::new_command("Tirven:RotatePages");
  aw::add_entry(st_, with_steps("Turn twice", {turn, turn}));
  aw::open_runner(st_, 0, false);
  st_.runner->files = paths;
  st_.runner->output_dir = out;
  std::promise<std::shared_ptr<std::atomic<bool>>> flag;
  std::shared_future<std::shared_ptr<std::atomic<bool>>> got = flag.get_future().share();
  auto calls = std::make_shared<std::atomic<int>>(0);
  // Two steps a file: the sixth call is the third file's second step.
  st_.before_step = [got, calls](std::size_t) {
    if (++*calls == 6) *got.get() = true;
  };
  const auto id = aw::start_run(h_.app, st_, false);
  ASSERT_TRUE(id);
  flag.set_value(h_.app.jobs.find(*id)->cancel_flag);
  const auto& job = finish(id);
  const auto items = job.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].ok && items[1].ok);
  EXPECT_FALSE(items[2].ok);
  EXPECT_EQ(items[2].message, "cancelled before finishing; nothing was saved for this file");
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"f1.pdf", "f2.pdf"}));
  EXPECT_EQ(job.state().kind, jobs::JobState::Kind::Cancelled);
}

// The open document goes in through a private folder of the job's, mode 0700, gone after the
// run; a link planted where a predictable name would be is never written through.
TEST_F(ActionWizard, TheOpenDocumentIsCopiedIntoAPrivateFolder) {
  const fs::path doc = put("open/report.pdf", qt::page_document(3).bytes());
  const fs::path planted_target = tmp_.folder() / "planted";
  fs::create_directories(planted_target);
  const fs::path planted = fs::temp_directory_path() / ("tirven-action-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove(planted, ec);
  fs::create_directory_symlink(planted_target, planted);
  h_.app.open_path(doc);
  ASSERT_NE(h_.app.active_tab(), nullptr);
  const auto before = qt::read_text(doc);

  const fs::path out = tmp_.folder() / "out";
  fs::create_directories(out);
  aw::add_entry(st_, with_steps("Turn", {qa::new_command("Tirven:RotatePages")}));
  aw::open_runner(st_, 0, true);
  st_.runner->output_dir = out;
  auto seen = std::make_shared<std::vector<std::pair<fs::path, unsigned>>>();
  auto mutex = std::make_shared<std::mutex>();
  st_.before_step = [seen, mutex, this](std::size_t) {
    std::lock_guard lock(*mutex);
    // The input being processed is the only one: find it through the results' later path.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with("tirven-action-") || e.is_symlink()) continue;
      if (!fs::exists(e.path() / "report.pdf")) continue;
      struct stat sb{};
      ::stat(e.path().c_str(), &sb);
      seen->emplace_back(e.path(), static_cast<unsigned>(sb.st_mode & 07777));
    }
  };
  const auto& job = finish(aw::start_run(h_.app, st_, false));
  ASSERT_EQ(job.items().size(), 1u);
  EXPECT_TRUE(job.items()[0].ok) << job.items()[0].message;
  EXPECT_EQ(job.items()[0].outputs, (std::vector<fs::path>{out / "report.pdf"}));
  {
    std::lock_guard lock(*mutex);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().second, 0700u);
    EXPECT_NE(seen->front().first, planted);
    EXPECT_FALSE(fs::exists(seen->front().first)) << "removed when the run ended";
  }
  EXPECT_TRUE(names_in(planted_target).empty());
  EXPECT_EQ(qt::read_text(doc), before);
  fs::remove(planted, ec);
}

// With the separate-process check on, a file its checker crashes on is refused and the others
// go ahead.
TEST_F(ActionWizard, AFileTheCheckerCrashesOnIsRefused) {
  WizEnv isolation_on{"QUORSEL_NO_ISOLATION", std::nullopt};
  if (!isolation::enabled()) GTEST_SKIP() << "the check is switched off in this settings folder";
  const fs::path worker = tmp_.folder() / "worker.sh";
  qt::write_text(worker,
                 "#!/bin/sh\nif grep -q CRASHME; then kill -ABRT $$; fi\n"
                 "echo '{\"pages\":1,\"password\":false,\"error\":null,\"millis\":1}'\n",
                 0755);
  isolation::set_worker_program(worker);
  auto bad = qt::page_document(1).bytes();
  const std::string tail = "\n%CRASHME\n";
  bad.insert(bad.end(), tail.begin(), tail.end());
  const std::vector<fs::path> paths = {put("in/a.pdf", qt::page_document(1).bytes()), put("in/bad.pdf", bad),
                                       put("in/c.pdf", qt::page_document(1).bytes())};
  const fs::path out = tmp_.folder() / "out";
  fs::create_directories(out);
  aw::add_entry(st_, with_steps("Turn", {qa::new_command("Tirven:RotatePages")}));
  aw::open_runner(st_, 0, false);
  st_.runner->files = paths;
  st_.runner->output_dir = out;
  const auto& job = finish(aw::start_run(h_.app, st_, false));
  isolation::set_worker_program(std::nullopt);
  const auto items = job.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].ok) << items[0].message;
  EXPECT_FALSE(items[1].ok);
  EXPECT_TRUE(items[1].message.starts_with("could not be opened safely: the document checker stopped unexpectedly"))
      << items[1].message;
  EXPECT_TRUE(items[2].ok) << items[2].message;
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"a.pdf", "c.pdf"}));
}

}  // namespace
}  // namespace tirven
