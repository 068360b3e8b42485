#pragma once
// Documents opened from a WebDAV server, as the application keeps them: the registry of
// working copies and each open tab's upload state. UI thread only.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include "app/share/cloud/items.h"
#include "share/cloud/registry.h"
#include "share/cloud/upload_state.h"
#include "share/syncfolders/syncfolders.h"
#include "share/util/task.h"
#include "share/webdav/client.h"
#include "share/webdav/types.h"

namespace tirven::app {
class QuorselApp;
}
namespace tirven::tab {
class Tab;
}

namespace tirven::share::cloud {

// Where the cloud browser looks: the root of a WebDAV account (`account` set) or a sync folder.
struct Place {
  std::string account;           // the account id; empty for a sync folder
  std::filesystem::path folder;  // the sync folder
  std::string label;             // the sync folder's label

  bool is_dav() const { return !account.empty(); }
  friend bool operator==(const Place&, const Place&) = default;
};

using Listing = std::expected<std::vector<quorsel_share::webdav::Entry>, quorsel_share::webdav::DavError>;

struct Browser {
  bool save = false;
  std::optional<Place> place;
  std::string dir;
  std::vector<Item> items;
  std::optional<std::size_t> selected;
  std::optional<quorsel_share::task::Task<Listing>> loading;
  std::optional<std::string> error;
  std::string name;
  std::optional<std::string> new_folder;
  std::optional<std::pair<std::string, std::optional<std::string>>> overwrite;  // target, its tag
};

// The step taken after signing in: list the browser's folder, or upload that tab.
struct PasswordPrompt {
  std::string account;
  std::string password;
  std::optional<std::string> message;
  std::optional<std::uint64_t> upload_tab;  // none: list again

  PasswordPrompt() = default;
  PasswordPrompt(const PasswordPrompt&) = delete;
  PasswordPrompt& operator=(const PasswordPrompt&) = delete;
  PasswordPrompt(PasswordPrompt&&) noexcept;
  PasswordPrompt& operator=(PasswordPrompt&&) noexcept;
  ~PasswordPrompt();
};

using Tested = std::expected<void, quorsel_share::webdav::DavError>;

struct AccountForm {
  std::optional<quorsel_share::task::Task<Tested>> test;
  std::string label;
  std::string url = "https://";
  std::string user;
  std::string password;
  std::optional<std::string> result;  // empty text: connected
  quorsel_share::webdav::AuthKind auth = quorsel_share::webdav::AuthKind::Auto;
  bool allow_insecure = false;

