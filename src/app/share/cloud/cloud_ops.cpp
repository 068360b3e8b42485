// What the cloud windows ask for: opening and saving documents on servers and in sync folders,
// removing an account, the ways out of a conflict, and the browser's listings.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <filesystem>
#include <utility>

#include "app/share/cloud/cloud.h"
#include "app/document/files/save.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "core/syntax/utf8.h"
#include "share/cloud/docs.h"
#include "share/util/util.h"
#include "share/webdav/paths.h"

namespace tirven::share::cloud {

namespace {

namespace ops_cloud = quorsel_share::cloud;
namespace ops_dav = quorsel_share::webdav;
namespace ops_fs = std::filesystem;

std::string ops_local_time(const char* format, std::time_t when) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return {};
  char text[32];
  if (std::strftime(text, sizeof text, format, &local) == 0) return {};
  return text;
}

std::string ops_now_synced() { return ops_local_time("at %H:%M", std::time(nullptr)); }

void ops_keep_record(CloudState& state, const ops_cloud::RemoteRecord& record, app::QuorselApp& app) {
  if (state.dir) {
    if (auto saved = ops_cloud::save_record(ops_cloud::registry_file(*state.dir), record); !saved)
      app.dialogs.error = "The cloud document's record could not be written: " + saved.error();
  }
  ops_cloud::forget_record(state.records, record.working);
  state.records.push_back(record);
}

tab::Tab* ops_tab_of_file(app::QuorselApp& app, const ops_fs::path& file) {
  for (auto& t : app.tabs)
    if (t.path && ops_cloud::same_path(*t.path, file)) return &t;
  return nullptr;
}

void ops_activate(app::QuorselApp& app, const tab::Tab& t) {
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (app.tabs[i].id == t.id) app.active = i;
}

// The client of a signed-in account; else the error dialog's text, or empty when the prompt
// must ask for the password first.
std::expected<std::shared_ptr<ops_dav::Client>, std::string> ops_client(CloudState& state, const std::string& id) {
  if (auto found = state.clients.find(id); found != state.clients.end() && found->second) return found->second;
  if (!account_of(state, id)) return std::unexpected(std::string("The account no longer exists."));
  return std::unexpected(std::string());
}


}  // namespace

PasswordPrompt::PasswordPrompt(PasswordPrompt&& other) noexcept
    : account(std::move(other.account)), password(std::move(other.password)), message(std::move(other.message)),
      upload_tab(other.upload_tab) {
  quorsel_share::util::cleanse(other.password);
}
PasswordPrompt& PasswordPrompt::operator=(PasswordPrompt&& other) noexcept {
  if (this != &other) {
    quorsel_share::util::cleanse(password);
    account = std::move(other.account);
    password = std::move(other.password);
    message = std::move(other.message);
    upload_tab = other.upload_tab;
    quorsel_share::util::cleanse(other.password);
  }
  return *this;
}
PasswordPrompt::~PasswordPrompt() { quorsel_share::util::cleanse(password); }

AccountForm::AccountForm(AccountForm&& other) noexcept
    : test(std::move(other.test)), label(std::move(other.label)), url(std::move(other.url)),
      user(std::move(other.user)), password(std::move(other.password)), result(std::move(other.result)),
      auth(other.auth), allow_insecure(other.allow_insecure) {
  quorsel_share::util::cleanse(other.password);
}
AccountForm& AccountForm::operator=(AccountForm&& other) noexcept {
  if (this != &other) {
    quorsel_share::util::cleanse(password);
    test = std::move(other.test);
    label = std::move(other.label);
    url = std::move(other.url);
    user = std::move(other.user);
    password = std::move(other.password);
    result = std::move(other.result);
    auth = other.auth;
    allow_insecure = other.allow_insecure;
    quorsel_share::util::cleanse(other.password);
  }
  return *this;
}
AccountForm::~AccountForm() { quorsel_share::util::cleanse(password); }

const ops_dav::Account* account_of(const CloudState& state, std::string_view id) {
  for (const auto& a : state.accounts)
    if (a.id == id) return &a;
  return nullptr;
}

std::string label_of(const CloudState& state, std::string_view id) {
  if (const ops_dav::Account* a = account_of(state, id)) return a->label;
  // Signed in for the session, though the accounts file could not keep it.
  if (auto client = state.clients.find(std::string(id)); client != state.clients.end() && client->second)
    return client->second->account().label;
  return "a removed account";
}

void ask_password(CloudState& state, const std::string& account, std::optional<std::string> message,
                  std::optional<std::uint64_t> upload_tab) {
  PasswordPrompt prompt;
  prompt.account = account;
  if (message && !message->empty()) prompt.message = std::move(message);
  prompt.upload_tab = upload_tab;
  state.prompt = std::move(prompt);
}

