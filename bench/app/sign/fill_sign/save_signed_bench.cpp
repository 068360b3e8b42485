// A Save with placed signatures, as the window runs it, and how long the window's thread
// spends on it:
//   tirven-bench save-signed FILE.pdf OUT.pdf [window-draws|place-only] [cert] [unsigned]
// FILE is copied to OUT, which is saved in place. With window-draws, the steps the window's
// thread ran before the save's job drew the signatures: drawing them into the tab
// (fillsign::apply_signatures) as the document allows and preparing the write; the write
// itself is not timed. With place-only, OUT is left holding the signatures placed, movable. A
// FILE that holds placed signatures already is saved as it is (its tab unchanged). With cert,
// OUT holds FILE under certificate security for a made-up envelope, and the tab its readable
// copy, as opening it with an ID gives. With unsigned, none is placed: the tab is saved as
// changed, which for cert times putting the security back on.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/comment/tools/tools.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/app.h"
#include "app/protect/certificates/cert.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/sign/fill_sign/fillsign.h"
#include "core/document/pubsec.h"
#include "platform/pdf/parser.h"
#include "quiet_toolkit.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace tirven::bench;

double save_signed_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One step the window's thread runs (the command, or one frame's poll of the jobs): its
// wall and processor time added to the totals, the longest kept.
struct SaveSignedSteps {
  double wall_ms = 0, cpu_ms = 0, longest_ms = 0, first_ms = 0;
  int steps = 0;
  template <class F>
  void run(F&& step) {
    const auto start = Clock::now();
    const double cpu = save_signed_cpu_ms();
    step();
    const double wall = ms_since(start);
    wall_ms += wall;
    cpu_ms += save_signed_cpu_ms() - cpu;
    longest_ms = std::max(longest_ms, wall);
    if (steps++ == 0) first_ms = wall;
  }
};

// The document under certificate security for one made-up envelope, written to `out`, and its
// readable copy with its session recorded.
std::optional<quorsel_core::document::Document> save_signed_protect(const quorsel_core::document::Document& doc,
                                                                   const std::filesystem::path& out) {
  namespace pubsec = quorsel_core::pubsec;
  const std::vector<std::uint8_t> seed(pubsec::kSeedSize, 7);
  const std::vector<quorsel_core::obj::Bytes> envelopes{quorsel_core::obj::Bytes{1, 2, 3}};
  auto file = pubsec::protect(doc, seed, envelopes, true);
  if (!file || !write_whole(out.string(), *file)) return std::nullopt;
  const auto info = pubsec::info(*file);
  if (!info) return std::nullopt;
  const auto key = pubsec::file_key(seed, envelopes, true);
  auto unlocked = tirven::protect::cert::unlock(quorsel_core::document::share_bytes(std::move(*file)), *info,
                                                key.view(), 0xFFFFFFFFu);
  if (!unlocked) {
    std::fprintf(stderr, "cert: %s\n", unlocked.error().c_str());
    return std::nullopt;
  }
  return std::move(unlocked->doc);
}

