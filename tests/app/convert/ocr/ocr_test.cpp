#include "app/convert/ocr/ocr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "fakes.h"
#include "headless_gui.h"
#include "ocr/layer.h"
#include "ocr/neural.h"
#include "ocr/recognize.h"
#include "ocr/words.h"
#include "pdf_fixture.h"

namespace tirven::ocr_ui_tests {

namespace fs = std::filesystem;
namespace qt = quorsel_core::testing;
using ocr::DetectedEngine;
using ocr::EngineKind;
using ocr::OcrDialog;

// Every variable the OCR code reads, pointed at private folders: no Tesseract on PATH, an
// empty models folder, no test words, no model host, a settings folder of its own.
class OcrEnv {
 public:
  OcrEnv()
      : root_(fs::temp_directory_path() / ("tirven-ocr-ui-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(counter()++))),
        bin_(root_ / "bin"),
        models_(root_ / "models"),
        config_(root_ / "config"),
        path_("PATH", bin_.string()),
        tesseract_("TESSERACT", nullptr),
        models_env_("QUORSEL_OCR_MODELS", models_.string()),
        words_("QUORSEL_OCR_TEST_WORDS", nullptr),
        url_("QUORSEL_OCR_MODEL_URL", nullptr),
        xdg_("XDG_CONFIG_HOME", config_.string()) {
    fs::create_directories(bin_);
    fs::create_directories(models_);
    fs::create_directories(config_);
    quorsel_ocr::neural::set_check_program(TIRVEN_OCR_CHECK);
  }
  ~OcrEnv() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  OcrEnv(const OcrEnv&) = delete;
  OcrEnv& operator=(const OcrEnv&) = delete;

  const fs::path& root() const { return root_; }
  const fs::path& models() const { return models_; }
  const fs::path& config() const { return config_; }

  // A Tesseract on PATH that names itself `version` and lists `langs` (and osd).
  void fake_tesseract(const std::string& version, const std::vector<std::string>& langs) const {
    std::string list;
    for (const auto& l : langs) list += l + "\\n";
    qt::write_text(bin_ / "tesseract",
                   "#!/bin/sh\ncase \"$1\" in\n  --version) echo '" + version +
                       "' ;;\n  --list-langs) printf 'List of available languages in \"/x/\" (9):\\n" + list +
                       "osd\\n' ;;\nesac\n",
                   0755);
  }
  // Test words from this JSON text.
  void words(const std::string& json) {
    const fs::path file = root_ / "words.json";
    qt::write_text(file, json);
    words_env_.emplace("QUORSEL_OCR_TEST_WORDS", file.string());
  }
  void package_model_into(const fs::path& folder) const {
    fs::create_directories(folder);
    fs::copy_file(quorsel_ocr::neural::package_models_dir() / "eng.traineddata", folder / "eng.traineddata",
                  fs::copy_options::overwrite_existing);
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path root_, bin_, models_, config_;
  qt::ScopedEnv path_, tesseract_, models_env_, words_, url_, xdg_;
  std::optional<qt::ScopedEnv> words_env_;
};

// Three words on one line at 300 dpi: a suspect, one exactly at the threshold, one without a
// confidence and another suspect.
constexpr const char* kWords = R"([
  {"text": "Alpha", "bbox": [300, 300, 600, 400], "confidence": 59.9, "line": 0},
  {"text": "Beta", "bbox": [700, 300, 1000, 400], "confidence": 60, "line": 0},
  {"text": "Gamma", "bbox": [1100, 300, 1400, 400], "line": 0},
  {"text": "Delta", "bbox": [1500, 300, 1800, 400], "confidence": 12.4, "line": 0}
])";

std::vector<quorsel_ocr::Word> parsed(const char* json) { return *quorsel_ocr::words_from_json(json); }

tab::Tab& open_tab(fakes::AppHarness& h, const std::vector<std::uint8_t>& bytes) {
  auto doc = quorsel_core::document::Document::from_bytes(bytes);
  EXPECT_TRUE(doc.has_value());
  auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  t.title = "scan.pdf";
  h.app.active = h.app.tabs.size() - 1;
  return t;
}

// Pages without text, page `with_text` (when given) showing a word.
std::vector<std::uint8_t> blank_pages(std::size_t n, std::optional<std::size_t> with_text = std::nullopt) {
  std::vector<std::string> texts(n);
  if (with_text) texts[*with_text] = "Printed";
  return qt::text_pages(texts).bytes();
}

// ---- the dialog's rules

TEST(OcrDialogRules, OpeningChoosesTheFirstEngineWithEnglishWhenItHasIt) {
  struct Case {
    std::vector<DetectedEngine> engines;
    std::optional<EngineKind> engine;
    std::vector<std::string> languages;
  };
  const std::vector<Case> cases{
      {{}, std::nullopt, {}},
      {{{EngineKind::Tesseract, "t", {"deu", "fra"}}}, EngineKind::Tesseract, {"deu"}},
      {{{EngineKind::Tesseract, "t", {"deu", "fra", "eng"}}}, EngineKind::Tesseract, {"eng"}},
      {{{EngineKind::Tesseract, "t", {}}, {EngineKind::Test, "test words", {"eng"}}}, EngineKind::Tesseract, {}},
      {{{EngineKind::Test, "test words", {"eng"}}, {EngineKind::Neural, "n", {"eng"}}}, EngineKind::Test, {"eng"}},
  };
  for (const auto& c : cases) {
    const OcrDialog d = ocr::opened_dialog(c.engines);
    EXPECT_EQ(d.engine, c.engine);
    EXPECT_EQ(d.languages, c.languages);
    EXPECT_EQ(d.engines, c.engines);
    EXPECT_EQ(d.dpi, 300);
    EXPECT_TRUE(d.pages.empty());
    EXPECT_FALSE(d.editable || d.include_text_pages || d.downloading);
  }
}

TEST(OcrDialogRules, SwitchingEnginesKeepsOnlyTheLanguagesTheNewOneHas) {
  const std::vector<DetectedEngine> engines{{EngineKind::Tesseract, "t", {"deu", "eng", "fra"}},
                                            {EngineKind::Test, "test words", {"eng"}},
                                            {EngineKind::Neural, "n", {"lat"}}};
  OcrDialog d = ocr::opened_dialog(engines);
  ocr::tick_language(d, "deu", true);
  EXPECT_EQ(d.languages, (std::vector<std::string>{"eng", "deu"}));
  ocr::choose_engine(d, EngineKind::Test);
  EXPECT_EQ(d.engine, EngineKind::Test);
  EXPECT_EQ(d.languages, (std::vector<std::string>{"eng"}));
  ocr::choose_engine(d, EngineKind::Neural);
  EXPECT_EQ(d.languages, (std::vector<std::string>{"lat"}));

  // Ticking keeps the order of ticking; unticking every language leaves none, and choosing the
  // engine again ticks its first.
  ocr::choose_engine(d, EngineKind::Tesseract);
  EXPECT_EQ(d.languages, (std::vector<std::string>{"deu"}));
  ocr::tick_language(d, "fra", true);
  ocr::tick_language(d, "eng", true);
  EXPECT_EQ(d.languages, (std::vector<std::string>{"deu", "fra", "eng"}));
  for (const char* code : {"deu", "fra", "eng"}) ocr::tick_language(d, code, false);
  EXPECT_TRUE(d.languages.empty());
  EXPECT_FALSE(ocr::readiness(d, 3).can_start);
  ocr::choose_engine(d, EngineKind::Tesseract);
  EXPECT_EQ(d.languages, (std::vector<std::string>{"deu"}));
}

TEST(OcrDialogRules, PageFieldAndStartConditions) {
  EXPECT_EQ(ocr::pages_hint(12), "all (1\u201312)");
  OcrDialog d = ocr::opened_dialog({{EngineKind::Test, "test words", {"eng"}}});
  struct Case {
    std::string pages;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"", true}, {"all", true}, {"2-5", true}, {"13", false}, {"x", false},
                                         {"1-", true}, {"0", false}}) {
    d.pages = c.pages;
    const auto r = ocr::readiness(d, 12);
    EXPECT_EQ(r.can_start, c.ok) << c.pages;
    EXPECT_EQ(r.range_error.has_value(), !c.ok) << c.pages;
    if (r.range_error) {
      EXPECT_EQ(*r.range_error, ext::parse_range(c.pages, 12).error());
    }
  }
  d.pages.clear();
  d.engine.reset();
  EXPECT_FALSE(ocr::readiness(d, 12).can_start);
}

