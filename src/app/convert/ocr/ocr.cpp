#include "app/convert/ocr/ocr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/document/settings/prefs.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "ocr/neural.h"
#include "ocr/recognize.h"
#include "ocr/tesseract.h"
#include "ocr/words.h"

namespace tirven::ocr {

namespace ocrui_detail {

namespace a11y = app_a11y;

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v;
}

ImVec4 strong_colour() { return style::to_color(style::palette(style::dark_theme(), style::HIGH_CONTRAST)[10]); }

void strong(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, strong_colour());
  a11y::text(text);
  ImGui::PopStyleColor();
}

void coloured(ImVec4 colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

bool contains(const std::vector<std::string>& list, std::string_view code) {
  return std::ranges::find(list, code) != list.end();
}

const DetectedEngine* entry_of(const OcrDialog& d) {
  if (!d.engine) return nullptr;
  for (const auto& e : d.engines)
    if (e.kind == *d.engine) return &e;
  return nullptr;
}

std::size_t active_page_count(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? t->doc->page_count() : 0;
}

}  // namespace ocrui_detail

OcrState& ocr_state(app::QuorselApp& app) { return ext::state<OcrState>(app); }

// ---- engines

std::optional<std::filesystem::path> download_dir() {
  if (const char* m = ocrui_detail::env("QUORSEL_OCR_MODELS")) return std::filesystem::path(m);
  if (auto config = prefs::config_dir()) return *config / "ocr-models";
  return std::nullopt;
}

std::optional<std::filesystem::path> models_dir() {
  if (const char* m = ocrui_detail::env("QUORSEL_OCR_MODELS")) return std::filesystem::path(m);
  // A fresh settings folder has no models: the packaged English model serves then.
  if (auto config = prefs::config_dir()) {
    const auto own = *config / "ocr-models";
    if (quorsel_ocr::neural::models_present(own)) return own;
  }
  return quorsel_ocr::neural::package_models_dir();
}

std::optional<std::vector<quorsel_ocr::Word>> test_words() {
  const char* file = ocrui_detail::env("QUORSEL_OCR_TEST_WORDS");
  if (!file) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  auto words = quorsel_ocr::words_from_json(text);
  if (!words) return std::nullopt;
  return std::move(*words);
}

std::vector<DetectedEngine> detect() {
  std::vector<DetectedEngine> out;
  if (auto t = quorsel_ocr::tesseract::Tesseract::find())
    out.push_back({EngineKind::Tesseract, t->name(), t->languages()});
  if (test_words()) out.push_back({EngineKind::Test, "test words", {"eng"}});
  if (auto folder = models_dir(); folder && quorsel_ocr::neural::models_present(*folder))
    out.push_back({EngineKind::Neural, std::string(kBuiltInName) + " (built in)", {"eng"}});
  return out;
}

std::expected<std::shared_ptr<const quorsel_ocr::Engine>, std::string> load_engine(EngineKind kind) {
  using Result = std::expected<std::shared_ptr<const quorsel_ocr::Engine>, std::string>;
  switch (kind) {
    case EngineKind::Tesseract: {
      auto t = quorsel_ocr::tesseract::Tesseract::find();
      if (!t) return Result(std::unexpect, "Tesseract is no longer installed.");
      return std::make_shared<const quorsel_ocr::tesseract::Tesseract>(std::move(*t));
    }
    case EngineKind::Neural: {
      auto folder = models_dir();
      if (!folder) return Result(std::unexpect, "no models folder");
      auto engine = quorsel_ocr::neural::NeuralEngine::load(*folder);
      if (!engine) return Result(std::unexpect, engine.error().message());
      return std::shared_ptr<const quorsel_ocr::Engine>(std::move(*engine));
    }
    case EngineKind::Test: {
      auto words = test_words();
      if (!words) return Result(std::unexpect, "no test words");
      return std::make_shared<const TestEngine>(std::move(*words));
    }
  }
  return Result(std::unexpect, "no engine");
}

// ---- the dialog's rules

