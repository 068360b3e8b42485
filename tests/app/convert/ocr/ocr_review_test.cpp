#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/convert/ocr/ocr.h"
#include "fakes.h"
#include "headless_gui.h"
#include "http_server.h"
#include "ocr/layer.h"
#include "ocr/neural.h"
#include "ocr/words.h"
#include "pdf_fixture.h"

namespace tirven::ocr_review_tests {

namespace fs = std::filesystem;
namespace qt = quorsel_core::testing;
using ocr::SuspectAction;
using ocr::SuspectEntry;
using quorsel_ocr::PageWord;

PageWord word(const char* text, std::optional<float> confidence, quorsel_ocr::Vec2 origin = {100, 500},
              quorsel_ocr::Vec2 run = {50, 0}, quorsel_ocr::Vec2 rise = {0, 12}) {
  return PageWord{text, confidence, origin, run, rise, 0};
}

// Three blank pages; the first two carry OCR layers with these words.
std::vector<std::uint8_t> layered(const std::vector<std::vector<PageWord>>& pages) {
  const auto doc = qt::must_open(qt::text_pages({"", "", ""}).bytes());
  auto bytes = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (auto r = quorsel_ocr::write_layer(e, i, pages[i]); !r)
        return std::unexpected(quorsel_core::Error::malformed(r.error().message()));
    return {};
  });
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// A (50), B (60), C (none), D (59.9) on page 1; E (10) on page 2 at the worked example's place.
std::vector<std::uint8_t> three_suspects() {
  return layered({{word("A", 50, {72, 700}), word("B", 60, {140, 700}), word("C", std::nullopt, {200, 700}),
                   word("D", 59.9f, {260, 700})},
                  {word("E", 10)}});
}

tab::Tab& open_tab(fakes::AppHarness& h, const std::vector<std::uint8_t>& bytes, const char* title = "scan.pdf") {
  auto doc = quorsel_core::document::Document::from_bytes(bytes);
  EXPECT_TRUE(doc.has_value());
  auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  t.title = title;
  h.app.active = h.app.tabs.size() - 1;
  return t;
}

ocr::SuspectReview& review(fakes::AppHarness& h) { return *ocr::ocr_state(h.app).review; }

std::vector<std::string> texts(const ocr::SuspectReview& r) {
  std::vector<std::string> out;
  for (const auto& e : r.items) out.push_back(e.text);
  return out;
}

TEST(OcrSuspects, CollectedBelowSixtyInPageThenWordOrder) {
  fakes::AppHarness h;
  ocr::open_suspects(h.app);  // no document: nothing
  EXPECT_FALSE(ocr::ocr_state(h.app).review.has_value());
  EXPECT_FALSE(h.app.dialogs.error.has_value());

  const tab::Tab& t = open_tab(h, three_suspects());
  ocr::open_suspects(h.app);
  ASSERT_TRUE(ocr::ocr_state(h.app).review.has_value());
  const auto& r = review(h);
  EXPECT_EQ(r.items, (std::vector<SuspectEntry>{{"A", 0, 0, 50}, {"D", 0, 3, 59.9f}, {"E", 1, 0, 10}}));
  EXPECT_EQ(r.correction, "A");
  EXPECT_EQ(r.current, 0u);
  EXPECT_EQ(r.tab_id, t.id);
  EXPECT_EQ(r.generation, t.generation);
}

TEST(OcrSuspects, NoneLeavesAnOpenReviewAsItWas) {
  fakes::AppHarness h;
  open_tab(h, three_suspects());
  ocr::open_suspects(h.app);
  review(h).current = 2;
  open_tab(h, layered({{word("sure", 99), word("plain", std::nullopt)}}), "other.pdf");
  ocr::open_suspects(h.app);
  EXPECT_EQ(h.app.dialogs.notice, "There are no OCR suspects in this document.");
  EXPECT_EQ(review(h).current, 2u);
  EXPECT_EQ(review(h).items.size(), 3u);
  h.app.dialogs.error.reset();
  open_tab(h, qt::page_document(2).bytes(), "plain.pdf");
  ocr::open_suspects(h.app);
  EXPECT_EQ(h.app.dialogs.notice, "There are no OCR suspects in this document.");
}

