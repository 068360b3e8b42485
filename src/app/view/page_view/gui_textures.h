#pragma once
// The render pool's textures over the window layer's shared GL textures. The window layer
// uploads with clamp-to-edge and no mipmaps, and makes its shared context current when no
// window's frame is running, so uploads and frees work inside and outside frames alike.
//
// UI thread only. The Gui must outlive every texture made here: destroy the render pool (and
// drop every handle) before the Gui.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/view/page_view/render_pool.h"
#include "platform/gui/gui.h"

namespace tirven::app {

// Creating a GL texture is far slower than refilling one of the same size (about 52 ms
// against 1 ms for 2000 × 2000 on the software renderer), and pages of one document mostly
// share their size at one zoom, as tiles do. Freed textures are therefore kept, up to a
// byte budget, and refilled by the next upload of their size.
class GuiTextures final : public render_pool::Textures {
 public:
  // Bytes of freed textures kept for reuse.
  static constexpr std::uint64_t kKeepBytes = 256ull * 1024 * 1024;

  explicit GuiTextures(platform::gui::Gui& gui, std::uint64_t keep_bytes = kKeepBytes)
      : gui_(&gui), keep_bytes_(keep_bytes) {}
  ~GuiTextures() override {
    for (auto& [size, ids] : spare_)
      for (std::uint64_t id : ids) gui_->delete_texture(static_cast<platform::gui::TextureId>(id));
  }
  GuiTextures(const GuiTextures&) = delete;
  GuiTextures& operator=(const GuiTextures&) = delete;

  // The window layer's textures have no names; `name` is for diagnostics only.
  std::optional<std::uint64_t> create(const std::string& /*name*/, std::uint32_t width, std::uint32_t height,
                                      const std::uint8_t* rgba) override {
    // The window layer checks the GPU's limit; this only keeps the sizes within int.
    constexpr std::uint32_t kIntMax = std::numeric_limits<int>::max();
    if (width > kIntMax || height > kIntMax) return std::nullopt;
    const Size size{width, height};
    if (auto it = spare_.find(size); it != spare_.end() && !it->second.empty()) {
      const std::uint64_t id = it->second.back();
      it->second.pop_back();
      spare_bytes_ -= bytes_of(size);
      if (gui_->update_texture(static_cast<platform::gui::TextureId>(id), 0, 0, static_cast<int>(width),
                               static_cast<int>(height), rgba)) {
        sizes_[id] = size;
        return id;
      }
      gui_->delete_texture(static_cast<platform::gui::TextureId>(id));
    }
    auto texture = gui_->create_texture(static_cast<int>(width), static_cast<int>(height), rgba,
                                        platform::gui::Filter::Linear);
    if (!texture) return std::nullopt;
    sizes_[*texture] = size;
    return *texture;
  }
  void destroy(std::uint64_t id) override {
    const auto it = sizes_.find(id);
    if (it != sizes_.end()) {
      const Size size = it->second;
      sizes_.erase(it);
      if (spare_bytes_ + bytes_of(size) <= keep_bytes_) {
        spare_[size].push_back(id);
        spare_bytes_ += bytes_of(size);
        return;
      }
    }
    gui_->delete_texture(static_cast<platform::gui::TextureId>(id));
  }
  void* im_texture(std::uint64_t id) const override {
    return platform::gui::Gui::im_texture(static_cast<platform::gui::TextureId>(id));
  }
  std::uint32_t max_side() const override {
    const int side = gui_->max_texture_size();
    return side > 0 ? static_cast<std::uint32_t>(side) : 0;
  }

  // Freed textures waiting for reuse, in bytes (tests).
  std::uint64_t spare_bytes() const { return spare_bytes_; }

 private:
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  static std::uint64_t bytes_of(Size s) { return std::uint64_t{s.first} * s.second * 4; }

  platform::gui::Gui* gui_;
  std::uint64_t keep_bytes_;
  std::map<std::uint64_t, Size> sizes_;               // live textures
  std::map<Size, std::vector<std::uint64_t>> spare_;  // freed, kept for reuse
  std::uint64_t spare_bytes_ = 0;
};

}  // namespace tirven::app
