#include "app/shell/commands/catalog.h"

#include <algorithm>
#include <array>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/tools/plugins/commands.h"

namespace tirven::catalog {

namespace {

using commands::Cmd;

// Each feature's span, in the catalogue's order.
std::vector<RowSpan> spans() {
  return {
      document_commands::open_rows(),   export_cmd::save_as_rows(),  export_cmd::image_rows(),
      password::file_rows(),            document_commands::file_rows(), print::rows(),
      commands::quit_rows(),            document_commands::edit_rows(), spell::rows(),
      find_commands::rows(),            commands::option_rows(),     view_commands::page_rows(),
      pane_commands::nav_rows(),        pane_commands::pane_rows(),  view_commands::aid_rows(),
      portfolio_commands::rows(),       commands::theme_rows(),      commands::mode_rows(),
      read_aloud_commands::rows(),      view_commands::weight_rows(), comments_io::rows(),
      password::comment_rows(),         form_fill::rows(),           prepare::rows(),
      signing::rows(),                  measure::rows(),             organize_pages::rows(),
      content_edit::rows(),             tools::attach_rows(),        organize_pages::combine_rows(),
      compare_files::rows(),            password::tools_rows(),      script_commands::rows(),
      commands::window_rows(),          view_commands::split_rows(), commands::help_rows(),
      tools::tool_rows(),
  };
}

// The rows code runs with a value of its own and no menu or palette offers.
std::vector<RowSpan> unlisted_spans() {
  return {document_commands::unlisted(), prepare::unlisted(), protect::redact::unlisted()};
}

constexpr std::array<std::string_view, 11> kFixedCategories{
    "File", "Edit", "View", "Comment", "Fill & Sign", "Forms", "Certificates", "Measure", "Tools", "Window", "Help",
};

}  // namespace

const std::vector<const ext::CommandRow*>& core_rows() {
  static const std::vector<const ext::CommandRow*> rows = [] {
    std::vector<const ext::CommandRow*> out;
    for (const RowSpan span : spans())
      for (const auto& row : span) out.push_back(&row);
    return out;
  }();
  return rows;
}

const std::vector<const ext::CommandRow*>& unlisted_rows() {
  static const std::vector<const ext::CommandRow*> rows = [] {
    std::vector<const ext::CommandRow*> out;
    for (const RowSpan span : unlisted_spans())
      for (const auto& row : span) out.push_back(&row);
    return out;
  }();
  return rows;
}

const ext::CommandRow* core_row(std::string_view id) {
  for (const ext::CommandRow* row : core_rows())
    if (row->id == id) return row;
  for (const ext::CommandRow* row : unlisted_rows())
    if (row->id == id) return row;
  return nullptr;
}

Cmd cmd_of(const ext::CommandRow& row) {
  Cmd cmd{.id = row.id, .path = {}, .value = row.value, .tool = {}};
  cmd.tool.tool = row.tool;
  cmd.tool.stamp = std::string(row.stamp);
  return cmd;
}

std::vector<CoreRow> core() {
  std::vector<CoreRow> rows;
  rows.reserve(core_rows().size());
  for (const ext::CommandRow* row : core_rows())
    rows.push_back({std::string(row->id), std::string(row->category), std::string(row->title), cmd_of(*row)});
  return rows;
}

const std::vector<std::pair<std::string, Cmd>>& core_ids() {
  static const std::vector<std::pair<std::string, Cmd>> table = [] {
    std::vector<std::pair<std::string, Cmd>> out;
    for (const ext::CommandRow* row : core_rows()) out.emplace_back(std::string(row->id), cmd_of(*row));
    return out;
  }();
  return table;
}

std::string_view core_id(const Cmd& cmd) {
  for (const auto& [id, c] : core_ids())
    if (c == cmd) return id;
  return {};
}

std::optional<Cmd> core_cmd(std::string_view id) {
  for (const auto& [name, c] : core_ids())
    if (name == id) return c;
  return std::nullopt;
}

std::string_view area_category(std::string_view id) {
  const std::string_view area = id.substr(0, id.find('.'));
  if (area == "view") return "View";
  if (area == "window") return "Window";
  if (area == "plugins") return "Plug-ins";
  return "Tools";
}

std::vector<Entry> all(const app::QuorselApp& app) {
  std::vector<Entry> entries;
  entries.reserve(350);
  for (auto& row : core()) entries.push_back({std::move(row.id), std::move(row.category), std::move(row.title), Core{std::move(row.cmd)}});
  auto add_rows = [&](std::span<const ext::CommandRow> rows) {
    for (const auto& row : rows) {
      if (row.id == "-") continue;
      const std::string_view category = row.category.empty() ? area_category(row.id) : row.category;
      entries.push_back({std::string(row.id), std::string(category), std::string(row.title), Ext{std::string(row.id)}});
    }
  };
  add_rows(ext::own_rows());
  for (const ext::Provider* p : ext::providers()) add_rows(p->rows);
  for (auto& e : plugins::catalog_entries(app)) entries.push_back(std::move(e));
  return entries;
}

std::vector<std::string> categories(const std::vector<Entry>& entries) {
  std::vector<std::string> names(kFixedCategories.begin(), kFixedCategories.end());
  for (const auto& e : entries)
    if (std::ranges::find(names, e.category) == names.end()) names.push_back(e.category);
  std::erase_if(names, [&](const std::string& name) {
    return std::ranges::none_of(entries, [&](const Entry& e) { return e.category == name; });
  });
  return names;
}

std::optional<Entry> find(const app::QuorselApp& app, std::string_view id) {
  for (auto& e : all(app))
    if (e.id == id) return std::move(e);
  return std::nullopt;
}

void run(app::QuorselApp& app, commands::Windows& windows, const Target& target) {
  if (const auto* core = std::get_if<Core>(&target)) {
    const Cmd copy = core->cmd;
    commands::run(app, windows, copy);
  } else if (const auto* e = std::get_if<Ext>(&target)) {
    ext::run(app, e->id);
  } else if (const auto* p = std::get_if<Plugin>(&target)) {
    const Plugin copy = *p;
    plugins::run_command(app, copy.plugin, copy.command);
  }
}

}  // namespace tirven::catalog
