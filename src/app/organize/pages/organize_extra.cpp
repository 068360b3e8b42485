#include "app/organize/pages/organize_extra.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/document/security.h"
#include "core/organize/page_tools.h"
#include "core/syntax/utf8.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"

namespace tirven::organize_extra {

namespace a11y = app_a11y;

namespace {

constexpr std::uint64_t kOxMegabyte = 1'048'576;

std::string ox_stem_text(const std::filesystem::path& path) {
  const std::string native = path.stem().string();
  return quorsel_core::utf8::decode_lossy(native);
}

std::string ox_curly(std::string_view text) {
  std::string out = "\u201c";
  out += text;
  out += "\u201d";
  return out;
}

}  // namespace

std::optional<std::uint64_t> byte_limit(double megabytes) {
  if (!std::isfinite(megabytes)) return std::nullopt;
  const double mb = std::clamp(megabytes, kMinMb, kMaxMb);
  return static_cast<std::uint64_t>(mb * static_cast<double>(kOxMegabyte));
}

std::string shortest(double value) {
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), r.ptr);
}

void write_parts(const std::filesystem::path& folder, std::vector<NamedPart> parts, jobs::JobCtx& ctx) {
  std::vector<std::string> names;
  names.reserve(parts.size());
  for (const auto& p : parts) names.push_back(p.name);
  const auto paths = quorsel_core::pagetools::unique_paths(folder, names, "pdf");
  quorsel_core::persist::SaveOptions options;
  options.user_document = true;
  options.create_new = true;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (ctx.cancelled()) return;
    const std::filesystem::path& path = paths[k];
    jobs::ItemResult item;
    item.name = quorsel_core::utf8::decode_lossy(path.filename().string());
    auto saved = quorsel_core::persist::save(path, parts[k].bytes, options);
    if (saved) {
      item.ok = true;
      item.outputs.push_back(path);
      if (parts[k].oversize) item.message = "a single page larger than the limit";
    } else {
      item.message = saved.error().message();
    }
    parts[k].bytes = {};  // written parts need not wait for the rest
    ctx.item(std::move(item));
  }
}

std::expected<void, std::string> split_body(const quorsel_core::document::Document& doc, const std::string& stem,
                                            const std::filesystem::path& folder, std::uint64_t limit,
                                            jobs::JobCtx& ctx) {
  quorsel_core::pagetools::SizeSplitHooks hooks;
  hooks.progress = [&ctx](std::size_t done, std::size_t total) {
    ctx.progress(done, total, std::to_string(done) + " of " + std::to_string(total) + " pages");
  };
  hooks.cancelled = [&ctx] { return ctx.cancelled(); };
  auto found = quorsel_core::pagetools::split_by_size(doc, limit, hooks);
  if (!found) return std::unexpected(found.error().message());
  if (ctx.cancelled()) return {};
  std::vector<NamedPart> parts;
  parts.reserve(found->size());
  for (std::size_t k = 0; k < found->size(); ++k) {
    auto& p = (*found)[k];
    const bool oversize = p.bytes.size() > limit;
    parts.push_back({stem + "_Part" + std::to_string(k + 1), std::move(p.bytes), oversize});
  }
  write_parts(folder, std::move(parts), ctx);
  return {};
}

std::string split_stem(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return {};
  if (t->path) {
    std::string stem = ox_stem_text(*t->path);
    if (!stem.empty()) return stem;
  }
  return t->title;
}

std::optional<std::uint64_t> split(app::QuorselApp& app, const std::filesystem::path& folder, double megabytes) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return std::nullopt;
  if (auto why = tab::lost_refusal(*t)) {
    app.dialogs.error = std::move(*why);
    return std::nullopt;
  }
  if (!quorsel_core::document::permissions(t->rights()).copy) {
    app.dialogs.error = "This document's security settings do not allow copying its content.";
    return std::nullopt;
  }
  const auto limit = byte_limit(megabytes);
  if (!limit) {
    app.dialogs.notice = "The largest part size must be a number of megabytes.";
    return std::nullopt;
  }
  const double mb = std::clamp(megabytes, kMinMb, kMaxMb);
  std::string stem = split_stem(app);
  std::string title = "Split " + ox_curly(stem) + " into parts of " + shortest(mb) + " MB";
  auto doc = t->doc;
  return app.jobs.spawn(nullptr, std::move(title),
                        [doc = std::move(doc), stem = std::move(stem), folder, bytes = *limit](jobs::JobCtx& ctx) {
                          return split_body(*doc, stem, folder, bytes, ctx);
                        });
}