OcrDialog opened_dialog(std::vector<DetectedEngine> engines) {
  OcrDialog d;
  if (!engines.empty()) {
    const DetectedEngine& first = engines.front();
    d.engine = first.kind;
    if (ocrui_detail::contains(first.languages, "eng"))
      d.languages = {"eng"};
    else if (!first.languages.empty())
      d.languages = {first.languages.front()};
  }
  d.engines = std::move(engines);
  return d;
}

void open(app::QuorselApp& app) { ocr_state(app).dialog = opened_dialog(detect()); }

namespace {

constexpr ext::CommandRow kRows[] = {
    {"-", "Convert", "", "", 0},
    {"ocr.recognize", "Convert", "Recognize Text (OCR)…", "ocr scan scanned searchable tesseract", 1, ext::runs<open>},
    {"ocr.suspects", "Convert", "Find OCR Suspects…", "ocr correct review", 1, ext::runs<open_suspects>},
};

}  // namespace

RowSpan rows() { return kRows; }

void choose_engine(OcrDialog& d, EngineKind kind) {
  const auto it = std::ranges::find(d.engines, kind, &DetectedEngine::kind);
  if (it == d.engines.end()) return;
  d.engine = kind;
  std::erase_if(d.languages, [&](const std::string& code) { return !ocrui_detail::contains(it->languages, code); });
  if (d.languages.empty() && !it->languages.empty()) d.languages.push_back(it->languages.front());
}

void tick_language(OcrDialog& d, const std::string& code, bool on) {
  if (on)
    d.languages.push_back(code);
  else
    std::erase(d.languages, code);
}

std::string pages_hint(std::size_t page_count) { return "all (1\u2013" + std::to_string(page_count) + ")"; }

Readiness readiness(const OcrDialog& d, std::size_t page_count) {
  Readiness r;
  auto pages = ext::parse_range(d.pages, page_count);
  if (!pages) r.range_error = pages.error();
  r.can_start = pages.has_value() && !d.languages.empty() && d.engine.has_value();
  return r;
}

// ---- drawing the dialog

namespace ocrui_detail {

constexpr std::string_view kTesseractSite = "https://github.com/tesseract-ocr/tesseract";

DialogRequests no_engine_page(const OcrDialog& d, const std::optional<std::string>& refusal) {
  DialogRequests req;
  strong("No OCR engine is installed.");
  a11y::text("Choose one of these open-source engines:");
  ImGui::Dummy({0, 4});
  a11y::text_wrapped("\u2022 " + std::string(kBuiltInName) +
                     ", built in: needs its English model, the package tesseract-ocr-eng.");
  if (download_settings()) {
    if (refusal) {
      coloured(style::warn_color(), *refusal);
    } else {
      ImGui::BeginDisabled(d.downloading);
      req.download = a11y::button(d.downloading ? "Downloading\u2026###ocr_download" : "Download OCR models###ocr_download") &&
                     !d.downloading;
      ImGui::EndDisabled();
    }
  }
  ImGui::Dummy({0, 4});
  a11y::text_wrapped("\u2022 Tesseract: supports more than 100 languages. Install it from " +
                     std::string(kTesseractSite) +
                     " (Debian: apt install tesseract-ocr tesseract-ocr-eng), then reopen this dialog.");
  return req;
}

}  // namespace ocrui_detail

