// The strip of saved signatures (or initials) in the tool properties bar.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/sign/fill_sign/chooser.h"
#include "app/sign/fill_sign/fillsign.h"
#include "app/sign/fill_sign/sign_dialog.h"
#include "app/shell/window/a11y.h"
#include "core/content/images.h"

namespace tirven::fillsign {

namespace a11y = app_a11y;
using prefs::SavedSignature;

namespace {

constexpr ImU32 kInk = IM_COL32(31, 35, 40, 255);

// The texture of a picture entry, read again only when its file's size or time changed.
const render_pool::Texture* chip_texture(app::QuorselApp& app, const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return nullptr;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return nullptr;
  auto& cached = app.signature_chips.pictures[file];
  if (!read_again(cached, size, time)) return cached.texture.get();
  if (!app.render_pool) return nullptr;
  cached = ChipPicture{size, time, nullptr, true};
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto picture = quorsel_core::images::decode_file(bytes);
  if (!picture || !picture->width || !picture->height) return nullptr;
  const double s = std::min(480.0 / picture->width, 160.0 / picture->height);
  const auto w = static_cast<std::uint32_t>(std::max(1L, std::lround(picture->width * s)));
  const auto h = static_cast<std::uint32_t>(std::max(1L, std::lround(picture->height * s)));
  auto pixels = quorsel_core::images::resample(picture->pixels, picture->width, picture->height, w, h);
  if (pixels.empty()) return nullptr;
  auto& textures = app.render_pool->textures();
  const auto id = textures.create(file.string(), w, h, pixels.data());
  if (!id) return nullptr;
  cached.texture = std::make_shared<const render_pool::Texture>(textures, *id, w, h);
  return cached.texture.get();
}

void chip_centred_text(ImDrawList* dl, float size, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text) {
  const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, text.c_str());
  dl->AddText(ImGui::GetFont(), size, {(min.x + max.x - extent.x) / 2, (min.y + max.y - extent.y) / 2}, colour,
              text.c_str());
}

void preview(app::QuorselApp& app, const SavedSignature& entry, ImDrawList* dl, ImVec2 min, ImVec2 max) {
  const float iw = max.x - min.x, ih = max.y - min.y;
  if (const auto* typed = std::get_if<SavedSignature::Typed>(&entry.value)) {
    chip_centred_text(dl, 0.62f * ih, min, max, kInk, typed->text);
  } else if (const auto* image = std::get_if<SavedSignature::Image>(&entry.value)) {
    const render_pool::Texture* texture = chip_texture(app, image->file);
    if (!texture || !image->width || !image->height) {
      chip_centred_text(dl, 11, min, max, IM_COL32(180, 40, 40, 255), "Missing picture");
      return;
    }
    const float s = std::min(iw / static_cast<float>(image->width), ih / static_cast<float>(image->height));
    const float w = image->width * s, h = image->height * s;
    const ImVec2 at{(min.x + max.x - w) / 2, (min.y + max.y - h) / 2};
    dl->AddImage(texture->im_texture(), at, {at.x + w, at.y + h});
  } else if (const auto* drawn = std::get_if<SavedSignature::Drawn>(&entry.value)) {
    const float s = std::min(iw / std::max(drawn->width, 1.0f), ih / std::max(drawn->height, 1.0f));
    const ImVec2 origin{(min.x + max.x) / 2 - drawn->width * s / 2, (min.y + max.y) / 2 - drawn->height * s / 2};
    for (const auto& stroke : drawn->strokes) {
      std::vector<ImVec2> points;
      for (const auto& p : stroke) points.push_back({origin.x + p[0] * s, origin.y + p[1] * s});
      if (points.size() >= 2) dl->AddPolyline(points.data(), static_cast<int>(points.size()), kInk, ImDrawFlags_None, 1.5f);
    }
  }
}

}  // namespace

bool read_again(const ChipPicture& cached, std::uintmax_t size, std::filesystem::file_time_type time) {
  return !cached.tried || cached.size != size || cached.time != time;
}

void chooser(app::QuorselApp& app, bool initials) {
  const std::vector<SavedSignature> list = initials ? app.prefs.initials : app.prefs.signatures;
  const std::string word = initials ? "initials" : "signature";
  const std::string Word = initials ? "Initials" : "Signature";
  const ImVec2 chip{initials ? 56.0f : 104.0f, 28.0f};
  ChipChange change;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < list.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 min = ImGui::GetCursorScreenPos(), max{min.x + chip.x, min.y + chip.y};
    const bool clicked = a11y::invisible_button("##chip", chip, ImGuiButtonFlags_MouseButtonLeft, a11y::Role::ToggleButton);
    a11y::name(Word + " " + std::to_string(i + 1) + (i == 0 ? " (in use)" : ""));
    a11y::mark_selected(i == 0);
    a11y::tooltip("Use this " + word + ". Right-click to remove it.");
    if (clicked) change.use = i;
    if (a11y::begin_popup_context_item("##chip-menu")) {
      if (a11y::button(("Remove this " + word).c_str())) {
        change.remove = i;
        ImGui::CloseCurrentPopup();
      }
      a11y::end_popup();
    }
    dl->AddRectFilled(min, max, IM_COL32(255, 255, 255, 255), 5);
    if (i == 0)
      dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_ButtonActive), 5, 0, 2);
    else
      dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), 5, 0, 1);
    preview(app, list[i], dl, {min.x + 6, min.y + 4}, {max.x - 6, max.y - 4});
    ImGui::PopID();
    ImGui::SameLine();
  }
  const std::string create = (list.empty() ? "Create " + word + "\u2026" : std::string("New\u2026")) + "###create";
  if (a11y::button(create.c_str())) open_dialog(app, initials);
  a11y::tooltip("Type, draw or use a picture of your " + word);
  ImGui::SameLine();
  a11y::text_disabled("Fixed on the page when you save");
  a11y::tooltip("Until you save, you can move or delete a placed " + word +
                ". Saving makes it part of the page, so it can no longer be moved or edited.");
  if (apply_chip_change(app.prefs, initials, change)) app.save_prefs();
}

}  // namespace tirven::fillsign
