#pragma once
// Recognize Text (OCR): which engines this machine has, the dialog that starts recognition as a
// background job whose result lands as one undoable step, the model download for the built-in
// engine, and the review of words recognised with low confidence. UI thread only, except the
// engines and the job bodies.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/jobs/jobs.h"
#include "ocr/ocr.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::ocr {

enum class EngineKind : std::uint8_t { Tesseract = 0, Neural = 1, Test = 2 };

struct DetectedEngine {
  EngineKind kind = EngineKind::Tesseract;
  std::string label;
  std::vector<std::string> languages;
  friend bool operator==(const DetectedEngine&, const DetectedEngine&) = default;
};

// The Recognize Text window's state.
struct OcrDialog {
  std::string pages;                    // a page range as typed; empty: every page
  std::vector<std::string> languages;   // in the order they were ticked
  std::vector<DetectedEngine> engines;  // as found when the dialog opened or after a download
  float dpi = 300;                      // 150 to 600
  bool include_text_pages = false;
  bool editable = false;
  bool downloading = false;             // a download started here has not ended yet
  std::optional<EngineKind> engine;     // none when no engine exists
  friend bool operator==(const OcrDialog&, const OcrDialog&) = default;
};

struct SuspectEntry {
  std::string text;       // as stored when the list was collected
  std::size_t page = 0;   // 0-based
  std::size_t word = 0;   // index in the page's stored word list
  float confidence = 0;   // percent
  friend bool operator==(const SuspectEntry&, const SuspectEntry&) = default;
};

// The OCR Suspects window's state. It belongs to the tab it was collected from: its word
// indices mean nothing in any other document, nor in that one once it changed otherwise.
struct SuspectReview {
  std::vector<SuspectEntry> items;  // never empty while the review exists
  std::string correction;           // the Correct text field
  std::size_t current = 0;
  std::uint64_t tab_id = 0;
  std::uint64_t generation = 0;     // the tab's, as collected or after this review's own accepts
};

// The OCR part of the extension state.
struct OcrState {
  std::optional<OcrDialog> dialog;
  std::optional<SuspectReview> review;
  std::optional<std::uint64_t> download_job;  // the last download started from the dialog
};
OcrState& ocr_state(app::QuorselApp& app);

// The engine that answers with fixed words, whatever the image (scripted runs).
class TestEngine final : public quorsel_ocr::Engine {
 public:
  explicit TestEngine(std::vector<quorsel_ocr::Word> words) : words_(std::move(words)) {}
  std::string name() const override { return "test words"; }
  std::vector<std::string> languages() const override { return {"eng"}; }
  std::expected<std::vector<quorsel_ocr::Word>, quorsel_ocr::OcrError> recognize(
      const quorsel_ocr::Image&, std::span<const std::string>) const override {
    return words_;
  }

 private:
  std::vector<quorsel_ocr::Word> words_;
};

// The built-in engine's short name, as the dialog shows it.
inline constexpr std::string_view kBuiltInName = "Tesseract LSTM";

// The folder of the built-in engine's models: $QUORSEL_OCR_MODELS when set (nothing else is
// tried); else the settings folder's ocr-models when it holds eng.traineddata; else the folder
// the Debian package fills.
std::optional<std::filesystem::path> models_dir();
// Where a download installs models: $QUORSEL_OCR_MODELS when set, else the settings folder's
// ocr-models; none without either.
std::optional<std::filesystem::path> download_dir();
// The words of the file $QUORSEL_OCR_TEST_WORDS names (a JSON array of words, only white space
// after it); none when unset, unreadable or malformed. An empty array is a valid list.
std::optional<std::vector<quorsel_ocr::Word>> test_words();
// The engines present now: Tesseract, the test words, the built-in engine, in that order.
std::vector<DetectedEngine> detect();
// A fresh engine of that kind (nothing is cached), or why there is none.
std::expected<std::shared_ptr<const quorsel_ocr::Engine>, std::string> load_engine(EngineKind kind);

// (Re)opens the Recognize Text dialog with the detected engines.
void open(app::QuorselApp& app);
// The dialog's state for these engines: the first one, with eng when it has it.
OcrDialog opened_dialog(std::vector<DetectedEngine> engines);
// Choosing an engine in the combo box (also the one already chosen).
void choose_engine(OcrDialog& dialog, EngineKind kind);
// Ticking or unticking a language.
void tick_language(OcrDialog& dialog, const std::string& code, bool on);
// The page field's hint, "all (1–N)".
std::string pages_hint(std::size_t page_count);
// Whether Recognize can be pressed, and the page field's error when it does not parse.
struct Readiness {
  bool can_start = false;
  std::optional<std::string> range_error;
};
Readiness readiness(const OcrDialog& dialog, std::size_t page_count);

// What the user asked for in one frame of the dialog.
struct DialogRequests {
  bool start = false;
  bool download = false;
};
// Draws the dialog's content. `refusal` is the policy's reason when it turns the model download
// off.
DialogRequests dialog(OcrDialog& dialog, const std::optional<std::string>& refusal, std::size_t page_count);

// Starts recognition of the active document with the dialog's settings.
void start(app::QuorselApp& app, OcrDialog dialog);
// Starts the model download for the open dialog (marks it downloading).
void download_models(app::QuorselApp& app, const std::filesystem::path& folder);

// The job item of one page outcome.
jobs::ItemResult outcome_item(std::size_t page, const quorsel_ocr::PageOutcome& outcome);
// Installs a finished recognition: into the tab when it has not changed since, else as a copy.
void install_result(app::QuorselApp& app, std::uint64_t tab_id, std::uint64_t revision, const std::string& title,
                    std::vector<std::uint8_t> bytes);

// ---- the model download

struct DownloadSettings {
  std::string base;  // the address the model files are under
  std::size_t max_body = 200u << 20;
};
// The download settings from $QUORSEL_OCR_MODEL_URL: an https address, or http to a loopback
// address; none otherwise.
std::optional<DownloadSettings> download_settings();
// The download job's body: eng.traineddata into `folder`, checked before it gets its name.
std::expected<void, std::string> download_body(jobs::JobCtx& ctx, const std::filesystem::path& folder,
                                               const DownloadSettings& settings);

// ---- the suspects review

// Collects the active document's suspects and opens the review, or says there are none.
void open_suspects(app::QuorselApp& app);
// Shows the current suspect in its tab (which becomes active).
void goto_current(app::QuorselApp& app);
enum class SuspectAction : std::uint8_t { None, Accept, Skip, Prev };
// Draws the review window's content.
SuspectAction suspects_window(SuspectReview& review);
// Carries out one action of the review window.
void act(app::QuorselApp& app, SuspectAction action);
// The page rectangle (left, bottom, right, top) of a stored word.
std::array<double, 4> word_rect(const quorsel_ocr::PageWord& word);

// Draws the two OCR windows of the frame and carries out what was chosen in them: the
// Recognize Text window, then the OCR Suspects window.
void frame(app::QuorselApp& app);
void dialog_frame(app::QuorselApp& app);
void suspects_frame(app::QuorselApp& app);

}  // namespace tirven::ocr
