// tirven-bench validate FILE [CA.pem]: the verdict of every signature as the Signatures page
// asks for it (byte range, signed bytes, CMS, chain and the changes since signing), with an
// empty cache; then frames of the page itself with every verdict cached. Compare the first
// with `pdfsig -nocert -no-ocsp FILE` (bench/compare-validate).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/document/settings/prefs.h"
#include "app/document/tabs/tab.h"
#include "app/sign/signatures/sigcheck.h"
#include "app/sign/signatures/signatures_pane.h"
#include "app/shell/window/a11y.h"
#include "core/document/document.h"
#include "core/signatures/signatures.h"
#include "rows.h"

namespace tirven::bench_validate {

namespace {

using ValidateClock = std::chrono::steady_clock;
double validate_ms_since(ValidateClock::time_point t) {
  return std::chrono::duration<double, std::milli>(ValidateClock::now() - t).count();
}

}  // namespace

int cmd_validate(std::span<const std::string> args) {
  const auto total_start = ValidateClock::now();
  auto start = ValidateClock::now();
  auto opened = quorsel_core::document::Document::open_with_password(args[0]);
  const double open_ms = validate_ms_since(start);
  if (!opened) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), opened.error().message().c_str());
    return 1;
  }
  const auto doc = std::make_shared<const quorsel_core::document::Document>(std::move(*opened));
  sigcheck::Inputs in{{}, false, false};
  if (args.size() > 1) in.trusted_certs.emplace_back(args[1]);
  sigcheck::clear_cache();

  start = ValidateClock::now();
  const auto fields = quorsel_core::signatures::signature_fields(*doc);
  const double fields_ms = validate_ms_since(start);
  int checked = 0, valid = 0;
  double slowest_ms = 0;
  start = ValidateClock::now();
  for (const auto& f : fields) {
    if (!f.info) continue;
    ++checked;
    const auto one = ValidateClock::now();
    const auto v = sigcheck::validate(*doc, f, in);
    slowest_ms = std::max(slowest_ms, validate_ms_since(one));
    if (v.level == sigcheck::Level::Valid) ++valid;
  }
  const double validate_ms = validate_ms_since(start);
  const double cold_total_ms = validate_ms_since(total_start);

  // The page drawn with every verdict in the cache, as a frame after the checks ended draws it.
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {1280, 860};
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  app_a11y::A11yPlugin::install(ctx, nullptr, true, nullptr);
  const prefs::Prefs prefs;
  tab::Tab tab(*doc, prefs);
  std::vector<panes::PaneAction> actions;
  int misses = 0;
  const signatures::Lookup cached = [&](const quorsel_core::signatures::SignatureField& f)
      -> std::optional<sigcheck::Validation> {
    if (!f.info) return std::nullopt;
    auto hit = sigcheck::cached(sigcheck::key_of(*tab.doc, *f.info, in));
    if (!hit) ++misses;
    return hit;
  };
  auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({420, 860});
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
    signatures::pane(tab, cached, actions);
    ImGui::End();
    ImGui::Render();
  };
  // The first frames key the tab's copy of the file once; they are not counted.
  for (int i = 0; i < 3; ++i) frame();
  misses = 0;
  constexpr int kFrames = 200;
  std::vector<double> frames;
  for (int i = 0; i < kFrames; ++i) {
    const auto t = ValidateClock::now();
    frame();
    frames.push_back(validate_ms_since(t));
  }
  ImGui::DestroyContext(ctx);
  std::sort(frames.begin(), frames.end());
  std::printf(
      "validate bytes=%zu signatures=%d valid=%d open_ms=%.3f fields_ms=%.3f validate_ms=%.3f slowest_ms=%.3f "
      "total_ms=%.3f pane_frames=%d pane_median_ms=%.4f pane_p99_ms=%.4f pane_misses=%d\n",
      doc->data() ? doc->data()->size() : std::size_t{0}, checked, valid, open_ms, fields_ms, validate_ms, slowest_ms,
      cold_total_ms, kFrames, frames[kFrames / 2], frames[kFrames * 99 / 100], misses);
  return checked > 0 && misses == 0 ? 0 : 1;
}

}  // namespace tirven::bench_validate

namespace tirven::bench {

std::span<const Row> validate_rows() {
  static constexpr Row kRows[] = {
      {"validate", "FILE.pdf [CA.pem] (every verdict, cold cache; then cached Signatures page frames)", 1,
       tirven::bench_validate::cmd_validate, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