DialogRequests dialog(OcrDialog& d, const std::optional<std::string>& refusal, std::size_t page_count) {
  namespace a11y = ocrui_detail::a11y;
  if (d.engines.empty()) return ocrui_detail::no_engine_page(d, refusal);
  DialogRequests req;

  // One label column for the forms above and below the languages.
  const float labels = dialogs::label_column({"Engine:", "Pages:", "Output:"});
  const DetectedEngine* chosen = nullptr;
  if (dialogs::begin_form("ocr_engine_form", labels)) {
    dialogs::form_row("Engine:");
    chosen = ocrui_detail::entry_of(d);
    const std::string preview = chosen ? chosen->label : std::string();
    const bool listing = a11y::begin_combo("##ocr_engine", preview.c_str());
    a11y::name("Engine");
    if (listing) {
      std::optional<EngineKind> clicked;
      for (std::size_t i = 0; i < d.engines.size(); ++i) {
        const auto& e = d.engines[i];
        ImGui::PushID(static_cast<int>(i));
        if (a11y::selectable(e.label.c_str(), d.engine == e.kind)) clicked = e.kind;
        ImGui::PopID();
      }
      a11y::end_combo();
      if (clicked) choose_engine(d, *clicked);
    }
    dialogs::end_form();
  }

  a11y::text("Document languages:");
  chosen = ocrui_detail::entry_of(d);
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  const std::size_t count = chosen ? chosen->languages.size() : 0;
  const float height = std::min(120.0f, std::max(row_height, row_height * static_cast<float>((count + 5) / 6)));
  if (a11y::begin_child("##ocr_languages", {0, height})) {
    if (chosen) {
      const std::vector<std::string> codes = chosen->languages;
      float x = 0;
      const float avail = ImGui::GetContentRegionAvail().x;
      for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string& code = codes[i];
        const float w = ImGui::CalcTextSize(code.c_str()).x + ImGui::GetFrameHeight() + 24;
        if (i > 0 && x + w <= avail)
          ImGui::SameLine();
        else if (i > 0)
          x = 0;
        x += w;
        bool on = ocrui_detail::contains(d.languages, code);
        ImGui::PushID(static_cast<int>(i));
        if (a11y::checkbox(code.c_str(), &on)) tick_language(d, code, on);
        ImGui::PopID();
      }
    }
  }
  a11y::end_child();

  if (dialogs::begin_form("ocr_pages_form", labels)) {
    dialogs::form_row("Pages:");
    ImGui::SetNextItemWidth(150);
    const std::string hint = pages_hint(page_count);
    a11y::input_text_with_hint("##ocr_pages", hint.c_str(), &d.pages);
    a11y::name("Pages");
    ImGui::SameLine();
    dialogs::label_for_field("Resolution:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    if (ImGui::DragFloat("##ocr_dpi", &d.dpi, 1.0f, 150.0f, 600.0f, "%.0f dpi", ImGuiSliderFlags_AlwaysClamp))
      d.dpi = std::clamp(d.dpi, 150.0f, 600.0f);
    a11y::item(a11y::Role::Slider, "Resolution", std::to_string(static_cast<int>(std::lround(d.dpi))) + " dpi");
    dialogs::end_form();
  }

  a11y::checkbox("Also recognise pages that already contain text", &d.include_text_pages);

  if (dialogs::begin_form("ocr_output_form", labels)) {
    dialogs::form_row("Output:");
    if (a11y::radio_button("Searchable image", !d.editable)) d.editable = false;
    a11y::tooltip("Keeps the page image; adds invisible text you can search and copy");
    ImGui::SameLine();
    if (a11y::radio_button("Editable text", d.editable)) d.editable = true;
    a11y::tooltip("Redraws the recognised words as text you can edit; the page image stays as background");
    dialogs::end_form();
  }
  if (!d.editable)
    ocrui_detail::coloured(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled],
                           "Output: searchable image \u2014 the page image is kept and the recognised text is added "
                           "invisibly behind it, so it can be searched, selected and copied. Words recognised with "
                           "low confidence are listed under Find OCR Suspects.");

  const Readiness ready = readiness(d, page_count);
  if (ready.range_error) ocrui_detail::coloured(style::error_color(), *ready.range_error);
  ImGui::BeginDisabled(!ready.can_start);
  ImGui::PushStyleColor(ImGuiCol_Text, ocrui_detail::strong_colour());
  req.start = window_keys::default_button("Recognize") && ready.can_start;
  ImGui::PopStyleColor();
  ImGui::EndDisabled();
  return req;
}

// ---- recognition

jobs::ItemResult outcome_item(std::size_t page, const quorsel_ocr::PageOutcome& outcome) {
  jobs::ItemResult item;
  item.name = "Page " + std::to_string(page + 1);
  if (const auto* r = std::get_if<quorsel_ocr::Recognized>(&outcome)) {
    item.message = std::to_string(r->words) + " words, " + std::to_string(r->suspects) + " to review";
    item.ok = true;
  } else if (std::holds_alternative<quorsel_ocr::Skipped>(outcome)) {
    item.message = "already has text; skipped";
    item.ok = true;
  } else if (const auto* f = std::get_if<quorsel_ocr::Failed>(&outcome)) {
    item.message = f->message;
  } else {
    item.message = "cancelled";
  }
  return item;
}