  AccountForm() = default;
  AccountForm(const AccountForm&) = delete;
  AccountForm& operator=(const AccountForm&) = delete;
  AccountForm(AccountForm&&) noexcept;
  AccountForm& operator=(AccountForm&&) noexcept;
  ~AccountForm();
};

struct CloudState {
  std::optional<std::filesystem::path> dir;  // the sharing folder the records were read from
  std::vector<quorsel_share::cloud::RemoteRecord> records;
  std::map<std::uint64_t, quorsel_share::cloud::DocState> docs;  // by tab id
  // The accounts signed in during this session, by id: their passwords live in the clients
  // only and are never written anywhere.
  std::map<std::string, std::shared_ptr<quorsel_share::webdav::Client>> clients;
  std::map<std::uint64_t, quorsel_share::task::Task<quorsel_share::cloud::Outcome>> uploads;  // by tab id
  std::vector<quorsel_share::webdav::Account> accounts;  // read with the records
  // Tabs already looked up in the registry: a tab is bound to its working copy's record only
  // in the first frame it exists, so one whose account was removed stays unbound.
  std::set<std::uint64_t> seen;
  std::optional<std::uint64_t> conflict;                 // the tab whose conflict waits for a choice
  std::optional<Browser> browser;
  std::optional<PasswordPrompt> prompt;
  std::optional<AccountForm> form;
  bool accounts_open = false;
  std::optional<std::vector<quorsel_share::syncfolders::SyncFolder>> sync;  // detected once
};

// The application's one cloud state.
CloudState& cloud();

// Reads the registry again when the sharing folder changed since (or was never read).
void refresh(CloudState& state);

// The record of the working copy at `working`, when there is one.
const quorsel_share::cloud::RemoteRecord* record_of(const CloudState& state, const std::filesystem::path& working);

// Called once the tab's file was written at `written`. For a working copy, the registry first
// records that it holds changes not uploaded (so a later download keeps them), then the tab's
// upload state takes the Save. Gives the status line and, when the registry could not be
// written, the error for the error dialog; nothing for a file that is no working copy.
struct Noted {
  std::string status;
  std::string error;
};
std::optional<Noted> note_saved(CloudState& state, const tab::Tab& t, const std::filesystem::path& written);

// The tab's upload state, taken from the registry the first time a working copy is seen
// (reopened from the recent files, say); nothing for a tab that is no working copy.
quorsel_share::cloud::DocState* doc_of(CloudState& state, const tab::Tab& t);

// The icon-font glyphs of the cloud bar and windows.
namespace glyph {
inline constexpr char32_t kSynced = 0xE2BF;     // cloud_done
inline constexpr char32_t kUploading = 0xE2C3;  // cloud_upload
inline constexpr char32_t kCloud = 0xE2C1;      // cloud_queue
inline constexpr char32_t kUp = 0xE5D8;         // arrow_upward
inline constexpr char32_t kRefresh = 0xE5D5;
inline constexpr char32_t kNewFolder = 0xE2CC;  // create_new_folder
inline constexpr char32_t kFolder = 0xE2C7;
inline constexpr char32_t kFile = 0xE415;       // picture_as_pdf
inline constexpr char32_t kAccount = 0xE7FD;    // person
}  // namespace glyph
inline constexpr std::array<char32_t, 9> kCloudGlyphs{glyph::kSynced, glyph::kUploading, glyph::kCloud,
                                                       glyph::kUp,     glyph::kRefresh,   glyph::kNewFolder,
                                                       glyph::kFolder, glyph::kFile,      glyph::kAccount};

// The cloud bar's sentence for a document in that state.
std::string bar_text(const quorsel_share::cloud::DocState& doc);
// Where the document lives: its state's glyph, the account's label and the remote path.
std::string bar_place(const CloudState& state, const quorsel_share::cloud::DocState& doc);

// The automation word "share:account:URL|USER|PASSWORD[|insecure]": the account joins the
// accounts file (without its password) and is signed in for this session. Errors never
// hold the password.
std::expected<void, std::string> account_word(CloudState& state, std::string_view arg);

// Starts the upload of the tab's working copy with its record's tag, when its account is
// signed in; else the document stays not uploaded. True when one started.
bool start_upload(CloudState& state, std::uint64_t tab_id);

// Applies the uploads that finished: the record (written to the registry; a failed write goes
// to the error dialog), the status line, a refused password forgotten, the queued upload
// started. Runs every frame.
void upkeep(CloudState& state, app::QuorselApp& app);

// The account with that id, or null.
const quorsel_share::webdav::Account* account_of(const CloudState& state, std::string_view id);
// The label shown for an account id: "a removed account" when there is none.
std::string label_of(const CloudState& state, std::string_view id);

// Opens the password prompt for the account (replacing an open one).
void ask_password(CloudState& state, const std::string& account, std::optional<std::string> message,
                  std::optional<std::uint64_t> upload_tab);

// Opens a file of a WebDAV account: an open tab of it is brought forward, a working copy with
// changes not uploaded opens as it is, else it is downloaded by a job and then opened.
void open_remote(app::QuorselApp& app, const std::string& account, const std::string& path);
// Makes the active tab a cloud document stored at `path` and uploads it; `etag` is that of the
// server file the user chose to replace (none for a new file). A job writes the working copy;
// the tab becomes the cloud document and the upload starts when it is written.
void save_to_remote(app::QuorselApp& app, const std::string& account, const std::string& path,
                    std::optional<std::string> etag);
// Saves the active tab into a sync folder, an ordinary local file, from a job.
void save_local(app::QuorselApp& app, const std::filesystem::path& target);
// Forgets the account, its session sign-in and its documents; its working copies that are not
// open and hold nothing unsent are deleted.
void remove_account(app::QuorselApp& app, const std::string& account);
// The pending conflict's way out: 0 a copy beside it, 1 replace, 2 reload, 3 decide later.
void resolve(app::QuorselApp& app, int choice);

// The sync folders, detected once (QUORSEL_SYNC_HOME stands for the home folder when set).
const std::vector<quorsel_share::syncfolders::SyncFolder>& sync_folders(CloudState& state);
// Shows a place in the open browser and lists its root.
void choose_place(CloudState& state, const Place& place);
// Lists the browser's folder again.
void list(CloudState& state);

// cloud.accounts: opens the accounts window.
void open_accounts(app::QuorselApp& app);
// cloud.open and cloud.save: opens the browser at the place it showed last, else the first
// account, else the first sync folder.
void open_browser(app::QuorselApp& app, bool save);
// Upkeep, outcomes, listings and every cloud window.
void frame(app::QuorselApp& app);
// The automation words "account", "cloud-…": nothing on success, "" while the browser still
// reads its folder (try again), else the error.
std::optional<std::string> automation(app::QuorselApp& app, std::string_view word, std::string_view arg);

}  // namespace tirven::share::cloud
