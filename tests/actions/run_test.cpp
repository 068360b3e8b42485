// Sequences run over files: output names, the no-overwrite rules, skipped and failing files,
// cancelling, and the problems listed before a run.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "actions/catalogue.h"
#include "actions/run.h"
#include "pdf_fixture.h"

namespace {

namespace qa = quorsel_actions;
namespace qt = quorsel_core::testing;
namespace fs = std::filesystem;

qa::sequence::Sequence seq_with(std::vector<qa::sequence::Command> commands) {
  qa::sequence::Sequence s;
  qa::sequence::Group g{"g", {}};
  g.steps.emplace_back(qa::sequence::Instruction{"look first", true});
  for (auto& c : commands) g.steps.emplace_back(std::move(c));
  g.steps.emplace_back(qa::sequence::Separator{});
  s.groups.push_back(std::move(g));
  return s;
}

qa::sequence::Command overwrite_step() {
  auto c = qa::new_command("WorkflowPlaybackSaveFiles");
  c.set("DocSaveDestType", "string", "WorkflowPlaybackOverwrite");
  return c;
}

qa::sequence::Command rotate_step() { return qa::new_command("Tirven:RotatePages"); }

std::vector<std::uint8_t> encrypted(const std::vector<std::uint8_t>& plain, const std::string& user,
                                    const std::string& owner, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"--encrypt", user, owner, "256"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("--");
  return qt::qpdf_transform(plain, args);
}

class ActionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = dir_.folder() / "in";
    out_ = dir_.folder() / "out";
    fs::create_directories(in_);
    fs::create_directories(out_);
  }
  fs::path input(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto p = in_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::vector<fs::path> written() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(out_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  qa::RunOptions options(std::string suffix = "") const { return qa::RunOptions{out_, std::move(suffix), {}, {}}; }

  qt::TempFile dir_;
  fs::path in_, out_;
};

TEST_F(ActionRun, OutputNamesSkippedCommandsAndTheFirstNumberedName) {
  const auto pdf = qt::page_document(2).bytes();
  const auto a = input("report.final.pdf", pdf);
  fs::create_directories(in_ / "second");
  const auto b = in_ / "second" / "report.final.pdf";
  fs::copy_file(a, b);
  const auto seq = seq_with({qa::new_command("Vendor:Thing"), qa::new_command("CALS:Preflight"), rotate_step()});
  std::optional<std::uint64_t> bates;
  const std::atomic<bool> cancel{false};
  const auto r1 = qa::run_file(seq, a, options("_done"), bates, cancel);
  ASSERT_TRUE(r1.ok) << r1.message;
  EXPECT_EQ(r1.outputs, std::vector<fs::path>{out_ / "report.final_done.pdf"});
  const std::vector<std::string> notes = {"Skipped unknown command \u201CVendor:Thing\u201D", "Skipped \u201CPreflight\u201D"};
  EXPECT_EQ(r1.notes, notes);
  EXPECT_EQ(r1.message, notes[0] + "; " + notes[1]);
  const auto r2 = qa::run_file(seq, b, options("_done"), bates, cancel);
  ASSERT_TRUE(r2.ok) << r2.message;
  EXPECT_EQ(r2.outputs, std::vector<fs::path>{out_ / "report.final_done (2).pdf"});
  EXPECT_EQ(written(), (std::vector<fs::path>{"report.final_done (2).pdf", "report.final_done.pdf"}));
  // The step ran and the input is untouched.
  EXPECT_NE(qt::program_output({"qpdf", "--show-object=3", r1.outputs[0].string()}).value_or("").find("/Rotate 90"),
            std::string::npos);
  EXPECT_EQ(qt::read_file(a), pdf);

  const auto plain = qa::run_file(seq_with({}), a, options(), bates, cancel);
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.message, "done");
  EXPECT_EQ(qt::read_file(plain.outputs.at(0)), pdf);
  EXPECT_EQ(plain.outputs[0], out_ / "report.final.pdf");
}

TEST_F(ActionRun, OverwriteReplacesTheInputUnlessItChangedAfterReading) {
  const auto pdf = qt::page_document(1).bytes();
  const auto p = input("a.pdf", pdf);
  std::optional<std::uint64_t> bates;
  const std::atomic<bool> cancel{false};
  const auto r = qa::run_file(seq_with({rotate_step(), overwrite_step()}), p, options(), bates, cancel);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.outputs, std::vector<fs::path>{p});
  EXPECT_NE(qt::read_file(p), pdf);
  EXPECT_TRUE(written().empty());
}