std::expected<std::vector<std::uint8_t>, std::string> any_to_pdf(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::array<std::string_view, 14> kBuiltIn{"pdf", "png", "jpg", "jpeg", "gif", "bmp", "tif",
                                                      "tiff", "webp", "txt", "text", "md", "csv", "log"};
  if (std::ranges::find(kBuiltIn, ext) == kBuiltIn.end())
    return std::unexpected(ox_curly(app::shown(path)) + " cannot be converted yet.");
  return ext::file_to_pdf(path);
}

void open_form(app::QuorselApp& app, const std::string& name, const std::filesystem::path& source,
               std::vector<std::uint8_t> bytes) {
  if (app.pre_check) {
    const auto shared = quorsel_core::document::share_bytes(std::vector<std::uint8_t>(bytes));
    if (!app.pre_check(source, shared)) return;
  }
  const std::size_t before = app.tabs.size();
  ext::open_untitled(app, name, std::move(bytes));
  // A failed open leaves the tabs as they were; Prepare Form is for the new form only.
  if (app.tabs.size() == before) return;
  if (!app.prepare_form_on()) app.toggle_prepare_form();
}

std::uint64_t form_from_file(app::QuorselApp& app, const std::filesystem::path& path) {
  std::string name = ox_stem_text(path);
  std::string title = "Create form from " + ox_curly(name);
  return app.jobs.spawn_then<std::vector<std::uint8_t>>(
      nullptr, std::move(title),
      [path](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Converting");
        auto bytes = any_to_pdf(path);
        if (!bytes) return std::unexpected(bytes.error());
        ctx.set_result(std::move(*bytes));
        return {};
      },
      [name, path](app::QuorselApp& a, std::vector<std::uint8_t> bytes) { open_form(a, name, path, std::move(bytes)); });
}

namespace {

bool split_by_size(app::QuorselApp& app) {
  auto& s = ext::state<State>(app);
  s.open = true;
  s.max_mb = 10;
  return true;
}

bool form_from_chosen_file(app::QuorselApp& app) {
  const std::vector<app::FileFilter> filters{
      {"Documents and images",
       {"pdf", "png", "jpg", "jpeg", "tif", "tiff", "txt", "doc", "docx", "odt", "rtf", "xls", "xlsx", "ods", "csv",
        "ppt", "pptx", "odp", "pages", "wpd", "webarchive", "vsd"}}};
  const auto chosen = app.file_dialogs->open_files(filters, false);
  if (!chosen.empty()) form_from_file(app, chosen.front());
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"organize.split_size", "Organize", "Split by File Size…", "split size megabytes email attachment limit parts", 3, split_by_size},
    {"forms.from_file", "Forms", "Create Form from File…", "form fields detect word scan convert fillable", 0, form_from_chosen_file},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  auto& s = ext::state<State>(app);
  if (!s.open) return;
  const bool ok_request = std::exchange(app.ext_ok, false);
  bool open = true;
  bool clicked = false;
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (a11y::begin_action_window("Split by File Size", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    dialogs::label_for_field("Largest part:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    const double lo = kMinMb, hi = kMaxMb;
    ImGui::DragScalar("##max_mb", ImGuiDataType_Double, &s.max_mb, 0.5f, &lo, &hi, "%.1f MB",
                      ImGuiSliderFlags_AlwaysClamp);
    a11y::item(a11y::Role::Slider, "Largest part", shortest(s.max_mb) + " MB");
    a11y::text_disabled("Each part holds as many pages as fit; a page larger than the limit becomes a part of its own.");
    a11y::action_row();
    clicked = window_keys::default_button("Split\u2026");
  }
  a11y::end_window();
  if (!open) {
    s.open = false;
    return;
  }
  if (!clicked && !ok_request) return;
  s.open = false;
  const tab::Tab* t = app.active_tab();
  std::optional<std::filesystem::path> folder;
  if (t && t->path) folder = t->path->parent_path();
  if (!clicked) {
    if (!folder) return;
  } else {
    folder = app.file_dialogs->choose_folder("Folder for the parts");
    if (!folder) return;
  }
  split(app, *folder, s.max_mb);
}

}  // namespace tirven::organize_extra
