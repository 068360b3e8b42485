#pragma once
// The application record: tabs, preferences, pending requests for dialogs, the status line
// and the services of the toolkit. Owned and used by the UI thread only; it needs no window,
// so the logic runs under tests with fake services.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/edit/content/edit_mode.h"
#include "app/document/files/datafiles.h"
#include "app/document/jobs/jobs.h"
#include "app/document/files/limits_guard.h"
#include "app/document/files/pending_open.h"
#include "app/view/page_view/render_pool.h"
#include "app/document/safety/safety.h"
#include "app/document/settings/settings.h"
#include "app/document/tabs/tab.h"
#include "app/view/find/folder.h"
#include "app/forms/fill/form_fill.h"
#include "app/forms/fill/submit.h"
#include "app/shell/keys/keys_app.h"
#include "app/view/media/media_player.h"
#include "app/forms/prepare/prepare.h"
#include "app/comment/tools/tools.h"
#include "app/view/page_view/view.h"
#include "app/view/page_view/viewtools.h"
#include "app/shell/dialogs/dialogs.h"
#include "app/shell/window/session.h"
#include "app/shell/window/shell.h"
#include "app/shell/window/ui_services.h"
#include "app/view/read_aloud/readaloud.h"
#include "app/edit/structure/navigation_edit.h"
#include "app/document/precheck/policy.h"
#include "core/document/document.h"
#include "core/write/persist.h"
#include "platform/os/private_folder.h"

namespace quorsel_core::action {
struct Action;
struct ActionChain;
}  // namespace quorsel_core::action
namespace tirven::open_params {
struct OpenParams;
}  // namespace tirven::open_params
namespace tirven::remote {
class RemoteServer;
}  // namespace tirven::remote
namespace tirven::js_host {
class JsHost;
}  // namespace tirven::js_host

namespace tirven::app {

// A save found the file changed by another program; the conflict dialog of that tab decides.
struct SaveConflict {
  quorsel_core::persist::SaveError error;
  std::uint64_t tab_id = 0;
};

// The status of a Save asked for while the tab's previous save is still being written.
inline constexpr std::string_view kStillSaving = "The document is still being saved.";

// How long a status message stays, in seconds of input time.
inline constexpr double kStatusSeconds = 6.0;

class QuorselApp;

// The pre-check a new application starts with: the sandboxed worker (isolation::allow_open).
// While it is in place, open_path runs the worker from a job instead of the window's thread.
struct SandboxedPreCheck {
  QuorselApp* app = nullptr;
  bool operator()(const std::filesystem::path& path, const quorsel_core::document::SharedBytes& bytes) const;
};

// Runs with the tab once open_path has the file open in it. (Named only in declarations here:
// the application is not complete yet.)
using Opened = std::move_only_function<void(QuorselApp&, tab::Tab&)>;

class QuorselApp {
 public:
  // The services must outlive the application.
  QuorselApp(Toolkit& toolkit, MessageBoxes& message_boxes, FileDialogs& file_dialogs);

  // ---- services
  Toolkit* toolkit;
  MessageBoxes* message_boxes;
  FileDialogs* file_dialogs;

  // Fields of the window being drawn (tabs, find, tool, dialogs, panes, view flags, jobs, status
  // line...) have a twin in windows::Session and are exchanged with it for each child window.

  // ---- documents
  std::vector<tab::Tab> tabs;
  std::size_t active = 0;
  std::vector<std::filesystem::path> closed_paths;  // most recent last

  // ---- the organization's policy: loaded at start-up before any file opens; until then (and
  // in tests) nothing is turned off.
  policy::Policy policy;

  // ---- preferences
  prefs::Prefs prefs;
  prefs::RememberedViews remembered_views;
  // Write the preferences and the remembered views; by default nothing is written (tests).
  // The error is the reason shown to the user.
  std::function<std::expected<void, std::string>(const prefs::Prefs&)> store_prefs;
  std::function<std::expected<void, std::string>(const prefs::RememberedViews&)> store_views;
  // A failed write of the settings is shown once per run; later ones are only logged.
  bool settings_failure_shown = false;
  // When the state is next stored, in the toolkit's input time; none before the first frame.
  std::optional<double> next_state_save;

  // ---- what the dialogs and bars show
  dialogs::Dialogs dialogs;  // the general dialogs of the window being drawn
  datafiles::DataFilesState datafiles;  // the certificate import waiting for an answer
  StatusLine status;
  std::optional<std::string> hint;
  std::optional<SaveConflict> save_conflict;
  // One-shot confirmation: set by the automation step "ext-ok" and by commands that open a
  // dialog ready to run; the first window drawn that reads it clears it and takes it as a press
  // of its main button.
  bool ext_ok = false;
  // The link dialog, at most one for the application; bound to the tab it was opened on.
  std::optional<navigation_edit::LinkDialog> link_dialog;
  // The extension host: ext's own dialog and the per-feature state store.
  ext::ExtState ext;
  keys::State keys;  // the shortcut dispatch cache and the Keyboard Shortcuts dialog
  shell::Shell shell_state;  // shared by every window
  // The side pane shown (0 thumbnails, 1 bookmarks, 2 attachments, 3 layers, ...), none when
  // closed.
  std::optional<std::uint8_t> nav_pane;
  bool full_screen = false;
  bool read_mode = false;
  bool reflow = false;
  bool organize_view = false;  // the window shows the organize view
  std::uint8_t tile_mode = 2;  // 0 tiles stacked, 1 side by side, 2 no tiling
  // Read Out Loud, for every window: one speech at a time.
  readaloud::ReadAloud read_aloud;

