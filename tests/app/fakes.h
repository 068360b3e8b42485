#pragma once
// Fake toolkit services and helpers shared by the application's tests.

#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/shell/window/ui_services.h"
#include "app/view/page_view/render_pool.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace tirven::fakes {

class FakeToolkit : public app::Toolkit {
 public:
  double now = 0;
  int repaints = 0;
  bool has_focus = true;
  int attention = 0;  // attention requests
  void request() override { ++repaints; }
  void request_after(std::chrono::milliseconds) override { ++repaints; }
  double input_time() override { return now; }
  bool focused() override { return has_focus; }
  void request_attention() override { ++attention; }
};

// Answers message boxes from a script; an empty script dismisses the box.
class FakeMessageBoxes : public app::MessageBoxes {
 public:
  std::deque<std::optional<std::size_t>> answers;
  std::vector<app::MessageBox> shown;
  std::optional<std::size_t> show(const app::MessageBox& box) override {
    shown.push_back(box);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Answers open, save and folder panels from scripts; an empty script cancels.
class FakeFileDialogs : public app::FileDialogs {
 public:
  std::deque<std::optional<std::filesystem::path>> save_answers;
  std::vector<std::string> proposed;
  std::deque<std::vector<std::filesystem::path>> open_answers;
  std::vector<std::string> open_titles;  // the title of each open panel shown
  std::vector<std::filesystem::path> open_files(const std::vector<app::FileFilter>& filters, bool multiple) override {
    return open_files_titled("Open", filters, multiple);
  }
  std::vector<std::filesystem::path> open_files_titled(const std::string& title, const std::vector<app::FileFilter>&,
                                                       bool multiple) override {
    open_titles.push_back(title);
    if (open_answers.empty()) return {};
    auto files = open_answers.front();
    open_answers.pop_front();
    if (!multiple && files.size() > 1) files.resize(1);
    return files;
  }
  std::optional<std::filesystem::path> save_file(const std::string& name,
                                                 const std::vector<app::FileFilter>&) override {
    proposed.push_back(name);
    if (save_answers.empty()) return std::nullopt;
    auto a = save_answers.front();
    save_answers.pop_front();
    return a;
  }
  std::deque<std::optional<std::filesystem::path>> folder_answers;
  std::vector<std::string> folder_titles;  // the title of each folder panel shown
  std::optional<std::filesystem::path> choose_folder(const std::string& title) override {
    folder_titles.push_back(title);
    if (folder_answers.empty()) return std::nullopt;
    auto a = folder_answers.front();
    folder_answers.pop_front();
    return a;
  }
};

// A window list whose quit request goes nowhere.
class NoWindows : public commands::Windows {
 public:
  void request_quit() override {}
};

// Counts quit requests.
class CountingWindows : public commands::Windows {
 public:
  int quits = 0;
  void request_quit() override { ++quits; }
};

// A page_document fixture of `n` pages, opened.
inline quorsel_core::document::Document pages(std::size_t n) {
  return *quorsel_core::document::Document::from_bytes(quorsel_core::testing::page_document(n).bytes());
}

// The bytes of a page_document fixture.
inline std::vector<std::uint8_t> pdf(std::size_t pages = 1) {
  return quorsel_core::testing::page_document(pages).bytes();
}

// Takes in what open jobs found, as the window does each frame, until none of open_path's opens
// is on its way; false when one is still going after `bound` (a bound on a hang).
inline bool finish_opens(app::QuorselApp& app, std::chrono::seconds bound = std::chrono::seconds(180)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    jobs::poll<app::QuorselApp>(nullptr, app, app.jobs, {});
    if (!app.opens_pending()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct AppHarness {
  FakeToolkit kit;
  FakeMessageBoxes boxes;
  FakeFileDialogs dialogs;
  app::QuorselApp app{kit, boxes, dialogs};
  // The files handed to the desktop's opener, in order; nothing is started.
  std::vector<std::filesystem::path> system_opened;

  // The sandboxed pre-check has its own tests; here every file may be parsed.
  AppHarness() {
    app.pre_check = [](const std::filesystem::path&, const quorsel_core::document::SharedBytes&) {
      return true;
    };
    app.open_with_system = [this](const std::filesystem::path& path) -> std::expected<void, std::string> {
      system_opened.push_back(path);
      return {};
    };
  }
};

// The bytes of the tab's document after adding one Square annotation to page 0.
inline auto square_at(double x) {
  return [x](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    namespace obj = quorsel_core::obj;
    auto annot = obj::Dict::typed("Annot")
                     .with("Subtype", obj::Object::name("Square"))
                     .with("Rect", obj::Object::rect({x, 100, x + 50, 150}));
    auto r = quorsel_core::edit::add_annotation(e, 0, std::move(annot));
    if (!r) return std::unexpected(r.error());
    return {};
  };
}

inline std::vector<std::uint8_t> with_square(const quorsel_core::document::Document& doc,
                                             double x = 100) {
  auto bytes = quorsel_core::edit::apply(doc, square_at(x));
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// The same edit as a tab's tools make it: the new bytes share the document's buffer.
inline quorsel_core::document::SharedBytes shared_square(const quorsel_core::document::Document& doc,
                                                         double x = 100) {
  auto bytes = quorsel_core::edit::apply_shared(doc, square_at(x));
  return bytes ? std::move(*bytes) : nullptr;
}

inline std::vector<std::uint8_t> bytes_of(const tab::Tab& t) { return t.doc->data()->to_vector(); }

// Waits for every job of the harness to end (120 s, a generous hang bound), then hands their
// results over as a frame does. False when a job was still running at the bound.
inline bool finish_jobs(AppHarness& h) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (h.app.jobs.any_unfinished() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool ended = !h.app.jobs.any_unfinished();
  jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  return ended;
}

// A Save or Save As as the window runs it: the command, then the frames that take in its
// write's outcome (a 120 s bound on a hang). False when the write was still going then.
// finish_saves is the second half, for saves started otherwise.
inline bool finish_saves(app::QuorselApp& app) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    jobs::poll(nullptr, app, app.jobs, jobs::OutputOpener<app::QuorselApp>{});
    if (!app.any_saving()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
inline bool save_now(app::QuorselApp& app, bool save_as, bool force) {
  app.save_inner(save_as, force);
  return finish_saves(app);
}

// Textures that only number what they are asked to make.
class NumberedTextures final : public render_pool::Textures {
 public:
  std::optional<std::uint64_t> create(const std::string&, std::uint32_t, std::uint32_t, const std::uint8_t*) override {
    return next_++;
  }
  void destroy(std::uint64_t) override {}
  void* im_texture(std::uint64_t) const override { return nullptr; }
  std::uint32_t max_side() const override { return 16384; }

 private:
  std::uint64_t next_ = 1;
};

// Repaint requests that go nowhere.
class QuietRepaint final : public app::Repaint {
 public:
  void request() override {}
  void request_after(std::chrono::milliseconds) override {}
};

// A job thread that does not start: the job's body is held back until the test runs it
// (`held_body()()`), and the window's thread goes on meanwhile. For `jobs.start_thread`.
inline std::move_only_function<void()>& held_body() {
  static std::move_only_function<void()> body;
  return body;
}
inline std::expected<void, std::string> hold_body(const std::string&, std::move_only_function<void()> body) {
  held_body() = std::move(body);
  return {};
}

}  // namespace tirven::fakes
