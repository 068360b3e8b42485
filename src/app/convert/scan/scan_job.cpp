// One pass of a scan as a background job, the pages collected across passes, the scan-more
// prompt, and the document the pages become.
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/convert/ocr/ocr.h"
#include "app/convert/scan/scan.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/create/create.h"
#include "core/document/document.h"
#include "core/optimize/optimize.h"
#include "core/organize/page_ops.h"
#include "core/write/edit.h"

namespace tirven::scan {

namespace scui_job {

namespace a11y = app_a11y;

void collected(app::QuorselApp& app, const qs::Preset& preset, const Output& output, qs::Pages pages) {
  State& st = ext::state<State>(app);
  for (auto& page : pages) st.pages.push_back({std::move(page), preset.settings.dpi});
  if (preset.prompt_more) {
    st.more = preset;
    st.append = output;
    return;
  }
  finish(app, preset, output);
}

// The index of the tab, or the end of the list.
std::size_t index_of(const app::QuorselApp& app, const tab::Tab* t) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (&app.tabs[i] == t) return i;
  return app.tabs.size();
}

std::expected<void, std::string> add_to(tab::Tab& target, std::vector<std::uint8_t> bytes, bool& opened) {
  opened = false;
  auto scanned = quorsel_core::document::Document::from_bytes(std::move(bytes));
  if (!scanned) return std::unexpected(scanned.error().message());
  opened = true;
  if (!target.doc) return std::unexpected("the document is not open");
  std::vector<std::size_t> all(scanned->page_count());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::size_t count = target.doc->page_count();
  const std::optional<std::size_t> after = count > 0 ? std::optional<std::size_t>(count - 1) : std::nullopt;
  auto edited = quorsel_core::edit::apply_shared(
      *target.doc, [&](quorsel_core::edit::Edit& e) { return quorsel_core::organize::insert_from(e, *scanned, all, after); });
  if (!edited) return std::unexpected(edited.error().message());
  if (auto landed = target.apply_edit(std::move(*edited)); !landed) return std::unexpected(landed.error().message());
  return {};
}

// The document made of `n` scanned pages, opened as a new one or appended to the tab it was
// scanned for.
void deliver(app::QuorselApp& app, const qs::Preset& preset, const Output& output, std::size_t n,
             std::vector<std::uint8_t> built) {
  tab::Tab* target = output.append && output.tab ? app.tab_by_id(*output.tab) : nullptr;
  if (!target) {
    const std::size_t before = app.tabs.size();
    ext::open_untitled(app, "Scanned Document", std::move(built));
    if (app.tabs.size() == before) return;  // it has said why
  } else {
    bool opened = false;
    if (auto added = add_to(*target, std::move(built), opened); !added) {
      app.dialogs.error = opened ? "The scanned pages could not be added: " + added.error() : added.error();
      return;
    }
    // The document that received the pages comes to the front, where the user and OCR see it.
    app.active = index_of(app, target);
  }
  app.set_status(std::to_string(n) + " scanned page(s) added");
  // On the document that now holds the pages, the active one.
  if (preset.ocr) ocr::open(app);
}

}  // namespace scui_job

std::expected<std::vector<std::uint8_t>, std::string> assemble(const std::vector<std::vector<std::uint8_t>>& images,
                                                               const std::vector<double>& dpis, bool reduce) {
  auto built = quorsel_core::create::from_images_at(images, std::span<const double>(dpis));
  if (!built) return std::unexpected(built.error().message());
  std::vector<std::uint8_t> bytes(built->begin(), built->end());
  if (!reduce) return bytes;
  auto doc = quorsel_core::document::Document::from_bytes(bytes);
  if (!doc) return std::unexpected(doc.error().message());
  auto report = quorsel_core::optimize::optimize(*doc, reduce_settings(), nullptr);
  if (!report) return std::unexpected(report.error().message());
  // A reduction that gains nothing keeps the pages as scanned.
  if (report->smaller()) bytes = std::move(report->bytes);
  return bytes;
}

