#pragma once
// The scanner module over the application with stand-in scanners: searches, capability
// requests and scan jobs run only when a test says so, the settings folder is private.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/convert/scan/scan.h"
#include "core/content/images.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace scan_rig {

namespace su = tirven::scan;
namespace qs = quorsel_scan;

inline std::vector<std::move_only_function<void()>>& job_bodies() {
  static std::vector<std::move_only_function<void()>> bodies;
  return bodies;
}

// A flat grey JPEG of that many pixels.
inline std::vector<std::uint8_t> jpeg(std::uint32_t w, std::uint32_t h, std::uint8_t grey = 200) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3, grey);
  return *quorsel_core::images::encode_jpeg(pixels, w, h, 3, 80);
}

struct Rig {
  tirven::fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  quorsel_core::testing::TempFile prefs{"prefs.json"};
  std::vector<std::move_only_function<void()>> workers;
  std::vector<qs::Device> discovered;
  std::vector<std::string> asked;  // the device names capabilities were asked for, in order
  std::function<std::expected<qs::Capabilities, qs::Error>(const qs::Device&)> answer =
      [](const qs::Device& d) -> std::expected<qs::Capabilities, qs::Error> {
    return qs::Capabilities{d.name + " model", {}, {}, true, true, true};
  };
  // What a scan delivers; the settings of each pass are kept.
  std::deque<std::expected<qs::Pages, qs::Error>> scans;
  std::vector<qs::Settings> scanned_with;
  std::function<void(const qs::Progress&)> during_scan;

  Rig() {
    setenv("QUORSEL_PREFS", prefs.path().c_str(), 1);
    job_bodies().clear();
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      job_bodies().push_back(std::move(body));
      return {};
    };
    su::Services& s = state().services;
    s.discover = [this](std::chrono::seconds) { return discovered; };
    s.capabilities = [this](const qs::Device& d) {
      asked.push_back(d.name);
      return answer(d);
    };
    s.scan = [this](const qs::Device&, const qs::Settings& settings, const qs::CancelTest&,
                    const qs::Progress& progress) -> std::expected<qs::Pages, qs::Error> {
      scanned_with.push_back(settings);
      if (during_scan) during_scan(progress);
      if (scans.empty()) return std::unexpected(qs::Error::message("no scan prepared"));
      auto next = std::move(scans.front());
      scans.pop_front();
      return next;
    };
    s.start_worker = [this](std::move_only_function<void()> body) -> std::expected<void, std::string> {
      workers.push_back(std::move(body));
      return {};
    };
  }
  ~Rig() {
    job_bodies().clear();
    unsetenv("QUORSEL_PREFS");
  }

  su::State& state() { return tirven::ext::state<su::State>(h.app); }
  su::Dialog& dialog() { return *state().dialog; }
  void draw() {
    gui.frame([&] { su::frame(h.app); });
  }
  tirven::testing::HeadlessGui::Draw drawer() {
    return [this] { su::frame(h.app); };
  }
  bool click(std::string_view label) { return gui.click(label, drawer()); }
  void run_workers() {
    auto now = std::move(workers);
    workers.clear();
    for (auto& w : now) w();
  }
  // Runs the waiting job bodies, then the continuations as a frame would, until no
  // continuation has started another job (a finished scan starts the one making its PDF).
  void run_jobs() {
    do {
      auto now = std::move(job_bodies());
      job_bodies().clear();
      for (auto& b : now) b();
      tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
    } while (!job_bodies().empty());
  }
  tirven::tab::Tab& open_pages(std::size_t count) {
    auto doc = quorsel_core::document::Document::from_bytes(quorsel_core::testing::page_document(count).bytes());
    EXPECT_TRUE(doc.has_value());
    auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
    return t;
  }
  const tirven::app_a11y::Node* node(std::string_view label) const { return gui.find(label); }
  // The button of that label (a window may carry the same text).
  const tirven::app_a11y::Node* button(std::string_view label) const {
    for (const auto* n : gui.find_all(label))
      if (n->role == tirven::app_a11y::Role::Button) return n;
    return nullptr;
  }
  bool press(std::string_view label) {
    const auto* n = button(label);
    if (!n) return false;
    gui.click_at(tirven::testing::HeadlessGui::centre(*n), drawer());
    return true;
  }
  // The labels of the entries shown while the combo box labelled `label` is open.
  std::vector<std::string> entries(std::string_view label) {
    std::vector<std::string> out;
    if (!click(label)) return out;
    const auto& tree = tirven::app_a11y::A11yPlugin::of(gui.context())->last_tree();
    const tirven::app_a11y::Node* combo = gui.find(label);
    if (!combo) return out;
    for (tirven::app_a11y::NodeId child : combo->children)
      if (const auto* n = tree.find(child)) out.push_back(n->label);
    // Closed again without choosing: a click outside the window.
    gui.click_at(ImVec2(1270, 850), drawer());
    return out;
  }
};

}  // namespace scan_rig
