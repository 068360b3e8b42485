// The Edit Text & Images toolbar and what its buttons do.

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/shell/chrome/glyphs.h"
#include "app/edit/content/content_edit.h"
#include "app/document/tabs/app.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "core/content/extract.h"
#include "core/content/images.h"
#include "core/contentedit/imageedit.h"
#include "core/write/persist.h"

namespace tirven::content_edit {

namespace a11y = app_a11y;

namespace {

namespace ce = quorsel_core::contentedit;

const std::vector<app::FileFilter>& picture_filter() {
  static const std::vector<app::FileFilter> filter{
      {"Image", {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp"}}};
  return filter;
}

// Asks for one picture file and decodes it; none when cancelled. A file that cannot be read
// or decoded says so in the status line.
std::optional<quorsel_core::images::Rgba> choose_picture(app::QuorselApp& app) {
  const auto files = app.file_dialogs->open_files(picture_filter(), false);
  if (files.empty()) return std::nullopt;
  std::ifstream in(files.front(), std::ios::binary);
  std::vector<std::uint8_t> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto decoded = in.bad() || bytes.empty() ? std::nullopt : quorsel_core::images::decode_file(bytes);
  if (!decoded) app.set_status("The picture could not be read.");
  return decoded;
}

std::string lower_extension(const std::filesystem::path& name) {
  std::string ext = name.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool bar_button(const std::string& shown, const char* id, std::string_view name, std::string_view hover, bool enabled,
                bool selected = false, bool selectable = false) {
  // The bar's row wraps in a narrow window instead of running past its edge.
  const float width = selectable ? ImGui::CalcTextSize(shown.c_str()).x + 8 : dialogs::button_width(shown.c_str());
  dialogs::beside_if_fits(width);
  ImGui::BeginDisabled(!enabled);
  const std::string label = shown + "##" + id;
  bool clicked = false;
  if (selectable) {
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
    clicked = a11y::selectable(label.c_str(), selected, 0, {size.x + 8, 0});
  } else {
    clicked = a11y::button(label.c_str());
  }
  a11y::name(name);
  if (!hover.empty()) a11y::tooltip(hover);
  ImGui::EndDisabled();
  return clicked && enabled;
}

// A bar at the row's end is left out: the next button starts the next row.
void bar_separator() {
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize("|").x > right_edge) return;
  ImGui::SameLine();
  ImGui::TextDisabled("|");
}

}  // namespace

ToolbarEnabled toolbar_enabled(const app::QuorselApp& app) {
  ToolbarEnabled e;
  if (!app.edit_content) return e;
  const EditMode& m = *app.edit_content;
  e.edit = m.selection.is(ItemKind::Text);
  e.image = m.selection.is(ItemKind::Image);
  e.remove = e.edit || e.image;
  e.add_text_on = m.pending.kind == PendingKind::AddText;
  e.picture_pending = m.pending.kind == PendingKind::Image;
  e.crop_on = m.crop;
  return e;
}

void toggle_add_text(app::QuorselApp& app) {
  if (!app.edit_content) return;
  PendingPlacement& p = app.edit_content->pending;
  const bool was = p.kind == PendingKind::AddText;
  p = PendingPlacement{};
  if (!was) p.kind = PendingKind::AddText;
}

void toggle_crop(app::QuorselApp& app) {
  if (!app.edit_content || !app.edit_content->selection.is(ItemKind::Image)) return;
  app.edit_content->crop = !app.edit_content->crop;
}

void carry_out(app::QuorselApp& app, const ToolbarAction& action) {
  if (!app.edit_content) return;
  const EditSelection sel = app.edit_content->selection;
  switch (action.kind) {
    case ToolbarKind::None: return;
    case ToolbarKind::AddImage: {
      auto picture = choose_picture(app);
      if (picture && app.edit_content)
        app.edit_content->pending =
            PendingPlacement{PendingKind::Image, std::move(picture->pixels), picture->width, picture->height};
      return;
    }
    case ToolbarKind::Edit:
      if (sel.is(ItemKind::Text)) open_editor(app, sel.page, sel.index);
      return;
    case ToolbarKind::Turn:
      if (sel.is(ItemKind::Image))
        commit(app, sel.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
          return ce::turn_image(e, c, sel.index, action.angle, action.flip_h, action.flip_v);
        });
      return;
    case ToolbarKind::Replace: {
      if (!sel.is(ItemKind::Image)) return;
      auto picture = choose_picture(app);
      if (!picture) return;
      commit(app, sel.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
        return ce::replace_image(e, c, sel.index, picture->pixels, picture->width, picture->height);
      });
      return;
    }
    case ToolbarKind::SaveImage:
      if (sel.is(ItemKind::Image)) save_image(app, sel.page, sel.index);
      return;
    case ToolbarKind::Delete: delete_selected(app); return;
    case ToolbarKind::Leave: app.toggle_edit_content(); return;
  }
}

std::expected<std::vector<std::uint8_t>, std::string> image_file_bytes(
    const std::filesystem::path& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
    std::uint32_t height, const std::optional<std::vector<std::uint8_t>>& jpeg) {
  const std::string ext = lower_extension(name);
  if (ext == ".jpg" || ext == ".jpeg") {
    if (jpeg) return *jpeg;
    // JPEG has no alpha: the colour channels alone.
    std::vector<std::uint8_t> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    if (auto out = quorsel_core::images::encode_jpeg(rgb, width, height, 3, 90)) return std::move(*out);
    return std::unexpected("the picture could not be encoded");
  }
  if (ext == ".png" || ext.empty()) {
    if (auto out = quorsel_core::images::encode_png(rgba, width, height)) return std::move(*out);
    return std::unexpected("the picture could not be encoded");
  }
  return std::unexpected("only PNG and JPEG can be written");
}

void save_image(app::QuorselApp& app, std::size_t page, std::size_t image) {
  if (!app.edit_content) return;
  const auto cached = app.edit_content->pages.find(page);
  if (cached == app.edit_content->pages.end() || image >= cached->second.images.size()) return;
  const auto ref = cached->second.images[image].xobject;
  if (!ref) return;
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc || !tab->doc->pdf()) return;
  if (auto why = tab::lost_refusal(*tab)) {
    app.set_status("The image could not be saved: " + *why);
    return;
  }
  auto listed = quorsel_core::extract::page_images(*tab->doc->pdf(), page);
  const quorsel_core::extract::ExtractedImage* found = nullptr;
  if (listed)
    for (const auto& im : *listed)
      if (im.object == ref) {
        found = &im;
        break;
      }
  if (!found) {
    app.set_status("The image could not be decoded.");
    return;
  }
  const auto chosen = app.file_dialogs->save_file(found->jpeg ? "image.jpg" : "image.png", {});
  if (!chosen) return;
  auto bytes = image_file_bytes(*chosen, found->pixels, found->width, found->height, found->jpeg);
  if (!bytes) {
    app.set_status("The image could not be saved: " + bytes.error());
    return;
  }
  auto options = quorsel_core::persist::user_document();
  options.source = tab->doc->data().get();
  if (auto saved = quorsel_core::persist::save(*chosen, *bytes, options); !saved)
    app.set_status("The image could not be saved: " + saved.error().message());
}

void toolbar(app::QuorselApp& app) {
  if (!app.edit_content) return;
  const ToolbarEnabled e = toolbar_enabled(app);
  ToolbarAction action;
  const auto set = [&](ToolbarKind k, double angle = 0, bool h = false, bool v = false) {
    action = ToolbarAction{k, angle, h, v};
  };
  a11y::text("Edit Text & Images");
  bar_separator();
  if (bar_button("T+ Add Text", "addtext", "T+ Add Text", "Click on the page to add text", true, e.add_text_on, true))
    toggle_add_text(app);
  if (bar_button(chrome::utf8(chrome::icon::kPicture) + "+ Add Image\u2026", "addimage", "\U0001F5BC+ Add Image\u2026",
                 "Choose a picture, then click or drag on the page", true, e.picture_pending, true))
    set(ToolbarKind::AddImage);
  bar_separator();
  if (bar_button("\u270F Edit", "edit", "\u270F Edit", "Edit the paragraph's text and style (or double-click it)", e.edit))
    set(ToolbarKind::Edit);
  if (bar_button("\u27F2", "ccw", "\u27F2", "Rotate counter-clockwise", e.image)) set(ToolbarKind::Turn, 90.0);
  if (bar_button("\u27F3", "cw", "\u27F3", "Rotate clockwise", e.image)) set(ToolbarKind::Turn, -90.0);
  if (bar_button("\u2194", "fliph", "\u2194", "Flip horizontally", e.image)) set(ToolbarKind::Turn, 0.0, true);
  if (bar_button("\u2195", "flipv", "\u2195", "Flip vertically", e.image)) set(ToolbarKind::Turn, 0.0, false, true);
  if (bar_button("\u2702 Crop", "crop", "\u2702 Crop", "Drag over the image to keep that part", e.image, e.crop_on, true))
    toggle_crop(app);
  if (bar_button("Replace\u2026", "replace", "Replace\u2026", "", e.image)) set(ToolbarKind::Replace);
  if (bar_button("Save Image\u2026", "saveimage", "Save Image\u2026", "", e.image)) set(ToolbarKind::SaveImage);
  if (bar_button(chrome::utf8(chrome::icon::kDelete), "delete", "\U0001F5D1", "Delete", e.remove))
    set(ToolbarKind::Delete);
  bar_separator();
  if (bar_button("Close", "close", "Close", "Leave Edit Text & Images", true)) set(ToolbarKind::Leave);
  carry_out(app, action);
}

}  // namespace tirven::content_edit