TEST(OcrSuspects, WordRectangleAndScrollPoint) {
  struct Case {
    PageWord w;
    std::array<double, 4> rect;
  };
  const std::vector<Case> cases{
      {word("x", 1, {100, 500}, {50, 0}, {0, 12}), {100, 500, 150, 512}},
      {word("x", 1, {100, 500}, {0, 50}, {-12, 0}), {88, 500, 100, 550}},    // turned a quarter
      {word("x", 1, {100, 500}, {-50, 0}, {0, -12}), {50, 488, 100, 500}},   // upside down
      {word("x", 1, {10, 20}, {30, 30}, {-4, 4}), {6, 20, 40, 54}},          // slanted
  };
  for (const auto& c : cases) EXPECT_EQ(ocr::word_rect(c.w), c.rect);

  fakes::AppHarness h;
  tab::Tab& t = open_tab(h, three_suspects());
  ocr::open_suspects(h.app);
  review(h).current = 2;
  ocr::goto_current(h.app);
  EXPECT_EQ(t.nav_target, (tab::NavTarget{1, std::pair{64.0, 584.0}, std::nullopt}));
  EXPECT_EQ(t.flash_highlight, (tab::PageArea{1, {100, 500, 150, 512}}));

  // A word index past the page's list: only the page, the marked rectangle stays.
  review(h).items[2].word = 7;
  ocr::goto_current(h.app);
  EXPECT_EQ(t.nav_target, (tab::NavTarget{1, std::nullopt, std::nullopt}));
  EXPECT_EQ(t.flash_highlight, (tab::PageArea{1, {100, 500, 150, 512}}));
}

TEST(OcrSuspects, SkipAndPreviousWrapAndResetTheCorrection) {
  fakes::AppHarness h;
  open_tab(h, three_suspects());
  ocr::open_suspects(h.app);
  struct Step {
    SuspectAction action;
    std::size_t current;
  };
  for (const Step& s : std::vector<Step>{{SuspectAction::Prev, 2},
                                         {SuspectAction::Skip, 0},
                                         {SuspectAction::Skip, 1},
                                         {SuspectAction::Prev, 0}}) {
    review(h).correction = "typed";
    ocr::act(h.app, s.action);
    EXPECT_EQ(review(h).current, s.current);
    EXPECT_EQ(review(h).correction, review(h).items[s.current].text);
  }
}

TEST(OcrSuspects, AcceptRemovesTheEntryAndWritesTheWord) {
  struct Case {
    std::size_t current;
    std::string correction;
    std::vector<std::string> left;
    std::size_t now;
    std::size_t page, index;  // the word written
  };
  const std::vector<Case> cases{
      {1, "Dee", {"A", "E"}, 1, 0, 3},  // the former third is shown
      {2, "Eve", {"A", "D"}, 1, 1, 0},  // the new last is shown
      {0, "A", {"D", "E"}, 0, 0, 0},    // unchanged text: only its confidence rises
  };
  for (const auto& c : cases) {
    fakes::AppHarness h;
    tab::Tab& t = open_tab(h, three_suspects());
    ocr::open_suspects(h.app);
    review(h).current = c.current;
    review(h).correction = c.correction;
    ocr::act(h.app, SuspectAction::Accept);
    ASSERT_FALSE(h.app.dialogs.error.has_value()) << *h.app.dialogs.error;
    EXPECT_EQ(texts(review(h)), c.left);
    EXPECT_EQ(review(h).current, c.now);
    EXPECT_EQ(review(h).correction, c.left[c.now]);
    EXPECT_EQ(review(h).generation, t.generation);
    EXPECT_EQ(t.undo_list.size(), 1u);
    const auto layer = quorsel_ocr::ocr_layer(*t.doc, c.page);
    ASSERT_TRUE(layer.has_value());
    EXPECT_EQ(layer->words[c.index].text, c.correction);
    EXPECT_EQ(layer->words[c.index].confidence, 100.0f);
    // Collected again, the accepted word is no suspect any more.
    const auto again = quorsel_ocr::suspects(*t.doc);
    EXPECT_EQ(again.size(), 2u);
    for (const auto& s : again) EXPECT_FALSE(s.page == c.page && s.index == c.index);
  }
}

