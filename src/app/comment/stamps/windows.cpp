#include "app/comment/stamps/windows.h"
#include "app/shell/chrome/fit_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/comment/stamps/labels.h"
#include "app/comment/stamps/place.h"
#include "app/document/precheck/isolation.h"
#include "core/content/images.h"
#include "core/content/render.h"
#include "core/document/document.h"
#include "core/organize/extract.h"
#include "core/syntax/utf8.h"

namespace tirven::stamp_library {

namespace fs = std::filesystem;
namespace a11y = app_a11y;
using quorsel_core::document::Document;

namespace {

constexpr float kTileW = 118, kTileH = 84;
constexpr const char* kFavourites = "\u2605 Favourites";

std::string_view trim_ws(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

bool checks_of(const State& state) { return state.checks.value_or(isolation::enabled()); }

render_pool::Textures* textures_of(app::QuorselApp& app, State& state) {
  if (state.textures_source) return state.textures_source;
  return app.render_pool ? &app.render_pool->textures() : nullptr;
}

// Uploads the previews the threads have finished; a picture that could not be made is kept
// as an entry without texture, so it is not tried again.
void collect_previews(State& state, render_pool::Textures* textures) {
  std::vector<std::pair<std::string, std::optional<PreviewPixels>>> done;
  {
    std::lock_guard lock(state.queue->mutex);
    done.swap(state.queue->done);
  }
  for (auto& [id, pixels] : done) {
    state.pending.erase(id);
    std::optional<render_pool::TextureHandle> handle;
    if (pixels && textures) {
      if (auto t = textures->create("stamp-" + id, pixels->width, pixels->height, pixels->rgba.data()))
        handle = std::make_shared<const render_pool::Texture>(*textures, *t, pixels->width, pixels->height);
    }
    state.previews[id] = std::move(handle);
  }
}

// Hands the library's stamps without a preview (and not on their way) to a new thread.
void request_previews(State& state, const fs::path& dir, const Library& lib) {
  std::vector<StampDef> batch;
  for (const StampDef& s : lib.stamps) {
    if (std::holds_alternative<DynamicKind>(s.kind)) continue;
    if (state.previews.contains(s.id) || state.pending.contains(s.id)) continue;
    state.pending.insert(s.id);
    batch.push_back(s);
  }
  if (batch.empty()) return;
  ++state.queue->running;
  std::vector<std::string> asked;
  for (const StampDef& s : batch) asked.push_back(s.id);
  // The thread only fills the queue; the state joins it.
  auto job = [batch = std::move(batch), dir, checks = checks_of(state), queue = state.queue,
              stop = state.threads.stop_flag()] {
    for (const StampDef& s : batch) {
      if (stop->load()) break;
      auto pixels = make_preview(dir, s, checks);
      std::lock_guard lock(queue->mutex);
      queue->done.emplace_back(s.id, std::move(pixels));
    }
    --queue->running;
  };
  if (state.start_batch) {
    state.start_batch(std::move(job));
  } else if (!state.threads.start(std::move(job))) {
    --state.queue->running;
    for (const std::string& id : asked) state.pending.erase(id);
  }
}

void forget_preview(State& state, const std::string& id) {
  state.previews.erase(id);
  state.pending.erase(id);
}

ImU32 colour_of(const std::array<std::uint8_t, 3>& c) { return IM_COL32(c[0], c[1], c[2], 255); }

void centred_text(ImDrawList* dl, ImVec2 centre, float size, ImU32 colour, const std::string& text) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
  dl->AddText(font, size, {centre.x - extent.x / 2, centre.y - extent.y / 2}, colour, text.c_str());
}

struct TileResponse {
  bool clicked = false;
  bool double_clicked = false;
};

TileResponse draw_tile(const StampDef& stamp, const std::optional<render_pool::TextureHandle>* preview,
                       bool selected) {
  TileResponse r;
  ImGui::PushID(stamp.id.c_str());
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  r.clicked = a11y::invisible_button("##tile", {kTileW, kTileH}, 0, a11y::Role::Button);
  a11y::name(stamp.name);
  a11y::mark_selected(selected);
  const bool hovered = ImGui::IsItemHovered();
  r.double_clicked = hovered && ImGui::IsMouseDoubleClicked(0);
  if (hovered) ImGui::SetTooltip("%s", stamp.name.c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p1{p0.x + kTileW, p0.y + kTileH};
  const ImGuiCol bg = selected ? ImGuiCol_Header : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_WindowBg;
  dl->AddRectFilled(p0, p1, ImGui::GetColorU32(bg), 4);
  const ImVec2 b0{p0.x + 6, p0.y + 6}, b1{p1.x - 6, p1.y - 22};
  const ImVec2 mid{(b0.x + b1.x) / 2, (b0.y + b1.y) / 2};
  if (const auto* dyn = std::get_if<DynamicKind>(&stamp.kind)) {
    dl->AddRect(b0, b1, colour_of(dyn->color), 6, 0, 1.5f);
    centred_text(dl, mid, 13, colour_of(dyn->color), dyn->text);
  } else if (preview && *preview) {
    const render_pool::TextureHandle& t = **preview;
    const float s = std::min((b1.x - b0.x) / static_cast<float>(t->width()), (b1.y - b0.y) / static_cast<float>(t->height()));
    const float w = t->width() * s, h = t->height() * s;
    dl->AddImage(t->im_texture(), {mid.x - w / 2, mid.y - h / 2}, {mid.x + w / 2, mid.y + h / 2});
  } else if (preview) {
    centred_text(dl, mid, 11, ImGui::GetColorU32(ImGuiCol_TextDisabled), "missing");
  }
  const std::string label = stamp.favorite ? "\u2605 " + stamp.name : stamp.name;
  centred_text(dl, {(p0.x + p1.x) / 2, p1.y - 10}, 11, ImGui::GetColorU32(ImGuiCol_Text), label);
  ImGui::PopID();
  return r;
}

// Tiles in rows that wrap at the available width; gives what the user did to which stamp.
struct TilesResult {
  const StampDef* clicked = nullptr;
  const StampDef* chosen = nullptr;
};

TilesResult draw_tiles(const State& state, const std::vector<const StampDef*>& shown,
                       const std::optional<std::string>& selected) {
  TilesResult out;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float step = kTileW + ImGui::GetStyle().ItemSpacing.x;
  const auto columns = static_cast<std::size_t>(std::max(1, static_cast<int>((avail + ImGui::GetStyle().ItemSpacing.x) / step)));
  // Only the rows in sight are drawn: a library of hundreds of stamps costs a screenful.
  const std::size_t rows = (shown.size() + columns - 1) / columns;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows), kTileH + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    const auto last = std::min(shown.size(), static_cast<std::size_t>(clipper.DisplayEnd) * columns);
    for (auto i = static_cast<std::size_t>(clipper.DisplayStart) * columns; i < last; ++i) {
      if (i % columns != 0) ImGui::SameLine();
      const StampDef& s = *shown[i];
      const auto found = state.previews.find(s.id);
      const std::optional<render_pool::TextureHandle>* preview = found == state.previews.end() ? nullptr : &found->second;
      const TileResponse r = draw_tile(s, preview, selected && *selected == s.id);
      if (r.clicked) out.clicked = &s;
      if (r.double_clicked) out.chosen = &s;
    }
  }
  return out;
}

// In a form's "Category:" row.
void category_picker(const std::vector<std::string>& categories, std::string& text, const char* id) {
  ImGui::SetNextItemWidth(150);
  a11y::input_text_with_hint((std::string("##") + id + "_text").c_str(), "new or existing", &text);
  a11y::name("Category");
  ImGui::SameLine(0, 0);
  ImGui::SetNextItemWidth(24);
  // The arrow beside the field lists the categories there are.
  a11y::name_next("Existing categories");
  if (a11y::begin_combo((std::string("##") + id).c_str(), "", ImGuiComboFlags_NoPreview)) {
    for (const std::string& c : categories)
      if (a11y::selectable(c.c_str(), c == text)) text = c;
    a11y::end_combo();
  }
}

std::string read_error(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno ? errno : ENOENT);
  return "read error";
}

