#include "app/share/cloud/share.h"

#include <cstdlib>
#include <ctime>
#include <vector>

#include <imgui.h>

#include "app/share/cloud/cloud.h"
#include "app/share/cloud/share_dir.h"
#include "app/document/files/save.h"
#include "app/shell/chrome/glyphs.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/recovery/recovery.h"
#include "core/write/persist.h"
#include "app/protect/policies/store.h"
#include "app/shell/window/a11y.h"
#include "share/cloud/words.h"
#include "share/webdav/paths.h"

namespace tirven::share {

std::optional<std::filesystem::path> share_dir() {
  if (const char* named = std::getenv("QUORSEL_SHARE_DIR"); named && *named) return std::filesystem::path(named);
  // The settings folder as the preferences see it, QUORSEL_PREFS included.
  const auto settings = protect::store::dir();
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

}  // namespace tirven::share

namespace tirven::share::cloud {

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
  state.accounts.clear();
  if (!dir) return;
  state.records = share_cloud::load_registry(share_cloud::registry_file(*dir)).items;
  state.accounts = share_cloud::load_accounts(share_cloud::accounts_file(*dir)).items;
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
    noted.status = start_upload(state, t.id) ? "Saved on this computer; uploading \u201c" +
                                                   quorsel_share::webdav::file_name(record.path) + "\u201d to " +
                                                   label_of(state, record.account) + "\u2026"
                                             : "Saved on this computer; not uploaded to " + record.path + " yet";
  } else {
    noted.status = "Saved on this computer; it is uploaded after the upload running now";
  }
  return noted;
}

share_cloud::DocState* doc_of(CloudState& state, const tab::Tab& t) {
  if (auto known = state.docs.find(t.id); known != state.docs.end()) return &known->second;
  if (!t.path || !state.seen.insert(t.id).second) return nullptr;
  refresh(state);
  const share_cloud::RemoteRecord* record = record_of(state, *t.path);
  if (!record) return nullptr;
  share_cloud::DocState& doc = state.docs[t.id];
  doc.record = *record;
  doc.upload = record->uploaded ? share_cloud::Upload::synced({}) : share_cloud::Upload::not_uploaded();
  return &doc;
}

std::string bar_text(const share_cloud::DocState& doc) {
  using Kind = share_cloud::Upload::Kind;
  switch (doc.upload.kind) {
    case Kind::Synced: return doc.upload.text.empty() ? "Saved to the server" : "Saved to the server " + doc.upload.text;
    case Kind::Uploading: return "Uploading\u2026";
    case Kind::NotUploaded: return "Saved on this computer only; not uploaded yet.";
    case Kind::Failed: return "Upload failed: " + doc.upload.text;
    case Kind::Conflict: return "Changed on the server by someone else; not uploaded.";
  }
  return {};
}

std::string bar_place(const CloudState& state, const share_cloud::DocState& doc) {
  using Kind = share_cloud::Upload::Kind;
  const char32_t icon = doc.upload.kind == Kind::Synced      ? glyph::kSynced
                        : doc.upload.kind == Kind::Uploading ? glyph::kUploading
                                                             : glyph::kCloud;
  return chrome::utf8(icon) + " " + label_of(state, doc.record.account) + ": " + doc.record.path;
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
  state.accounts = std::move(accounts);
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
    doc->second.queued = false;
    if (account_of(state, doc->second.record.account)) ask_password(state, doc->second.record.account, {}, tab_id);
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

// A copy stored under a new name: the tab follows it into that name's working copy, and the
// old working copy goes when it still holds exactly what was uploaded. A job writes the new
// working copy; until it is written the record keeps the old one, and `upload_after` (a Save
// made while the copy was uploaded) waits with it. False when nothing was started: the tab
// keeps its working copy.
bool follow_copy(CloudState& state, app::QuorselApp& app, std::uint64_t tab_id, const share_cloud::DocState& doc,
                 const std::filesystem::path& old_working, const std::string& old_path, bool upload_after) {
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t || !state.dir || app.saving(*t)) return false;
  const auto working = share_cloud::working_path(*state.dir, doc.record.account, doc.record.path);
  if (!working) return false;
  std::error_code ec;
  std::filesystem::create_directories(working->parent_path(), ec);
  app::TabWrite write;
  write.target = *working;
  write.force = true;
  write.done = [tab_id, old_working, old_path, working = *working, session = t->session_id, upload_after](
                   app::QuorselApp& app, tab::Tab* t, const std::filesystem::path&, bool unchanged) {
    CloudState& state = cloud();
    if (t && unchanged) app.safety.discard(session);
    auto doc = state.docs.find(tab_id);
    // A closed tab's document is gone; the new copy is only a file then.
    if (!t || !state.dir || doc == state.docs.end()) return;
    const auto file = share_cloud::registry_file(*state.dir);
    auto registry = share_cloud::load_registry(file).items;
    share_cloud::forget_record(registry, old_working);
    if (auto saved = share_cloud::save_registry(file, registry); !saved)
      app.dialogs.error = "The cloud document's record could not be written: " + saved.error();
    share_cloud::forget_record(state.records, old_working);
    // The old copy's own record: its server path is what places it in the share folder.
    share_cloud::RemoteRecord old = doc->second.record;
    old.path = old_path;
    old.working = old_working;
    share_cloud::remove_working_copy(*state.dir, old);
    doc->second.record.working = working;
    if (auto saved = share_cloud::save_record(file, doc->second.record); !saved)
      app.dialogs.error = "The cloud document's record could not be written: " + saved.error();
    share_cloud::forget_record(state.records, doc->second.record.working);
    state.records.push_back(doc->second.record);
    if (upload_after) start_upload(state, tab_id);
  };
  write.failed = [tab_id, upload_after](app::QuorselApp&, const quorsel_core::persist::SaveError&) {
    // The tab keeps its working copy, which the waiting upload reads.
    if (upload_after) start_upload(cloud(), tab_id);
  };
  return app::write_in_job(app, *t, std::move(write)).has_value();
}

