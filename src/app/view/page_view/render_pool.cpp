#include "app/view/page_view/render_pool.h"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <span>
#include <tuple>

#include "app/document/safety/diagnostics.h"
#include "app/shell/window/ui_services.h"

namespace tirven::render_pool {

namespace render = quorsel_core::render;

// The queue, the result channel and the bookkeeping wait_idle needs. Workers only touch this.
struct RenderPool::Shared {
  std::mutex mutex;  // guards queue, stop and busy
  std::condition_variable ready;
  std::condition_variable idle;
  std::deque<Job> queue;
  bool stop = false;
  unsigned busy = 0;  // workers between taking a job and having sent its result

  std::mutex results_mutex;
  std::vector<std::pair<Key, std::optional<render::Bitmap>>> results;
};

namespace {

// SipHash-1-3 over a byte stream: one compression round per 8-byte word, three at the end.
class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      tail_ |= std::uint64_t{b} << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }
  void write_u8(std::uint8_t value) { write(std::span(&value, 1)); }
  void write_u64(std::uint64_t value) {
    std::uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(le);
  }

  std::uint64_t finish() const {
    SipHasher13 s = *this;
    const std::uint64_t last = s.tail_ | (std::uint64_t{s.length_ & 0xff} << 56);
    s.compress(last);
    s.v2_ ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

void mix(std::size_t& seed, std::uint64_t value) {
  seed ^= static_cast<std::size_t>(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::string texture_name(const Key& key) {
  return "page-" + std::to_string(key.page) + "-" + std::to_string(key.scale_milli) + "-" +
         std::to_string(key.generation);
}

// One job's pixels, or none when the renderer could not draw it.
std::optional<render::Bitmap> render_job(const Job& job) {
  if (!job.document) return std::nullopt;
  const auto& view = job.document->pdf();
  if (!view) return std::nullopt;
  render::ScopedQuality quality({.antialias = job.smooth_text, .smooth_images = job.smooth_images});
  if (!job.key.tile) {
    auto bitmap = render::render_page(*view, job.key.page, job.options);
    if (!bitmap) return std::nullopt;
    return std::move(*bitmap);
  }
  // The view rotation plays no part: tiles are cut from the upright page.
  std::uint32_t width = 0, height = 0;
  if (auto size = job.document->page_size(job.key.page)) {
    const auto scale = static_cast<double>(job.options.scale);
    width = static_cast<std::uint32_t>(std::ceil(scale * size->first));
    height = static_cast<std::uint32_t>(std::ceil(scale * size->second));
  }
  const auto [column, row] = *job.key.tile;
  const auto [tile_w, tile_h] = tile_size(width, height, column, row);
  const render::PixelRect rect{column * kTile, row * kTile, tile_w, tile_h};
  auto bitmap = render::render_tile(*view, job.key.page, job.options, rect);
  if (!bitmap) return std::nullopt;
  return std::move(*bitmap);
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  SipHasher13 h(0, 0);
  h.write(bytes);
  return h.finish();
}

std::size_t KeyHash::operator()(const Key& k) const noexcept {
  std::size_t seed = 0;
  mix(seed, k.doc);
  mix(seed, k.generation);
  mix(seed, k.page);
  mix(seed, k.variant);
  mix(seed, k.scale_milli);
  if (k.tile) {
    mix(seed, 1);
    mix(seed, (std::uint64_t{k.tile->first} << 32) | k.tile->second);
  } else {
    mix(seed, 0);
  }
  return seed;
}

std::uint64_t variant(std::uint8_t mode, const std::optional<render::ColorReplacement>& replacement) {
  const std::uint8_t quality = tirven::shell::SCREEN_QUALITY.load();
  SipHasher13 h(0, 0);
  h.write_u8(mode);
  h.write_u8(quality & 1 ? 1 : 0);
  h.write_u8(quality & 2 ? 1 : 0);
  if (replacement) {
    // Our replacement maps white to `light` and black to `dark`: `light` is the page
    // background, `dark` the text colour, and `keep_colors` (coloured pixels stay as they are)
    // is the only-change-black-text flag. Each colour goes in as a length-prefixed array.
    h.write_u64(3);
    h.write(replacement->light);
    h.write_u64(3);
    h.write(replacement->dark);
    h.write_u8(replacement->keep_colors ? 1 : 0);
  }
  return h.finish();
}

unsigned worker_count(std::optional<unsigned> online) {
  if (!online) return 2;
  return std::clamp(*online, 2u, 6u);
}

std::pair<std::uint32_t, std::uint32_t> tile_size(std::uint32_t page_width, std::uint32_t page_height,
                                                  std::uint32_t column, std::uint32_t row) {
  const auto side = [](std::uint32_t page, std::uint32_t index) {
    const std::uint64_t origin = std::uint64_t{index} * kTile;
    const std::uint64_t rest = origin < page ? page - origin : 0;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rest, 1, kTile));
  };
  return {side(page_width, column), side(page_height, row)};
}

RenderPool::RenderPool(Textures& textures, app::Repaint& repaint, std::optional<unsigned> workers)
    : textures_api_(&textures), repaint_(&repaint), shared_(std::make_shared<Shared>()) {
  unsigned count = 0;
  if (workers) {
    count = *workers;
  } else {
    const unsigned online = std::thread::hardware_concurrency();
    count = worker_count(online == 0 ? std::nullopt : std::optional(online));
  }
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([this, i] { worker(i); });
    } catch (const std::exception&) {
      // Only at start-up, and the viewer cannot show a page without its workers.
      diagnostics::record("app.panic", "spawn render worker");
      std::fputs("spawn render worker\n", stderr);
      std::abort();
    }
  }
}