void open_remote(app::QuorselApp& app, const std::string& account, const std::string& path) {
  CloudState& state = cloud();
  refresh(state);
  if (!state.dir) return;
  const auto working = ops_cloud::working_path(*state.dir, account, path);
  if (!working) return;
  for (const auto& [id, doc] : state.docs) {
    if (doc.record.account != account || doc.record.path != path) continue;
    if (tab::Tab* t = app.tab_by_id(id)) {
      ops_activate(app, *t);
      return;
    }
  }
  if (tab::Tab* t = ops_tab_of_file(app, *working)) {
    ops_activate(app, *t);
    return;
  }
  const ops_cloud::RemoteRecord* known = record_of(state, *working);
  std::error_code ec;
  if (known && !known->uploaded && ops_fs::is_regular_file(ops_fs::symlink_status(*working, ec))) {
    // Nothing is downloaded over changes that never reached the server.
    app.open_path(*working);
    app.set_status("Opened your copy, which has changes that are not uploaded yet");
    return;
  }
  auto client = ops_client(state, account);
  if (!client) {
    if (client.error().empty()) ask_password(state, account, {}, std::nullopt);
    else app.dialogs.error = client.error();
    return;
  }
  const std::string label = label_of(state, account);
  const std::string name = ops_dav::file_name(path);
  std::optional<ops_cloud::RemoteRecord> record;
  if (known) record = *known;
  app.jobs.spawn_then<ops_cloud::Opened>(
      nullptr, "Open \u201c" + name + "\u201d from " + label,
      [client = *client, dir = *state.dir, path, record](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Downloading");
        auto opened = ops_cloud::download(*client, dir, path, record);
        if (!opened) return std::unexpected(opened.error());
        ctx.set_result(std::move(*opened));
        return {};
      },
      [label, path](app::QuorselApp& app, ops_cloud::Opened opened) {
        CloudState& state = cloud();
        ops_keep_record(state, opened.record, app);
        const auto working = opened.record.working;
        app.open_path(working, {}, [label, path, opened = std::move(opened)](app::QuorselApp& app, tab::Tab&) {
          CloudState& state = cloud();
          tab::Tab* t = ops_tab_of_file(app, opened.record.working);
          if (!t) return;
          state.seen.insert(t->id);
          ops_cloud::DocState& doc = state.docs[t->id];
          doc.record = opened.record;
          doc.upload =
              opened.downloaded ? ops_cloud::Upload::synced(ops_now_synced()) : ops_cloud::Upload::not_uploaded();
          app.set_status(opened.downloaded ? "Opened " + path + " from " + label
                                           : "Opened your copy, which has changes that are not uploaded yet");
        });
      });
}

void save_to_remote(app::QuorselApp& app, const std::string& account, const std::string& path,
                    std::optional<std::string> etag) {
  CloudState& state = cloud();
  refresh(state);
  tab::Tab* t = app.active_tab();
  if (!t || !state.dir) return;
  const auto working = ops_cloud::working_path(*state.dir, account, path);
  if (!working) return;
  // One write of a tab at a time: a second would race the first for the file.
  if (app.saving(*t)) {
    app.set_status(std::string(app::kStillSaving));
    return;
  }
  const std::string session = t->session_id;
  std::error_code ec;
  ops_fs::create_directories(working->parent_path(), ec);
  const auto refused = [](app::QuorselApp& app, const quorsel_core::persist::SaveError& error) {
    app.dialogs.error = "The document could not be prepared for upload: " + error.message();
  };
  app::TabWrite write;
  write.target = *working;
  write.force = true;
  // The upload reads the working copy: it starts once the job has written it.
  write.done = [record = ops_cloud::RemoteRecord{*working, account, path, std::move(etag), false, std::nullopt},
                session](app::QuorselApp& app, tab::Tab* t, const ops_fs::path&, bool unchanged) {
    CloudState& state = cloud();
    // A change made meanwhile is not in the file: its recovery copy stays.
    if (t && unchanged) app.safety.discard(session);
    // Closed meanwhile: the copy is still known, as holding changes not uploaded.
    ops_keep_record(state, record, app);
    if (!t) return;
    state.seen.insert(t->id);
    ops_cloud::DocState& doc = state.docs[t->id];
    doc = {};
    doc.record = record;
    if (ops_cloud::request_upload(doc)) start_upload(state, t->id);
  };
  write.failed = refused;
  if (auto started = app::write_in_job(app, *t, std::move(write)); !started) refused(app, started.error());
}

