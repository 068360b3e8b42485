// Export and Import of the toolbar layout file, always through the Customize Toolbar dialog's
// working layout.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/shell/chrome/quickbar.h"
#include "app/shell/commands/catalog.h"
#include "app/document/settings/prefs.h"
#include "core/syntax/utf8.h"
#include "core/write/persist.h"

namespace tirven::quickbar {

namespace {

std::vector<std::string> known_ids(const app::QuorselApp& app) {
  std::vector<std::string> ids;
  for (auto& e : catalog::all(app)) ids.push_back(std::move(e.id));
  return ids;
}

}  // namespace

std::expected<void, std::string> export_layout(app::QuorselApp& app, const std::filesystem::path& path) {
  const Dialog& d = dialog_state(app);
  LayoutFile f;
  f.quick_access = d.quick_access;
  f.quick_access_below = d.quick_access_below;
  f.hidden_toolbar_groups = d.hidden_toolbar_groups;
  const std::string text = write_layout(f);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  auto saved = quorsel_core::persist::save(path, std::span<const std::uint8_t>(data, text.size()));
  if (!saved) return std::unexpected("The layout could not be saved: " + saved.error().message());
  return {};
}

std::expected<std::vector<std::string>, std::string> import_layout(app::QuorselApp& app,
                                                                  const std::filesystem::path& path) {
  std::string text;
  std::string error;
  switch (prefs::read_file(path, text, error)) {
    case prefs::ReadResult::Ok: break;
    case prefs::ReadResult::Missing: error = "No such file or directory"; [[fallthrough]];
    case prefs::ReadResult::Failed:
      return std::unexpected("\u201C" + path.string() + "\u201D could not be read: " + error);
  }
  if (!quorsel_core::utf8::is_valid(text))
    return std::unexpected("\u201C" + path.string() + "\u201D could not be read: stream did not contain valid UTF-8");
  const auto known = known_ids(app);
  auto parsed = parse_layout(text, known);
  if (!parsed) return std::unexpected(parsed.error());
  Dialog& d = dialog_state(app);
  d.quick_access = std::move(parsed->layout.quick_access);
  d.quick_access_below = parsed->layout.quick_access_below;
  d.hidden_toolbar_groups = std::move(parsed->layout.hidden_toolbar_groups);
  d.selected.reset();
  return std::move(parsed->left_out);
}

}  // namespace tirven::quickbar