  // ---- the document view
  tools::Tool tool = tools::Tool::Select;
  tools::ToolState tool_state;
  // The Add Signature window of this document window.
  fillsign::SignDialog sign_dialog;
  // The pictures of the saved-signature strip, for every window.
  fillsign::ChipCache signature_chips;
  // The Edit Text & Images mode, present while it is on.
  std::optional<content_edit::EditMode> edit_content;
  // Prepare Form, present while it is on.
  std::optional<prepare::Prepare> prepare;
  // Form filling: the in-place editor and the field list of the active tab.
  form_fill::FormsUi forms;
  // The form submission waiting for confirmation and the one being sent.
  submit::SubmitState submit;
  // Runs document scripts (the window's is scripts::ScriptHost); none equals scripting off.
  js_host::JsHost* js_host = nullptr;
  // The JavaScript Console, for the whole run: shown, the input and what runs have answered.
  bool show_js_console = false;
  std::string js_console_input;
  std::string js_console_log;
  view::ViewInteraction interaction;
  viewtools::ViewToolsState view_tools;
  ::tirven::find::FindState find;
  // The folder search of the Advanced Search window: one for the application, whichever window
  // started it, polled every frame.
  ::tirven::find::FolderSearch folder_search;
  // The pages laid out by the last drawn frame, and where the document area was.
  std::vector<geom::PageXf> visible_pages;
  geom::Rect doc_area;
  // The desktop clipboard; the system one unless replaced (tests).
  Clipboard* clipboard = nullptr;

  // ---- subsystems
  // Windowless until the window layer installs one with textures and workers.
  std::unique_ptr<render_pool::RenderPool> render_pool;
  safety::SafetyState safety;
  windows::Windows windows;  // the child windows; never exchanged
  limits_guard::State limits;
  jobs::Jobs jobs;
  // Decides whether a file read for opening may be parsed; when it refuses it has told the
  // user why. The sandboxed pre-check unless replaced (tests).
  std::function<bool(const std::filesystem::path&, const quorsel_core::document::SharedBytes&)>
      pre_check;
  // Hands a file to the desktop's default application; the error says why it could not be
  // started. The system opener unless replaced (tests and scripts record instead).
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> open_with_system;
  // Hands a web address to the desktop's browser; the error says why it could not be started.
  // The system opener unless replaced (tests and scripts record instead).
  std::function<std::expected<void, std::string>(const std::string&)> open_url;
  // Where attachments are written to be opened: a private folder made on first use under
  // `attachment_root` (the system's temporary folder when empty) and removed with everything
  // in it when the record ends.
  std::filesystem::path attachment_root;
  std::optional<platform::os::PrivateFolder> attachment_folder;
  // True for a file of that folder: a copy made to be viewed, not a place the user chose, so
  // saving its tab asks where, and it is never remembered across runs.
  bool private_copy(const std::filesystem::path& path) const;
  // The remote-control server whose requests the main window's frame takes; none when remote
  // control is off or could not start.
  std::shared_ptr<remote::RemoteServer> remote_server;
  // Since when remote requests have waited for files still opening; none while none open.
  std::optional<std::chrono::steady_clock::time_point> remote_held_since;
  // The sound playing, the media question, the tabs allowed to skip it, the media folder.
  media_player::MediaState media;

  // The active tab, or null when there is none.
  tab::Tab* active_tab();
  const tab::Tab* active_tab() const;
  // The tab with that id, or null.
  tab::Tab* tab_by_id(std::uint64_t id);

  // Sets the status line, stamped with the current input time. Must not be called while
  // holding the toolkit's lock.
  void set_status(std::string text);
  // The status text to show now, or none once it has expired.
  std::optional<std::string> visible_status();