RenderPool::RenderPool() : shared_(std::make_shared<Shared>()) {}

RenderPool::~RenderPool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->ready.notify_all();
  // Joined, not detached: a worker still rendering holds a document, and the textures and
  // repaint it reports to go with the pool.
  for (auto& t : threads_) t.join();
  textures_.clear();
}

void RenderPool::worker(unsigned index) {
  const std::string name = "render-" + std::to_string(index);
  pthread_setname_np(pthread_self(), name.c_str());
  // Workers sharing one engine wait on its locks for most of every page.
  const render::ThreadEngine engine;
  Shared& shared = *shared_;
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock lock(shared.mutex);
      if (shared.queue.empty() && !shared.stop) {
        // Copies of closed documents go before the worker sleeps, not at its next page.
        lock.unlock();
        render::ThreadEngine::prune();
        lock.lock();
      }
      shared.ready.wait(lock, [&] { return shared.stop || !shared.queue.empty(); });
      if (shared.stop) return;
      job.emplace(std::move(shared.queue.front()));
      shared.queue.pop_front();
      ++shared.busy;
    }
    std::optional<render::Bitmap> bitmap;
    try {
      bitmap = render_job(*job);
    } catch (const std::exception& e) {
      // A failed allocation of a huge bitmap and the like: the key fails, the worker lives on.
      diagnostics::record("app.panic", std::string(e.what()) + " in " + name);
    } catch (...) {
      diagnostics::record("app.panic", "unknown failure in " + name);
    }
    {
      std::lock_guard lock(shared.results_mutex);
      shared.results.emplace_back(job->key, std::move(bitmap));
    }
    repaint_->request();
    job.reset();  // the document goes only after its result is out
    {
      std::lock_guard lock(shared.mutex);
      --shared.busy;
    }
    shared.idle.notify_all();
  }
}

std::optional<TextureHandle> RenderPool::get(const Key& key,
                                             const std::shared_ptr<const quorsel_core::document::Document>& document,
                                             const MakeOptions& make_options) {
  requested_.push_back(key);
  if (auto it = textures_.find(key); it != textures_.end()) {
    it->second.last_drawn = frame_;
    return it->second.texture;
  }
  // Without textures nothing could ever arrive, so nothing is queued.
  if (!textures_api_) return std::nullopt;
  if (failed_.contains(key) || in_flight_.contains(key)) return std::nullopt;
  if (gate && !gate(key)) return std::nullopt;

  in_flight_.insert(key);
  const std::uint8_t quality = tirven::shell::SCREEN_QUALITY.load();
  Job job{.options = make_options ? make_options() : render::RenderOptions{},
          .document = document,
          .key = key,
          .smooth_text = (quality & 1) != 0,
          .smooth_images = (quality & 2) != 0};
  job.options.with_annotations = true;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(job));
  }
  shared_->ready.notify_one();
  return std::nullopt;
}

std::optional<TextureHandle> RenderPool::any_for_page(std::uint64_t doc, std::uint64_t generation,
                                                      std::size_t page, std::uint64_t variant) {
  Entry* best = nullptr;
  std::uint32_t best_milli = 0;
  for (auto& [key, entry] : textures_) {
    if (key.doc != doc || key.generation != generation || key.page != page || key.variant != variant ||
        key.tile)
      continue;
    if (!best || key.scale_milli > best_milli) {
      best = &entry;
      best_milli = key.scale_milli;
    }
  }
  if (!best) return std::nullopt;
  best->last_drawn = frame_;
  return best->texture;
}