void save_local(app::QuorselApp& app, const std::filesystem::path& target) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (app.saving(*t)) {
    app.set_status(std::string(app::kStillSaving));
    return;
  }
  const auto refused = [](app::QuorselApp& app, const quorsel_core::persist::SaveError& error) {
    app.dialogs.error = "The document could not be saved: " + error.message();
  };
  app::TabWrite write;
  write.target = target;
  write.force = true;
  write.done = [session = t->session_id](app::QuorselApp& app, tab::Tab* t, const ops_fs::path& written,
                                         bool unchanged) {
    if (t && unchanged) app.safety.discard(session);
    app.prefs.add_recent(written);
    app.set_status("Saved " + quorsel_core::utf8::decode_lossy(written.string()) +
                   "; the sync program will upload it");
  };
  write.failed = refused;
  if (auto started = app::write_in_job(app, *t, std::move(write)); !started) refused(app, started.error());
}

void remove_account(app::QuorselApp& app, const std::string& account) {
  CloudState& state = cloud();
  refresh(state);
  if (!state.dir) return;
  const std::string label = label_of(state, account);
  std::erase_if(state.accounts, [&](const ops_dav::Account& a) { return a.id == account; });
  if (auto saved = ops_cloud::save_accounts(ops_cloud::accounts_file(*state.dir), state.accounts); !saved)
    app.dialogs.error = saved.error();
  if (auto client = state.clients.find(account); client != state.clients.end()) state.clients.erase(client);
  std::erase_if(state.docs, [&](const auto& entry) { return entry.second.record.account == account; });
  if (state.prompt && state.prompt->account == account) state.prompt.reset();
  std::vector<ops_fs::path> open;
  for (const auto& t : app.tabs)
    if (t.path) open.push_back(*t.path);
  if (auto cleared = ops_cloud::clear_cache(*state.dir, account, open); !cleared) app.dialogs.error = cleared.error();
  state.records = ops_cloud::load_registry(ops_cloud::registry_file(*state.dir)).items;
  app.set_status("Removed the account " + label);
}

void resolve(app::QuorselApp& app, int choice) {
  CloudState& state = cloud();
  const auto tab_id = std::exchange(state.conflict, std::nullopt);
  if (!tab_id) return;
  auto doc = state.docs.find(*tab_id);
  if (doc == state.docs.end()) return;
  if (choice == 3) {
    doc->second.upload = ops_cloud::Upload::not_uploaded();
    return;
  }
  auto client = ops_client(state, doc->second.record.account);
  if (!client) {
    if (client.error().empty()) ask_password(state, doc->second.record.account, {}, *tab_id);
    else app.dialogs.error = client.error();
    return;
  }
  doc->second.upload = ops_cloud::Upload::uploading();
  doc->second.queued = false;
  const std::string stamp = ops_local_time("%Y-%m-%d %H-%M", std::time(nullptr));
  std::function<ops_cloud::Outcome()> work;
  switch (choice) {
    case 0: work = [c = *client, r = doc->second.record] { return ops_cloud::save_copy(*c, r); }; break;
    case 1: work = [c = *client, r = doc->second.record, stamp] { return ops_cloud::replace(*c, r, stamp); }; break;
    default: work = [c = *client, r = doc->second.record] { return ops_cloud::reload(*c, r); }; break;
  }
  state.uploads.insert_or_assign(*tab_id, quorsel_share::task::Task<ops_cloud::Outcome>::spawn(std::move(work)));
}

const std::vector<quorsel_share::syncfolders::SyncFolder>& sync_folders(CloudState& state) {
  if (!state.sync) {
    namespace sf = quorsel_share::syncfolders;
    if (const char* home = std::getenv("QUORSEL_SYNC_HOME")) {
      auto env = sf::Env::current();
      if (env) {
        env->home = home;
        env->vars.clear();
        state.sync = sf::detect_in(*env);
      } else {
        state.sync.emplace();
      }
    } else {
      state.sync = sf::detect();
    }
  }
  return *state.sync;
}

void list(CloudState& state) {
  if (!state.browser || !state.browser->place) return;
  Browser& b = *state.browser;
  b.selected.reset();
  if (!b.place->is_dav()) {
    b.loading.reset();
    auto items = local_items(ops_fs::path(b.dir));
    if (items) {
      b.items = std::move(*items);
      b.error.reset();
    } else {
      b.items.clear();
      b.error = "The folder could not be read: " + items.error();
    }
    return;
  }
  auto client = ops_client(state, b.place->account);
  if (!client) {
    if (client.error().empty()) ask_password(state, b.place->account, {}, std::nullopt);
    else b.error = client.error();
    return;
  }
  b.error.reset();
  b.loading = quorsel_share::task::Task<Listing>::spawn(
      [c = *client, dir = b.dir]() -> Listing { return c->list(dir); });
}

void choose_place(CloudState& state, const Place& place) {
  if (!state.browser) return;
  state.browser->place = place;
  state.browser->dir = place.is_dav() ? std::string("/") : quorsel_core::utf8::decode_lossy(place.folder.string());
  state.browser->items.clear();
  list(state);
}

}  // namespace tirven::share::cloud
