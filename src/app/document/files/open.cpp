#include "app/document/files/open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <system_error>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/protect/certificates/cert.h"
#include "app/forms/fill/data_open.h"
#include "app/document/files/datafiles.h"
#include "app/document/files/early_open.h"
#include "app/document/tabs/fd_owner.h"
#include "app/forms/scripts/script_host.h"
#include "app/document/precheck/isolation.h"
#include "app/view/page_view/first_picture.h"
#include "core/document/document.h"
#include "core/document/properties.h"

namespace tirven::app {

namespace {

using quorsel_core::Error;
using quorsel_core::persist::FileTime;

Error errno_error(int e) { return Error::io(std::error_code(e, std::generic_category())); }

using detail::Fd;

FileTime mtime_of(const struct stat& st) {
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

std::expected<FileRead, Error> read_document_file(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(errno_error(errno));
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(errno_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(errno_error(EISDIR));
  auto data = quorsel_core::document::read_shared_fd(f.fd);
  if (!data) return std::unexpected(std::move(data).error());
  struct stat after{};
  FileRead out;
  out.modified = ::fstat(f.fd, &after) == 0 ? mtime_of(after) : mtime_of(st);
  out.bytes = std::move(*data);
  return out;
}

void apply_page_mode(QuorselApp& app, std::string_view mode) {
  auto show_pane = [&](std::uint8_t pane) {
    app.nav_pane = pane;
    app.prefs.show_nav_pane = true;
  };
  if (mode == "UseOC") show_pane(3);
  else if (mode == "UseThumbs") show_pane(0);
  else if (mode == "UseOutlines") show_pane(1);
  else if (mode == "UseAttachments") show_pane(2);
  else if (mode == "FullScreen") app.full_screen = true;
}

std::string open_error_text(const std::filesystem::path& path, const Error& error) {
  return "Tirven could not open \u201C" + shown(path) + "\u201D.\n\n" + error.message();
}

struct OpenFinish {
  std::move_only_function<void(QuorselApp&)> run;
};

struct OpenFollowUps {
  std::vector<Opened> list;
};

namespace {

// What an open's job hands back.
using early_open::CheckedRead;

tab::Tab* tab_showing(QuorselApp& app, const std::filesystem::path& path) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    if (app.tabs[i].path && (app.tabs[i].path->native() == path.native() || *app.tabs[i].path == path)) {
      app.active = i;
      return &app.tabs[i];
    }
  }
  return nullptr;
}

// The file as read and let through: parsed and shown in a new tab.
void open_read(QuorselApp& app, const std::filesystem::path& path, std::optional<std::string> password,
               FileRead read, Opened then) {
  auto opened = quorsel_core::document::Document::from_bytes(read.bytes, std::move(password));
  if (!opened) {
    switch (opened.error().kind()) {
      case Error::Kind::PasswordRequired:
        app.dialogs.password = dialogs::PasswordPrompt{path, {}, false};
        return;
      case Error::Kind::WrongPassword:
        app.dialogs.password = dialogs::PasswordPrompt{path, {}, true};
        return;
      case Error::Kind::UnsupportedEncryption:
        if (protect::cert::offer(app, path, read.bytes)) return;
        app.dialogs.error = open_error_text(path, opened.error());
        return;
      default:
        app.dialogs.error = open_error_text(path, opened.error());
        return;
    }
  }
  app.dialogs.password.reset();

  // The tab is shown at once: its pages are examined against the limits as they are first
  // drawn, the whole document and the fingerprint on another thread (limits_guard::step).
  auto print = std::make_shared<tab::PendingPrint>();
  tab::Tab t(std::move(*opened), app.prefs, path, std::nullopt, false, print);
  limits_guard::start_check(app, t, read.bytes, read.modified, std::move(print));

  if (app.prefs.remember_view && !t.nav_target) {
    if (auto view = app.remembered_views.get(path)) {
      const std::size_t pages = t.doc->page_count();
      t.nav_target = tab::NavTarget{pages == 0 ? 0 : std::min(view->page, pages - 1), {}, {}};
      if (view->zoom > 0) {
        t.zoom = view->zoom;
        t.zoom_mode = prefs::ZoomMode::Custom;
      }
    }
  }

  const auto vp = quorsel_core::document::viewer_preferences(*t.doc);
  if (vp.page_mode) apply_page_mode(app, *vp.page_mode);

  // The folder of a private copy is gone after exit.
  if (!app.private_copy(path)) app.prefs.add_recent(path);
  app.save_prefs();
  const std::optional<std::string> xfa_status = t.xfa_status;
  const std::uint64_t id = t.id;
  app.tabs.push_back(std::move(t));
  app.active = app.tabs.size() - 1;
  // Page 1 as the check drew it stays on screen until the tab's own drawing comes.
  first_picture::adopt(app, app.tabs.back());
  if (xfa_status) app.set_status(*xfa_status);
  js_host::run_open_scripts(app);
  if (tab::Tab* shown_tab = then ? app.tab_by_id(id) : nullptr) then(app, *shown_tab);
}

// Reading, the pre-check and parsing, one after the other on the window's thread.
void open_here(QuorselApp& app, const std::filesystem::path& path, std::optional<std::string> password, Opened then) {
  auto read = read_document_file(path);
  if (!read) {
    app.dialogs.error = open_error_text(path, read.error());
    return;
  }
  if (app.pre_check && !app.pre_check(path, read->bytes)) return;
  open_read(app, path, std::move(password), std::move(*read), std::move(then));
}

// An open's job is listed while it runs, so that it can be stopped; once it is over it leaves
// no line behind in the Background Tasks window.
void forget_job(QuorselApp& app, const std::shared_ptr<const jobs::Shared>& job) {
  std::erase_if(app.jobs.jobs, [&](const jobs::Job& j) { return j.shared == job; });
}

std::string opening_text(const std::filesystem::path& path) {
  return "Opening \u201C" + path.filename().string() + "\u201D\u2026";
}

bool stopped(const PendingOpen& p) {
  std::lock_guard lock(p.job->mutex);
  return p.job->state.kind == jobs::JobState::Kind::Cancelled;
}

// Opens finish in the order they were asked for (the tabs of files named together come in
// their order), each as soon as every one before it has finished or was stopped.
void finish_ready_opens(QuorselApp& app) {
  while (!app.opening.empty()) {
    PendingOpen& front = app.opening.front();
    if (!front.ready && !stopped(front)) return;
    const auto finish = std::move(front.ready);
    const auto job = front.job;
    const std::filesystem::path path = front.path;
    app.opening.erase(app.opening.begin());
    forget_job(app, job);
    if (!finish) {
      if (app.status.text == opening_text(path)) app.status.text.reset();
      continue;
    }
    // It may open more files: they queue behind the rest.
    finish->run(app);
    // A picture the tab did not take (the file was refused, or asks for a password) goes.
    early_open::forget_picture();
    // The new tab's page is asked for by the next frame, which nothing else may bring soon.
    if (app.toolkit) app.toolkit->request();
  }
}

// Hands the job's outcome to its place in the queue.
void outcome_ready(QuorselApp& app, const std::shared_ptr<const jobs::Shared>& job,
                   std::move_only_function<void(QuorselApp&)> finish) {
  for (PendingOpen& p : app.opening)
    if (p.job == job) p.ready = std::make_shared<OpenFinish>(OpenFinish{std::move(finish)});
  finish_ready_opens(app);
}

}  // namespace

void QuorselApp::open_path(const std::filesystem::path& path, std::optional<std::string> password) {
  open_path(path, std::move(password), Opened{});
}

void QuorselApp::open_path(const std::filesystem::path& path, std::optional<std::string> password, Opened then) {
  if (tab::Tab* t = tab_showing(*this, path)) {
    if (then) then(*this, *t);
    return;
  }
  if (datafiles::is_data_file(path)) {
    open_data_file(path);
    return;
  }
  // Only the sandboxed worker is slow enough to need a job; a replaced check runs in place.
  if (!pre_check.target<SandboxedPreCheck>()) {
    open_here(*this, path, std::move(password), std::move(then));
    return;
  }
  // A second request while the file is on its way is the same open.
  opens_pending();
  for (PendingOpen& p : opening) {
    if (p.path.native() != path.native() || stopped(p)) continue;
    if (then) p.follow_ups->list.push_back(std::move(then));
    return;
  }

  auto job = std::make_shared<std::shared_ptr<const jobs::Shared>>();
  auto follow_ups = std::make_shared<OpenFollowUps>();
  if (then) follow_ups->list.push_back(std::move(then));
  then = [follow_ups](QuorselApp& app, tab::Tab& t) {
    const std::uint64_t id = t.id;
    for (auto& next : follow_ups->list) {
      // One of them may have closed it.
      tab::Tab* still = app.tab_by_id(id);
      if (!still) return;
      next(app, *still);
    }
  };
  auto work = [path](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
    // A file named on the command line has been on its way since the process started.
    if (auto early = early_open::take(path, ctx.cancel_flag.get())) {
      if (!ctx.cancelled()) ctx.set_result(std::move(*early));
      return {};
    }
    if (ctx.cancelled()) return {};
    CheckedRead out{read_document_file(path), std::nullopt};
    if (out.read && !ctx.cancelled()) {
      const auto& bytes = out.read->bytes;
      out.failure = bytes ? isolation::examine(*bytes, ctx.cancel_flag.get())
                          : isolation::examine(std::span<const std::uint8_t>(), ctx.cancel_flag.get());
    }
    // A stopped open leaves nothing to take in.
    if (!ctx.cancelled()) ctx.set_result(std::move(out));
    return {};
  };
  auto done = [path, password = std::move(password), then = std::move(then), job](QuorselApp& app,
                                                                               CheckedRead got) mutable {
    outcome_ready(app, *job, [path, password = std::move(password), then = std::move(then),
                              got = std::move(got)](QuorselApp& a) mutable {
      if (a.status.text == opening_text(path)) a.status.text.reset();
      if (!got.read) {
        a.dialogs.error = open_error_text(path, got.read.error());
        return;
      }
      if (got.failure) {
        std::string refusal;
        if (!isolation::admit(*a.message_boxes, path, *got.failure, &refusal)) {
          if (!refusal.empty()) a.dialogs.error = std::move(refusal);
          return;
        }
      }
      // Opened another way while it was being checked.
      if (tab::Tab* t = tab_showing(a, path)) {
        if (then) then(a, *t);
        return;
      }
      open_read(a, path, std::move(password), std::move(*got.read), std::move(then));
    });
  };
  auto failed = [path, job](QuorselApp& app, const std::string& text) {
    outcome_ready(app, *job, [path, text](QuorselApp& a) {
      if (a.status.text == opening_text(path)) a.status.text.reset();
      a.dialogs.error = "Tirven could not open \u201C" + shown(path) + "\u201D.\n\n" + text;
    });
  };
  // The window wakes when the job ends, not at its next timed look.
  std::shared_ptr<Repaint> wake(std::shared_ptr<void>(), toolkit);
  const bool jobs_shown = jobs.window_open;
  const std::uint64_t id = jobs.spawn_then<CheckedRead>(std::move(wake), opening_text(path), std::move(work),
                                                        std::move(done), std::move(failed));
  jobs.window_open = jobs_shown;
  if (const jobs::Job* started = jobs.find(id)) {
    *job = started->shared;
    opening.push_back(PendingOpen{path, started->shared, {}, std::move(follow_ups)});
  }
  set_status(opening_text(path));
}

void QuorselApp::open_path_now(const std::filesystem::path& path, std::optional<std::string> password) {
  if (tab_showing(*this, path)) return;
  if (datafiles::is_data_file(path)) {
    open_data_file(path);
    return;
  }
  open_here(*this, path, std::move(password), {});
}

bool QuorselApp::when_open(const std::filesystem::path& path, Opened then) {
  opens_pending();
  for (PendingOpen& p : opening) {
    if (p.path.native() != path.native() || stopped(p)) continue;
    p.follow_ups->list.push_back(std::move(then));
    return true;
  }
  tab::Tab* t = tab_showing(*this, path);
  if (t && then) then(*this, *t);
  return t != nullptr;
}

bool QuorselApp::opens_pending() {
  finish_ready_opens(*this);
  return !opening.empty();
}

bool QuorselApp::pages_coming() const { return !opening.empty() || (render_pool && render_pool->in_flight()); }

void QuorselApp::open_data_file(const std::filesystem::path& path) {
  const datafiles::ImportScope importing(datafiles);
  const datafiles::Kind kind = datafiles::kind_of(path);
  auto read = read_document_file(path);
  if (!read) {
    const auto ec = read.error().source();
    dialogs.error = "\u201C" + shown(path) + "\u201D could not be read: " +
                    (ec ? ec->message() : read.error().message());
    return;
  }
  if (kind == datafiles::Kind::DigitalId) {
    const bool known = std::any_of(prefs.digital_ids.begin(), prefs.digital_ids.end(),
                                   [&](const std::filesystem::path& p) { return p == path; });
    if (!known) {
      prefs.digital_ids.push_back(path);
      save_prefs();
    }
    set_status("Added digital ID " + shown(path) + " \u2014 it is offered when you sign");
    return;
  }
  if (kind == datafiles::Kind::Certificates) {
    auto import = datafiles::read_certificates(path, *read->bytes);
    if (!import) {
      dialogs.error = std::move(import).error();
      return;
    }
    datafiles.pend(std::move(*import));
    return;
  }
  const std::span<const std::uint8_t> data(read->bytes->data(), read->bytes->size());
  if (kind == datafiles::Kind::Xdp) {
    form_fill::open_xdp(*this, path, data);
    return;
  }
  form_fill::import_data_file(*this, path, data);
}

void QuorselApp::close_tab(std::size_t index, bool force) {
  if (index >= tabs.size()) return;
  if (tabs[index].modified && !force) {
    dialogs.unsaved = index;
    return;
  }
  tab::Tab t = std::move(tabs[index]);
  tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
  // A half-drawn shape belongs to the tab it was started on.
  if (tool_state.gesture_tab == t.id) tool_state.drop_gestures();
  safety.discard(t.session_id);
  // Its find must not keep a worker on a closed document nor draw on the tab that takes its place.
  if (find.doc_key.first == t.id) find.clear();
  media_player::tab_closed(*this, t.id);
  // A note editor edits one tab's document; it goes with that tab.
  if (tool_state.note_editor && tool_state.note_editor->tab == t.id) tool_state.note_editor.reset();
  if (t.path) {
    closed_paths.push_back(*t.path);
    if (!private_copy(*t.path))
      remembered_views.set(*t.path, t.page, t.zoom_mode == prefs::ZoomMode::Custom ? t.zoom : 0.0f);
  }
  // The full document of a defused tab is large by definition; nothing can show it any more.
  limits.entries.erase(t.id);
  limits.pages.erase(t.id);
  render_pool->forget_doc(t.id);
  if (active >= tabs.size()) active = tabs.empty() ? 0 : tabs.size() - 1;
  // Reading another document goes on.
  if (read_aloud.tab == t.id) read_aloud.stop();
}

}  // namespace tirven::app
