#include "app/shell/chrome/run.h"

#include <utility>

#include "app/shell/commands/catalog.h"

namespace tirven::chrome {

namespace {

struct NoQuit final : commands::Windows {
  void request_quit() override {}
};

}  // namespace

void run(app::QuorselApp& app, const commands::Cmd& cmd) {
  NoQuit windows;
  commands::run(app, windows, cmd);
}

bool run_id(app::QuorselApp& app, std::string_view id) {
  const auto entry = catalog::find(app, id);
  if (!entry) return false;
  NoQuit windows;
  catalog::run(app, windows, entry->target);
  return true;
}

commands::Cmd select(tools::Tool tool, std::string stamp) {
  tools::ToolChoice choice;
  choice.tool = tool;
  choice.stamp = std::move(stamp);
  return commands::of("tool.select", 0, std::move(choice));
}

}  // namespace tirven::chrome
