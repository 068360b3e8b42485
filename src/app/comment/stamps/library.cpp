#include "app/comment/stamps/library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>

#include "app/document/safety/diagnostics.h"
#include "app/document/settings/prefs.h"
#include "core/content/images.h"
#include "core/write/limits.h"
#include "core/write/persist.h"

namespace tirven::stamp_library {

namespace {

std::atomic<std::uint64_t> g_id_counter{0};

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

std::expected<void, std::string> make_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (!std::filesystem::is_directory(dir, ec)) return std::unexpected(dir.string() + " is not a folder");
  return {};
}

std::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                              bool create_new) {
  quorsel_core::persist::SaveOptions options;
  options.create_new = create_new;
  auto saved = quorsel_core::persist::save(path, bytes, options);
  if (!saved) {
    if (saved.error().kind() == quorsel_core::persist::SaveError::Kind::Exists) return std::unexpected(std::string{});
    return std::unexpected(saved.error().message());
  }
  return {};
}

// Writes the bytes under a new id and extension, never over an existing file: a clash with a
// file already there takes another id.
std::expected<std::string, std::string> write_new_file(const std::filesystem::path& dir,
                                                        std::span<const std::uint8_t> bytes,
                                                        std::string_view extension) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string id = new_id();
    auto written = write_atomic(dir / (id + std::string(extension)), bytes, true);
    if (written) return id;
    if (!written.error().empty()) return std::unexpected(written.error());
  }
  return std::unexpected(std::string("no free file name in the stamp library"));
}

// Whether the existing index is one a save would lose: present and not a library.
bool index_unreadable(const std::filesystem::path& file) {
  std::string text, error;
  if (prefs::read_file(file, text, error) != prefs::ReadResult::Ok) return false;
  return !Library::deserialize(text).has_value();
}

}  // namespace

std::string make_id(std::int64_t millis, std::uint64_t counter) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "s%llx%llx", static_cast<unsigned long long>(millis < 0 ? 0 : millis),
                static_cast<unsigned long long>(counter));
  return buffer;
}

std::string new_id() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return make_id(ms, g_id_counter.fetch_add(1));
}

std::optional<std::filesystem::path> library_dir() {
  if (const char* env = std::getenv("QUORSEL_STAMPS_DIR"); env && *env) {
    std::filesystem::path p(env);
    if (p.is_absolute()) return p;
  }
  const auto dir = prefs::config_dir();
  if (!dir) return std::nullopt;
  return *dir / "stamps";
}