// One DOCX file named after the document.
class DocxExporter : public qa::ExportEngine {
 public:
  std::expected<std::vector<qa::ExportFile>, std::string> export_document(const quorsel_core::document::Document&,
                                                                          const qa::ExportRequest&) override {
    return std::vector<qa::ExportFile>{{"", qt::bytes_of("PK docx")}};
  }
};

TEST_F(ActionRun, ExportOutputsGoNextToTheSavedFile) {
  const auto p = input("a.pdf", qt::page_document(1).bytes());
  auto step = qa::new_command("Tirven:Export");
  auto opts = options();
  opts.inputs.exporter = std::make_shared<DocxExporter>();
  std::optional<std::uint64_t> bates;
  const std::atomic<bool> cancel{false};
  const auto r = qa::run_file(seq_with({step}), p, opts, bates, cancel);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.outputs, (std::vector<fs::path>{out_ / "a.pdf", out_ / "a.docx"}));
  EXPECT_EQ(qt::read_text(out_ / "a.docx"), "PK docx");
  // Without an engine the step fails the file and nothing is written.
  const auto none = qa::run_file(seq_with({step}), p, options(), bates, cancel);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.message, "Export: Export is not available yet.");
  EXPECT_EQ(written(), (std::vector<fs::path>{"a.docx", "a.pdf"}));
}

struct RunCase {
  const char* what;
  std::vector<qa::sequence::Command> steps;
  std::function<std::vector<std::uint8_t>()> input;
  std::optional<std::string> password;
  // Called before the step of that place: changes the input on disk or cancels.
  std::optional<std::size_t> interfere_at;
  bool change_input = false;
  bool ok = false;
  std::string message;
  std::vector<std::string> outputs;  // file names in the output folder
  std::vector<std::string> notes;
  bool input_kept = true;
};