// A typed signature on the first page and initials on the last, then Save over OUT (a copy of
// FILE); the window thread's command and frames are timed, the job's thread is not.
int cmd_save_signed(std::span<const std::string> args) {
  const std::filesystem::path out = args[1];
  std::error_code ec;
  std::filesystem::copy_file(args[0], out, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  bool window_draws = false, place_only = false, cert = false, none = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "window-draws") window_draws = true;
    else if (args[i] == "place-only") place_only = true;
    else if (args[i] == "cert") cert = true;
    else if (args[i] == "unsigned") none = true;
    else return usage();
  }
  double open_ms = 0;
  auto doc = open_timed(out.string(), open_ms);
  if (!doc) return 1;
  if (cert) {
    auto copy = save_signed_protect(*doc, out);
    if (!copy) return 1;
    *doc = std::move(*copy);
  }
  QuietToolkit kit;
  tirven::app::ScriptedDialogs dialogs;
  tirven::app::QuorselApp app{kit, dialogs, dialogs};
  app.tabs.emplace_back(std::move(*doc), app.prefs, out);
  app.active = 0;
  app.prefs.signatures = {tirven::prefs::SavedSignature{tirven::prefs::SavedSignature::Typed{"Ann Lee", "Times-BoldItalic"}}};
  app.prefs.initials = {tirven::prefs::SavedSignature{tirven::prefs::SavedSignature::Typed{"AL", "Times-BoldItalic"}}};
  tirven::tab::Tab& t = app.tabs[0];
  const std::size_t pages = t.doc->page_count();
  if (none) {
    t.modified = true;
  } else if (!tirven::fillsign::has_signatures(t)) {
    tirven::fillsign::place_signature(t, app.prefs, app.tool_state, false, 0, {100, 100});
    tirven::fillsign::place_signature(t, app.prefs, app.tool_state, true, pages - 1, {100, 100});
  }
  if (app.tool_state.message) {
    std::fprintf(stderr, "place: %s\n", app.tool_state.message->c_str());
    return 1;
  }
  if (place_only) {
    // A copy first: the tab's bytes may be a view of OUT itself.
    const std::vector<std::uint8_t> placed = t.doc->data()->to_vector();
    return write_whole(out.string(), placed) ? 0 : 1;
  }

  // Documents let go of are freed in steps, as the window frees them.
  tirven::platform::pdf::release_documents_in_steps(true);
  SaveSignedSteps window;
  const auto start = Clock::now();
  if (window_draws) {
    bool ok = true;
    std::optional<tirven::tab::PreparedSave> prepared;
    window.run([&] {
      if (!tirven::tools::refusal(t, tirven::tools::Needs::Modify)) ok = tirven::fillsign::apply_signatures(t).has_value();
    });
    window.run([&] {
      if (auto p = t.prepare_save(std::nullopt, false)) prepared = std::move(*p);
    });
    if (!ok || !prepared) {
      std::fprintf(stderr, "save-signed: the signatures could not be drawn\n");
      return 1;
    }
    // The write, on a job's thread then: not timed.
    auto saved = tirven::tab::write_prepared(*prepared);
    if (!saved) {
      std::fprintf(stderr, "save-signed: %s\n", saved.error().message().c_str());
      return 1;
    }
    t.finish_save(std::move(*prepared), *saved);
  } else {
    window.run([&] { app.save_inner(false, false); });
  }
  while (app.any_saving() || tirven::platform::pdf::released_documents_pending()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    window.run([&] { tirven::jobs::poll(nullptr, app, app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{}); });
    // As the window frees the documents let go of: a few milliseconds between frames.
    window.run([] { (void)tirven::platform::pdf::free_released_documents(std::chrono::milliseconds(4)); });
  }
  const double save_ms = ms_since(start);
  if (app.dialogs.error) {
    std::fprintf(stderr, "save: %s\n", app.dialogs.error->c_str());
    return 1;
  }
  std::printf(
      "save-signed pages=%zu bytes=%zu open_ms=%.3f save_ms=%.3f window_ms=%.3f window_cpu_ms=%.3f "
      "first_step_ms=%.3f longest_step_ms=%.3f steps=%d signed=%d peak_mib=%.1f\n",
      pages, app.tabs[0].doc->data()->size(), open_ms, save_ms, window.wall_ms, window.cpu_ms, window.first_ms,
      window.longest_ms,
      window.steps, tirven::fillsign::has_signatures(app.tabs[0]) ? 0 : 1, peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> save_signed_rows() {
  static constexpr Row kRows[] = {
      {"save-signed",
       "FILE.pdf OUT.pdf [window-draws|place-only] [cert] [unsigned] (OUT, a copy of FILE, saved with two placed "
       "signatures)",
       2, cmd_save_signed, 2},
  };
  return kRows;
}

}  // namespace tirven::bench