void RenderPool::begin_frame() {
  ++frame_;
  requested_.clear();

  std::vector<std::pair<Key, std::optional<render::Bitmap>>> results;
  {
    std::lock_guard lock(shared_->results_mutex);
    results.swap(shared_->results);
  }
  for (auto& [key, bitmap] : results) {
    in_flight_.erase(key);
    std::optional<std::uint64_t> id;
    if (bitmap && textures_api_ && bitmap->width > 0 && bitmap->height > 0 &&
        bitmap->pixels.size() == std::size_t{bitmap->width} * bitmap->height * 4)
      id = textures_api_->create(texture_name(key), bitmap->width, bitmap->height, bitmap->pixels.data());
    // A texture the GPU refused is treated like a failed render: asking again every frame
    // would upload and fail again every frame.
    if (!id) {
      failed_.insert(key);
      continue;
    }
    auto texture = std::make_shared<const Texture>(*textures_api_, *id, bitmap->width, bitmap->height);
    if (auto old = textures_.find(key); old != textures_.end()) {
      pixels_ -= std::uint64_t{old->second.texture->width()} * old->second.texture->height();
      textures_.erase(old);
    }
    pixels_ += std::uint64_t{bitmap->width} * bitmap->height;
    textures_.emplace(key, Entry{std::move(texture), frame_});
  }
}

void RenderPool::end_frame() {
  std::unordered_map<Key, std::size_t, KeyHash> first;
  first.reserve(requested_.size());
  for (std::size_t i = 0; i < requested_.size(); ++i) first.try_emplace(requested_[i], i);

  std::vector<Job> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    std::vector<std::pair<std::size_t, Job>> kept;
    kept.reserve(shared_->queue.size());
    for (auto& job : shared_->queue) {
      if (auto it = first.find(job.key); it != first.end()) {
        kept.emplace_back(it->second, std::move(job));
      } else {
        in_flight_.erase(job.key);
        dropped.push_back(std::move(job));
      }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    shared_->queue.clear();
    for (auto& [position, job] : kept) shared_->queue.push_back(std::move(job));
  }
  dropped.clear();  // documents released outside the lock

  if (pixels_ <= budget) return;
  const std::uint64_t floor = budget - (budget / 4 + (budget % 4 != 0));  // three quarters, rounded down
  std::vector<std::tuple<Key, std::uint64_t, std::uint64_t>> entries;
  entries.reserve(textures_.size());
  for (const auto& [key, entry] : textures_)
    entries.emplace_back(key, entry.last_drawn, std::uint64_t{entry.texture->width()} * entry.texture->height());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
  for (const auto& [key, last_drawn, size] : entries) {
    if (pixels_ <= floor || last_drawn + 2 >= frame_) break;
    textures_.erase(key);
    pixels_ -= size;
  }
}

void RenderPool::forget_doc(std::uint64_t doc) {
  std::erase_if(textures_, [&](const auto& item) {
    if (item.first.doc != doc) return false;
    pixels_ -= std::uint64_t{item.second.texture->width()} * item.second.texture->height();
    return true;
  });
  std::erase_if(failed_, [&](const Key& key) { return key.doc == doc; });
}

std::uint32_t RenderPool::max_texture_side() const {
  constexpr std::uint32_t kLargest = 4096;
  if (!textures_api_) return kLargest;
  const std::uint32_t gpu = textures_api_->max_side();
  return gpu == 0 ? kLargest : std::min(gpu, kLargest);
}

std::vector<Key> RenderPool::queued() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<Key> keys;
  keys.reserve(shared_->queue.size());
  for (const auto& job : shared_->queue) keys.push_back(job.key);
  return keys;
}

void RenderPool::wait_idle() {
  std::unique_lock lock(shared_->mutex);
  // With no workers the queue never drains; only what is running can be waited for.
  shared_->idle.wait(lock, [&] {
    return shared_->busy == 0 && (shared_->queue.empty() || threads_.empty());
  });
}

void RenderPool::deliver(const Key& key, std::optional<render::Bitmap> bitmap) {
  std::lock_guard lock(shared_->results_mutex);
  shared_->results.emplace_back(key, std::move(bitmap));
}

}  // namespace tirven::render_pool