TEST_F(ActionRun, EdgeCases) {
  const auto one = [] { return qt::page_document(1).bytes(); };
  auto secure = qa::new_command("DocSecurity");
  auto bad_terms = qa::new_command("Tirven:SearchAndRedact");
  const std::vector<RunCase> cases = {
      {"overwrite refused when the file changed after reading", {rotate_step(), overwrite_step()}, one, {}, 0, true,
       false, "could not be saved: ", {}, {}, false},
      {"cancel between steps writes nothing", {rotate_step(), rotate_step()}, one, {}, 1, false, false,
       "cancelled before finishing; nothing was saved for this file", {}, {}},
      {"a failing middle step leaves no output and keeps earlier notes",
       {qa::new_command("CALS:Preflight"), bad_terms, rotate_step()}, one, {}, {}, false, false,
       "Search & Redact: no search terms", {}, {"Skipped \u201CPreflight\u201D"}},
      {"an encrypted result is validated with the password", {secure}, one, "PW", {}, false, true, "done",
       {"a.pdf"}, {}},
      {"encrypting without a password fails the file", {secure}, one, {}, {}, false, false,
       "Encrypt with Password: no password was given", {}, {}},
      {"a password-protected input is skipped", {rotate_step()},
       [] { return encrypted(qt::page_document(1).bytes(), "open", "own"); }, {}, {}, false, false,
       "password protected; skipped", {}, {}},
      {"not a PDF", {rotate_step()}, [] { return qt::bytes_of("plain text"); }, {}, {}, false, false,
       "not a readable PDF: ", {}, {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(out_);
    fs::create_directories(out_);
    const auto bytes = c.input();
    ASSERT_FALSE(bytes.empty()) << c.what;
    const auto p = input("a.pdf", bytes);
    std::atomic<bool> cancel{false};
    auto opts = options();
    opts.inputs.password = c.password;
    opts.before_step = [&](std::size_t i) {
      if (!c.interfere_at || i != *c.interfere_at) return;
      if (c.change_input) {
        qt::write_text(p, "changed by another program");
      } else {
        cancel = true;
      }
    };
    std::optional<std::uint64_t> bates;
    const auto r = qa::run_file(seq_with(c.steps), p, opts, bates, cancel);
    EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.message;
    EXPECT_TRUE(r.message.starts_with(c.message)) << c.what << ": " << r.message;
    EXPECT_EQ(r.notes, c.notes) << c.what;
    std::vector<fs::path> expected;
    for (const auto& o : c.outputs) expected.emplace_back(o);
    EXPECT_EQ(written(), expected) << c.what;
    if (c.ok) {
      ASSERT_EQ(r.outputs.size(), 1u) << c.what;
      EXPECT_EQ(qt::qpdf_check(qt::read_file(r.outputs[0]), c.password.value_or("")), 0) << c.what;
    } else {
      EXPECT_TRUE(r.outputs.empty()) << c.what;
    }
    if (c.change_input) {
      EXPECT_EQ(qt::read_text(p), "changed by another program") << c.what;
    } else if (c.input_kept) {
      EXPECT_EQ(qt::read_file(p), bytes) << c.what;
    }
  }
}

// An engine that is never asked: preflight only looks at whether the run has one.
class NoWords final : public quorsel_ocr::Engine {
 public:
  std::string name() const override { return "none"; }
  std::vector<std::string> languages() const override { return {"eng"}; }
  std::expected<std::vector<quorsel_ocr::Word>, quorsel_ocr::OcrError> recognize(
      const quorsel_ocr::Image&, std::span<const std::string>) const override {
    return std::vector<quorsel_ocr::Word>{};
  }
};

TEST(ActionPreflight, RecognitionStepsNeedOnlyAnEngine) {
  auto skipped = qa::new_command("Scan:OPT");
  skipped.set("doOCR", "boolean", "false");
  const auto seq = seq_with({qa::new_command("Tirven:OCR"), qa::new_command("Cpt:CapturePages")});
  EXPECT_TRUE(qa::needs_ocr(seq));
  EXPECT_FALSE(qa::needs_ocr(seq_with({skipped, qa::new_command("Tirven:RotatePages")})));
  EXPECT_TRUE(qa::needs_ocr(seq_with({skipped, qa::new_command("Scan:OPT")})));
  qa::RunInputs inputs;
  EXPECT_EQ(qa::preflight(seq, {}, inputs).size(), 2u);
  inputs.ocr = std::make_shared<NoWords>();
  EXPECT_TRUE(qa::preflight(seq, {}, inputs).empty());
}

TEST(ActionPreflight, StepAndFileProblems) {
  qt::TempFile dir;
  const auto plain = dir.folder() / "plain.pdf";
  const auto open_enc = dir.folder() / "changes-allowed.pdf";
  const auto locked = dir.folder() / "locked.pdf";
  const auto frozen = dir.folder() / "frozen.pdf";
  const auto text = dir.folder() / "notes.txt";
  const auto pdf = qt::page_document(1).bytes();
  const auto put = [](const fs::path& p, const std::vector<std::uint8_t>& b) {
    ASSERT_FALSE(b.empty()) << p;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  put(plain, pdf);
  put(open_enc, encrypted(pdf, "", "owner"));
  put(locked, encrypted(pdf, "user", "owner"));
  put(frozen, encrypted(pdf, "", "owner", {"--modify=none", "--assemble=n"}));
  qt::write_text(text, "hello");
  const auto seq = seq_with({qa::new_command("DocSecurity"), qa::new_command("Vendor:Thing"),
                             qa::new_command("AccCheck:DoCheck"), qa::new_command("DocSecurity"),
                             qa::new_command("Tirven:OCR"), qa::new_command("Scan:OPT"), [] {
                               auto c = qa::new_command("Scan:OPT");
                               c.set("doOCR", "boolean", "false");
                               return c;
                             }()});
  const auto problems = qa::preflight(seq, {plain, open_enc, locked, frozen, text, dir.folder() / "missing.pdf"}, {});
  std::vector<std::string> shown;
  for (const auto& p : problems) shown.push_back(p.display());
  const std::string missing_reason = std::make_error_code(std::errc::no_such_file_or_directory).message();
  const std::vector<std::string> expected = {
      "Encrypt with Password: a password is needed when the action runs",
      "\u201CVendor:Thing\u201D is not a known command and will be skipped",
      "\u201CAccessibility Full Check\u201D is not available when running actions and will be skipped",
      "Encrypt with Password: a password is needed when the action runs",
      "Recognize Text: no OCR engine is installed",
      "Recognize Text: no OCR engine is installed",
      "locked.pdf: is password protected and will be skipped",
      "frozen.pdf: does not allow changes",
  };
  ASSERT_GE(shown.size(), expected.size() + 2) << ::testing::PrintToString(shown);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]);
  EXPECT_TRUE(shown[8].starts_with("notes.txt: is not a readable PDF (")) << shown[8];
  EXPECT_TRUE(shown[8].ends_with(") and will be skipped")) << shown[8];
  EXPECT_EQ(shown[9], "missing.pdf: cannot be read: " + missing_reason);
  EXPECT_EQ(shown.size(), 10u);

  qa::RunInputs with_password;
  with_password.password = "PW";
  EXPECT_TRUE(qa::preflight(seq_with({qa::new_command("DocSecurity")}), {plain, open_enc}, with_password).empty());
}

}  // namespace
