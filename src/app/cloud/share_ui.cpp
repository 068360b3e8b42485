#include "app/cloud/share_ui.h"

#include <cstdlib>
#include <ctime>
#include <vector>

#include <imgui.h>

#include "app/cloud/cloud.h"
#include "app/cloud/share_dir.h"
#include "app/core/app.h"
#include "app/core/tab.h"
#include "app/protect_ui/store.h"
#include "app/shell/a11y.h"
#include "share/cloud/words.h"

namespace tirven::share_ui {

std::optional<std::filesystem::path> share_dir() {
  if (const char* named = std::getenv("QUORSEL_SHARE_DIR"); named && *named) return std::filesystem::path(named);
  // The settings folder as the preferences see it, QUORSEL_PREFS included.
  const auto settings = protect_ui::store::dir();
  if (!settings) return std::nullopt;
  return *settings / "share";
}

bool in_share_dir(const std::filesystem::path& path) {
  const auto dir = share_dir();
  if (!dir) return false;
  std::error_code ec;
  const auto folder = std::filesystem::absolute(*dir, ec).lexically_normal();
  if (ec) return false;
  const auto file = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return false;
  const auto rel = file.lexically_relative(folder);
  // Empty when the two share no root; "." for the folder itself.
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

}  // namespace tirven::share_ui

namespace tirven::share_ui::cloud {

namespace share_cloud = quorsel_share::cloud;

CloudState& cloud() {
  static CloudState state;
  return state;
}

void refresh(CloudState& state) {
  const auto dir = share_dir();
  if (dir == state.dir) return;
  state.dir = dir;
  state.records.clear();
  if (dir) state.records = share_cloud::load_registry(share_cloud::registry_file(*dir)).items;
}

const share_cloud::RemoteRecord* record_of(const CloudState& state, const std::filesystem::path& working) {
  for (const auto& record : state.records) {
    if (share_cloud::same_path(record.working, working)) return &record;
  }
  return nullptr;
}

std::optional<Noted> note_saved(CloudState& state, const tab::Tab& t, const std::filesystem::path& written) {
  refresh(state);
  const share_cloud::RemoteRecord* found = record_of(state, written);
  if (!found || !state.dir) return std::nullopt;
  Noted noted;
  share_cloud::RemoteRecord record = *found;
  record.uploaded = false;
  if (auto saved = share_cloud::save_record(share_cloud::registry_file(*state.dir), record); !saved) {
    noted.error = "The cloud document's record could not be written: " + saved.error();
  }
  // Kept in memory even when the file could not be written: the copy holds changes.
  share_cloud::forget_record(state.records, record.working);
  state.records.push_back(record);

  auto [slot, fresh] = state.docs.try_emplace(t.id);
  share_cloud::DocState& doc = slot->second;
  if (fresh) doc.record = record;
  if (share_cloud::request_upload(doc)) {
    noted.status = start_upload(state, t.id) ? "Saved on this computer; uploading to " + record.path
                                             : "Saved on this computer; not uploaded to " + record.path + " yet";
  } else {
    noted.status = "Saved on this computer; it is uploaded after the upload running now";
  }
  return noted;
}

share_cloud::DocState* doc_of(CloudState& state, const tab::Tab& t) {
  if (auto known = state.docs.find(t.id); known != state.docs.end()) return &known->second;
  if (!t.path) return nullptr;
  refresh(state);
  const share_cloud::RemoteRecord* record = record_of(state, *t.path);
  if (!record) return nullptr;
  share_cloud::DocState& doc = state.docs[t.id];
  doc.record = *record;
  doc.upload = record->uploaded ? share_cloud::Upload::synced({}) : share_cloud::Upload::not_uploaded();
  return &doc;
}

std::string bar_text(const share_cloud::DocState& doc) {
  const std::string& path = doc.record.path;
  using Kind = share_cloud::Upload::Kind;
  switch (doc.upload.kind) {
    case Kind::Synced: return doc.upload.text.empty() ? "Synced: " + path : "Synced " + doc.upload.text + ": " + path;
    case Kind::Uploading: return "Uploading " + path + "\u2026";
    case Kind::NotUploaded: return "Changes not uploaded to " + path;
    case Kind::Failed: return "The upload of " + path + " failed: " + doc.upload.text;
    case Kind::Conflict:
      return path + " was changed on the server meanwhile; your version is kept on this computer";
  }
  return path;
}

std::expected<void, std::string> account_word(CloudState& state, std::string_view arg) {
  auto word = share_cloud::parse_account_word(arg);
  if (!word) return std::unexpected(word.error());
  refresh(state);
  if (!state.dir) return std::unexpected(std::string("there is no sharing folder"));
  auto account = quorsel_share::webdav::Account::make("", word->url, word->user);
  account.allow_insecure = word->insecure;
  // A copy: the word wipes its own buffer when it ends, which a moved-from short string would
  // leave holding the password.
  auto client = quorsel_share::webdav::Client::make(account, std::string(word->password));
  if (!client) return std::unexpected(client.error().message());
  const auto file = share_cloud::accounts_file(*state.dir);
  auto accounts = share_cloud::load_accounts(file).items;
  accounts.push_back(account);
  if (auto saved = share_cloud::save_accounts(file, accounts); !saved) return std::unexpected(saved.error());
  state.clients[account.id] = std::move(*client);
  return {};
}

bool start_upload(CloudState& state, std::uint64_t tab_id) {
  auto doc = state.docs.find(tab_id);
  if (doc == state.docs.end()) return false;
  auto client = state.clients.find(doc->second.record.account);
  if (client == state.clients.end() || !client->second) {
    // Not signed in during this session: the upload waits for Sign In.
    doc->second.upload = share_cloud::Upload::not_uploaded();
    return false;
  }
  doc->second.upload = share_cloud::Upload::uploading();
  state.uploads.insert_or_assign(
      tab_id, quorsel_share::task::Task<share_cloud::Outcome>::spawn(
                  [client = client->second, record = doc->second.record] { return share_cloud::upload(*client, record); }));
  return true;
}

namespace {

std::string cloud_clock_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return {};
  char text[16];
  if (std::strftime(text, sizeof text, "at %H:%M", &local) == 0) return {};
  return text;
}

}  // namespace

void upkeep(CloudState& state, app::QuorselApp& app) {
  std::vector<std::uint64_t> again;
  for (auto it = state.uploads.begin(); it != state.uploads.end();) {
    auto result = it->second.poll();
    if (!result) {
      ++it;
      continue;
    }
    const std::uint64_t tab_id = it->first;
    it = state.uploads.erase(it);
    auto doc = state.docs.find(tab_id);
    if (doc == state.docs.end()) continue;  // the tab was closed meanwhile
    share_cloud::Outcome outcome;
    if (*result) {
      outcome = std::move(**result);
    } else {
      outcome.kind = share_cloud::Outcome::Kind::Aborted;
      outcome.message = result->error();
    }
    const std::string account = doc->second.record.account;
    const auto client = state.clients.find(account);
    const std::string label = client != state.clients.end() && client->second ? client->second->account().label : account;
    const share_cloud::Applied applied = share_cloud::apply_outcome(doc->second, outcome, label, cloud_clock_now());
    if (state.dir) {
      if (auto saved = share_cloud::save_record(share_cloud::registry_file(*state.dir), doc->second.record); !saved)
        app.dialogs.error = "The cloud document's record could not be written: " + saved.error();
    }
    share_cloud::forget_record(state.records, doc->second.record.working);
    state.records.push_back(doc->second.record);
    if (applied.ask_password) state.clients.erase(account);
    if (!applied.status.empty()) app.set_status(applied.status);
    if (applied.start_upload) again.push_back(tab_id);
  }
  for (const std::uint64_t tab_id : again) start_upload(state, tab_id);
}

void bar(app::QuorselApp& app, app::Rect& area) {
  CloudState& state = cloud();
  upkeep(state, app);
  const tab::Tab* t = app.active_tab();
  if (!t) return;
  share_cloud::DocState* doc = doc_of(state, *t);
  if (!doc) return;
  const std::uint64_t tab_id = t->id;
  const auto kind = doc->upload.kind;
  const bool can_upload = (kind == share_cloud::Upload::Kind::NotUploaded || kind == share_cloud::Upload::Kind::Failed) &&
                          state.clients.contains(doc->record.account);
  bool upload = false;
  app::panel(area, {"cloud", app::Edge::Top}, [&] {
    app_a11y::text(bar_text(*doc));
    if (can_upload) {
      ImGui::SameLine();
      upload = app_a11y::button("Upload Now");
    }
  });
  if (upload && share_cloud::request_upload(*doc)) start_upload(state, tab_id);
}

}  // namespace tirven::share_ui::cloud

namespace tirven::share_ui::review {

void bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::share_ui::review