// ---- engines and the environment

TEST(OcrEngines, TestWordsNeedAWholeReadableArray) {
  OcrEnv env;
  EXPECT_FALSE(ocr::test_words().has_value());  // unset
  {
    qt::ScopedEnv missing("QUORSEL_OCR_TEST_WORDS", (env.root() / "nowhere.json").string());
    EXPECT_FALSE(ocr::test_words().has_value());
  }
  struct Case {
    std::string json;
    std::optional<std::size_t> words;
  };
  for (const Case& c : std::vector<Case>{{"[]", 0},
                                         {" [] \r\n\t", 0},
                                         {kWords, 4},
                                         {"[] x", std::nullopt},
                                         {"[][]", std::nullopt},
                                         {R"([{"text": "a", "bbox": [1, 2, 3, 4]}])", std::nullopt},
                                         {"{}", std::nullopt}}) {
    env.words(c.json);
    const auto words = ocr::test_words();
    ASSERT_EQ(words.has_value(), c.words.has_value()) << c.json;
    if (words) {
      EXPECT_EQ(words->size(), *c.words);
    }
  }
  env.words(kWords);
  EXPECT_EQ(ocr::test_words()->at(0).text, "Alpha");
  EXPECT_FLOAT_EQ(*ocr::test_words()->at(0).confidence, 59.9f);
}

