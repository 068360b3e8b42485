#include "app/core/open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "app/core/app.h"
#include "app/protect_ui/cert.h"
#include "app/forms/data_open.h"
#include "app/core/datafiles.h"
#include "app/core/fd_owner.h"
#include "app/scripts/script_host.h"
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

std::string open_error_text(const std::filesystem::path& path, const Error& error) {
  return "Tirven could not open \u201C" + shown(path) + "\u201D.\n\n" + error.message();
}

void QuorselApp::open_path(const std::filesystem::path& path, std::optional<std::string> password) {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].path && (tabs[i].path->native() == path.native() || *tabs[i].path == path)) {
      active = i;
      return;
    }
  }
  if (datafiles::is_data_file(path)) {
    open_data_file(path);
    return;
  }

  auto read = read_document_file(path);
  if (!read) {
    dialogs.error = open_error_text(path, read.error());
    return;
  }
  if (pre_check && !pre_check(path, read->bytes)) return;

  auto opened = quorsel_core::document::Document::from_bytes(read->bytes, std::move(password));
  if (!opened) {
    switch (opened.error().kind()) {
      case Error::Kind::PasswordRequired:
        dialogs.password = dialogs::PasswordPrompt{path, {}, false};
        return;
      case Error::Kind::WrongPassword:
        dialogs.password = dialogs::PasswordPrompt{path, {}, true};
        return;
      case Error::Kind::UnsupportedEncryption:
        if (protect_ui::cert::offer(*this, path, read->bytes)) return;
        dialogs.error = open_error_text(path, opened.error());
        return;
      default:
        dialogs.error = open_error_text(path, opened.error());
        return;
    }
  }
  dialogs.password.reset();

  // The tab is shown at once: its pages are examined against the limits as they are first
  // drawn, the whole document and the fingerprint on another thread (limits_ui::step).
  auto print = std::make_shared<tab::PendingPrint>();
  tab::Tab t(std::move(*opened), prefs, path, std::nullopt, false, print);
  limits_ui::start_check(*this, t, read->bytes, read->modified, std::move(print));

  if (prefs.remember_view && !t.nav_target) {
    if (auto view = remembered_views.get(path)) {
      const std::size_t pages = t.doc->page_count();
      t.nav_target = tab::NavTarget{pages == 0 ? 0 : std::min(view->page, pages - 1), {}, {}};
      if (view->zoom > 0) {
        t.zoom = view->zoom;
        t.zoom_mode = prefs::ZoomMode::Custom;
      }
    }
  }

  const auto vp = quorsel_core::document::viewer_preferences(*t.doc);
  if (vp.page_mode) {
    const std::string& mode = *vp.page_mode;
    auto show_pane = [&](std::uint8_t pane) {
      nav_pane = pane;
      prefs.show_nav_pane = true;
    };
    if (mode == "UseOC") show_pane(3);
    else if (mode == "UseThumbs") show_pane(0);
    else if (mode == "UseOutlines") show_pane(1);
    else if (mode == "UseAttachments") show_pane(2);
    else if (mode == "FullScreen") full_screen = true;
  }

  // The folder of a private copy is gone after exit.
  if (!private_copy(path)) prefs.add_recent(path);
  save_prefs();
  const std::optional<std::string> xfa_status = t.xfa_status;
  tabs.push_back(std::move(t));
  active = tabs.size() - 1;
  if (xfa_status) set_status(*xfa_status);
  js_host::run_open_scripts(*this);
}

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
    forms_ui::open_xdp(*this, path, data);
    return;
  }
  forms_ui::import_data_file(*this, path, data);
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
  media_ui::tab_closed(*this, t.id);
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
