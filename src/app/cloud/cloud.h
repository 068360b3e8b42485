#pragma once
// Documents opened from a WebDAV server, as the application keeps them: the registry of
// working copies and each open tab's upload state. UI thread only.

#include <cstdint>
#include <expected>
#include <string_view>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include "share/cloud/registry.h"
#include "share/cloud/upload_state.h"
#include "share/util/task.h"
#include "share/webdav/client.h"

namespace tirven::app {
class QuorselApp;
}
namespace tirven::tab {
class Tab;
}

namespace tirven::share_ui::cloud {

struct CloudState {
  std::optional<std::filesystem::path> dir;  // the sharing folder the records were read from
  std::vector<quorsel_share::cloud::RemoteRecord> records;
  std::map<std::uint64_t, quorsel_share::cloud::DocState> docs;  // by tab id
  // The accounts signed in during this session, by id: their passwords live in the clients
  // only and are never written anywhere.
  std::map<std::string, std::shared_ptr<quorsel_share::webdav::Client>> clients;
  std::map<std::uint64_t, quorsel_share::task::Task<quorsel_share::cloud::Outcome>> uploads;  // by tab id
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

// The cloud bar's sentence for a document in that state.
std::string bar_text(const quorsel_share::cloud::DocState& doc);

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

}  // namespace tirven::share_ui::cloud