TEST(OcrEngines, ModelsFolder) {
  OcrEnv env;
  const fs::path own = env.config() / "tirven" / "ocr-models";
  // Set: exactly that folder, whether or not it exists or holds models.
  EXPECT_EQ(ocr::models_dir(), env.models());
  {
    qt::ScopedEnv odd("QUORSEL_OCR_MODELS", (env.root() / "not-there").string());
    EXPECT_EQ(ocr::models_dir(), env.root() / "not-there");
    EXPECT_EQ(ocr::download_dir(), env.root() / "not-there");
  }
  qt::ScopedEnv unset("QUORSEL_OCR_MODELS", nullptr);
  // A settings folder without the English model: the package's folder.
  fs::create_directories(own);
  EXPECT_EQ(ocr::models_dir(), quorsel_ocr::neural::package_models_dir());
  EXPECT_EQ(ocr::download_dir(), own);
  env.package_model_into(own);
  EXPECT_EQ(ocr::models_dir(), own);
}

TEST(OcrEngines, DetectListsWhatIsThereInItsOrder) {
  OcrEnv env;
  EXPECT_TRUE(ocr::detect().empty());
  env.fake_tesseract("tesseract 9.9", {"deu", "eng"});
  env.words("[]");
  env.package_model_into(env.models());
  const std::vector<DetectedEngine> all{{EngineKind::Tesseract, "tesseract 9.9", {"deu", "eng"}},
                                        {EngineKind::Test, "test words", {"eng"}},
                                        {EngineKind::Neural, "Tesseract LSTM (built in)", {"eng"}}};
  EXPECT_EQ(ocr::detect(), all);

  fakes::AppHarness h;
  ocr::open(h.app);
  const auto& d = ocr::ocr_state(h.app).dialog;
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->engines, all);
  EXPECT_EQ(d->engine, EngineKind::Tesseract);
  EXPECT_EQ(d->languages, (std::vector<std::string>{"eng"}));
}

TEST(OcrEngines, LoadingEachKind) {
  OcrEnv env;
  EXPECT_EQ(ocr::load_engine(EngineKind::Tesseract).error(), "Tesseract is no longer installed.");
  EXPECT_EQ(ocr::load_engine(EngineKind::Test).error(), "no test words");
  const auto neural = ocr::load_engine(EngineKind::Neural);
  ASSERT_FALSE(neural.has_value());
  EXPECT_NE(neural.error().find("eng"), std::string::npos) << neural.error();

  env.fake_tesseract("tesseract 9.9", {"eng"});
  env.words(kWords);
  env.package_model_into(env.models());
  const auto tesseract = ocr::load_engine(EngineKind::Tesseract);
  ASSERT_TRUE(tesseract.has_value());
  EXPECT_EQ((*tesseract)->name(), "tesseract 9.9");
  const auto test = ocr::load_engine(EngineKind::Test);
  ASSERT_TRUE(test.has_value());
  const auto words = (*test)->recognize(quorsel_ocr::Image{}, {});
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(words->size(), 4u);
  EXPECT_EQ((*test)->languages(), (std::vector<std::string>{"eng"}));
  ASSERT_TRUE(ocr::load_engine(EngineKind::Neural).has_value());
}

// ---- starting and finishing recognition

