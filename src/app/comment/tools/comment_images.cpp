// Image comments: the Add Image window, the Image Annotation Properties window and the style
// controls they share.

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/comment/tools/comment_tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/content/images.h"

namespace tirven::comment_tools {

namespace {

namespace comment_ops = quorsel_core::comment_ops;

constexpr const char* kNotImage = "this is not an image format that can be read";
constexpr const char* kSelectImageFirst = "Select an image annotation first (click it with the Select tool).";

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

std::string could_not_use(std::string_view path, std::string_view why) {
  return "\u201C" + std::string(path) + "\u201D could not be used: " + std::string(why);
}

// The whole file, or the system's reason.
std::expected<std::vector<std::uint8_t>, std::string> read_whole(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) return std::unexpected(std::string(std::strerror(err)));
  return bytes;
}

std::uint8_t to_byte(double fraction) {
  const double v = std::floor(std::clamp(fraction, 0.0, 1.0) * 255.0);
  return static_cast<std::uint8_t>(std::min(v, 255.0));
}

}  // namespace

void style_controls(comment_ops::ImageStyle& style, float label_width) {
  if (dialogs::begin_form("##image_style", label_width)) {
    dialogs::form_row("Opacity:");
    int percent = static_cast<int>(std::lround(std::clamp(style.opacity, 0.05, 1.0) * 100));
    ImGui::SetNextItemWidth(160);
    if (app_a11y::slider_int("##opacity", &percent, 5, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
      style.opacity = std::clamp(percent, 5, 100) / 100.0;
    app_a11y::name("Opacity");

    dialogs::form_row("Border:");
    float width = static_cast<float>(style.border_width);
    ImGui::SetNextItemWidth(90);
    if (ImGui::DragFloat("##border_width", &width, 0.1f, 0.0f, 12.0f, "%.1f pt", ImGuiSliderFlags_AlwaysClamp))
      style.border_width = std::clamp(static_cast<double>(width), 0.0, 12.0);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f pt", style.border_width);
    app_a11y::item(app_a11y::Role::Slider, "Border width", shown);
    ImGui::SameLine();
    // Shown as bytes; alpha is never taken.
    float rgb[3];
    for (int i = 0; i < 3; ++i) rgb[i] = to_byte(style.border_color[i]) / 255.0f;
    if (ImGui::ColorEdit3("##border_colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                      ImGuiColorEditFlags_NoAlpha)) {
      for (int i = 0; i < 3; ++i)
        style.border_color[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f)) / 255.0;
    }
    app_a11y::item(app_a11y::Role::Button, "Border colour");
    dialogs::end_form();
  }
  app_a11y::checkbox("Locked (cannot be moved, resized or deleted by accident)", &style.locked);
  app_a11y::checkbox("Hidden", &style.hidden);
}

bool image_dialog(app::QuorselApp& app, ImageDialogState& dlg) {
  const float labels = dialogs::label_column({"Image file:", "Opacity:", "Border:"});
  if (!dialogs::begin_form("image_file", labels)) return false;
  dialogs::form_row("Image file:");
  if (dlg.focus_path) {
    ImGui::SetKeyboardFocusHere();
    dlg.focus_path = false;
  }
  ImGui::SetNextItemWidth(220);
  app_a11y::input_text_with_hint("##image_path", "PNG, JPEG, GIF, BMP, TIFF or WebP", &dlg.path);
  app_a11y::name("Image file");
  ImGui::SameLine();
  if (app_a11y::button("Browse\u2026") && app.file_dialogs) {
    const auto chosen = app.file_dialogs->open_files(
        {app::FileFilter{"Images", {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp"}}}, false);
    if (!chosen.empty()) dlg.path = chosen.front().string();
  }
  dialogs::end_form();
  app_a11y::checkbox("Keep the image's proportions", &dlg.keep_proportions);
  style_controls(dlg.style, labels);
  app_a11y::text_disabled("The image becomes a stamp annotation: move, resize and delete it like other comments.");
  const bool empty = trimmed(dlg.path).empty();
  ImGui::BeginDisabled(empty);
  const bool pressed = window_keys::default_button("Add");
  ImGui::EndDisabled();
  return pressed && !empty;
}

bool add_image(app::QuorselApp& app, tab::Tab& t, const ImageDialogState& dlg) {
  const std::string path(trimmed(dlg.path));
  if (path.empty()) return false;
  auto bytes = read_whole(path);
  if (!bytes) {
    app.dialogs.error = could_not_use(path, bytes.error());
    return false;
  }
  auto picture = quorsel_core::images::decode_file(*bytes);
  if (!picture) {
    app.dialogs.error = could_not_use(path, kNotImage);
    return false;
  }
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string author = app.prefs.author;
  std::optional<obj::ObjRef> added;
  const bool ok = tools::commit(t, app.tool_state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto r = comment_ops::add_image_annotation(e, dlg.page, dlg.rect, picture->pixels, picture->width, picture->height,
                                               dlg.keep_proportions, dlg.style, author, name);
    if (!r) return std::unexpected(r.error());
    added = *r;
    return {};
  });
  if (ok && added) {
    t.selected_annot = tab::AnnotSelection{dlg.page, *added};
    app.set_status("Added image \u201C" + name + "\u201D");
  }
  return true;
}

bool image_props_dialog(ImagePropsState& props) {
  style_controls(props.style);
  return window_keys::default_button("Apply");
}

void apply_image_props(app::QuorselApp& app, tab::Tab& t, const ImagePropsState& props) {
  const bool ok = tools::commit(t, app.tool_state, [&](quorsel_core::edit::Edit& e) {
    return comment_ops::set_image_style(e, props.ref, props.style);
  });
  if (ok) app.set_status("Image properties changed");
}

void open_image_properties(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const auto sel = current_selection(app);
  std::optional<quorsel_core::annot::Annotation> found;
  if (sel && sel->primary < sel->refs.size()) {
    const obj::ObjRef ref = sel->refs[sel->primary];
    for (std::size_t p = 0; p < t->doc->page_count() && !found; ++p)
      if (auto list = t->annotations(p))
        if (const auto* a = find_annotation(*list, ref)) found = *a;
  }
  if (!found || !found->reference || !comment_ops::is_image_annotation(*found)) {
    app.dialogs.notice = kSelectImageFirst;
    return;
  }
  comment_ops::ImageStyle style;
  if (auto o = t->doc->owned(*found->reference)) {
    if (const obj::Dict* d = o->as_dict()) style = comment_ops::image_style(*d);
    else if (const obj::Stream* s = o->as_stream()) style = comment_ops::image_style(s->dict);
  }
  ext::state<State>(app).image_props = ImagePropsState{*found->reference, style, t->id};
}

}  // namespace tirven::comment_tools