// The server's version enters the tab as one undoable step before anything else changes;
// only once the working copy holds it is the document synced.
void install_reload(CloudState& state, app::QuorselApp& app, std::uint64_t tab_id, share_cloud::DocState& doc,
                    const share_cloud::Outcome& outcome) {
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t) return;
  auto replaced = t->replace_bytes(outcome.bytes, std::nullopt);
  if (!replaced) {
    doc.upload = share_cloud::Upload::conflict();
    app.dialogs.error = "The server version could not be opened: " + replaced.error().message();
    return;
  }
  auto committed = share_cloud::commit_reload(doc.record, outcome);
  if (!committed) {
    doc.upload = share_cloud::Upload::failed(committed.error());
    app.dialogs.error = "The server version could not be written to the working copy: " + committed.error();
    return;
  }
  doc.record = *committed;
  doc.upload = share_cloud::Upload::synced(cloud_clock_now());
  // What is on disk now is the server's version: the tab matches it, unmodified.
  if (auto fp = quorsel_core::persist::Fingerprint::of_file(doc.record.working)) {
    t->fingerprint = *fp;
    t->pending_print.reset();
    t->disk_seen = tab::DiskSeen{fp->len, fp->modified};
  }
  t->modified = false;
  t->changed_on_disk = false;
  const std::string old_session = std::exchange(t->session_id, quorsel_core::recovery::new_session_id());
  app.safety.discard(old_session);
  t->refresh_title();
  if (state.dir) {
    if (auto saved = share_cloud::save_record(share_cloud::registry_file(*state.dir), doc.record); !saved)
      app.dialogs.error = "The cloud document's record could not be written: " + saved.error();
  }
  share_cloud::forget_record(state.records, doc.record.working);
  state.records.push_back(doc.record);
  const bool again = std::exchange(doc.queued, false);
  app.set_status("Reloaded the version on the server");
  if (again && share_cloud::request_upload(doc)) start_upload(state, tab_id);
}

}  // namespace

void upkeep(CloudState& state, app::QuorselApp& app) {
  // A tab closed, or saved elsewhere with Save As, is no cloud document any more.
  std::erase_if(state.docs, [&](const auto& entry) {
    const tab::Tab* t = app.tab_by_id(entry.first);
    return !t || !t->path || !share_cloud::same_path(*t->path, entry.second.record.working);
  });
  for (const auto& t : app.tabs) doc_of(state, t);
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
    const std::string label = label_of(state, account);
    if (outcome.kind == share_cloud::Outcome::Kind::Reloaded) {
      install_reload(state, app, tab_id, doc->second, outcome);
      continue;
    }
    const std::filesystem::path old_working = doc->second.record.working;
    const std::string old_path = doc->second.record.path;
    const share_cloud::Applied applied = share_cloud::apply_outcome(doc->second, outcome, label, cloud_clock_now());
    const bool following =
        applied.moved && follow_copy(state, app, tab_id, doc->second, old_working, old_path, applied.start_upload);
    if (state.dir) {
      if (auto saved = share_cloud::save_record(share_cloud::registry_file(*state.dir), doc->second.record); !saved)
        app.dialogs.error = "The cloud document's record could not be written: " + saved.error();
    }
    share_cloud::forget_record(state.records, doc->second.record.working);
    state.records.push_back(doc->second.record);
    if (applied.open_conflict) state.conflict = tab_id;
    if (applied.ask_password) {
      state.clients.erase(account);
      ask_password(state, account, outcome.error ? outcome.error->message() : std::string(), tab_id);
    }
    if (!applied.status.empty()) app.set_status(applied.status);
    if (applied.start_upload && !following) again.push_back(tab_id);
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
  using Kind = share_cloud::Upload::Kind;
  const Kind kind = doc->upload.kind;
  bool upload = false, resolve_now = false;
  app::panel(area, {"cloud_bar", app::Edge::Top}, [&] {
    app_a11y::text(bar_place(state, *doc));
    ImGui::SameLine();
    const std::string sentence = bar_text(*doc);
    const ImVec4 warning{0.85f, 0.55f, 0.0f, 1}, error{0.85f, 0.15f, 0.15f, 1};
    switch (kind) {
      case Kind::Uploading: app_a11y::text(sentence); break;
      case Kind::Synced: app_a11y::text_disabled(sentence); break;
      case Kind::NotUploaded:
      case Kind::Failed:
      case Kind::Conflict:
        ImGui::PushStyleColor(ImGuiCol_Text, kind == Kind::Failed ? error : warning);
        app_a11y::text(sentence);
        ImGui::PopStyleColor();
        ImGui::SameLine();
        if (kind == Kind::Conflict) resolve_now = app_a11y::button("Resolve\u2026");
        else upload = app_a11y::button(kind == Kind::Failed ? "Try Again###upload" : "Upload###upload");
        break;
    }
  });
  if (resolve_now) state.conflict = tab_id;
  if (!upload) return;
  if (!account_of(state, doc->record.account) && !state.clients.contains(doc->record.account)) {
    app.dialogs.error = "The account no longer exists.";
    return;
  }
  if (share_cloud::request_upload(*doc)) start_upload(state, tab_id);
}

}  // namespace tirven::share::cloud