TEST(OcrStart, FailuresBeforeAnyJob) {
  OcrEnv env;
  fakes::AppHarness h;
  OcrDialog d = ocr::opened_dialog({{EngineKind::Test, "test words", {"eng"}}});
  // No document: nothing at all.
  ocr::start(h.app, d);
  EXPECT_TRUE(h.app.jobs.jobs.empty());
  EXPECT_FALSE(h.app.dialogs.error.has_value());

  open_tab(h, blank_pages(2));
  struct Case {
    std::function<void(OcrDialog&)> change;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases{
      {[](OcrDialog& x) { x.pages = "7"; }, std::nullopt},
      {[](OcrDialog& x) { x.engine.reset(); }, "OCR could not start: no engine"},
      {[](OcrDialog&) {}, "OCR could not start: no test words"},
      {[](OcrDialog& x) { x.engine = EngineKind::Tesseract; }, "OCR could not start: Tesseract is no longer installed."},
  };
  for (const auto& c : cases) {
    h.app.dialogs.error.reset();
    OcrDialog x = d;
    c.change(x);
    ocr::start(h.app, x);
    EXPECT_TRUE(h.app.jobs.jobs.empty());
    EXPECT_EQ(h.app.dialogs.error, c.error);
  }
}

TEST(OcrStart, MissingLanguageFailsTheJob) {
  OcrEnv env;
  env.words(kWords);
  fakes::AppHarness h;
  open_tab(h, blank_pages(1));
  OcrDialog d = ocr::opened_dialog(ocr::detect());
  d.languages = {"eng", "deu"};
  ocr::start(h.app, d);
  ASSERT_TRUE(fakes::finish_jobs(h));
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h.app.jobs.jobs[0].state(),
            jobs::JobState::failed("the language resources for deu are not installed"));
}

TEST(OcrStart, ItemsPerOutcome) {
  EXPECT_EQ(ocr::outcome_item(4, quorsel_ocr::Recognized{12, 3}),
            (jobs::ItemResult{"Page 5", "12 words, 3 to review", {}, true}));
  EXPECT_EQ(ocr::outcome_item(1, quorsel_ocr::Skipped{}),
            (jobs::ItemResult{"Page 2", "already has text; skipped", {}, true}));
  EXPECT_EQ(ocr::outcome_item(0, quorsel_ocr::Failed{"bad page image"}),
            (jobs::ItemResult{"Page 1", "bad page image", {}, false}));
  EXPECT_EQ(ocr::outcome_item(9, quorsel_ocr::Cancelled{}), (jobs::ItemResult{"Page 10", "cancelled", {}, false}));
}

TEST(OcrStart, RecognisedPagesLandAsOneUndoableStep) {
  OcrEnv env;
  env.words(kWords);
  fakes::AppHarness h;
  tab::Tab& t = open_tab(h, blank_pages(5, 1));
  const auto before = t.generation;
  OcrDialog d = ocr::opened_dialog(ocr::detect());
  d.pages = "2, 5";
  ocr::start(h.app, d);
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h.app.jobs.jobs[0].title, "Recognize text in \u201cscan.pdf\u201d");
  ASSERT_TRUE(fakes::finish_jobs(h));
  const auto& job = h.app.jobs.jobs[0];
  EXPECT_EQ(job.items(), (std::vector<jobs::ItemResult>{{"Page 2", "already has text; skipped", {}, true},
                                                        {"Page 5", "4 words, 2 to review", {}, true}}));
  EXPECT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(t.generation, before + 1);
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_EQ(h.app.visible_status(), "Text recognition finished");
  EXPECT_FALSE(quorsel_ocr::ocr_layer(*t.doc, 1).has_value());
  const auto layer = quorsel_ocr::ocr_layer(*t.doc, 4);
  ASSERT_TRUE(layer.has_value());
  EXPECT_EQ(layer->words.size(), 4u);
}

TEST(OcrStart, NothingRecognisedLeavesTheDocument) {
  OcrEnv env;
  env.words("[]");
  fakes::AppHarness h;
  tab::Tab& t = open_tab(h, blank_pages(2, 0));
  const auto before = t.generation;
  OcrDialog d = ocr::opened_dialog(ocr::detect());
  d.pages = "1";
  ocr::start(h.app, d);
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.jobs.jobs[0].items(), (std::vector<jobs::ItemResult>{{"Page 1", "already has text; skipped", {}, true}}));
  EXPECT_EQ(t.generation, before);
  EXPECT_FALSE(h.app.visible_status().has_value());
  // An empty word list still recognises the page: 0 words, 0 to review.
  d.pages = "2";
  ocr::start(h.app, d);
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.jobs.jobs[1].items(), (std::vector<jobs::ItemResult>{{"Page 2", "0 words, 0 to review", {}, true}}));
}