TEST(OcrSuspects, AcceptingTheLastEntryEndsTheReview) {
  fakes::AppHarness h;
  open_tab(h, layered({{word("only", 3)}}));
  ocr::open_suspects(h.app);
  ocr::act(h.app, SuspectAction::Accept);
  EXPECT_FALSE(ocr::ocr_state(h.app).review.has_value());
  EXPECT_EQ(h.app.visible_status(), "All OCR suspects reviewed");
}

TEST(OcrSuspects, AcceptActsOnTheCollectedTabOnly) {
  // Another tab active: the review's own tab is written and becomes active.
  {
    fakes::AppHarness h;
    open_tab(h, three_suspects());
    ocr::open_suspects(h.app);
    open_tab(h, three_suspects(), "other.pdf");
    const auto other_bytes = fakes::bytes_of(h.app.tabs[1]);
    review(h).correction = "Ay";
    ocr::act(h.app, SuspectAction::Accept);
    EXPECT_EQ(h.app.active, 0u);
    EXPECT_EQ(quorsel_ocr::ocr_layer(*h.app.tabs[0].doc, 0)->words[0].text, "Ay");
    EXPECT_EQ(fakes::bytes_of(h.app.tabs[1]), other_bytes);
  }
  // Changed otherwise (an edit, an undo) or closed: refused, the entry stays, the typed text goes.
  for (int how = 0; how < 3; ++how) {
    fakes::AppHarness h;
    tab::Tab& t = open_tab(h, three_suspects());
    ocr::open_suspects(h.app);
    if (how == 0) {
      ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)).has_value());
    } else if (how == 1) {
      review(h).correction = "Ay";
      ocr::act(h.app, SuspectAction::Accept);
      ASSERT_FALSE(h.app.dialogs.error.has_value());
      t.undo();
    } else {
      h.app.tabs.clear();
    }
    const auto bytes = how == 2 ? std::vector<std::uint8_t>{} : fakes::bytes_of(h.app.tabs[0]);
    const std::size_t count = review(h).items.size();
    review(h).correction = "Dee";
    ocr::act(h.app, SuspectAction::Accept);
    EXPECT_EQ(h.app.dialogs.error, "The correction could not be saved: the document changed after recognition.") << how;
    EXPECT_EQ(review(h).items.size(), count);
    EXPECT_EQ(review(h).correction, review(h).items[review(h).current].text);
    if (how != 2) {
      EXPECT_EQ(fakes::bytes_of(h.app.tabs[0]), bytes);
    }
  }
}

TEST(OcrSuspects, AFailedCorrectionKeepsTheEntry) {
  fakes::AppHarness h;
  tab::Tab& t = open_tab(h, three_suspects());
  ocr::open_suspects(h.app);
  review(h).items[0].word = 9;
  review(h).items[1].page = 2;  // a page without a layer
  const auto before = fakes::bytes_of(t);
  ocr::act(h.app, SuspectAction::Accept);
  EXPECT_EQ(h.app.dialogs.error, "The correction could not be saved: no such word");
  review(h).current = 1;
  ocr::act(h.app, SuspectAction::Accept);
  EXPECT_EQ(h.app.dialogs.error, "The correction could not be saved: this page has no OCR text");
  EXPECT_EQ(review(h).items.size(), 3u);
  EXPECT_EQ(fakes::bytes_of(t), before);
}

