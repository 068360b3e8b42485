#pragma once
// The page render pool and its texture cache. The UI thread asks for a texture by key: a hit
// returns it at once, a miss queues one render and returns nothing, and a later frame finds
// the texture. Worker threads render whole pages or 1024-pixel tiles; their bitmaps become
// textures at the start of the next frame. At the end of each frame the queue keeps only what
// that frame asked for, in the order asked, and the least recently drawn textures go when the
// cache holds more pixels than its budget.
//
// Everything but the queue and the result channel belongs to the UI thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/content/render.h"
#include "core/document/document.h"

namespace tirven::app {
class Repaint;
}

namespace tirven::shell {
// Bit 0: smooth text and line art; bit 1: smooth images. Read when jobs are queued.
inline std::atomic<std::uint8_t> SCREEN_QUALITY{3};
}  // namespace tirven::shell

namespace tirven::render_pool {

struct Key {
  std::uint64_t doc = 0;         // the tab's id
  std::uint64_t generation = 0;  // the tab's generation
  std::size_t page = 0;
  std::uint64_t variant = 0;     // see variant()
  std::uint32_t scale_milli = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> tile;  // (column, row) of 1024-pixel tiles

  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept;
};

// The toolkit's textures as the pool needs them. UI thread only.
class Textures {
 public:
  virtual ~Textures() = default;
  // Uploads straight RGBA pixels with linear filtering, clamp-to-edge and no mipmaps; none
  // when the upload failed.
  virtual std::optional<std::uint64_t> create(const std::string& name, std::uint32_t width,
                                              std::uint32_t height, const std::uint8_t* rgba) = 0;
  virtual void destroy(std::uint64_t id) = 0;
  // What ImGui's draw lists take for the texture.
  virtual void* im_texture(std::uint64_t id) const = 0;
  // The largest texture side the GPU accepts, in pixels.
  virtual std::uint32_t max_side() const = 0;
};

// A GPU texture; the last handle frees it.
class Texture {
 public:
  Texture(Textures& owner, std::uint64_t id, std::uint32_t width, std::uint32_t height)
      : owner_(&owner), id_(id), width_(width), height_(height) {}
  ~Texture() { owner_->destroy(id_); }
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  std::uint64_t id() const { return id_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  void* im_texture() const { return owner_->im_texture(id_); }

 private:
  Textures* owner_;
  std::uint64_t id_;
  std::uint32_t width_, height_;
};
using TextureHandle = std::shared_ptr<const Texture>;

struct Job {
  quorsel_core::render::RenderOptions options;
  std::shared_ptr<const quorsel_core::document::Document> document;
  Key key;
  bool smooth_text = true;
  bool smooth_images = true;
};

// The render options a caller of get makes; called only when a job is queued.
using MakeOptions = std::function<quorsel_core::render::RenderOptions()>;

// The hash of what changes pixels but not geometry: the mode byte (every caller passes 1),
// the two screen-quality flags as they are now, and the colour replacement.
std::uint64_t variant(std::uint8_t mode,
                      const std::optional<quorsel_core::render::ColorReplacement>& replacement);

// SipHash-1-3 with both keys zero over the bytes, as variant() uses it.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// How many workers for `online` processors (none when unknown): 2 ..= 6.
unsigned worker_count(std::optional<unsigned> online);

// 1024: the side of a tile.
inline constexpr std::uint32_t kTile = 1024;
// The size of tile (column, row) of a page of `page_width` × `page_height` pixels.
std::pair<std::uint32_t, std::uint32_t> tile_size(std::uint32_t page_width, std::uint32_t page_height,
                                                  std::uint32_t column, std::uint32_t row);

class RenderPool {
 public:
  // Starts the workers. `textures` and `repaint` must outlive the pool; workers ask `repaint`
  // for a frame after every result. `workers` overrides the processor-based count and is
  // used as given (tests; 0 starts none, so jobs stay queued).
  RenderPool(Textures& textures, app::Repaint& repaint, std::optional<unsigned> workers = {});
  // A pool without textures or workers: every get misses and nothing is queued (windowless
  // tests of the application logic).
  RenderPool();
  // Stops and joins the workers; frees every texture.
  ~RenderPool();
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  std::optional<TextureHandle> get(const Key& key,
                                   const std::shared_ptr<const quorsel_core::document::Document>& document,
                                   const MakeOptions& make_options);
  std::optional<TextureHandle> any_for_page(std::uint64_t doc, std::uint64_t generation, std::size_t page,
                                            std::uint64_t variant);
  void begin_frame();
  void end_frame();
  void forget_doc(std::uint64_t doc);
  // Renders are queued or running: the frame then asks for a repaint after 30 ms.
  bool in_flight() const { return !in_flight_.empty(); }
  // The largest texture side to ask for (4096 without textures).
  std::uint32_t max_texture_side() const;

  // For tests and the benchmark.
  std::size_t texture_count() const { return textures_.size(); }
  // Where the pool's textures come from, for other small textures of the window.
  Textures& textures() const { return *textures_api_; }
  // None for the windowless pool.
  Textures* textures_if_any() const { return textures_api_; }
  std::uint64_t pixels() const { return pixels_; }
  std::uint64_t frame() const { return frame_; }
  std::uint64_t budget = 100'663'296;
  // Asked before a render is queued: false leaves the key undrawn for now (a page that must
  // not be drawn yet). None: every key may be drawn.
  std::function<bool(const Key&)> gate;
  bool has_texture(const Key& key) const { return textures_.contains(key); }
  bool is_failed(const Key& key) const { return failed_.contains(key); }
  bool is_in_flight(const Key& key) const { return in_flight_.contains(key); }
  // The keys of the queued jobs, front first.
  std::vector<Key> queued() const;
  // Blocks until every queued and running render has delivered its result (tests only).
  void wait_idle();
  // Puts a result into the channel as a worker would; begin_frame takes it (tests only).
  void deliver(const Key& key, std::optional<quorsel_core::render::Bitmap> bitmap);

 private:
  struct Shared;
  struct Entry {
    TextureHandle texture;
    std::uint64_t last_drawn = 0;
  };
  void worker(unsigned index);

  Textures* textures_api_ = nullptr;
  app::Repaint* repaint_ = nullptr;
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
  std::vector<Key> requested_;
  std::unordered_map<Key, Entry, KeyHash> textures_;
  std::unordered_set<Key, KeyHash> in_flight_;
  std::unordered_set<Key, KeyHash> failed_;
  std::uint64_t pixels_ = 0;
  std::uint64_t frame_ = 0;
};

}  // namespace tirven::render_pool