void create_window(app::QuorselApp& app, State& state, const fs::path& dir) {
  const std::shared_ptr<const Library> held = Library::cached(dir);
  const Library& lib = *held;
  bool requested = app.ext_ok;
  app.ext_ok = false;
  Create& c = *state.create;
  bool open = true;
  ImGui::SetNextWindowSize({400, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (a11y::begin_action_window("Create Custom Stamp", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize) &&
      dialogs::begin_form("stamp_form")) {
    dialogs::form_row("Image or PDF:");
    ImGui::SetNextItemWidth(chrome::fit::field_beside("Browse\u2026", 220));
    if (c.focus) {
      // A fresh record: a field still being edited in the replaced one must not write into it.
      ImGui::ClearActiveID();
      ImGui::SetKeyboardFocusHere();
      c.focus = false;
    }
    a11y::input_text("##stamp_file", &c.file);
    a11y::name("Image or PDF");
    dialogs::beside_if_fits(dialogs::button_width("Browse\u2026"));
    if (a11y::button("Browse\u2026")) {
      const std::vector<app::FileFilter> filters{
          {"Images and PDF", {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "pdf"}}};
      const auto chosen = app.file_dialogs->open_files(filters, false);
      if (!chosen.empty()) c.file = quorsel_core::utf8::decode_lossy(chosen.front().native());
    }
    if (shows_page_row(c.file)) {
      // The number field carries the name, so that a click on "Page:" lands in it.
      dialogs::form_row("Page:");
      int page = static_cast<int>(c.page);
      ImGui::SetNextItemWidth(100);
      if (ImGui::InputInt("##stamp_page", &page, 0, 0)) c.page = static_cast<std::uint32_t>(std::clamp(page, 1, 9999));
      a11y::item(a11y::Role::TextInput, "Page:", std::to_string(c.page));
    }
    dialogs::form_row("Category:");
    category_picker(lib.categories, c.category, "stamp_cat");
    dialogs::form_row("Name:");
    ImGui::SetNextItemWidth(200);
    a11y::input_text_with_hint("##stamp_name", "the file name", &c.name);
    a11y::name("Name");
    dialogs::form_row("Opacity:");
    a11y::slider_float("##stamp_opacity", &c.opacity, 5, 100, "%.0f%%");
    a11y::name("Opacity");
    dialogs::end_form();
    const bool can = !trim_ws(c.file).empty();
    a11y::action_row();
    ImGui::BeginDisabled(!can);
    if (window_keys::default_button("Create")) requested = true;
    ImGui::EndDisabled();
  }
  a11y::end_window();
  if (requested && !trim_ws(c.file).empty()) {
    std::optional<std::string> notice;
    auto made = create_from_file(app, dir, c, notice);
    if (!made) {
      app.dialogs.error = "The stamp could not be created: " + made.error();
    } else {
      if (notice) app.dialogs.error = *notice;
      forget_preview(state, *made);
      state.create.reset();
      use_stamp(app, *made);
      return;
    }
  }
  if (!open) state.create.reset();
}

void dynamic_window(app::QuorselApp& app, State& state, const fs::path& dir) {
  const std::shared_ptr<const Library> held = Library::cached(dir);
  const Library& lib = *held;
  bool requested = app.ext_ok;
  app.ext_ok = false;
  DynamicDlg& d = *state.dynamic;
  bool open = true;
  ImGui::SetNextWindowSize({400, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (a11y::begin_action_window("Create Custom Dynamic Stamp", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize)) {
    if (dialogs::begin_form("dyn_form")) {
      dialogs::form_row("Category:");
      category_picker(lib.categories, d.category, "dyn_cat");
      dialogs::form_row("Name:");
      ImGui::SetNextItemWidth(200);
      a11y::input_text_with_hint("##dyn_name", "the stamp text", &d.name);
      a11y::name("Name");
      dialogs::form_row("Stamp text:");
      ImGui::SetNextItemWidth(200);
      a11y::input_text("##dyn_text", &d.text);
      a11y::name("Stamp text");
      ImGui::SameLine();
      prefs::Rgb rgb{d.color[0], d.color[1], d.color[2]};
      dialogs::colour_button("##dyn_colour", "Stamp colour", rgb);
      d.color = {rgb[0], rgb[1], rgb[2]};
      dialogs::form_row("Second line:");
      ImGui::SetNextItemWidth(240);
      a11y::input_text("##dyn_line2", &d.line2);
      a11y::name("Second line");
      dialogs::form_row("Insert:");
      struct Button {
        const char* label;
        const char* placeholder;
      };
      bool first = true;
      for (const Button& b : {Button{"Author", "<author>"}, Button{"Organisation", "<organization>"},
                              Button{"Date", "<date>"}, Button{"Time", "<time>"}, Button{"Date and time", "<datetime>"}}) {
        // A row that would run past the window's edge goes on below.
        if (!first) dialogs::beside_if_fits(dialogs::button_width(b.label));
        first = false;
        if (a11y::small_button(b.label)) insert_placeholder(d.line2, b.placeholder);
      }
      dialogs::end_form();
    }
    // The preview follows the clock: it is made anew every frame.
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy({240, 72});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = colour_of(d.color);
    dl->AddRect({p0.x + 3, p0.y + 3}, {p0.x + 237, p0.y + 69}, col, 10, 0, 2.5f);
    const ImVec2 centre{p0.x + 120, p0.y + 36};
    centred_text(dl, {centre.x, centre.y - 10}, 24, col, d.text);
    centred_text(dl, {centre.x, centre.y + 20}, 11, col,
                 expand_template(d.line2, app.prefs.author_or_account(), app.prefs.organization, local_now()));
    const bool can = !trim_ws(d.text).empty();
    a11y::action_row();
    ImGui::BeginDisabled(!can);
    if (window_keys::default_button("Create")) requested = true;
    ImGui::EndDisabled();
  }
  a11y::end_window();
  if (requested && !trim_ws(d.text).empty()) {
    Library fresh = Library::load(dir);
    const std::string text(trim_ws(d.text));
    const std::string name = trim_ws(d.name).empty() ? text : std::string(trim_ws(d.name));
    const std::string id = fresh.add(name, d.category, DynamicKind{text, d.line2, d.color}, 1.0f);
    auto saved = fresh.save(dir);
    if (!saved) {
      app.dialogs.error = "The stamp could not be saved: " + saved.error();
    } else {
      if (saved->notice) app.dialogs.error = *saved->notice;
      state.dynamic.reset();
      use_stamp(app, id);
      return;
    }
  }
  if (!open) state.dynamic.reset();
}

void manager_window(app::QuorselApp& app, State& state, const fs::path& dir) {
  // A copy: the frame's changes are made to it and saved.
  Library lib = *Library::cached(dir);
  request_previews(state, dir, lib);
  Manager& m = state.manager;
  const std::string current = m.category ? *m.category : lib.categories.empty() ? std::string() : lib.categories.front();
  bool changed = false;
  std::string action;
  std::optional<std::string> chosen;
  std::vector<std::string> removed_files;
  bool open = m.open;
  ImGui::SetNextWindowSize({620, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 300}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Manage Custom Stamps", &open)) {
    if (a11y::button("Create from File\u2026")) action = "create";
    ImGui::SameLine();
    if (a11y::button("Create Dynamic Stamp\u2026")) action = "dynamic";
    ImGui::SameLine();
    if (a11y::button("Paste Clipboard Image")) action = "clipboard";
    ImGui::Separator();
    if (a11y::begin_child("##stamp_categories", {170, 380})) {
      dialogs::strong("Categories");
      if (a11y::selectable(kFavourites, current.empty())) m.category = std::string();
      for (const std::string& c : lib.categories) {
        const auto n = std::count_if(lib.stamps.begin(), lib.stamps.end(), [&](const StampDef& s) { return s.category == c; });
        const std::string label = c + " (" + std::to_string(n) + ")";
        if (a11y::selectable((label + "###cat_" + c).c_str(), c == current)) m.category = c;
        a11y::name(label);
      }
      ImGui::Dummy({0, 6});
      ImGui::SetNextItemWidth(160);
      a11y::input_text_with_hint("##category_name", "Category name", &m.category_name);
      a11y::name("Category name");
      const std::string typed(trim_ws(m.category_name));
      ImGui::BeginDisabled(typed.empty());
      if (a11y::button("Add")) {
        lib.ensure_category(typed);
        m.category = typed;
        m.category_name.clear();
        changed = true;
      }
      ImGui::EndDisabled();
      ImGui::SameLine();
      ImGui::BeginDisabled(current.empty() || typed.empty());
      if (a11y::button("Rename")) {
        lib.rename_category(current, typed);
        m.category = typed;
        m.category_name.clear();
        changed = true;
      }
      ImGui::EndDisabled();
      ImGui::BeginDisabled(current.empty());
      if (a11y::button("Delete Category")) {
        auto files = lib.remove_category(current);
        for (const StampDef& s : Library::load(dir).stamps)
          if (s.category == current) forget_preview(state, s.id);
        removed_files.insert(removed_files.end(), files.begin(), files.end());
        m.category.reset();
        m.selected.reset();
        changed = true;
      }
      ImGui::EndDisabled();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Deletes the category and all its stamps");
    }
    a11y::end_child();
    ImGui::SameLine();
    if (a11y::begin_child("##stamp_list", {0, 380})) {
      const auto shown = stamps_in(lib, current);
      if (shown.empty())
        a11y::text_disabled(current.empty() ? "No favourite stamps yet: select a stamp and click Add to Favourites."
                                            : "This category has no stamps.");
      if (a11y::begin_child("##stamp_tiles", {0, std::min(260.0f, std::max(100.0f, 90.0f * ((static_cast<float>(shown.size()) + 3) / 4)))})) {
        const TilesResult t = draw_tiles(state, shown, m.selected);
        if (t.clicked) {
          m.selected = t.clicked->id;
          m.rename = t.clicked->name;
        }
        if (t.chosen) chosen = t.chosen->id;
      }
      a11y::end_child();
      if (StampDef* s = m.selected ? lib.find(*m.selected) : nullptr) {
        ImGui::Separator();
        if (dialogs::begin_form("stamp_edit_form")) {
          dialogs::form_row("Name:");
          ImGui::SetNextItemWidth(150);
          a11y::input_text("##stamp_rename", &m.rename);
          a11y::name("Stamp name");
          ImGui::SameLine();
          const std::string wanted(trim_ws(m.rename));
          ImGui::BeginDisabled(wanted.empty() || wanted == s->name);
          if (a11y::button("Rename##stamp")) {
            s->name = wanted;
            changed = true;
          }
          ImGui::EndDisabled();
          dialogs::form_row("Move to:");
          ImGui::SetNextItemWidth(150);
          if (a11y::begin_combo("##stamp_move", s->category.c_str())) {
            for (const std::string& c : lib.categories)
              if (a11y::selectable(c.c_str(), c == s->category) && c != s->category) {
                s->category = c;
                changed = true;
              }
            a11y::end_combo();
          }
          dialogs::form_row("Opacity:");
          float percent = s->opacity * 100;
          ImGui::SetNextItemWidth(90);
          if (ImGui::DragFloat("##stamp_opacity_edit", &percent, 1, 5, 100, "%.0f%%", ImGuiSliderFlags_AlwaysClamp)) {
            s->opacity = std::clamp(percent, 5.0f, 100.0f) / 100;
            changed = true;
          }
          a11y::item(a11y::Role::Slider, "Stamp opacity", std::to_string(static_cast<int>(std::lround(percent))) + "%");
          dialogs::end_form();
        }
        if (a11y::button("Use")) chosen = s->id;
        ImGui::SameLine();
        if (a11y::button(s->favorite ? "Remove from Favourites###favourite" : "Add to Favourites###favourite")) {
          s->favorite = !s->favorite;
          changed = true;
        }
        ImGui::SameLine();
        if (a11y::button("Delete")) action = "delete";
      }
    }
    a11y::end_child();
  }
  a11y::end_window();

  if (action == "delete" && m.selected) {
    const std::string id = *m.selected;
    m.selected.reset();
    if (auto file = lib.remove(id)) removed_files.push_back(*file);
    forget_preview(state, id);
    changed = true;
  }
  if (changed) {
    auto saved = save_removing(lib, dir, removed_files);
    if (!saved) app.dialogs.error = "The stamp library could not be saved: " + saved.error();
    else if (saved->notice) app.dialogs.error = *saved->notice;
  }
  if (action == "create") ext::run_row(module_rows(), app, "comment.stamp_create");
  if (action == "dynamic") ext::run_row(module_rows(), app, "comment.stamp_dynamic");
  if (action == "clipboard") ext::run_row(module_rows(), app, "comment.stamp_clipboard");
  if (chosen) use_stamp(app, *chosen);
  if (!open) m.open = false;
}

void palette_window(app::QuorselApp& app, State& state, const fs::path& dir) {
  const std::shared_ptr<const Library> held = Library::cached(dir);
  const Library& lib = *held;
  request_previews(state, dir, lib);
  std::optional<std::string> current;
  if (app.tool == tools::Tool::Stamp && app.tool_state.stamp.starts_with("lib:")) current = app.tool_state.stamp.substr(4);
  const std::string category = state.palette_category.value_or("");
  bool open = true;
  std::optional<std::string> chosen;
  // High enough for two rows of tiles: sized to its first content, an empty list would leave
  // later tiles outside the window.
  ImGui::SetNextWindowSize({400, 260}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({1000, 160}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Stamps", &open)) {
    const bool listing = a11y::begin_combo("##palette_cat", category.empty() ? kFavourites : category.c_str());
    a11y::name(category.empty() ? kFavourites : category);
    if (listing) {
      if (a11y::selectable(kFavourites, category.empty())) state.palette_category.reset();
      for (const std::string& c : lib.categories)
        if (a11y::selectable(c.c_str(), c == category)) state.palette_category = c;
      a11y::end_combo();
    }
    const auto shown = stamps_in(lib, category);
    if (shown.empty()) a11y::text_disabled("No stamps here. Create custom stamps under Comment > Create Custom Stamp.");
    const TilesResult t = draw_tiles(state, shown, current);
    if (t.clicked) chosen = t.clicked->id;
  }
  a11y::end_window();
  if (chosen) use_stamp(app, *chosen);
  if (!open) state.palette_open = false;
}

}  // namespace

std::vector<const StampDef*> combo_entries(const Library& library) {
  std::vector<const StampDef*> out;
  for (const StampDef& s : library.stamps)
    if (s.favorite) out.push_back(&s);
  return out;
}

std::vector<const StampDef*> stamps_in(const Library& library, std::string_view category) {
  if (category.empty()) return combo_entries(library);
  std::vector<const StampDef*> out;
  for (const StampDef& s : library.stamps)
    if (s.category == category) out.push_back(&s);
  return out;
}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height) {
  const double f = std::min(160.0 / std::max(width, 1u), 160.0 / std::max(height, 1u));
  const auto side = [f](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * f)));
  };
  return {side(width), side(height)};
}