void install_result(app::QuorselApp& app, std::uint64_t tab_id, std::uint64_t revision, const std::string& title,
                    std::vector<std::uint8_t> bytes) {
  tab::Tab* t = app.tab_by_id(tab_id);
  if (t && t->revision == revision) {
    if (auto landed = t->apply_edit(std::move(bytes)); !landed)
      app.dialogs.error = "The recognised text could not be added: " + landed.error().message();
    else
      app.set_status("Text recognition finished");
    return;
  }
  ext::open_untitled(app, title + " (OCR)", std::move(bytes));
  app.dialogs.error = "The document changed while text was being recognised, so the result was opened as a separate copy.";
}

void start(app::QuorselApp& app, OcrDialog d) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  // Its result replaces the tab or, once the tab changed, opens as a new one.
  if (auto why = tab::lost_refusal(*t)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  auto pages = ext::parse_range(d.pages, t->doc->page_count());
  if (!pages) return;
  std::expected<std::shared_ptr<const quorsel_ocr::Engine>, std::string> engine =
      d.engine ? load_engine(*d.engine)
               : std::expected<std::shared_ptr<const quorsel_ocr::Engine>, std::string>(std::unexpect, "no engine");
  if (!engine) {
    app.dialogs.error = "OCR could not start: " + engine.error();
    return;
  }
  quorsel_ocr::Options options;
  options.languages = d.languages;
  options.dpi = d.dpi;
  options.suspect_below = quorsel_ocr::kSuspectBelow;
  options.include_text_pages = d.include_text_pages;
  options.editable = d.editable;
  const std::uint64_t tab_id = t->id, revision = t->revision;
  const std::string title = t->title;
  app.jobs.spawn_then<std::vector<std::uint8_t>>(
      nullptr, "Recognize text in \u201c" + title + "\u201d",
      [doc = t->doc, engine = std::move(*engine), pages = std::move(*pages),
       options = std::move(options)](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        auto progress = [&ctx](std::size_t done, std::size_t total) {
          ctx.progress(done, total, "page " + std::to_string(std::min(done + 1, total)));
          return !ctx.cancelled();
        };
        auto result = quorsel_ocr::recognize_document(*doc, pages, *engine, options, progress);
        if (!result) return std::unexpected(result.error().message());
        bool any = false;
        for (const auto& [page, outcome] : result->outcomes) {
          ctx.item(outcome_item(page, outcome));
          any = any || std::holds_alternative<quorsel_ocr::Recognized>(outcome);
        }
        if (any) ctx.set_result(std::move(result->bytes));
        return {};
      },
      [tab_id, revision, title](app::QuorselApp& a, std::vector<std::uint8_t> bytes) {
        install_result(a, tab_id, revision, title, std::move(bytes));
      });
}

// ---- the frame

void dialog_frame(app::QuorselApp& app) {
  namespace a11y = ocrui_detail::a11y;
  OcrState& st = ocr_state(app);
  if (!st.dialog) return;
  // A download that ended in any way frees its button.
  if (st.dialog->downloading && st.download_job) {
    const jobs::Job* job = app.jobs.find(*st.download_job);
    if (!job || job->state().finished()) st.dialog->downloading = false;
  }
  const std::optional<std::string> refusal = app.policy.reason("ocr-model-download");
  const std::size_t page_count = ocrui_detail::active_page_count(app);
  bool open = true;
  ImGui::SetNextWindowSize({440, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  DialogRequests req;
  if (a11y::begin_window("Recognize Text (OCR)", &open, ImGuiWindowFlags_NoCollapse))
    req = dialog(*st.dialog, refusal, page_count);
  a11y::end_window();
  if (req.download) {
    if (auto folder = download_dir()) download_models(app, *folder);
    return;
  }
  if (!open) {
    st.dialog.reset();
    return;
  }
  if (req.start) {
    OcrDialog taken = std::move(*st.dialog);
    st.dialog.reset();
    start(app, std::move(taken));
  }
}

void frame(app::QuorselApp& app) {
  dialog_frame(app);
  suspects_frame(app);
}

}  // namespace tirven::ocr
