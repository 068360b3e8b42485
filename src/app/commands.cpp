#include "app/commands.h"

#include <array>
#include <utility>

#include "app/app.h"

namespace tirven::commands {

namespace {

constexpr std::array<std::pair<std::string_view, Cmd::Kind>, 6> kIds{{
    {"file.open", Cmd::Kind::Open},
    {"file.close", Cmd::Kind::Close},
    {"file.save", Cmd::Kind::Save},
    {"file.quit", Cmd::Kind::Quit},
    {"edit.undo", Cmd::Kind::Undo},
    {"edit.redo", Cmd::Kind::Redo},
}};

}  // namespace

std::string_view id(const Cmd& cmd) {
  for (const auto& [name, kind] : kIds)
    if (kind == cmd.kind) return name;
  return {};
}

std::optional<Cmd> by_id(std::string_view name) {
  for (const auto& [n, kind] : kIds)
    if (n == name) return Cmd{kind, {}};
  return std::nullopt;
}

void run(app::QuorselApp& app, Windows& windows, const Cmd& cmd) {
  switch (cmd.kind) {
    case Cmd::Kind::Open: {
      const std::vector<app::FileFilter> filters{
          {"PDF", {"pdf"}}, {"Form data", {"fdf", "xfdf"}}, {"All files", {"*"}}};
      for (const auto& path : app.file_dialogs->open_files(filters, true)) app.open_path(path);
      return;
    }
    case Cmd::Kind::OpenPath:
      app.open_path(cmd.path);
      return;
    case Cmd::Kind::Close:
      if (app.active_tab()) app.close_tab(app.active, false);
      return;
    case Cmd::Kind::Save:
      app.save_inner(false, false);
      return;
    case Cmd::Kind::Quit:
      windows.request_quit();
      return;
    case Cmd::Kind::Undo:
      if (auto* t = app.active_tab()) t->undo();
      return;
    case Cmd::Kind::Redo:
      if (auto* t = app.active_tab()) t->redo();
      return;
  }
}

void shortcuts(app::QuorselApp&) {}

}  // namespace tirven::commands
