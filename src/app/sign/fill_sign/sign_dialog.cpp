#include "app/sign/fill_sign/sign_dialog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/sign/fill_sign/fillsign.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/text/linefont.h"

namespace tirven::fillsign {

namespace a11y = app_a11y;
using prefs::SavedSignature;

namespace {

constexpr float kPadW = 420, kPadH = 140;

bool fs_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::string fs_trimmed(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

void process_picture(app::QuorselApp& app, SignDialog& d) {
  d.needs_processing = false;
  if (!d.picture_path) return;
  auto picture = prepare_picture(*d.picture_path, d.keep_background);
  d.preview.reset();
  if (!picture) {
    d.prepared.reset();
    d.error = picture.error();
    return;
  }
  if (app.render_pool) {
    auto& textures = app.render_pool->textures();
    if (auto id = textures.create("signature-picture-preview", picture->width, picture->height,
                                  picture->pixels.data()))
      d.preview = std::make_shared<const render_pool::Texture>(textures, *id, picture->width, picture->height);
  }
  d.prepared = std::move(*picture);
  d.error.reset();
}

void white_box(ImDrawList* dl, ImVec2 min, ImVec2 max) {
  dl->AddRectFilled(min, max, IM_COL32(255, 255, 255, 255), 4);
}

void type_mode(SignDialog& d) {
  ImGui::SetNextItemWidth(kPadW);
  a11y::input_text_with_hint("##signature-text", d.initials ? "Initials" : "Your name", &d.text);
  a11y::name(d.initials ? "Initials" : "Your name");
  const ImVec2 min = ImGui::GetCursorScreenPos(), max{min.x + kPadW, min.y + kPadH};
  ImGui::Dummy({kPadW, kPadH});
  ImDrawList* dl = ImGui::GetWindowDrawList();
  white_box(dl, min, max);
  const float size = 40;
  const ImVec2 pos{min.x + 16, (min.y + max.y) / 2 - size / 2};
  dl->AddText(ImGui::GetFont(), size, pos, IM_COL32(0, 0, 0, 255), d.text.c_str());
}

void draw_mode(SignDialog& d) {
  const ImVec2 min = ImGui::GetCursorScreenPos(), max{min.x + kPadW, min.y + kPadH};
  a11y::invisible_button("##signature-pad", {kPadW, kPadH});
  a11y::name("Drawing pad");
  const ImGuiIO& io = ImGui::GetIO();
  const bool known = ImGui::IsMousePosValid(&io.MousePos);
  const std::array<float, 2> local{io.MousePos.x - min.x, io.MousePos.y - min.y};
  if (ImGui::IsItemActivated()) {
    d.strokes.emplace_back();
    if (known) d.strokes.back().push_back(local);
  } else if (ImGui::IsItemActive() && known && !d.strokes.empty()) {
    auto& stroke = d.strokes.back();
    if (stroke.empty() || stroke.back() != local) stroke.push_back(local);
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  white_box(dl, min, max);
  dl->AddLine({min.x + 20, max.y - 30}, {max.x - 20, max.y - 30}, IM_COL32(220, 220, 220, 255), 1);
  for (const auto& stroke : d.strokes) {
    std::vector<ImVec2> points;
    for (const auto& p : stroke) points.push_back({min.x + p[0], min.y + p[1]});
    if (points.size() >= 2)
      dl->AddPolyline(points.data(), static_cast<int>(points.size()), IM_COL32(0, 0, 0, 255), ImDrawFlags_None, 2);
  }
}

void picture_mode(app::QuorselApp& app, SignDialog& d) {
  if (a11y::button("Choose a picture\u2026") && app.file_dialogs) {
    const auto files = app.file_dialogs->open_files_titled(
        "Picture of Your Signature", {app::FileFilter{"Pictures", {"png", "jpg", "jpeg"}}}, false);
    if (!files.empty()) {
      d.picture_path = files.front();
      d.needs_processing = true;
    }
  }
  if (d.picture_path) {
    ImGui::SameLine();
    a11y::text_disabled(d.picture_path->filename().string());
  }
  const bool changed = a11y::checkbox("Keep the background", &d.keep_background);
  a11y::tooltip("Leave off to make the paper transparent and cut the picture to the ink.");
  if (changed || d.needs_processing) process_picture(app, d);

  const ImVec2 min = ImGui::GetCursorScreenPos(), max{min.x + kPadW, min.y + kPadH};
  ImGui::Dummy({kPadW, kPadH});
  ImDrawList* dl = ImGui::GetWindowDrawList();
  white_box(dl, min, max);
  if (!d.preview || !d.prepared) {
    const char* hint = "A photo or scan of your signature on white paper works best.";
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(13, std::numeric_limits<float>::max(), 0, hint);
    dl->AddText(ImGui::GetFont(), 13, {(min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2},
                IM_COL32(110, 110, 110, 255), hint);
    return;
  }
  const float aw = kPadW - 24, ah = kPadH - 24;
  const float s = std::min(aw / static_cast<float>(d.prepared->width), ah / static_cast<float>(d.prepared->height));
  const float w = d.prepared->width * s, h = d.prepared->height * s;
  const ImVec2 at{(min.x + max.x - w) / 2, (min.y + max.y - h) / 2};
  dl->AddImage(d.preview->im_texture(), at, {at.x + w, at.y + h});
}

}  // namespace

SignDialog fresh_dialog(bool initials, std::optional<std::pair<std::size_t, geom::DPoint>> placement) {
  SignDialog d;
  d.open = true;
  d.initials = initials;
  d.placement = placement;
  return d;
}

bool can_finish(const SignDialog& d) {
  switch (d.mode) {
    case SignMode::Type: return !fs_blank(d.text);
    case SignMode::Draw:
      return std::any_of(d.strokes.begin(), d.strokes.end(), [](const Stroke& s) { return s.size() >= 2; });
    case SignMode::Picture: return d.prepared.has_value();
  }
  return false;
}

SavedSignature drawn_entry(const std::vector<Stroke>& strokes) {
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
  float x1 = -x0, y1 = -x0;
  for (const auto& s : strokes)
    for (const auto& p : s) {
      x0 = std::min(x0, p[0]);
      y0 = std::min(y0, p[1]);
      x1 = std::max(x1, p[0]);
      y1 = std::max(y1, p[1]);
    }
  SavedSignature::Drawn drawn;
  if (x0 > x1) {  // no point at all
    x0 = y0 = x1 = y1 = 0;
  }
  for (const auto& s : strokes) {
    Stroke moved;
    for (const auto& p : s) moved.push_back({p[0] - x0, p[1] - y0});
    drawn.strokes.push_back(std::move(moved));
  }
  drawn.width = std::max(x1 - x0, 1.0f);
  drawn.height = std::max(y1 - y0, 1.0f);
  return SavedSignature{std::move(drawn)};
}

std::expected<SavedSignature, std::string> finish(const SignDialog& d) {
  switch (d.mode) {
    case SignMode::Type: {
      // Refused here, before the signature is kept: no installed face would draw some of it.
      if (auto shown = quorsel_core::unifont::LineFont::require_faces(d.text); !shown)
        return std::unexpected(shown.error().message());
      return SavedSignature{SavedSignature::Typed{fs_trimmed(d.text), "Times-BoldItalic"}};
    }
    case SignMode::Draw: return drawn_entry(d.strokes);
    case SignMode::Picture:
      if (!d.prepared) return std::unexpected(std::string("Choose a picture first."));
      return save_picture(*d.prepared);
  }
  return std::unexpected(std::string("Choose a picture first."));
}

std::optional<SavedSignature> sign_dialog(app::QuorselApp& app, SignDialog& d) {
  if (!d.open) return std::nullopt;
  const char* title = d.initials ? "Add Initials###fillsign-sign" : "Add Signature###fillsign-sign";
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, {0.5f, 0.5f});
  bool open = true;
  const bool shown = a11y::begin_window(
      title, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize);
  std::optional<SavedSignature> result;
  if (shown) {
    if (dialogs::choice_button("Type", d.mode == SignMode::Type)) d.mode = SignMode::Type;
    ImGui::SameLine();
    if (dialogs::choice_button("Draw", d.mode == SignMode::Draw)) d.mode = SignMode::Draw;
    ImGui::SameLine();
    if (dialogs::choice_button("Picture", d.mode == SignMode::Picture)) d.mode = SignMode::Picture;
    if (d.mode != SignMode::Picture) {
      ImGui::SameLine();
      if (a11y::button("Clear")) {
        d.text.clear();
        d.strokes.clear();
      }
    }
    ImGui::Separator();
    switch (d.mode) {
      case SignMode::Type: type_mode(d); break;
      case SignMode::Draw: draw_mode(d); break;
      case SignMode::Picture: picture_mode(app, d); break;
    }
    if (d.error) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.8f, 0.15f, 0.15f, 1));
      a11y::text_wrapped(*d.error);
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    const bool ready = can_finish(d);
    ImGui::BeginDisabled(!ready);
    const bool done = window_keys::default_button("Done");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) d.open = false;
    if (done && ready) {
      auto made = finish(d);
      if (made) {
        result = std::move(*made);
        d.open = false;
      } else {
        d.error = made.error();
      }
    }
  }
  a11y::end_window();
  if (!open) d.open = false;
  if (!d.open) d.preview.reset();
  return result;
}

void open_dialog(app::QuorselApp& app, bool initials) { app.sign_dialog = fresh_dialog(initials); }

void frame(app::QuorselApp& app) {
  if (auto entry = sign_dialog(app, app.sign_dialog)) {
    const bool initials = app.sign_dialog.initials;
    app.prefs.add_signature(initials, std::move(*entry));
    app.save_prefs();
    if (auto placement = std::exchange(app.sign_dialog.placement, std::nullopt))
      if (tab::Tab* t = app.active_tab())
        place_signature(*t, app.prefs, app.tool_state, initials, placement->first, placement->second);
  }
  if (auto request = std::exchange(app.tool_state.pending_signature, std::nullopt))
    app.sign_dialog = fresh_dialog(request->initials, std::pair{request->page, request->at});
}

}  // namespace tirven::fillsign