TEST(OcrSuspects, TheWindowShowsTheCurrentSuspectAndItsButtons) {
  fakes::AppHarness h;
  open_tab(h, three_suspects());
  ocr::open_suspects(h.app);
  testing::HeadlessGui gui;
  auto draw = [&] { ocr::frame(h.app); };
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Suspect 1 of 3 \u2014 page 1, recognised as \u201cA\u201d (50% confidence)"));
  ASSERT_TRUE(gui.click("Skip", draw));
  EXPECT_TRUE(gui.shows("Suspect 2 of 3 \u2014 page 1, recognised as \u201cD\u201d (60% confidence)"));
  EXPECT_TRUE(gui.shows("Correct text:"));
  ASSERT_TRUE(gui.click("Previous", draw));
  ASSERT_TRUE(gui.click("Accept", draw));
  EXPECT_TRUE(gui.shows("Suspect 1 of 2 \u2014 page 1, recognised as \u201cD\u201d (60% confidence)"));
}

// ---- the model download

class DownloadEnv {
 public:
  DownloadEnv()
      : root_(fs::temp_directory_path() / ("tirven-ocr-dl-" + std::to_string(::getpid()) + "-" + std::to_string(n()++))),
        path_("PATH", (root_ / "bin").string()),
        tesseract_("TESSERACT", nullptr),
        models_("QUORSEL_OCR_MODELS", (root_ / "models").string()),
        words_("QUORSEL_OCR_TEST_WORDS", nullptr),
        xdg_("XDG_CONFIG_HOME", (root_ / "config").string()) {
    fs::create_directories(root_ / "bin");
    quorsel_ocr::neural::set_check_program(TIRVEN_OCR_CHECK);
  }
  ~DownloadEnv() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  DownloadEnv(const DownloadEnv&) = delete;
  DownloadEnv& operator=(const DownloadEnv&) = delete;
  fs::path models() const { return root_ / "models"; }
  // What the models folder holds, by name.
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(models(), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  static int& n() {
    static int v = 0;
    return v;
  }
  fs::path root_;
  qt::ScopedEnv path_, tesseract_, models_, words_, xdg_;
};

std::vector<std::uint8_t> package_model() {
  return qt::read_file(quorsel_ocr::neural::package_models_dir() / "eng.traineddata");
}

TEST(OcrDownload, OnlyHttpsOrLoopbackHttpHostsServe) {
  struct Case {
    const char* url;
    std::optional<std::string> base;
  };
  const std::vector<Case> cases{
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"https://models.example.org/ocr/", "https://models.example.org/ocr"},
      {"HTTPS://models.example.org", "HTTPS://models.example.org"},
      {"http://127.0.0.1:8080/m", "http://127.0.0.1:8080/m"},
      {"http://localhost:1", "http://localhost:1"},
      {"http://[::1]:99", "http://[::1]:99"},
      {"http://models.example.org", std::nullopt},
      {"http://127.0.0.1.example.org/", std::nullopt},
      {"http://user@127.0.0.1:1", "http://user@127.0.0.1:1"},
      {"http://127.0.0.1@example.org/", std::nullopt},
      {"ftp://127.0.0.1/", std::nullopt},
      {"127.0.0.1/models", std::nullopt},
  };
  for (const auto& c : cases) {
    qt::ScopedEnv url("QUORSEL_OCR_MODEL_URL", c.url);
    const auto s = ocr::download_settings();
    ASSERT_EQ(s.has_value(), c.base.has_value()) << (c.url ? c.url : "(unset)");
    if (s) {
      EXPECT_EQ(s->base, *c.base);
    }
  }
}

TEST(OcrDownload, AGoodCopyInstallsAndTheDialogTakesTheEngine) {
  DownloadEnv env;
  const auto model = package_model();
  quorsel_sign::testing::HttpServer server([&](const quorsel_sign::testing::HttpSeen& seen) {
    if (seen.path != "/models/eng.traineddata") return quorsel_sign::testing::HttpReply{404, {}, {}};
    return quorsel_sign::testing::HttpReply{200, model, {}};
  });
  qt::ScopedEnv url("QUORSEL_OCR_MODEL_URL", server.url("/models"));
  fakes::AppHarness h;
  ocr::open(h.app);
  ASSERT_TRUE(ocr::ocr_state(h.app).dialog->engines.empty());
  ocr::download_models(h.app, env.models());
  EXPECT_TRUE(ocr::ocr_state(h.app).dialog->downloading);
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.jobs.jobs[0].title, "Download OCR models");
  EXPECT_EQ(h.app.jobs.jobs[0].state().kind, jobs::JobState::Kind::Done);
  EXPECT_EQ(env.listing(), (std::vector<std::string>{"eng.traineddata"}));
  EXPECT_EQ(qt::read_file(env.models() / "eng.traineddata"), model);
  const auto& d = *ocr::ocr_state(h.app).dialog;
  EXPECT_FALSE(d.downloading);
  EXPECT_EQ(d.engines, (std::vector<ocr::DetectedEngine>{
                           {ocr::EngineKind::Neural, "Tesseract LSTM (built in)", {"eng"}}}));
  EXPECT_EQ(d.engine, ocr::EngineKind::Neural);
  EXPECT_EQ(d.languages, (std::vector<std::string>{"eng"}));
}