std::uint64_t start(app::QuorselApp& app, const qs::Device& device, const qs::Preset& preset, bool append) {
  Output output{append, std::nullopt};
  if (append)
    if (const tab::Tab* t = app.active_tab()) output.tab = t->id;
  State& st = ext::state<State>(app);
  st.scanner = device.name;
  auto scan = st.services.scan;
  const qs::Settings settings = preset.settings;
  return app.jobs.spawn_then<qs::Pages>(
      nullptr, "Scan from " + device.name,
      [scan, device, settings](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Scanning");
        auto pages = scan(
            device, settings, [&ctx] { return ctx.cancelled(); },
            [&ctx](std::size_t n) { ctx.progress(n, n + 1, "Page " + std::to_string(n) + " scanned"); });
        if (!pages) return std::unexpected(pages.error().display());
        ctx.item(jobs::ItemResult{std::to_string(pages->size()) + " page(s)", {}, {}, true});
        ctx.set_result(std::move(*pages));
        return {};
      },
      [preset, output](app::QuorselApp& a, qs::Pages pages) { scui_job::collected(a, preset, output, std::move(pages)); });
}

void finish(app::QuorselApp& app, const qs::Preset& preset, const Output& output) {
  State& st = ext::state<State>(app);
  std::vector<ScannedPage> pages = std::exchange(st.pages, {});
  // Everything collected goes now, so a prompt still waiting has nothing left to deliver.
  st.more.reset();
  st.append.reset();
  if (pages.empty()) return;
  const std::size_t n = pages.size();
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<double> dpis;
  images.reserve(n);
  dpis.reserve(n);
  for (auto& page : pages) {
    images.push_back(std::move(page.image));
    dpis.push_back(page.dpi == 0 ? 1.0 : static_cast<double>(page.dpi));
  }
  pages.clear();
  // Encoding pages of hundreds of dpi takes the better part of a second: on a job, so that the
  // window keeps drawing; only the ready document is taken in on the window's thread.
  const bool reduce = preset.optimize;
  app.jobs.spawn_then<std::vector<std::uint8_t>>(
      nullptr, "Scan from " + st.scanner + ": making the PDF",
      [images = std::move(images), dpis = std::move(dpis), reduce](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Making the PDF");
        auto built = assemble(images, dpis, reduce);
        if (!built) return std::unexpected("The scanned pages could not be made into a PDF: " + built.error());
        ctx.item(jobs::ItemResult{std::to_string(images.size()) + " page(s)", {}, {}, true});
        ctx.set_result(std::move(*built));
        return {};
      },
      [preset, output, n](app::QuorselApp& a, std::vector<std::uint8_t> built) {
        scui_job::deliver(a, preset, output, n, std::move(built));
      },
      [](app::QuorselApp& a, const std::string& text) { a.dialogs.error = text; });
}

void more_prompt(app::QuorselApp& app) {
  namespace a11y = scui_job::a11y;
  State& st = ext::state<State>(app);
  if (!st.more) return;
  bool more = false, done = false;
  ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Scan More Pages?", nullptr, ImGuiWindowFlags_NoCollapse)) {
    a11y::text_wrapped(std::to_string(st.pages.size()) +
                       " page(s) scanned. Put the next page on the scanner to continue.");
    a11y::action_row();
    more = a11y::button("Scan More");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.20f, 0.45f, 0.85f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.28f, 0.53f, 0.92f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.15f, 0.38f, 0.75f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    done = window_keys::default_button("Done");
    ImGui::PopStyleColor(4);
    // Escape is Done: it keeps the pages scanned so far, as closing should.
    if (window_keys::escape()) done = true;
  }
  a11y::end_window();
  if (!more && !done) return;
  qs::Preset preset = std::move(*st.more);
  const Output output = st.append.value_or(Output{});
  st.more.reset();
  st.append.reset();
  if (more) {
    Dialog& d = open_dialog(app);
    d.current = std::move(preset);
    d.append = output.append;
    return;
  }
  finish(app, preset, output);
}

std::uint64_t scan_for_test(app::QuorselApp& app, const std::string& address, bool feeder, qs::Paper paper) {
  qs::Preset preset;
  preset.name = "Color document";
  preset.settings = {feeder ? qs::Source::Feeder : qs::Source::Flatbed, false, qs::ColorMode::Color, 300, paper};
  preset.prompt_more = false;
  preset.optimize = true;
  preset.ocr = false;
  return start(app, qs::Device::escl("Test scanner", address), preset, false);
}

}  // namespace tirven::scan
