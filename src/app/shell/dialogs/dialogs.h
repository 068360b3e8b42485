#pragma once
// The general dialogs of one window: every part of the application opens one by setting its
// slot in `Dialogs` and returns; `show` draws each open dialog every frame, in one fixed
// order, and carries out the answer. A dialog is open exactly while its slot is set. UI thread
// only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sign/signatures/trusted_certs.h"
#include "app/sign/signatures/sign_state.h"
#include "app/view/page_view/geom.h"
#include "core/write/persist.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::print {
struct PrintWindow;
}

namespace tirven::dialogs {

// A web link from a document waiting for Allow or Block.
struct UriConfirm {
  std::string uri;
  std::string host;  // as written in the address: case and port kept
  bool remember = false;
  friend bool operator==(const UriConfirm&, const UriConfirm&) = default;
};

// A file waiting for its document-open password.
struct PasswordPrompt {
  std::filesystem::path path;
  std::string password;  // typed so far; wiped once answered
  bool wrong = false;    // the password tried last was wrong
  bool recovery = false; // the file is a recovery copy (safety::recover), named by `path`
};

// A folder search hit being opened: its file, and the page to show once that file has a tab.
struct HitOpen {
  std::filesystem::path path;
  std::size_t page = 0;
  friend bool operator==(const HitOpen&, const HitOpen&) = default;
};

// A save that could not replace its file: read-only, else held by another program. Its
// answers act on the tab whose save it was, which may no longer be the active one.
struct SaveRefused {
  std::filesystem::path path;
  bool read_only = false;
  std::uint64_t tab_id = 0;
};

// A save's failure waiting for the one shown before it to be answered.
struct FailedSave {
  quorsel_core::persist::SaveError error;
  std::uint64_t tab_id = 0;
};

struct Dialogs {
  // ---- modals
  std::optional<PasswordPrompt> password;
  std::optional<std::string> error;  // a later message replaces an unanswered one
  // What the user must do first, or that there is nothing to do: nothing failed, so it is
  // shown with OK only, neither logged nor given a reference.
  std::optional<std::string> notice;
  std::optional<SaveRefused> save_refused;
  // Saves end in their jobs, several at once after Save All: a failure met while an error,
  // refusal or conflict is shown waits here, oldest first (see app::show_failed_saves).
  std::vector<FailedSave> failed_saves;
  std::vector<std::string> js_alerts;   // oldest first; see push_alert
  std::optional<std::size_t> unsaved;   // the tab whose close asks about its changes
  std::optional<UriConfirm> uri_confirm;
  std::optional<std::string> goto_page;
  std::optional<std::string> zoom_to;
  // The open Print window.
  std::shared_ptr<print::PrintWindow> print;

  // ---- windows
  std::size_t preferences_category = 0;
  // The speech program's voices (code, name), read by a job when Preferences opens; none while
  // closed or while that job runs.
  std::optional<std::vector<std::pair<std::string, std::string>>> preference_voices;
  std::optional<std::uint64_t> preference_voices_job;  // the job listing them, while it runs
  std::string preference_voice_typed;  // what narrows that list
  bool show_preferences = false;
  bool show_about = false;
  bool show_help = false;
  bool show_search = false;
  // Advanced Search: 0 "In the current document", 1 "All PDF documents in a folder…", and the
  // text of its field.
  std::uint8_t search_scope = 0;
  std::string search_query;
  // Its hit whose file is being opened: the page goes to that file's tab, never to another.
  std::optional<HitOpen> hit_open;
  bool show_accessibility = false;
  bool show_scale_ratio = false;
  std::optional<std::string> launch;  // the file a Launch action wants opened
  // What the Signatures page shows of each trusted certificate file, read once per file.
  std::map<std::filesystem::path, std::vector<trusted_certs::Row>> trusted_rows;

  // "Sign with a Digital ID".
  std::optional<SignDialogDigital> sign_digital;

  // ---- the page context menu, at this point of the window
  std::optional<geom::Vec2> context_menu;
};

// At most this many alerts wait; a document script that loops would queue them without end.
inline constexpr std::size_t kMaxAlerts = 100;

// Queues a document JavaScript alert; beyond kMaxAlerts waiting it is dropped and logged.
void push_alert(Dialogs& dialogs, std::string text);

// Modals lie over a black backdrop at this alpha (of 255) that takes the pointer; a click on
// it does not close a modal, only its buttons do (Escape presses its Cancel, see window_keys).
inline constexpr int kBackdropAlpha = 100;

// Opens the modal `id` while `wanted`: centred in the window, `width` points wide, over the
// backdrop. Returns whether its body is to be drawn; then app_a11y::end_popup must follow.
// Called every frame with the slot's state, so a slot cleared elsewhere closes the modal. With
// `actions`, what is drawn before app_a11y::action_row scrolls above the row when the screen is
// too short for it (a long message).
bool begin_modal(const char* id, bool wanted, float width, bool actions = false);

// The Zoom To field read as a percentage: white space trimmed, then every trailing '%'
// removed, then a decimal floating-point number (sign, fraction, exponent; "inf" accepted).
// None when the rest is not wholly a number, or is not a number.
std::optional<float> read_percent(std::string_view text);

// The zoom factor for a percentage: percent / 100 within 8.33 % to 6400 %.
float zoom_for_percent(float percent);

// The last component of the path for display (invalid UTF-8 replaced); empty without one.
std::string file_name(const std::filesystem::path& path);

// Draws the open dialogs of the current window into the current ImGui context, between
// NewFrame and Render, after the page view, panes and tool windows, and carries out the
// answers. First a save failure waiting in `failed_saves` is shown, once no other is.
// Modals first (password, error, notice, save refused, JavaScript alert, unsaved changes,
// web link, Go To Page, Zoom To), then the windows, then the page context menu and the
// Launch File window.
void show(app::QuorselApp& app);

}  // namespace tirven::dialogs