  // Opens a file into a tab, or brings its tab to the front; every outcome is shown through
  // the record (error dialog, password prompt, status). With the sandboxed pre-check in place
  // the file is read and checked by a job and opens in a later frame (`then` runs then, with
  // the tab); otherwise, and for a file already open, before this returns.
  void open_path(const std::filesystem::path& path, std::optional<std::string> password = {});
  void open_path(const std::filesystem::path& path, std::optional<std::string> password, Opened then);
  // Runs `then` with the tab of a file open_path is opening or has open; false (nothing runs)
  // when it is neither, e.g. after a refusal or a cancelled dialog.
  bool when_open(const std::filesystem::path& path, Opened then);
  // As open_path, but all of it before this returns, the pre-check included: for the few
  // callers that must answer with the outcome at once (remote control, merges).
  void open_path_now(const std::filesystem::path& path, std::optional<std::string> password = {});
  // Opens of open_path not finished yet, in the order asked; a stopped one goes, with its line
  // in the Background Tasks window, at the next call of opens_pending.
  std::vector<PendingOpen> opening;
  bool opens_pending();
  // A file is opening or pages are being drawn (finished opens are not taken in here).
  bool pages_coming() const;
  // Imports a data file (form data, certificates, digital IDs) instead of opening it.
  void open_data_file(const std::filesystem::path& path);
  // Closes the tab; a modified tab without `force` only opens the unsaved-changes question.
  void close_tab(std::size_t index, bool force);

  // Save (or Save As) of the active tab; `force` overwrites a file changed by another program.
  // The checks and the file dialog come first; a job then writes the file, and its outcome
  // (the tab saved, the status, an error or conflict question, then `after` with the tab's
  // id on success) is taken in by a later frame's job polling.
  using AfterSave = std::move_only_function<void(QuorselApp&, std::uint64_t)>;
  void save_inner(bool save_as, bool force, AfterSave after = nullptr);
  // The tab's save is being written, or its outcome waits for the next polling.
  bool saving(const tab::Tab& t) const;
  bool any_saving() const;

  // Called once by start-up after the last frame: the checkpoint channel closes and the
  // queued copies and discards are finished (waiting at most 5 seconds).
  void on_exit();

  // Writes the preferences (Prefs::save unless replaced); the first failure of the run is
  // shown in the error dialog.
  void save_prefs();
  // Writes the remembered views, reported like save_prefs.
  void save_views();

  // ---- navigation
  // Records the current view in the tab's history and asks the view to go to the page.
  void go_to(std::size_t page, std::optional<std::pair<double, double>> position = {},
             std::optional<float> zoom = {});
  // The current view as a page and an XYZ destination (left, top in user space, zoom).
  struct ViewTarget {
    std::size_t page = 0;
    std::optional<double> left, top;
    float zoom = 1;
  };
  std::optional<ViewTarget> current_view_target() const;
  // Brings a search hit into view unless its first rectangle is visible already.
  void reveal_hit(std::size_t page, std::size_t first, std::size_t count);
  void read_article(std::size_t article, std::size_t bead);
  // Carries out the chain's actions in order (each Next chain depth first); one that fails
  // does not stop the rest.
  void follow(const quorsel_core::action::ActionChain& chain);
  // Carries out one action of a link, bookmark or trigger; refusals go to the status line or
  // the error dialog.
  void perform(const quorsel_core::action::Action& action);
  // Opens a web or e-mail address under the link policy.
  void open_uri(std::string_view address);
  // Plays the media of a screen, movie or sound annotation of the active tab.
  void play_annotation_media(int object, int generation);
  // The Rendition, Movie and Sound actions.
  void perform_media(const quorsel_core::action::Action& action);
  // Plays a document's sound in the application, or hands other media to the desktop's
  // player once the user agreed for that tab; refusals and failures go to the error dialog.
  void play_media(const quorsel_core::media::MediaSource& source);
  // Opens the file with the desktop's default application; the status line or the error
  // dialog says how it went.
  void open_with_player(const std::filesystem::path& path);
  // Applies open parameters (page, zoom, view, named destination, panes, search...) to the
  // active tab; nothing without a tab or a set field.
  void apply_open_params(const open_params::OpenParams& params);
  // edit.copy: the selected text to the clipboard.
  void copy();
  // tools.attach: a file chosen in the open panel becomes an embedded file of the active
  // tab's document (one undoable change); the status line says so. Nothing without a tab.
  void add_attachment();
  // ---- page-editing modes
  bool prepare_form_on() const { return prepare.has_value(); }
  // Leaves Prepare Form, with its pop-ups and Properties window; nothing when it is off.
  void end_prepare_form();
  // Switches Prepare Form off, or on for the active tab: refused (with an error text) when the
  // document forbids changing its form; a document without fields gets detection first.
  void toggle_prepare_form();
  // Detects and creates fields on one page or on every page as one undoable step; the number
  // created, 0 after a refusal or failure (whose text is shown).
  std::size_t detect_fields(bool single, std::size_t page);
  // Switches Edit Text & Images off, or on for the active tab (Select tool, the view's own
  // pointer handling off); a document that forbids changes is refused with an error text.
  void toggle_edit_content();

  // Carries out the events of the document view, in order.
  void handle_view_events(const std::vector<view::ViewEvent>& events);
};

// The name proposed by the save dialog for a tab.
std::string default_save_name(const tab::Tab& tab);
// True when the two paths name the same file: equal, equal component by component, or equal
// once both are made canonical.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// A path as shown in messages.
std::string shown(const std::filesystem::path& path);

}  // namespace tirven::app