TEST(OcrDownload, RefusedBodiesLeaveNoFile) {
  DownloadEnv env;
  const auto model = package_model();
  std::vector<std::uint8_t> damaged(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2));
  std::string mode = "damaged";
  quorsel_sign::testing::HttpServer server([&](const quorsel_sign::testing::HttpSeen&) {
    if (mode == "redirect")
      return quorsel_sign::testing::HttpReply{
          302, {}, {{"Location", "http://localhost:" + std::to_string(server.port()) + "/eng.traineddata"}}};
    if (mode == "missing") return quorsel_sign::testing::HttpReply{404, {}, {}};
    return quorsel_sign::testing::HttpReply{200, mode == "damaged" ? damaged : model, {}};
  });
  struct Case {
    std::string mode;
    std::size_t cap;
    std::string error;  // a part of the job's error
  };
  const std::vector<Case> cases{
      {"damaged", 200u << 20, "eng.traineddata: not a usable OCR model"},
      {"whole", 1000, "eng.traineddata could not be downloaded: "},
      {"redirect", 200u << 20, "another host"},
      {"missing", 200u << 20, "404"},
  };
  for (const auto& c : cases) {
    mode = c.mode;
    jobs::JobCtx ctx{std::make_shared<jobs::Shared>(), std::make_shared<std::atomic<bool>>(false), nullptr};
    const auto r = ocr::download_body(ctx, env.models(), ocr::DownloadSettings{server.url(""), c.cap});
    ASSERT_FALSE(r.has_value()) << c.mode;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.mode << ": " << r.error();
    EXPECT_TRUE(env.listing().empty()) << c.mode;
    EXPECT_TRUE(ctx.shared->items.empty());
  }
}

TEST(OcrDownload, TheNoEnginePageOffersTheDownloadOrThePolicysReason) {
  DownloadEnv env;
  quorsel_sign::testing::HttpServer server(
      [](const quorsel_sign::testing::HttpSeen&) { return quorsel_sign::testing::HttpReply{500, {}, {}}; });
  fakes::AppHarness h;
  testing::HeadlessGui gui;
  auto draw = [&] { ocr::frame(h.app); };
  ocr::open(h.app);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("No OCR engine is installed."));
  EXPECT_TRUE(gui.find_prefix("\u2022 Tesseract: supports more than 100 languages."));
  EXPECT_FALSE(gui.shows("Download OCR models"));  // no host named

  qt::ScopedEnv url("QUORSEL_OCR_MODEL_URL", server.url(""));
  h.app.policy.disable = {"ocr-model-download"};
  const auto reason = h.app.policy.reason("ocr-model-download");
  ASSERT_TRUE(reason.has_value());
  gui.frame(draw);
  EXPECT_TRUE(gui.shows(*reason));
  EXPECT_FALSE(gui.shows("Download OCR models"));

  // Allowed: the button starts the job; a failed download frees the button again.
  h.app.policy.disable.clear();
  gui.frame(draw);
  ASSERT_TRUE(gui.click("Download OCR models", draw));
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h.app.jobs.jobs[0].state().kind, jobs::JobState::Kind::Failed);
  gui.frame(draw);
  EXPECT_FALSE(ocr::ocr_state(h.app).dialog->downloading);
  const auto* button = gui.find("Download OCR models");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->disabled);
}

}  // namespace tirven::ocr_review_tests
