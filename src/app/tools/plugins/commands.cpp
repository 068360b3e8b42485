#include "app/tools/plugins/commands.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>
#include <variant>

#include "app/shell/commands/ext.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/tools/plugins/install.h"
#include "app/tools/plugins/registry.h"
#include "app/tools/plugins/run.h"
#include "core/document/security.h"

namespace tirven::plugins {

namespace fs = std::filesystem;

namespace {

struct LastPluginMessage {
  std::optional<std::string> text;
};

const CommandSpec* plugin_command_of(const Manifest& manifest, std::string_view id) {
  for (const auto& c : manifest.commands)
    if (c.id == id) return &c;
  return nullptr;
}

// The label without its trailing ellipses.
std::string plugin_job_label(std::string_view label) {
  constexpr std::string_view kEllipsis = "\u2026";
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return std::string(label);
}

std::string plugin_first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

bool plugin_granted(const app::QuorselApp& app, const std::string& id, const std::string& digest) {
  return std::ranges::any_of(app.prefs.shell.plugins,
                             [&](const shell::PluginGrant& g) { return g.id == id && g.digest == digest; });
}

std::string plugin_state_word(const Registry& registry, const std::vector<shell::PluginGrant>& grants, std::string_view id) {
  const Installed* plugin = registry.find(id);
  if (!plugin) return "absent";
  const Status s = status(*plugin, grants);
  if (std::holds_alternative<Enabled>(s)) return "enabled";
  if (std::holds_alternative<Disabled>(s)) return "disabled";
  if (std::holds_alternative<Changed>(s)) return "changed";
  return "invalid";
}

std::string plugin_debug_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::string command_key(std::string_view plugin, std::string_view command) {
  return "plugin:" + std::string(plugin) + "/" + std::string(command);
}

std::optional<std::string>& last_message(app::QuorselApp& app) { return ext::state<LastPluginMessage>(app).text; }

std::optional<std::string> unavailable(app::QuorselApp& app, std::string_view plugin, std::string_view command) {
  const Registry& r = registry(app);
  const Installed* p = r.find(plugin);
  if (!p) return "This plug-in is not installed.";
  const Status s = status(*p, app.prefs.shell.plugins);
  if (std::holds_alternative<Changed>(s))
    return "This plug-in changed since you enabled it. Review it in the Plug-in Manager.";
  if (!std::holds_alternative<Enabled>(s)) return "This plug-in is disabled. Enable it in the Plug-in Manager.";
  const CommandSpec* c = p->manifest ? plugin_command_of(*p->manifest, command) : nullptr;
  if (c && c->needs_document && app.active_tab() == nullptr) return "Open a document first.";
  return std::nullopt;
}

void run_command(app::QuorselApp& app, std::string_view plugin, std::string_view command) {
  Registry& r = registry(app);
  if (auto why = unavailable(app, plugin, command)) {
    ext::show_unavailable(app, std::move(*why));
    return;
  }
  const Installed* p = r.find(plugin);
  if (!p || !p->manifest) return;
  const Manifest manifest = *p->manifest;
  const CommandSpec* found = plugin_command_of(manifest, command);
  if (!found) return;
  const CommandSpec picked = *found;
  const fs::path dir = p->dir;
  const std::string id = p->id();

  // The files are read again now: a grant covers exactly the files that were reviewed.
  auto now = digest(dir);
  if (!now || !plugin_granted(app, id, *now)) {
    r.scan();
    app.dialogs.error = "\u201c" + manifest.name +
                        "\u201d changed since you enabled it, so it was disabled. Review it in the Plug-in Manager "
                        "and enable it again.";
    return;
  }

  RunInput input;
  input.command = picked;
  input.plugin_dir = dir;
  input.permissions = manifest.permissions;
  input.protected_folders = default_protected_folders();
  input.request.plugin = manifest.id;
  input.request.command = picked.id;
  std::uint64_t tab_id = 0, revision = 0;
  if (tab::Tab* t = app.active_tab()) {
    tab_id = t->id;
    revision = t->revision;
    if (manifest.has("read-document")) {
      // The plug-in may write what it is given, or return it as a new document.
      if (auto why = tab::lost_refusal(*t)) {
        app.dialogs.error = std::move(*why);
        return;
      }
      RequestDocument d;
      d.title = t->title;
      if (t->path) d.file_name = t->path->filename().string();
      d.page_count = t->doc->page_count();
      d.current_page = t->page + 1;
      d.modified = t->modified;
      input.request.document = std::move(d);
      const auto& bytes = t->bytes();
      input.document = std::vector<std::uint8_t>(bytes->begin(), bytes->end());
    }
    if (manifest.has("read-selection") && t->text_sel) {
      const auto [first, last] = std::minmax(t->text_sel->anchor, t->text_sel->head);
      input.request.selection = RequestSelection{tools::selection_text(*t, *t->text_sel), first.page + 1, last.page + 1};
    }
  }
  const std::string title = manifest.name + ": " + plugin_job_label(picked.label);
  app.jobs.spawn_then<Outcome>(nullptr, title, run_job(std::move(input)),
                               [name = manifest.name, tab_id, revision](app::QuorselApp& a, Outcome outcome) {
                                 apply_outcome(a, name, tab_id, revision, std::move(outcome));
                               });
}

void apply_outcome(app::QuorselApp& app, const std::string& plugin_name, std::uint64_t tab_id,
                   std::uint64_t revision, Outcome outcome) {
  if (outcome.message) {
    last_message(app) = *outcome.message;
    manager(app).message = std::make_pair(plugin_name, *outcome.message);
    app.set_status(plugin_name + ": " + plugin_first_line(*outcome.message));
  }
  if (outcome.replacement) {
    tab::Tab* t = app.tab_by_id(tab_id);
    if (!t) {
      app.dialogs.error = "The document " + plugin_name + " worked on is no longer open in this window.";
    } else if (t->revision != revision) {
      app.dialogs.error = "The document changed while " + plugin_name + " was running, so its result was not applied.";
    } else if (!quorsel_core::document::permissions(t->rights()).modify) {
      app.dialogs.error = "The document's security settings do not allow changes, so the result of " + plugin_name +
                          " was not applied.";
    } else if (auto done = t->replace_bytes(std::move(*outcome.replacement), std::nullopt); !done) {
      app.dialogs.error = plugin_name + " returned a document that could not be used: " + done.error().message();
    } else {
      app.set_status(plugin_name + " changed the document. Undo restores it.");
    }
  }
  if (outcome.new_document) ext::open_untitled(app, outcome.new_document->second, std::move(outcome.new_document->first));
}

std::vector<PaletteItem> palette_items(app::QuorselApp& app) {
  std::vector<PaletteItem> out;
  for (const auto& [plugin, manifest] : enabled(app))
    for (const auto& c : manifest.commands)
      out.push_back({"Plug-ins \u203a " + manifest.name + " \u203a " + c.label, "plugin " + manifest.name + " " + c.keywords,
                     manifest.id, c.id});
  return out;
}

std::vector<catalog::Entry> catalog_entries(const app::QuorselApp& app) {
  // The registry is a cache of the folder; reading it changes nothing the caller sees.
  auto& mutable_app = const_cast<app::QuorselApp&>(app);
  const Registry& r = ext::state<Registry>(mutable_app);
  std::vector<catalog::Entry> out;
  if (!r.scanned) return out;
  for (const auto& [plugin, manifest] : enabled(r, app.prefs.shell.plugins))
    for (const auto& c : manifest.commands)
      out.push_back({command_key(manifest.id, c.id), "Plug-ins", manifest.name + ": " + c.label,
                     catalog::Plugin{manifest.id, c.id}});
  return out;
}

std::optional<std::expected<void, std::string>> automation(app::QuorselApp& app, std::string_view word,
                                                           std::string_view arg) {
  using Result = std::expected<void, std::string>;
  const std::string a(arg);
  if (word == "plugin-install") {
    auto report = install_and_report(app, fs::path(a));
    if (!report) return Result(std::unexpect, report.error());
    std::printf("automation: %s\n", report->c_str());
    std::fflush(stdout);
    return Result{};
  }
  if (word == "plugin-enable") {
    open_manager(app);
    manager(app).selected = a;
    manager(app).review = a;
    return Result{};
  }
  if (word == "plugin-disable") {
    (void)set_enabled(app, a, false);
    return Result{};
  }
  if (word == "plugin-uninstall") {
    open_manager(app);
    manager(app).confirm_uninstall = a;
    return Result{};
  }
  if (word == "plugin-run") {
    const auto slash = arg.find('/');
    if (slash == std::string_view::npos) run_command(app, arg, "");
    else run_command(app, arg.substr(0, slash), arg.substr(slash + 1));
    return Result{};
  }
  if (word == "assert-plugin") {
    const auto space = arg.find(' ');
    const std::string id(arg.substr(0, space));
    const std::string want(space == std::string_view::npos ? std::string_view() : arg.substr(space + 1));
    Registry& r = registry(app);
    r.scan();
    const std::string actual = plugin_state_word(r, app.prefs.shell.plugins, id);
    if (actual == want) return Result{};
    return Result(std::unexpect, "plug-in " + id + " is " + actual + ", expected " + want);
  }
  if (word == "assert-plugin-message") {
    const auto& last = last_message(app);
    if (last && last->find(arg) != std::string::npos) return Result{};
    const std::string shown = last ? "Some(" + plugin_debug_text(*last) + ")" : "None";
    return Result(std::unexpect, "last plug-in message is " + shown + ", expected it to contain " + plugin_debug_text(arg));
  }
  if (word == "assert-plugin-command") {
    const auto space = arg.find(' ');
    const std::string target(arg.substr(0, space));
    const std::string want(space == std::string_view::npos ? std::string_view("yes") : arg.substr(space + 1));
    const std::string key = "plugin:" + target;
    const auto entries = catalog_entries(app);
    const bool present = std::ranges::any_of(entries, [&](const catalog::Entry& e) { return e.id == key; });
    if (present == (want == "yes")) return Result{};
    return Result(std::unexpect, "plug-in command " + target + " present: " + (present ? "true" : "false") +
                                     ", expected " + want);
  }
  return std::nullopt;
}

std::vector<std::string> permission_lines(const Manifest& manifest) {
  if (manifest.permissions.empty())
    return {"\u2022 No access to documents, the network or files outside its work folder."};
  std::vector<std::string> out;
  for (const auto& name : manifest.permissions) {
    std::string_view shown = name;
    for (const auto& p : PERMISSIONS)
      if (p.name == name) shown = p.shown_as;
    out.push_back("\u2022 " + std::string(shown));
  }
  return out;
}

std::string programs_text(const Manifest& manifest) {
  std::string out;
  const std::string* before = nullptr;
  for (const auto& c : manifest.commands) {
    if (before && *before == c.exec) continue;
    if (before) out += ", ";
    out += c.exec;
    before = &c.exec;
  }
  return out;
}

std::string uninstall(app::QuorselApp& app, const std::string& id) {
  Registry& r = registry(app);
  const Installed* plugin = r.find(id);
  if (!plugin) return "That plug-in is no longer installed.";
  const fs::path dir = plugin->dir;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(dir, ec);
  if (ec) return ec.message();
  const fs::path parent = fs::canonical(dir, ec).parent_path();
  bool inside = !ec && fs::is_directory(st) && !fs::is_symlink(st);
  if (inside) {
    std::error_code ec2;
    const fs::path root = fs::canonical(r.dir, ec2);
    inside = !ec2 && std::ranges::equal(parent, root);
  }
  if (!inside) return "This plug-in is not in the plug-ins folder and was left alone.";
  fs::remove_all(dir, ec);
  if (ec) return "The plug-in could not be removed: " + ec.message();
  (void)set_enabled(app, id, false);
  r.scan();
  manager(app).selected.reset();
  return "Uninstalled \u201c" + id + "\u201d.";
}

}  // namespace tirven::plugins