std::optional<PreviewPixels> make_preview(const fs::path& dir, const StampDef& stamp, bool checks) {
  if (std::holds_alternative<DynamicKind>(stamp.kind)) return std::nullopt;
  auto bytes = read_file(dir, stamp);
  if (!bytes) return std::nullopt;
  PreviewPixels out{stamp.id, 0, 0, {}};
  if (std::holds_alternative<ImageKind>(stamp.kind)) {
    auto rgba = quorsel_core::images::decode_file(*bytes);
    if (!rgba || rgba->width == 0 || rgba->height == 0) return std::nullopt;
    const auto [w, h] = preview_size(rgba->width, rgba->height);
    out.rgba = quorsel_core::images::resample(rgba->pixels, rgba->width, rgba->height, w, h);
    if (out.rgba.empty()) return std::nullopt;
    out.width = w;
    out.height = h;
    return out;
  }
  // A library PDF may come from a shared folder: a worker opens it first.
  if (checks) {
    auto probe = isolation::probe(*bytes, isolation::GATE_LIMITS);
    if (!probe || probe->error || probe->password || probe->pages == 0) return std::nullopt;
  }
  auto doc = Document::from_bytes(std::move(*bytes));
  if (!doc || doc->page_count() == 0) return std::nullopt;
  const auto size = doc->page_size(0);
  const float longer = size ? std::max({size->first, size->second, 1.0f}) : 841.8898f;
  quorsel_core::render::RenderOptions options;
  options.scale = 160.0f / longer;
  auto bitmap = quorsel_core::render::render_page(*doc->pdf(), 0, options);
  if (!bitmap) return std::nullopt;
  out.width = bitmap->width;
  out.height = bitmap->height;
  out.rgba = std::move(bitmap->pixels);
  return out;
}

