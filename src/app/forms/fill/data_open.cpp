#include "app/forms/fill/data_open.h"

#include <string>
#include <vector>

#include "app/comment/tools/comments_io.h"
#include "app/document/tabs/app.h"
#include "app/document/files/datafiles.h"
#include "app/document/files/limits_guard.h"
#include "app/forms/fill/form_fill.h"
#include "core/document/document.h"
#include "core/fdf/data_read.h"

namespace tirven::form_fill {

namespace fdf = quorsel_core::fdf;

namespace {

std::string quoted_path(const std::filesystem::path& path) { return "\u201C" + app::shown(path) + "\u201D"; }

// A reader's own short reason ("invalid XML") rather than the generic PDF wording around it.
std::string reason(const quorsel_core::Error& error) {
  const std::string* text = error.text();
  return text ? *text : error.message();
}

}  // namespace

void import_data_file(app::QuorselApp& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (const auto target = fdf::target_file(bytes)) {
    const auto resolved = datafiles::resolve_relative(path, *target);
    auto opened = datafiles::open_target(app, resolved);
    // A named file that is not there leaves the active tab to take the data.
    if (!opened && opened.error() != datafiles::TargetRefusal::Unreadable) {
      const std::string why = datafiles::refusal_text(opened.error(), resolved);
      if (!why.empty()) app.dialogs.error = why;
      return;
    }
  }
  if (!app.active_tab()) {
    app.dialogs.notice = "Open the PDF that " + quoted_path(path) + " belongs to first, then open the data file again.";
    return;
  }
  std::vector<std::string> notes;
  auto values = fdf::parse_any_field_data(bytes);
  if (values && !values->empty()) {
    auto imported = import_values_into_active(app, *values);
    if (!imported) {
      app.dialogs.error = std::move(imported).error();
      return;
    }
    notes.push_back(std::to_string(*imported) + " field value(s)");
  }
  if (auto comments = comments_io::import_bytes(app, bytes); comments && *comments > 0)
    notes.push_back(std::to_string(*comments) + " comment(s)");
  if (notes.empty()) {
    if (!values) {
      app.dialogs.error = quoted_path(path) + " could not be read: " + reason(values.error());
      return;
    }
    app.set_status("Nothing to import from " + app::shown(path));
    return;
  }
  std::string joined = notes.front();
  for (std::size_t i = 1; i < notes.size(); ++i) joined += " and " + notes[i];
  app.set_status("Imported " + joined + " from " + app::shown(path));
}

void open_xdp(app::QuorselApp& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto package = fdf::parse_xdp(bytes);
  if (!package) {
    app.dialogs.error = quoted_path(path) + " is not a valid XDP package: " + reason(package.error());
    return;
  }
  if (package->pdf) {
    const auto shared = quorsel_core::document::share_bytes(std::move(*package->pdf));
    // The embedded file comes from outside like any other: the same gate and guard.
    if (app.pre_check && !app.pre_check(path, shared)) return;
    auto doc = quorsel_core::document::Document::from_bytes(shared);
    if (!doc) {
      app.dialogs.error = "The PDF inside " + quoted_path(path) + " could not be opened: " + doc.error().message();
      return;
    }
    auto guarded = limits_guard::guard(std::move(*doc));
    const bool defused = guarded.full != nullptr;
    tab::Tab t(std::move(guarded.doc), app.prefs, std::nullopt, std::nullopt, defused);
    const std::u8string stem = path.stem().u8string();
    t.title = stem.empty() ? std::string("XDP") : std::string(stem.begin(), stem.end());
    limits_guard::attach(app, t.id, std::move(guarded));
    app.tabs.push_back(std::move(t));
    app.active = app.tabs.size() - 1;
  } else {
    if (package->href) {
      const auto resolved = datafiles::resolve_relative(path, *package->href);
      std::error_code ec;
      if (std::filesystem::exists(resolved, ec)) app.open_path(resolved);
    }
    if (!app.active_tab()) {
      app.dialogs.notice = quoted_path(path) + " has no PDF; open its form first.";
      return;
    }
  }
  auto imported = import_values_into_active(app, package->fields);
  if (!imported) {
    app.dialogs.error = std::move(imported).error();
    return;
  }
  app.set_status("Opened " + app::shown(path) + " (" + std::to_string(*imported) + " field value(s))");
}

}  // namespace tirven::form_fill
