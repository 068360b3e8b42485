// The cloud windows: the browser behind Open from Cloud and Save to Cloud, the account form,
// the password prompt, Cloud Accounts and the upload conflict question, hosted each frame;
// and the commands and automation words that drive them. UI thread only. Windows only report
// what was asked; the frame carries it out after drawing.

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "app/shell/chrome/glyphs.h"
#include "app/share/cloud/cloud.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "core/syntax/utf8.h"
#include "share/cloud/words.h"
#include "share/util/util.h"
#include "share/webdav/paths.h"
#include "share/webdav/transport.h"

namespace tirven::share::cloud {

namespace {

namespace win_cloud = quorsel_share::cloud;
namespace win_dav = quorsel_share::webdav;
namespace win_a11y = tirven::app_a11y;
namespace win_fs = std::filesystem;

const ImVec4 kCloudWarning{0.85f, 0.55f, 0.0f, 1};
const ImVec4 kCloudError{0.85f, 0.15f, 0.15f, 1};
const ImVec4 kCloudGreen{40 / 255.0f, 140 / 255.0f, 60 / 255.0f, 1};
constexpr const char* kMethods[] = {"Automatic", "Basic", "Digest"};

void win_coloured(const ImVec4& colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  win_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

std::string win_trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string win_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What the browser asks for in one frame.
struct BAct {
  enum class Kind : std::uint8_t { Choose, Enter, Up, Refresh, Open, Save, MkDir, AddAccount, Cancel };
  Kind kind = Kind::Cancel;
  Place place;
  std::string path;
  bool replace = false;
};

bool win_at_root(const Browser& b) {
  if (!b.place) return true;
  if (b.place->is_dav()) return b.dir == "/";
  return win_cloud::same_path(win_fs::path(b.dir), b.place->folder);
}

std::string win_where(const CloudState& state, const Browser& b) {
  if (!b.place) return {};
  if (b.place->is_dav()) {
    const win_dav::Account* a = account_of(state, b.place->account);
    const std::string label = a ? a->label : std::string();
    return b.dir == "/" ? label : label + b.dir;
  }
  const auto rel = win_fs::path(b.dir).lexically_relative(b.place->folder);
  std::string tail = rel.empty() || rel == "." || *rel.begin() == ".." ? std::string()
                                                                        : quorsel_core::utf8::decode_lossy(rel.string());
  while (!tail.empty() && tail.back() == '/') tail.pop_back();
  return tail.empty() ? b.place->label : b.place->label + "/" + tail;
}

// The problem with a typed file or folder name, shown beside the disabled button.
std::optional<std::string> win_name_problem(const std::string& name) {
  return win_cloud::name_problem(win_trim(name));
}

std::string win_save_target(const Browser& b) {
  std::string name = win_trim(b.name);
  if (!win_lower(name).ends_with(".pdf")) name += ".pdf";
  if (b.place && b.place->is_dav()) return win_dav::join(b.dir, name);
  return quorsel_core::utf8::decode_lossy((win_fs::path(b.dir) / name).string());
}

bool win_can_save(const Browser& b) {
  return b.place && !b.loading && !win_trim(b.name).empty() && !win_name_problem(b.name);
}

std::optional<BAct> win_browser(CloudState& state, Browser& b, bool accept) {
  std::optional<BAct> act;
  auto ask = [&](BAct::Kind kind) {
    act = BAct{};
    act->kind = kind;
  };
  bool open = true;
  ImGui::SetNextWindowSize({760, 460}, ImGuiCond_FirstUseEver);
  const char* title = b.save ? "Save to Cloud###cloud_browser" : "Open from Cloud###cloud_browser";
  if (win_a11y::begin_window(title, &open, ImGuiWindowFlags_NoCollapse)) {
    if (win_a11y::begin_child("cloud_places", {200, 0})) {
      dialogs::strong("Sync folders");
      const auto& folders = sync_folders(state);
      if (folders.empty()) win_a11y::text_disabled("None found on this computer");
      for (const auto& f : folders) {
        const Place p{{}, f.path, f.label};
        if (win_a11y::selectable(f.label.c_str(), b.place == p)) {
          ask(BAct::Kind::Choose);
          act->place = p;
        }
        win_a11y::tooltip(std::string(quorsel_share::syncfolders::service_name(f.service)) +
                          " folder: " + quorsel_core::utf8::decode_lossy(f.path.string()));
      }
      ImGui::Dummy({0, 8});
      dialogs::strong("WebDAV");
      for (const auto& a : state.accounts) {
        const Place p{a.id, {}, {}};
        ImGui::PushID(a.id.c_str());
        if (win_a11y::selectable(a.label.c_str(), b.place == p)) {
          ask(BAct::Kind::Choose);
          act->place = p;
        }
        win_a11y::tooltip(a.url + " (" + a.user + ")");
        ImGui::PopID();
      }
      if (win_a11y::button("Add WebDAV Account\u2026")) ask(BAct::Kind::AddAccount);
      win_a11y::tooltip("Nextcloud, ownCloud, SharePoint or any WebDAV server");
    }
    win_a11y::end_child();
    ImGui::SameLine();
    if (win_a11y::begin_child("cloud_folder", {0, 0})) {
      ImGui::BeginDisabled(win_at_root(b));
      if (win_a11y::button((chrome::utf8(glyph::kUp) + " Up").c_str())) ask(BAct::Kind::Up);
      ImGui::EndDisabled();
      ImGui::SameLine();
      ImGui::BeginDisabled(!b.place);
      if (win_a11y::button((chrome::utf8(glyph::kRefresh) + " Refresh").c_str())) ask(BAct::Kind::Refresh);
      ImGui::SameLine();
      if (win_a11y::button((chrome::utf8(glyph::kNewFolder) + " New Folder\u2026").c_str())) b.new_folder = std::string();
      ImGui::EndDisabled();
      ImGui::SameLine();
      dialogs::strong(win_where(state, b));
      // The folder's and the file's names start at one x.
      const float labels = dialogs::label_column({"Folder name:", "File name:"});
      if (b.new_folder && dialogs::begin_form("new_folder_form", labels)) {
        dialogs::form_row("Folder name:");
        win_a11y::input_text("##new_folder", &*b.new_folder);
        win_a11y::name("Folder name");
        const std::string trimmed = win_trim(*b.new_folder);
        const auto problem = win_cloud::name_problem(trimmed);
        ImGui::SameLine();
        ImGui::BeginDisabled(trimmed.empty() || problem.has_value());
        if (win_a11y::button("Create")) {
          ask(BAct::Kind::MkDir);
          act->path = trimmed;
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (win_a11y::button("Cancel##folder")) ask(BAct::Kind::Refresh);
        if (problem) win_coloured(kCloudWarning, *problem);
        dialogs::end_form();
      }
      ImGui::Separator();
      const float room = ImGui::GetContentRegionAvail().y - (b.save ? 64.0f : 36.0f);
      if (win_a11y::begin_child("cloud_list", {0, std::max(room, 120.0f)})) {
        if (!b.place) {
          win_a11y::text_disabled(
              "Choose a place on the left. Sync folders are kept up to date by their cloud storage program; WebDAV "
              "accounts are reached directly.");
        } else if (b.loading) {
          win_a11y::text("Reading the folder\u2026");
        } else if (b.error) {
          win_coloured(kCloudError, *b.error);
        } else if (b.items.empty()) {
          win_a11y::text_disabled("This folder has no folders or PDF files.");
        }
        if (ImGui::BeginTable("cloud_items", 3, ImGuiTableFlags_RowBg)) {
          // Only the rows in view are laid out: a server folder may list thousands of files.
          ImGuiListClipper clipper;
          clipper.Begin(static_cast<int>(b.items.size()));
          if (b.selected) clipper.ForceDisplayRangeByIndices(static_cast<int>(*b.selected), static_cast<int>(*b.selected) + 1);
          while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
              const auto i = static_cast<std::size_t>(row);
              const Item& item = b.items[i];
              ImGui::PushID(static_cast<int>(i));
              ImGui::TableNextRow();
              ImGui::TableNextColumn();
              const std::string label = chrome::utf8(item.is_dir ? glyph::kFolder : glyph::kFile) + " " + item.name;
              if (win_a11y::selectable(label.c_str(), b.selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
                b.selected = i;
                if (b.save && !item.is_dir) b.name = item.name;
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                  ask(item.is_dir ? BAct::Kind::Enter : b.save ? BAct::Kind::Save : BAct::Kind::Open);
                  act->path = item.path;
                }
              }
              ImGui::TableNextColumn();
              if (item.size) win_a11y::text_disabled(size_text(*item.size));
              ImGui::TableNextColumn();
              if (item.modified) win_a11y::text_disabled(*item.modified);
              ImGui::PopID();
            }
          }
          ImGui::EndTable();
        }
      }
      win_a11y::end_child();
      if (b.overwrite) {
        win_coloured(kCloudWarning, "\u201c" + win_dav::file_name(b.overwrite->first) + "\u201d already exists. Replace it?");
        if (win_a11y::button("Replace")) {
          ask(BAct::Kind::Save);
          act->path = b.overwrite->first;
          act->replace = true;
        }
        ImGui::SameLine();
        if (win_a11y::button("Keep It")) ask(BAct::Kind::Refresh);
      }
      if (b.save) {
        // The name's row holds the buttons too: beside a form they would sit past its edge.
        const bool form = dialogs::begin_form("cloud_name_form", labels);
        if (form) dialogs::form_row("File name:");
        ImGui::SetNextItemWidth(280);
        win_a11y::input_text("##cloud_name", &b.name);
        win_a11y::name("File name");
        ImGui::SameLine();
        const bool can = win_can_save(b);
        ImGui::BeginDisabled(!can);
        if (win_a11y::button("Save") || (can && accept)) {
          ask(BAct::Kind::Save);
          act->path = win_save_target(b);
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (win_a11y::button("Cancel")) ask(BAct::Kind::Cancel);
        if (auto problem = win_name_problem(b.name)) win_coloured(kCloudWarning, *problem);
        if (form) dialogs::end_form();
      } else {
        const bool can = b.selected && *b.selected < b.items.size();
        ImGui::BeginDisabled(!can);
        if (win_a11y::button("Open") || (can && accept)) {
          const Item& item = b.items[*b.selected];
          ask(item.is_dir ? BAct::Kind::Enter : BAct::Kind::Open);
          act->path = item.path;
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (win_a11y::button("Cancel")) ask(BAct::Kind::Cancel);
      }
    }
    win_a11y::end_child();
  }
  win_a11y::end_window();
  if (!open) ask(BAct::Kind::Cancel);
  return act;
}

void win_apply(app::QuorselApp& app, CloudState& state, const BAct& act) {
  Browser& b = *state.browser;
  switch (act.kind) {
    case BAct::Kind::Choose:
      b.overwrite.reset();
      b.new_folder.reset();
      choose_place(state, act.place);
      return;
    case BAct::Kind::Enter:
      b.dir = act.path;
      b.overwrite.reset();
      list(state);
      return;
    case BAct::Kind::Up:
      if (b.place && b.place->is_dav()) b.dir = win_dav::parent(b.dir);
      else if (b.place) b.dir = quorsel_core::utf8::decode_lossy(win_fs::path(b.dir).parent_path().string());
      list(state);
      return;
    case BAct::Kind::Refresh:
      b.overwrite.reset();
      b.new_folder.reset();
      list(state);
      return;
    case BAct::Kind::Open: {
      if (!b.place) return;
      const Place place = *b.place;
      state.browser.reset();
      if (place.is_dav()) open_remote(app, place.account, act.path);
      else app.open_path(win_fs::path(act.path));
      return;
    }
    case BAct::Kind::Save: {
      if (!b.place) return;
      const Item* found = nullptr;
      for (const auto& item : b.items)
        if (!item.is_dir && item.path == act.path) found = &item;
      if (found && !act.replace) {
        b.overwrite = std::pair{act.path, found->etag};
        return;
      }
      const Place place = *b.place;
      std::optional<std::string> etag;
      if (found) etag = found->etag;
      state.browser.reset();
      if (place.is_dav()) save_to_remote(app, place.account, act.path, etag);
      else save_local(app, win_fs::path(act.path));
      return;
    }
    case BAct::Kind::MkDir: {
      if (!b.place) return;
      b.error.reset();
      // Scripts reach here without the row's check: a name never leads out of the folder.
      if (auto problem = win_cloud::name_problem(act.path); problem || act.path.empty()) {
        b.error = problem.value_or("The folder needs a name.");
        return;
      }
      if (b.place->is_dav()) {
        auto client = state.clients.find(b.place->account);
        if (client == state.clients.end() || !client->second) return;
        b.dir = win_dav::join(b.dir, act.path);
        b.selected.reset();
        b.loading = quorsel_share::task::Task<Listing>::spawn([c = client->second, dir = b.dir]() -> Listing {
          if (auto made = c->mkcol(dir); !made) return std::unexpected(made.error());
          return c->list(dir);
        });
        return;
      }
      const win_fs::path target = win_fs::path(b.dir) / act.path;
      std::error_code ec;
      if (!win_fs::create_directory(target, ec) || ec) {
        b.error = "The folder could not be created: " + (ec ? ec.message() : std::string("it already exists"));
      } else {
        b.dir = quorsel_core::utf8::decode_lossy(target.string());
      }
      const auto error = b.error;
      list(state);
      if (error && state.browser) state.browser->error = error;
      return;
    }
    case BAct::Kind::AddAccount: state.form.emplace(); return;
    case BAct::Kind::Cancel: state.browser.reset(); return;
  }
}

void win_take_listing(CloudState& state) {
  if (!state.browser || !state.browser->loading) return;
  Browser& b = *state.browser;
  auto result = b.loading->poll();
  if (!result) return;
  b.loading.reset();
  b.selected.reset();
  const Listing listing = *result ? std::move(**result) : Listing(std::unexpect, win_dav::DavError::bad_answer(result->error()));
  if (listing) {
    b.items = dav_items(*listing);
    b.error.reset();
    if (b.save)
      for (std::size_t i = 0; i < b.items.size(); ++i)
        if (b.items[i].name == b.name) {
          b.selected = i;
          break;
        }
    return;
  }
  b.items.clear();
  if (listing.error().kind == win_dav::DavError::Kind::AuthFailed && b.place && b.place->is_dav()) {
    state.clients.erase(b.place->account);
    ask_password(state, b.place->account, "The server did not accept the user name and password.", std::nullopt);
    return;
  }
  b.error = listing.error().message();
}

win_dav::Account win_form_account(const AccountForm& f) {
  auto account = win_dav::Account::make(f.label, f.url, f.user);
  account.auth = f.auth;
  account.allow_insecure = f.allow_insecure;
  return account;
}

void win_form(app::QuorselApp& app, CloudState& state, bool accept) {
  AccountForm& f = *state.form;
  if (f.test) {
    if (auto result = f.test->poll()) {
      f.test.reset();
      if (!*result) f.result = result->error();
      else if (!**result) f.result = (**result).error().message();
      else f.result = std::string();
    }
  }
  bool open = true, test = false, add = false, cancel = false;
  const auto transport = win_dav::check_transport(f.url, f.allow_insecure);
  const bool user_ok = !win_trim(f.user).empty();
  ImGui::SetNextWindowSize({480, 0}, ImGuiCond_FirstUseEver);
  if (win_a11y::begin_action_window("Add WebDAV Account", &open, ImGuiWindowFlags_NoCollapse)) {
    win_a11y::text_wrapped("Works with Nextcloud, ownCloud, SharePoint and any other WebDAV server.");
    if (dialogs::begin_form("dav_form")) {
      dialogs::form_row("Name:");
      ImGui::SetNextItemWidth(320);
      win_a11y::input_text_with_hint("##dav_label", "Optional, for example Work files", &f.label);
      dialogs::form_row("Address:");
      ImGui::SetNextItemWidth(320);
      win_a11y::input_text_with_hint("##dav_url", "https://cloud.example.com/remote.php/dav/files/you/", &f.url);
      dialogs::form_row("User name:");
      ImGui::SetNextItemWidth(320);
      win_a11y::input_text("##dav_user", &f.user);
      win_a11y::name("User name");
      dialogs::form_row("Password:");
      ImGui::SetNextItemWidth(320);
      win_a11y::input_text_with_hint("##dav_password", "Password or app token", &f.password,
                                     ImGuiInputTextFlags_Password);
      dialogs::form_row("Sign-in method:");
      const bool listing = win_a11y::begin_combo("##dav_auth", kMethods[static_cast<int>(f.auth)]);
      const ImGuiID method_combo = win_a11y::last_item_id();
      if (listing) {
        for (int i = 0; i < 3; ++i)
          if (win_a11y::selectable(kMethods[i], static_cast<int>(f.auth) == i))
            f.auth = static_cast<win_dav::AuthKind>(i);
        win_a11y::end_combo();
      }
      win_a11y::name(method_combo, "Sign-in method");
      dialogs::end_form();
    }
    win_a11y::checkbox("Allow unencrypted HTTP (only for a server on this computer)",
                       &f.allow_insecure);
    if (!transport && f.url.size() > 8) win_coloured(kCloudWarning, transport.error().message());
    win_a11y::text_wrapped(
        "Tirven keeps the password only until you quit and never writes it to disk; you will be asked again next time.");
    if (f.result) {
      if (f.result->empty()) win_coloured(kCloudGreen, "Connected.");
      else win_coloured(kCloudError, *f.result);
    }
    win_a11y::action_row();
    ImGui::BeginDisabled(!transport || !user_ok || f.test.has_value());
    test = win_a11y::button("Test Connection");
    ImGui::EndDisabled();
    if (f.test) {
      ImGui::SameLine();
      win_a11y::text("Testing\u2026");
    }
    ImGui::SameLine();
    const bool can_add = transport && user_ok;
    ImGui::BeginDisabled(!can_add);
    add = window_keys::default_button("Add") || (can_add && accept);
    ImGui::EndDisabled();
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel");
  }
  win_a11y::end_window();
  if (!open || cancel) {
    state.form.reset();
    return;
  }
  if (test) {
    f.result.reset();
    f.test = quorsel_share::task::Task<Tested>::spawn(
        [account = win_form_account(f), password = f.password]() mutable -> Tested {
          auto client = win_dav::Client::make(account, password);
          quorsel_share::util::cleanse(password);
          if (!client) return std::unexpected(client.error());
          if (auto found = (*client)->propfind("/", '0'); !found) return std::unexpected(found.error());
          return {};
        });
    return;
  }
  if (!add) return;
  AccountForm taken = std::move(*state.form);
  state.form.reset();
  const auto account = win_form_account(taken);
  auto client = win_dav::Client::make(account, taken.password);
  if (!client) {
    app.dialogs.error = client.error().message();
    return;
  }
  state.accounts.push_back(account);
  state.clients[account.id] = std::move(*client);
  if (state.dir) (void)win_cloud::save_accounts(win_cloud::accounts_file(*state.dir), state.accounts);
  if (state.browser) choose_place(state, Place{account.id, {}, {}});
}

void win_prompt(app::QuorselApp& app, CloudState& state, bool accept) {
  PasswordPrompt& p = *state.prompt;
  const win_dav::Account* account = account_of(state, p.account);
  if (!account) {
    state.prompt.reset();
    return;
  }
  bool sign_in = accept, cancel = false;
  ImGui::SetNextWindowSize({380, 0}, ImGuiCond_FirstUseEver);
  if (win_a11y::begin_action_window("Sign In", nullptr, ImGuiWindowFlags_NoCollapse)) {
    win_a11y::text_wrapped("Password for " + account->user + " at " + account->label + ":");
    win_a11y::text_disabled(account->url);
    if (p.message) win_coloured(kCloudError, *p.message);
    ImGui::SetNextItemWidth(340);
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (win_a11y::input_text("##cloud_password", &p.password,
                             ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue))
      sign_in = true;
    win_a11y::name("Password");
    win_a11y::text("Kept only until you quit.");
    win_a11y::action_row();
    if (window_keys::default_button("Sign In")) sign_in = true;
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel");
  }
  win_a11y::end_window();
  if (cancel) {
    state.prompt.reset();
    return;
  }
  if (!sign_in) return;
  PasswordPrompt taken = std::move(*state.prompt);
  state.prompt.reset();
  auto client = win_dav::Client::make(*account, taken.password);
  if (!client) {
    app.dialogs.error = client.error().message();
    return;
  }
  state.clients[taken.account] = std::move(*client);
  if (taken.upload_tab) {
    if (auto doc = state.docs.find(*taken.upload_tab); doc != state.docs.end() && win_cloud::request_upload(doc->second))
      start_upload(state, *taken.upload_tab);
  } else {
    list(state);
  }
}

void win_accounts(app::QuorselApp& app, CloudState& state) {
  bool open = true, look_again = false;
  std::optional<std::string> sign_out, remove;
  bool add = false;
  ImGui::SetNextWindowSize({560, 0}, ImGuiCond_FirstUseEver);
  if (win_a11y::begin_window("Cloud Accounts", &open, ImGuiWindowFlags_NoCollapse)) {
    dialogs::strong("Sync folders on this computer");
    win_a11y::text_disabled(
        "Folders kept up to date by a cloud storage program. Files saved in them are uploaded by that program.");
    const auto& folders = sync_folders(state);
    if (folders.empty()) win_a11y::text_wrapped("None found (iCloud Drive, Dropbox, OneDrive, Google Drive, Box, Nextcloud, ownCloud).");
    for (const auto& f : folders) {
      win_a11y::text(chrome::utf8(glyph::kFolder) + " " + f.label);
      ImGui::SameLine();
      win_a11y::text_disabled(quorsel_core::utf8::decode_lossy(f.path.string()));
    }
    look_again = win_a11y::small_button("Look Again");
    ImGui::Separator();
    dialogs::strong("WebDAV accounts");
    if (state.accounts.empty()) win_a11y::text_disabled("No accounts yet.");
    for (const auto& a : state.accounts) {
      ImGui::PushID(a.id.c_str());
      dialogs::strong(chrome::utf8(glyph::kAccount) + " " + a.label);
      ImGui::SameLine();
      if (win_a11y::small_button("Remove")) remove = a.id;
      ImGui::SameLine();
      if (state.clients.contains(a.id)) {
        if (win_a11y::small_button("Sign Out")) sign_out = a.id;
        win_a11y::tooltip("Forget the password for this session");
      } else {
        win_a11y::text_disabled("Signed out");
      }
      std::string method = win_lower(kMethods[static_cast<int>(a.auth) % 3]);
      std::string line = a.url + " \u00b7 user " + a.user + " \u00b7 " + method + " sign-in";
      if (a.allow_insecure) line += " \u00b7 unencrypted HTTP allowed";
      win_a11y::text_disabled(line);
      ImGui::PopID();
    }
    add = win_a11y::button("Add WebDAV Account\u2026");
    win_a11y::text_disabled("Passwords are kept only while the application runs.");
  }
  win_a11y::end_window();
  if (!open) state.accounts_open = false;
  if (look_again) state.sync.reset();
  if (sign_out) state.clients.erase(*sign_out);
  if (add) state.form.emplace();
  if (remove) remove_account(app, *remove);
}

void win_conflict(app::QuorselApp& app, CloudState& state) {
  auto doc = state.docs.find(*state.conflict);
  if (doc == state.docs.end() || !app.tab_by_id(*state.conflict)) {
    state.conflict.reset();
    return;
  }
  const std::string name = win_dav::file_name(doc->second.record.path);
  const win_dav::Account* account = account_of(state, doc->second.record.account);
  const std::string place = account ? account->label : std::string();
  std::optional<int> choice;
  if (!ImGui::IsPopupOpen("cloud_conflict")) ImGui::OpenPopup("cloud_conflict");
  ImGui::SetNextWindowSize({480, 0}, ImGuiCond_Appearing);
  if (win_a11y::begin_popup_modal("cloud_conflict", nullptr, ImGuiWindowFlags_NoTitleBar)) {
    dialogs::strong("\u201c" + name + "\u201d was changed on " + place + " since you opened it.");
    win_a11y::text_wrapped(
        "Uploading now would replace the other version. Your changes are saved on this computer. You can keep both "
        "versions by saving yours as a copy on the server.");
    ImGui::Dummy({0, 6});
    static constexpr const char* kChoices[] = {"Save a Copy on the Server", "Replace the Server Version",
                                               "Reload (discard mine)", "Cancel"};
    const ImGuiStyle& style = ImGui::GetStyle();
    float right = 0;  // where the row's last button ended, in window coordinates
    for (int i = 0; i < 4; ++i) {
      // The row wraps so that every button stays inside the window.
      const float width = ImGui::CalcTextSize(kChoices[i]).x + style.FramePadding.x * 2;
      if (i > 0 && right + style.ItemSpacing.x + width <= ImGui::GetWindowContentRegionMax().x)
        ImGui::SameLine();
      if (i == 3 ? window_keys::cancel_button(kChoices[i]) : win_a11y::button(kChoices[i])) choice = i;
      right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    }
    if (choice) ImGui::CloseCurrentPopup();
    win_a11y::end_popup();
  }
  if (choice) resolve(app, *choice);
}

std::string win_suggested_name(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return {};
  if (t->path) {
    const auto name = t->path->filename();
    if (!name.empty() && name != "." && name != "..") return quorsel_core::utf8::decode_lossy(name.string());
  }
  return t->title + ".pdf";
}

const Item* win_listed(const Browser& b, std::string_view name) {
  for (const auto& item : b.items)
    if (item.name == name) return &item;
  return nullptr;
}

std::string win_state_text(const CloudState& state, const tab::Tab& t) {
  auto doc = state.docs.find(t.id);
  if (doc == state.docs.end()) return "None";
  return "Some((\"" + doc->second.record.path + "\", " + doc->second.upload.debug() + "))";
}

}  // namespace

void open_accounts(app::QuorselApp&) {
  CloudState& state = cloud();
  refresh(state);
  state.accounts_open = true;
  sync_folders(state);
}

void open_browser(app::QuorselApp& app, bool save) {
  CloudState& state = cloud();
  refresh(state);
  std::optional<Place> kept;
  if (state.browser) kept = state.browser->place;
  state.browser.emplace();
  state.browser->save = save;
  state.browser->name = win_suggested_name(app);
  std::optional<Place> place = kept;
  if (!place && !state.accounts.empty()) place = Place{state.accounts.front().id, {}, {}};
  if (!place) {
    const auto& folders = sync_folders(state);
    if (!folders.empty()) place = Place{{}, folders.front().path, folders.front().label};
  }
  if (place) choose_place(state, *place);
}

void frame(app::QuorselApp& app) {
  CloudState& state = cloud();
  refresh(state);
  upkeep(state, app);
  win_take_listing(state);
  const bool any = state.browser || state.form || state.prompt;
  const bool accept = any && std::exchange(app.ext_ok, false);
  if (state.browser) {
    if (auto act = win_browser(state, *state.browser, accept && !state.form && !state.prompt))
      win_apply(app, state, *act);
  }
  if (state.form) win_form(app, state, accept && !state.prompt);
  if (state.prompt) win_prompt(app, state, accept);
  if (state.accounts_open) win_accounts(app, state);
  if (state.conflict) win_conflict(app, state);
}

std::optional<std::string> automation(app::QuorselApp& app, std::string_view word, std::string_view arg) {
  CloudState& state = cloud();
  refresh(state);
  const std::string text(arg);
  if (word == "cloud-name") {
    if (!state.browser) return std::string("the cloud browser is not open");
    state.browser->name = text;
    return std::nullopt;
  }
  if (word == "cloud-form") {
    if (text.empty()) {
      state.form.reset();
      return std::nullopt;
    }
    AccountForm f;
    f.label = "Team cloud";
    f.url = text;
    f.user = "ann";
    state.form = std::move(f);
    return std::nullopt;
  }
  if (word == "cloud-place") {
    for (const auto& f : sync_folders(state))
      if (f.label == text) {
        choose_place(state, Place{{}, f.path, f.label});
        return std::nullopt;
      }
    for (const auto& a : state.accounts)
      if (a.label == text) {
        choose_place(state, Place{a.id, {}, {}});
        return std::nullopt;
      }
    return "no place named " + text;
  }
  if (word == "cloud-enter" || word == "cloud-select") {
    if (!state.browser) return std::string("the cloud browser is not open");
    Browser& b = *state.browser;
    if (b.loading) return std::string();  // the listing has not arrived yet
    const Item* item = win_listed(b, text);
    if (!item) return text + " is not listed";
    if (word == "cloud-select") {
      b.selected = static_cast<std::size_t>(item - b.items.data());
      if (b.save && !item->is_dir) b.name = item->name;
      return std::nullopt;
    }
    b.dir = item->path;
    b.overwrite.reset();
    list(state);
    return std::nullopt;
  }
  if (word == "cloud-mkdir") {
    if (state.browser && state.browser->place) {
      BAct act;
      act.kind = BAct::Kind::MkDir;
      act.path = win_trim(text);
      win_apply(app, state, act);
    }
    return std::nullopt;
  }
  if (word == "cloud-remove") {
    for (const auto& a : state.accounts)
      if (a.label == text) {
        const std::string id = a.id;
        remove_account(app, id);
        return std::nullopt;
      }
    return "no account named " + text;
  }
  if (word == "cloud-assert") {
    const tab::Tab* t = app.active_tab();
    if (!t) return std::string("no document");
    auto doc = state.docs.find(t->id);
    using Kind = win_cloud::Upload::Kind;
    bool ok = false;
    if (text == "local") ok = doc == state.docs.end();
    else if (doc == state.docs.end()) ok = false;
    else if (text == "synced") ok = doc->second.upload.kind == Kind::Synced;
    else if (text == "conflict") ok = doc->second.upload.kind == Kind::Conflict && state.conflict == t->id;
    else if (text == "not-uploaded") ok = doc->second.upload.kind == Kind::NotUploaded;
    else ok = text.starts_with("/") && doc->second.record.path == text;
    if (!ok) return "cloud state is not " + text + " (" + win_state_text(state, *t) + ")";
    std::printf("automation: cloud ok: %s\n", text.c_str());
    std::fflush(stdout);
    return std::nullopt;
  }
  if (word == "cloud-conflict") {
    if (!state.conflict) return std::string("no upload conflict is waiting");
    resolve(app, text == "copy" ? 0 : text == "replace" ? 1 : text == "reload" ? 2 : 3);
    return std::nullopt;
  }
  return "unknown command " + std::string(word);
}

}  // namespace tirven::share::cloud