bool shows_page_row(std::string_view file) {
  const std::string_view t = trim_ws(file);
  if (t.size() < 4) return false;
  std::string tail(t.substr(t.size() - 4));
  for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return tail == ".pdf";
}

std::string file_stem_name(std::string_view path) {
  const fs::path p{std::string(path)};
  if (!p.has_filename()) return {};
  return quorsel_core::utf8::decode_lossy(p.stem().native());
}

void insert_placeholder(std::string& line2, std::string_view placeholder) {
  if (!line2.empty() && line2.back() != ' ') line2 += ' ';
  line2 += placeholder;
}

std::expected<std::string, std::string> create_from_file(app::QuorselApp& app, const fs::path& dir, const Create& create,
                                                          std::optional<std::string>& notice) {
  Library lib = Library::load(dir);
  const std::string path(trim_ws(create.file));
  std::vector<std::uint8_t> bytes;
  {
    errno = 0;
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in || fs::is_directory(fs::path(path)))
      return std::unexpected("\u201c" + path + "\u201d could not be read: " +
                             (fs::is_directory(fs::path(path)) ? std::string("Is a directory") : read_error(path)));
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("\u201c" + path + "\u201d could not be read: read error");
  }
  const std::string name = trim_ws(create.name).empty() ? file_stem_name(path) : std::string(trim_ws(create.name));
  const float opacity = create.opacity / 100;
  std::string ext = fs::path(path).extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const bool pdf = (bytes.size() >= 4 && std::memcmp(bytes.data(), "%PDF", 4) == 0) || ext == ".pdf";
  std::expected<std::string, std::string> id;
  if (!pdf) {
    id = lib.add_image_bytes(dir, bytes, name, opacity, create.category);
  } else {
    // The file is parsed only once a worker has opened it without harm.
    const auto shared = platform::pdf::share_bytes(bytes);
    if (isolation::enabled()) {
      std::string refused;
      if (!isolation::allow_open(*app.message_boxes, fs::path(path), shared, &refused))
        return std::unexpected(refused.empty() ? "\u201c" + path + "\u201d was not opened." : refused);
    }
    auto doc = Document::from_bytes(shared);
    if (!doc) return std::unexpected(doc.error().message());
    const std::size_t index = create.page == 0 ? 0 : create.page - 1;
    if (index >= doc->page_count())
      return std::unexpected("The document has " + std::to_string(doc->page_count()) + " page(s).");
    const std::size_t pages[] = {index};
    auto one = quorsel_core::organize::extract(*doc, pages, {});
    if (!one) return std::unexpected(one.error().message());
    id = lib.add_pdf_bytes(dir, *one, name, opacity, create.category);
  }
  if (!id) return std::unexpected(id.error());
  auto saved = lib.save(dir);
  if (!saved) return std::unexpected(saved.error());
  notice = saved->notice;
  return *id;
}

void frame(app::QuorselApp& app) {
  State& state = ext::state<State>(app);
  const auto dir = library_dir();
  if (!dir) return;
  const bool any = state.create || state.dynamic || state.manager.open || state.palette_open;
  if (!any && state.queue->running.load() == 0) return;
  collect_previews(state, textures_of(app, state));
  if (state.queue->running.load() > 0 && app.toolkit) app.toolkit->request_after(std::chrono::milliseconds(50));
  if (state.create) create_window(app, state, *dir);
  if (state.dynamic) dynamic_window(app, state, *dir);
  if (state.manager.open) manager_window(app, state, *dir);
  if (state.palette_open) palette_window(app, state, *dir);
}

}  // namespace tirven::stamp_library
