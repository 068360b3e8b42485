#include "app/organize/templates/templates_window.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/document/tabs/app.h"
#include "app/document/settings/prefs.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"
#include "app/document/precheck/isolation.h"
#include "core/content/render.h"
#include "core/document/document.h"
#include "core/gallery/gallery.h"
#include "core/structure/autobookmarks.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"

namespace tirven::templates_window {

namespace fs = std::filesystem;
namespace gallery = quorsel_core::gallery;
namespace a11y = app_a11y;

namespace {

std::string trimmed_lower(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return quorsel_core::docedit::bookmarks::to_lower(text.substr(first, last - first + 1));
}

bool checks_on(const State& state) { return state.checks.value_or(isolation::enabled()); }

// The item's bytes when a file may be opened: a refused file has told the user why.
std::expected<std::vector<std::uint8_t>, std::string> chosen_bytes(app::QuorselApp& app, const State& state,
                                                                   const Item& item) {
  auto bytes = bytes_of(item, state.a4);
  if (!bytes || item.builtin() || !checks_on(state)) return bytes;
  const auto shared = platform::pdf::share_bytes(*bytes);
  std::string refused;
  if (!isolation::allow_open(*app.message_boxes, item.mine, shared, &refused))
    return std::unexpected(refused.empty() ? "\u201c" + item.mine.string() + "\u201d was not opened." : refused);
  return bytes;
}

bool open_item(app::QuorselApp& app, State& state, const Item& item, std::string* error) {
  auto bytes = chosen_bytes(app, state, item);
  if (!bytes) {
    if (error) *error = bytes.error();
    return false;
  }
  state.open = false;
  ext::open_untitled(app, title_of(item), std::move(*bytes));
  return true;
}

// Hands the visible items not yet requested to a new preview thread.
void request_previews(State& state, const std::vector<Item>& items) {
  std::vector<Item> batch;
  for (const Item& item : items)
    if (state.requested.insert(preview_key(item)).second) batch.push_back(item);
  if (batch.empty()) return;
  // The thread only fills the queue, and the frames poll it while it runs; the state joins it.
  ++state.queue->running;
  const std::vector<Item> asked = batch;
  auto job = [batch = std::move(batch), a4 = state.a4, checks = checks_on(state), queue = state.queue,
              stop = state.threads.stop_flag()] {
    make_previews(batch, a4, checks, queue, *stop);
    --queue->running;
  };
  if (state.start_batch) {
    state.start_batch(std::move(job));
  } else if (!state.threads.start(std::move(job))) {
    --state.queue->running;
    for (const Item& item : asked) state.requested.erase(preview_key(item));
  }
}

constexpr std::array<std::string_view, 7> kCategories = {"All", "Business", "Finance", "Human Resources",
                                                         "Education", "Personal", kMine};

}  // namespace

Item builtin(std::string_view id) { return Item{std::string(id), {}}; }
Item file(fs::path path) { return Item{{}, std::move(path)}; }

std::string preview_key(const Item& item) { return item.builtin() ? "b:" + item.design : "m:" + item.mine.string(); }

std::optional<fs::path> folder() {
  if (const char* dir = std::getenv("QUORSEL_TEMPLATES_DIR"); dir && *dir) return fs::path(dir);
  if (auto config = prefs::config_dir()) return *config / "templates";
  return std::nullopt;
}

std::vector<fs::path> scan_mine() {
  std::vector<fs::path> out;
  const auto dir = folder();
  if (!dir) return out;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return out;
  for (const fs::directory_entry& entry : it) {
    std::error_code e;
    if (!entry.is_regular_file(e) || e) continue;
    const fs::path name = entry.path().filename();
    if (quorsel_core::docedit::bookmarks::to_lower(name.extension().string()) != ".pdf") continue;
    out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string title_of(const Item& item) {
  if (item.builtin()) {
    const gallery::Design* d = gallery::design(item.design);
    return d ? std::string(d->title) : item.design;
  }
  return item.mine.stem().string();
}

std::expected<std::vector<std::uint8_t>, std::string> bytes_of(const Item& item, bool a4) {
  if (item.builtin()) {
    auto built = gallery::build(item.design, {a4 ? gallery::Paper::A4 : gallery::Paper::Letter, std::nullopt});
    if (!built) return std::unexpected(built.error().text() ? *built.error().text() : built.error().message());
    return std::move(*built);
  }
  std::ifstream in(item.mine, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    const int err = errno;
    return std::unexpected("\u201c" + item.mine.string() + "\u201d could not be read: " + std::strerror(err ? err : EIO));
  }
  return bytes;
}

std::vector<Item> visible(const State& state) {
  std::vector<Item> out;
  const std::string query = trimmed_lower(state.query);
  if (state.category == kMine) {
    for (const fs::path& p : state.mine)
      if (query.empty() || quorsel_core::docedit::bookmarks::to_lower(p.filename().string()).find(query) != std::string::npos)
        out.push_back(file(p));
    return out;
  }
  for (const gallery::Design* d : gallery::search(state.category, query)) out.push_back(builtin(d->id));
  return out;
}

std::expected<fs::path, std::string> save_template(const std::optional<fs::path>& dir, const std::string& name,
                                                   std::span<const std::uint8_t> bytes) {
  const std::string lead = "The template could not be saved: ";
  if (!dir) return std::unexpected(lead + "there is no templates folder.");
  auto doc = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (!doc && doc.error().kind() == quorsel_core::Error::Kind::PasswordRequired)
    return std::unexpected(lead + "a document that needs a password to open cannot be a template.");
  std::error_code ec;
  if (!fs::exists(*dir, ec) && fs::create_directories(*dir, ec))
    fs::permissions(*dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  const std::vector<std::string> names{name};
  const fs::path target = quorsel_core::pagetools::unique_paths(*dir, names, "pdf").front();
  quorsel_core::persist::SaveOptions options;
  options.validate = std::optional<std::string>{};
  options.create_new = true;
  auto saved = quorsel_core::persist::save(target, bytes, options);
  if (!saved) return std::unexpected(lead + saved.error().message());
  return target;
}

void make_previews(const std::vector<Item>& items, bool a4, bool checks, const std::shared_ptr<PreviewQueue>& queue,
                   const std::atomic<bool>& stop) {
  for (const Item& item : items) {
    if (queue->a4.load() != a4 || stop.load()) return;
    auto bytes = bytes_of(item, a4);
    if (!bytes) continue;
    // A file from disk is parsed here only once a worker has opened it without harm.
    if (!item.builtin() && checks) {
      auto probe = isolation::probe(*bytes, isolation::GATE_LIMITS);
      if (!probe || probe->error || probe->password || probe->pages == 0) continue;
    }
    auto doc = quorsel_core::document::Document::from_bytes(std::move(*bytes));
    if (!doc || doc->page_count() == 0) continue;
    const auto size = doc->page_size(0);
    const float longer = size ? std::max({size->first, size->second, 1.0f}) : 841.8898f;
    quorsel_core::render::RenderOptions options;
    options.scale = 220.0f / longer;
    auto bitmap = quorsel_core::render::render_page(*doc->pdf(), 0, options);
    if (!bitmap) continue;
    {
      std::lock_guard lock(queue->mutex);
      queue->done.push_back(Preview{preview_key(item), a4, bitmap->width, bitmap->height, std::move(bitmap->pixels)});
    }
  }
}

void collect(State& state, render_pool::Textures* textures) {
  std::vector<Preview> done;
  {
    std::lock_guard lock(state.queue->mutex);
    done.swap(state.queue->done);
  }
  if (!textures) return;
  for (Preview& p : done) {
    if (p.a4 != state.a4) continue;  // made before the paper changed
    auto id = textures->create("template-" + p.key, p.width, p.height, p.rgba.data());
    if (!id) continue;
    state.textures[p.key] = std::make_shared<const render_pool::Texture>(*textures, *id, p.width, p.height);
  }
}

namespace {

bool open_gallery(app::QuorselApp& app) {
  State& state = ext::state<State>(app);
  state.open = true;
  state.mine = scan_mine();
  return true;
}

bool save_as_template(app::QuorselApp& app) {
  State& state = ext::state<State>(app);
  const auto* tab = app.active_tab();
  if (!tab) return true;
  const std::string name = tab->path && tab->path->has_filename() ? tab->path->stem().string() : tab->title;
  const auto& bytes = *tab->bytes();
  auto saved = save_template(folder(), name, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  if (!saved) {
    app.dialogs.error = saved.error();
    return true;
  }
  state.mine = scan_mine();
  app.set_status("Saved as a template; it is listed under " + std::string(kMine) + " in Create > PDF from Template");
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"create.template", "Create", "PDF from Template…", "template gallery letter invoice resume calendar new blank", 0, open_gallery},
    {"create.save_template", "Create", "Save as Template…", "template my templates reuse", 1, save_as_template},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

std::optional<std::string> create(app::QuorselApp& app, std::string_view id, bool a4) {
  State& state = ext::state<State>(app);
  const Item item = gallery::design(id) ? builtin(id) : file(fs::path(std::string(id)));
  const bool paper = state.a4;
  state.a4 = a4;
  std::string error;
  const bool opened = open_item(app, state, item, &error);
  state.a4 = paper;
  if (!opened) return error;
  return std::nullopt;
}

void frame(app::QuorselApp& app) {
  State& state = ext::state<State>(app);
  if (!state.open) return;
  render_pool::Textures* textures = state.textures_source;
  if (!textures && app.render_pool) textures = &app.render_pool->textures();
  state.queue->a4 = state.a4;
  collect(state, textures);
  const std::vector<Item> items = visible(state);
  request_previews(state, items);
  if (state.queue->running.load() > 0 && app.toolkit) app.toolkit->request_after(std::chrono::milliseconds(50));

  const bool paper = state.a4;
  bool shown = true;
  std::optional<Item> chosen;
  ImGui::SetNextWindowSize({760, 560}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints({0, 0}, {900, FLT_MAX});
  // Centred on (640, 420), so that the whole window shows on a 1280 × 840 screen.
  ImGui::SetNextWindowPos({640, 420}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  dialogs::keep_in_view("Create from Template");
  if (a11y::begin_action_window("Create from Template", &shown)) {
    constexpr const char* kHint = "Search templates (letter, invoice, r\u00e9sum\u00e9\u2026)";
    ImGui::SetNextItemWidth(260);
    a11y::input_text_with_hint("##template-query", kHint, &state.query);
    a11y::name(kHint);
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    dialogs::label_for_field("Paper:");
    ImGui::SameLine();
    if (a11y::radio_button("Letter", !state.a4)) state.a4 = false;
    ImGui::SameLine();
    if (a11y::radio_button("A4", state.a4)) state.a4 = true;

    for (std::size_t i = 0; i < kCategories.size(); ++i) {
      const std::string_view label = kCategories[i];
      const std::string value = i == 0 ? std::string() : std::string(label);
      if (i > 0) {
        const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(label.data()).x;
        if (next < ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
      }
      if (a11y::selectable(label.data(), state.category == value, 0, ImGui::CalcTextSize(label.data())))
        state.category = value;
    }
    ImGui::Separator();
    // The cards scroll with the content; the row below them stays in view.
    if (items.empty()) {
      a11y::text_wrapped(state.category == kMine
                             ? "No templates of your own yet. Open a document and use Create > Save as Template\u2026"
                             : "No templates match.");
    } else {
      const int columns = std::max(1, static_cast<int>(ImGui::GetContentRegionAvail().x / 170));
      for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (i % static_cast<std::size_t>(columns) != 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        const bool selected = state.selected && *state.selected == item;
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(selected ? ImGuiCol_Header : ImGuiCol_FrameBg));
        a11y::begin_child("##card", {162, 236}, true, ImGuiWindowFlags_NoScrollbar);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The whole inside of the card picks it, and no more: the card does not scroll.
        const ImVec2 inside = ImGui::GetContentRegionAvail();
        if (auto t = state.textures.find(preview_key(item)); t != state.textures.end() && t->second) {
          const float scale = std::min(140.0f / static_cast<float>(t->second->width()), 150.0f / static_cast<float>(t->second->height()));
          ImGui::Image(t->second->im_texture(), {t->second->width() * scale, t->second->height() * scale});
        } else {
          ImGui::Dummy({140, 150});
        }
        const std::string title = title_of(item);
        {
          // A long title takes a second line rather than running past the card.
          style::StrongText strong;
          a11y::text_wrapped(title);
        }
        if (item.builtin())
          if (const gallery::Design* d = gallery::design(item.design)) a11y::text_disabled(d->category);
        ImGui::SetCursorScreenPos(top);
        if (a11y::invisible_button("##pick", inside, 0, app_a11y::Role::Button)) state.selected = item;
        a11y::name(title);
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) chosen = item;
        a11y::end_child();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        ImGui::PopID();
      }
    }
    a11y::action_row();
    ImGui::Separator();
    if (!state.selected) {
      a11y::text_wrapped("Choose a template, then Edit Now (or double-click it).");
    } else {
      if (window_keys::default_button("Edit Now")) chosen = state.selected;
      if (state.selected->builtin())
        if (const gallery::Design* d = gallery::design(state.selected->design)) {
          ImGui::SameLine();
          a11y::text_wrapped(d->description);
        }
    }
  }
  a11y::end_window();

  if (state.a4 != paper) {
    state.textures.clear();
    state.requested.clear();
    state.queue->a4 = state.a4;
  }
  if (!shown) {
    state.open = false;
    return;
  }
  if (chosen) {
    std::string error;
    if (!open_item(app, state, *chosen, &error)) app.dialogs.error = error;
  }
}

}  // namespace tirven::templates_window
