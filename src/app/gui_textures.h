#pragma once
// The render pool's textures over the window layer's shared GL textures. The window layer
// uploads with clamp-to-edge and no mipmaps, and makes its shared context current when no
// window's frame is running, so uploads and frees work inside and outside frames alike.
//
// UI thread only. The Gui must outlive every texture made here: destroy the render pool (and
// drop every handle) before the Gui.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "app/render_pool.h"
#include "platform/gui/gui.h"

namespace tirven::app {

class GuiTextures final : public render_pool::Textures {
 public:
  explicit GuiTextures(platform::gui::Gui& gui) : gui_(&gui) {}

  // The window layer's textures have no names; `name` is for diagnostics only.
  std::optional<std::uint64_t> create(const std::string& /*name*/, std::uint32_t width, std::uint32_t height,
                                      const std::uint8_t* rgba) override {
    // The window layer checks the GPU's limit; this only keeps the sizes within int.
    constexpr std::uint32_t kIntMax = std::numeric_limits<int>::max();
    if (width > kIntMax || height > kIntMax) return std::nullopt;
    auto texture = gui_->create_texture(static_cast<int>(width), static_cast<int>(height), rgba,
                                        platform::gui::Filter::Linear);
    if (!texture) return std::nullopt;
    return *texture;
  }
  void destroy(std::uint64_t id) override {
    gui_->delete_texture(static_cast<platform::gui::TextureId>(id));
  }
  void* im_texture(std::uint64_t id) const override {
    return platform::gui::Gui::im_texture(static_cast<platform::gui::TextureId>(id));
  }
  std::uint32_t max_side() const override {
    const int side = gui_->max_texture_size();
    return side > 0 ? static_cast<std::uint32_t>(side) : 0;
  }

 private:
  platform::gui::Gui* gui_;
};

}  // namespace tirven::app