std::optional<std::string> safe_file(const StampDef& stamp) {
  std::string_view file, extension;
  if (const auto* i = std::get_if<ImageKind>(&stamp.kind)) {
    file = i->file;
    extension = ".png";
  } else if (const auto* p = std::get_if<PdfKind>(&stamp.kind)) {
    file = p->file;
    extension = ".pdf";
  } else {
    return std::nullopt;
  }
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string_view::npos ||
      file.find('\0') != std::string_view::npos || file.size() <= extension.size() || !file.ends_with(extension))
    return std::nullopt;
  return std::string(file);
}

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& dir, const StampDef& stamp) {
  const auto name = safe_file(stamp);
  if (!name) return std::nullopt;
  const std::filesystem::path path = dir / *name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  struct stat st {};
  const std::uint64_t limit = quorsel_core::limits::application_limits().max_stream_bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<std::size_t>(n) > limit) {
        ok = false;
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (ok) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

std::string kept_aside_message(std::string_view name) {
  return "The stamp library could not be read; it was kept as \u201c" + std::string(name) + "\u201d.";
}

Library Library::load(const std::filesystem::path& dir) {
  std::string text, error;
  if (prefs::read_file(dir / "library.json", text, error) != prefs::ReadResult::Ok) return {};
  auto lib = deserialize(text);
  if (!lib) return {};
  return std::move(*lib);
}

namespace {

// What identifies one version of library.json without reading it; all zero when missing.
struct IndexStamp {
  std::uint64_t dev = 0, ino = 0, size = 0;
  std::int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  friend bool operator==(const IndexStamp&, const IndexStamp&) = default;
};

IndexStamp index_stamp(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

struct CachedIndex {
  IndexStamp stamp;
  std::shared_ptr<const Library> library;
};

std::mutex g_cache_mutex;
std::map<std::filesystem::path, CachedIndex> g_cache;
std::atomic<std::uint64_t> g_cache_reads{0};

}  // namespace

std::shared_ptr<const Library> Library::cached(const std::filesystem::path& dir) {
  const IndexStamp now = index_stamp(dir / "library.json");
  {
    std::lock_guard lock(g_cache_mutex);
    if (auto it = g_cache.find(dir); it != g_cache.end() && it->second.stamp == now) return it->second.library;
  }
  // Read outside the lock; a file changed while it is read has a newer stamp next time.
  auto library = std::make_shared<const Library>(load(dir));
  g_cache_reads.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(g_cache_mutex);
  g_cache[dir] = CachedIndex{now, library};
  return library;
}

std::uint64_t Library::cached_reads() { return g_cache_reads.load(std::memory_order_relaxed); }

std::expected<Saved, std::string> Library::save(const std::filesystem::path& dir) const {
  if (auto made = make_folder(dir); !made) return std::unexpected(made.error());
  const std::filesystem::path file = dir / "library.json";
  Saved result;
  if (index_unreadable(file)) {
    // Replacing it would erase every stamp it lists: keep a copy for the user first.
    const auto aside = prefs::keep_aside(file);
    if (!aside) {
      diagnostics::record("save.failed", "library.json could not be read and not be kept aside: " + aside.error());
      return std::unexpected("the unreadable library.json could not be kept aside: " + aside.error());
    }
    diagnostics::record("app.error", "library.json could not be read; kept as " + aside->filename().string());
    result.notice = kept_aside_message(aside->filename().string());
  }
  const std::string text = serialize();
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto w = write_atomic(file, std::span<const std::uint8_t>(data, text.size()), false); !w)
    return std::unexpected(w.error().empty() ? std::string("library.json exists") : w.error());
  return result;
}

void Library::ensure_category(std::string_view name) {
  for (const std::string& c : categories)
    if (c == name) return;
  categories.emplace_back(name);
}

std::string Library::add(std::string_view name, std::string_view category, StampKind kind, float opacity) {
  std::string cat(trimmed(category));
  if (cat.empty()) cat = "My Stamps";
  ensure_category(cat);
  std::string id;
  if (const auto* i = std::get_if<ImageKind>(&kind)) id = i->file.substr(0, i->file.find('.'));
  else if (const auto* p = std::get_if<PdfKind>(&kind)) id = p->file.substr(0, p->file.find('.'));
  else id = new_id();
  std::string shown(trimmed(name));
  if (shown.empty()) shown = "Stamp " + std::to_string(stamps.size() + 1);
  // NaN counts as the lowest opacity rather than slipping through both comparisons.
  if (!(opacity >= 0.05f)) opacity = 0.05f;
  if (opacity > 1.0f) opacity = 1.0f;
  stamps.push_back(StampDef{id, std::move(shown), std::move(cat), std::move(kind), false, opacity});
  return id;
}

std::expected<std::string, std::string> Library::add_image_bytes(const std::filesystem::path& dir,
                                                                  std::span<const std::uint8_t> bytes,
                                                                  std::string_view name, float opacity,
                                                                  std::string_view category) {
  auto decoded = quorsel_core::images::decode_file(bytes);
  if (!decoded) return std::unexpected(std::string("This is not an image format that can be read."));
  auto png = quorsel_core::images::encode_png(decoded->pixels, decoded->width, decoded->height);
  if (!png) return std::unexpected(std::string("the picture could not be encoded as PNG"));
  if (auto made = make_folder(dir); !made) return std::unexpected(made.error());
  auto id = write_new_file(dir, *png, ".png");
  if (!id) return std::unexpected(id.error());
  return add(name, category, ImageKind{*id + ".png"}, opacity);
}

std::expected<std::string, std::string> Library::add_pdf_bytes(const std::filesystem::path& dir,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::string_view name, float opacity,
                                                                std::string_view category) {
  if (auto made = make_folder(dir); !made) return std::unexpected(made.error());
  auto id = write_new_file(dir, bytes, ".pdf");
  if (!id) return std::unexpected(id.error());
  return add(name, category, PdfKind{*id + ".pdf"}, opacity);
}

std::optional<std::string> Library::remove(std::string_view id) {
  for (auto it = stamps.begin(); it != stamps.end(); ++it) {
    if (it->id != id) continue;
    auto file = safe_file(*it);
    stamps.erase(it);
    return file;
  }
  return std::nullopt;
}

void Library::rename_category(std::string_view old_name, std::string_view new_name) {
  const std::string target(trimmed(new_name));
  if (target.empty() || target == old_name) return;
  for (StampDef& s : stamps)
    if (s.category == old_name) s.category = target;
  std::erase(categories, std::string(old_name));
  ensure_category(target);
}

std::vector<std::string> Library::remove_category(std::string_view name) {
  std::vector<std::string> ids;
  for (const StampDef& s : stamps)
    if (s.category == name) ids.push_back(s.id);
  std::vector<std::string> files;
  for (const std::string& id : ids)
    if (auto f = remove(id)) files.push_back(std::move(*f));
  std::erase(categories, std::string(name));
  return files;
}

const StampDef* Library::find(std::string_view id) const {
  for (const StampDef& s : stamps)
    if (s.id == id) return &s;
  return nullptr;
}

StampDef* Library::find(std::string_view id) {
  for (StampDef& s : stamps)
    if (s.id == id) return &s;
  return nullptr;
}

std::expected<Saved, std::string> save_removing(const Library& library, const std::filesystem::path& dir,
                                                const std::vector<std::string>& files) {
  auto saved = library.save(dir);
  if (!saved) return saved;
  for (const std::string& f : files) {
    // unlink removes a link itself, never what it points to.
    (void)::unlink((dir / f).c_str());
  }
  return saved;
}

}  // namespace tirven::stamp_library