TEST(OcrStart, AChangedOrClosedTabGetsACopy) {
  for (const bool close : {false, true}) {
    OcrEnv env;
    env.words(kWords);
    fakes::AppHarness h;
    tab::Tab& t = open_tab(h, blank_pages(1));
    ocr::start(h.app, ocr::opened_dialog(ocr::detect()));
    const auto edited = fakes::with_square(*t.doc);
    if (close)
      h.app.tabs.clear();
    else
      ASSERT_TRUE(t.apply_edit(edited).has_value());
    ASSERT_TRUE(fakes::finish_jobs(h));
    ASSERT_EQ(h.app.tabs.size(), close ? 1u : 2u);
    const tab::Tab& copy = h.app.tabs.back();
    EXPECT_EQ(copy.title, "scan.pdf (OCR)");
    EXPECT_TRUE(copy.modified);
    EXPECT_EQ(h.app.active, h.app.tabs.size() - 1);
    EXPECT_TRUE(quorsel_ocr::ocr_layer(*copy.doc, 0).has_value());
    EXPECT_EQ(h.app.dialogs.error,
              "The document changed while text was being recognised, so the result was opened as a separate copy.");
    if (!close) {
      EXPECT_FALSE(quorsel_ocr::ocr_layer(*h.app.tabs[0].doc, 0).has_value());
      EXPECT_EQ(fakes::bytes_of(h.app.tabs[0]), edited);
    }
  }
}

}  // namespace tirven::ocr_ui_tests

namespace tirven::ocr_ui_tests {

TEST(OcrDialogWindow, EnginesLanguagesPagesAndTheRecognizeButton) {
  OcrEnv env;
  env.fake_tesseract("tesseract 9.9", {"deu", "eng", "fra"});
  env.words("[]");
  fakes::AppHarness h;
  open_tab(h, blank_pages(12));
  ocr::open(h.app);
  testing::HeadlessGui gui;
  auto draw = [&] { ocr::frame(h.app); };
  gui.frame(draw);
  gui.frame(draw);
  const auto* pages = gui.find("Pages");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->description, "all (1\u201312)");
  for (const char* code : {"deu", "eng", "fra"}) ASSERT_NE(gui.find(code), nullptr) << code;
  EXPECT_EQ(gui.find("eng")->checked, true);
  EXPECT_EQ(gui.find("deu")->checked, false);
  ASSERT_NE(gui.find("Recognize"), nullptr);
  EXPECT_FALSE(gui.find("Recognize")->disabled);

  // Ticking through the window keeps the order of ticking.
  ASSERT_TRUE(gui.click("fra", draw));
  ASSERT_TRUE(gui.click("deu", draw));
  EXPECT_EQ(ocr::ocr_state(h.app).dialog->languages, (std::vector<std::string>{"eng", "fra", "deu"}));

  // A range that does not parse shows why and disables Recognize.
  ocr::ocr_state(h.app).dialog->pages = "14";
  gui.frame(draw);
  ASSERT_NE(gui.find(ext::parse_range("14", 12).error()), nullptr);
  EXPECT_TRUE(gui.find("Recognize")->disabled);
  ocr::ocr_state(h.app).dialog->pages.clear();

  // The combo box lists every engine; choosing one keeps only the languages it has.
  ASSERT_TRUE(gui.click("Engine", draw));
  ASSERT_TRUE(gui.click("test words", draw));
  EXPECT_EQ(ocr::ocr_state(h.app).dialog->engine, EngineKind::Test);
  EXPECT_EQ(ocr::ocr_state(h.app).dialog->languages, (std::vector<std::string>{"eng"}));

  // Recognize takes the dialog out and starts the job.
  ASSERT_TRUE(gui.click("Recognize", draw));
  EXPECT_FALSE(ocr::ocr_state(h.app).dialog.has_value());
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.jobs.jobs[0].items().size(), 12u);
}

}  // namespace tirven::ocr_ui_tests

namespace tirven::ocr_ui_tests {

TEST(OcrStart, BytesThatDoNotInstallLeaveTheTabAndSayWhy) {
  fakes::AppHarness h;
  tab::Tab& t = open_tab(h, blank_pages(1));
  const auto before = fakes::bytes_of(t);
  const auto generation = t.generation;
  ocr::install_result(h.app, t.id, t.revision, t.title, qt::bytes_of("not a PDF"));
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("The recognised text could not be added: ")) << *h.app.dialogs.error;
  EXPECT_GT(h.app.dialogs.error->size(), std::string("The recognised text could not be added: ").size());
  EXPECT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(t.generation, generation);
  EXPECT_EQ(fakes::bytes_of(t), before);
  EXPECT_FALSE(h.app.visible_status().has_value());
}

}  // namespace tirven::ocr_ui_tests
