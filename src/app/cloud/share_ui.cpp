#include "app/cloud/share_ui.h"

#include <cstdlib>

#include "app/cloud/share_dir.h"
#include "app/protect_ui/store.h"

namespace tirven::share_ui {

std::optional<std::filesystem::path> share_dir() {
  if (const char* named = std::getenv("QUORSEL_SHARE_DIR"); named && *named) return std::filesystem::path(named);
  // The settings folder as the preferences see it, QUORSEL_PREFS included.
  const auto settings = protect_ui::store::dir();
  if (!settings) return std::nullopt;
  return *settings / "share";
}

}  // namespace tirven::share_ui

namespace tirven::share_ui::cloud {

void bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::share_ui::cloud

namespace tirven::share_ui::review {

void bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::share_ui::review
