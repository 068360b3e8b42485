#pragma once
// A window-less ImGui context whose widgets record accessibility nodes, so that a test finds
// a widget by its label and drives it with injected mouse and key input.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "app/shell/window/a11y.h"

namespace tirven::testing {

// HeadlessGui maps Escape to kEscape; a test that presses Enter maps it to kEnter.
inline constexpr int kEscape = 256;
inline constexpr int kEnter = 257;

class HeadlessGui {
 public:
  using Draw = std::function<void()>;

  HeadlessGui() : ctx_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {1280, 860};
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    app_a11y::A11yPlugin::install(ctx_, nullptr, true, nullptr).set_building(true);
  }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;
  ~HeadlessGui() { ImGui::DestroyContext(ctx_); }

  ImGuiContext* context() const { return ctx_; }

  void frame(const Draw& draw) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }

  // The last frame's nodes with this label, in drawing order.
  std::vector<const app_a11y::Node*> find_all(std::string_view label) const {
    std::vector<const app_a11y::Node*> out;
    for (const auto& n : app_a11y::A11yPlugin::of(ctx_)->last_tree().nodes)
      if (n.label == label) out.push_back(&n);
    return out;
  }
  // The first of them, where a form's label stands for its field as a window script's lookup
  // takes it.
  const app_a11y::Node* find(std::string_view label) const {
    auto all = find_all(label);
    return all.empty() ? nullptr : &field_of(*all.front());
  }
  const app_a11y::Node& field_of(const app_a11y::Node& n) const {
    return app_a11y::labelled_field(app_a11y::A11yPlugin::of(ctx_)->last_tree(), n);
  }
  const app_a11y::Node* find_prefix(std::string_view prefix) const {
    for (const auto& n : app_a11y::A11yPlugin::of(ctx_)->last_tree().nodes)
      if (n.label.starts_with(prefix)) return &n;
    return nullptr;
  }
  bool shows(std::string_view label) const { return !find_all(label).empty(); }

  static ImVec2 centre(const app_a11y::Node& n) {
    return {(n.min.x + n.max.x) / 2, (n.min.y + n.max.y) / 2};
  }

  void hover(const app_a11y::Node& n, const Draw& draw) {
    ImGui::GetIO().MousePos = centre(n);
    frame(draw);
    frame(draw);
  }
  // Move, press, release, leave: one frame each, so the press and release count as a click.
  void click_at(ImVec2 p, const Draw& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    io.MousePos = {-FLT_MAX, -FLT_MAX};
    frame(draw);
  }
  // Clicks the `index`-th node labelled `label`; false when there is none.
  // A node that its window shows only in part, or not at all, is first scrolled into view, as a
  // user (or a script's click-label) would.
  bool click(std::string_view label, const Draw& draw, std::size_t index = 0) {
    auto nodes = find_all(label);
    if (nodes.size() <= index) return false;
    const auto whole = [](const app_a11y::Node& n) {
      return n.min.x >= n.clip_min.x - 1 && n.min.y >= n.clip_min.y - 1 && n.max.x <= n.clip_max.x + 1 &&
             n.max.y <= n.clip_max.y + 1;
    };
    if (!whole(*nodes[index]) && nodes[index]->window != 0)
      if (ImGuiWindow* w = ImGui::FindWindowByID(nodes[index]->window)) {
        ImGui::ScrollToRect(w, ImRect(nodes[index]->min, nodes[index]->max));
        frame(draw);
        frame(draw);
        nodes = find_all(label);
        if (nodes.size() <= index) return false;
      }
    click_at(centre(field_of(*nodes[index])), draw);
    return true;
  }
  // Presses at `from`, moves by `delta` over a few frames, releases.
  void drag(ImVec2 from, ImVec2 delta, const Draw& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    for (int step = 1; step <= 2; ++step) {
      io.MousePos = {from.x + delta.x * step / 2, from.y + delta.y * step / 2};
      frame(draw);
    }
    io.MouseDown[0] = false;
    frame(draw);
    io.MousePos = {-FLT_MAX, -FLT_MAX};
    frame(draw);
  }
  void press_key(int key, const Draw& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame(draw);
    io.KeysDown[key] = false;
    frame(draw);
  }

 private:
  ImGuiContext* ctx_;
};

}  // namespace tirven::testing
