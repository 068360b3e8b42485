#include "app/sign/trust_lists/trustlists.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include <imgui.h>

#include "app/document/safety/diagnostics.h"
#include "app/document/settings/prefs.h"
#include "app/document/tabs/owned_threads.h"
#include "app/shell/chrome/fit_text.h"
#include "app/shell/window/a11y.h"
#include "core/syntax/try.h"
#include "core/write/persist.h"

namespace tirven::sign::trustlists {

std::atomic<std::uint64_t> GENERATION{0};

namespace {

namespace a11y = app_a11y;

// The cache of the last store read or written, with the generation it belongs to. Never
// destroyed, as the writer's state below: the program's end waits for the writer only so long.
std::mutex& cache_mutex = *new std::mutex;
// Shared with the writer: a store of thousands of certificates is not copied for it.
using Cached = std::optional<std::pair<std::uint64_t, std::shared_ptr<const Stored>>>;
Cached& cache = *new Cached;

// The store's writer: one thread at a time writes what store() handed over, oldest first; a
// store given while one is written waits, and a newer one replaces it.
struct Writer {
  std::mutex mutex;
  std::condition_variable idle;
  std::optional<std::pair<std::filesystem::path, std::shared_ptr<const Stored>>> waiting;
  bool running = false;  // a thread is writing, or about to
  std::optional<std::string> failure;
};
Writer& writer = *new Writer;

// The checks save and store make before anything is written: the file, or why not.
std::expected<std::filesystem::path, std::string> checked_file(const Stored& stored) {
  auto file = path();
  if (!file) return std::unexpected(std::string("There is no settings folder."));
  if (auto bad = not_utf8(stored)) return std::unexpected(*bad);
  return *file;
}

// The folders made private and the whole store written atomically to `file`.
std::expected<void, std::string> write_file(const std::filesystem::path& file, const Stored& stored) {
  std::string error;
  if (const auto folder = file.parent_path(); !folder.empty() && !prefs::make_private_folders(folder, &error))
    return std::unexpected(error);
  const std::string text = serialize(stored);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto saved = quorsel_core::persist::save(file, std::span<const std::uint8_t>(data, text.size())); !saved)
    return std::unexpected("The trust lists could not be saved: " + saved.error().message());
  return {};
}

// The writer thread's body: writes until nothing waits.
void drain() {
  for (;;) {
    std::optional<std::pair<std::filesystem::path, std::shared_ptr<const Stored>>> next;
    {
      std::lock_guard lock(writer.mutex);
      if (!writer.waiting) {
        writer.running = false;
        writer.idle.notify_all();
        return;
      }
      next = std::exchange(writer.waiting, std::nullopt);
    }
    auto written = write_file(next->first, *next->second);
    if (written) continue;
    diagnostics::record("save.failed", written.error());
    std::lock_guard lock(writer.mutex);
    writer.failure = written.error();
    // What the file holds is shown again, unless a newer store is on its way to it.
    if (!writer.waiting) {
      std::lock_guard cached(cache_mutex);
      cache.reset();
      GENERATION.fetch_add(1);
    }
  }
}

}  // namespace

WriterStart start_writer = &app::detached::start;

std::optional<std::filesystem::path> path() {
  // Beside the preferences file a test or a portable setup names, like the other stores.
  if (const char* prefs_file = std::getenv("QUORSEL_PREFS")) {
    const std::filesystem::path named(prefs_file);
    if (!named.has_filename()) return std::nullopt;  // empty, the root, a folder
    const std::filesystem::path parent = named.parent_path();
    return (parent.empty() ? std::filesystem::path(".") : parent) / "trust-lists.json";
  }
  auto dir = prefs::config_dir();
  if (!dir) return std::nullopt;
  return *dir / "trust-lists.json";
}

std::shared_ptr<const Stored> current() {
  const std::uint64_t generation = GENERATION.load();
  {
    std::lock_guard lock(cache_mutex);
    if (cache && cache->first == generation) return cache->second;
  }
  Stored stored;
  if (auto file = path()) {
    std::string text;
    std::string error;
    switch (prefs::read_file(*file, text, error)) {
      case prefs::ReadResult::Missing:
        break;
      case prefs::ReadResult::Failed:
        diagnostics::record("app.error", "trust-lists.json could not be read: " + error);
        break;
      case prefs::ReadResult::Ok:
        if (auto read = deserialize(text))
          stored = std::move(*read);
        else
          diagnostics::record("app.error", "trust-lists.json is not usable: " + read.error().text());
        break;
    }
  }
  std::lock_guard lock(cache_mutex);
  // A store given meanwhile is newer than what the file held when it was read.
  auto read = std::make_shared<const Stored>(std::move(stored));
  if (!cache || cache->first <= generation) cache.emplace(generation, read);
  return read;
}

Stored load() { return *current(); }

std::expected<void, std::string> save(const Stored& stored) {
  auto file = path();
  if (!file) return std::unexpected(std::string("There is no settings folder."));
  // What store() handed over goes to the file first: it is older.
  (void)wait_written(std::chrono::hours(1));
  std::string error;
  if (const auto folder = file->parent_path(); !folder.empty() && !prefs::make_private_folders(folder, &error))
    return std::unexpected(error);
  if (auto bad = not_utf8(stored)) return std::unexpected(*bad);
  TRY(write_file(*file, stored));
  GENERATION.fetch_add(1);
  // The next load reads the file again, so that it sees what another writer left.
  std::lock_guard lock(cache_mutex);
  cache.reset();
  return {};
}

std::expected<void, std::string> store(Stored stored) {
  // Every process that hands a store over waits for its write at exit (the program's own end
  // waits for all its threads already): a test or tool would otherwise end with the writer
  // still running into statics being destroyed, and the last store would be lost.
  static const bool waits_at_exit = [] { return std::atexit([] { (void)wait_written(std::chrono::seconds(20)); }) == 0; }();
  (void)waits_at_exit;
  auto file = TRY(checked_file(stored));
  auto shared = std::make_shared<const Stored>(std::move(stored));
  {
    // Under the writer's lock, so that a failed write never empties the cache of this store.
    std::lock_guard lock(writer.mutex);
    {
      std::lock_guard cached(cache_mutex);
      cache.emplace(GENERATION.fetch_add(1) + 1, shared);
    }
    writer.waiting.emplace(std::move(file), std::move(shared));
    if (std::exchange(writer.running, true)) return {};
  }
  if (start_writer("trust-store", [] { drain(); })) return {};
  // Without a thread of its own the write is done here: nothing given is lost.
  diagnostics::record("app.error", "trust-lists.json is written on the window's thread: no thread could be started");
  drain();
  return {};
}

std::optional<std::string> take_write_failure() {
  std::lock_guard lock(writer.mutex);
  return std::exchange(writer.failure, std::nullopt);
}

bool wait_written(std::chrono::milliseconds bound) {
  std::unique_lock lock(writer.mutex);
  return writer.idle.wait_for(lock, bound, [] { return !writer.running; });
}

void preferences() {
  Stored stored = load();
  Settings& s = stored.settings;
  bool changed = a11y::checkbox("Update the EU Trusted Lists automatically every", &s.auto_update);
  ImGui::SameLine();
  int days = static_cast<int>(std::clamp<std::uint32_t>(s.interval_days, 1, 365));
  ImGui::SetNextItemWidth(60);
  if (ImGui::DragInt("##trust_list_days", &days, 1.0f, 1, 365, "%d", ImGuiSliderFlags_AlwaysClamp)) {
    s.interval_days = static_cast<std::uint32_t>(days);
    changed = true;
  }
  a11y::item(a11y::Role::Slider, "Days between updates", std::to_string(days));
  ImGui::SameLine();
  a11y::text("days");
  chrome::fit::note(std::to_string(anchor_count(stored)) +
                    " certificate(s) imported from trust lists and files. Manage them with Protect > Update "
                    "Trust Lists\u2026");
  // The group goes on showing the stored values after a failed write; the log says why.
  if (changed)
    if (auto saved = store(std::move(stored)); !saved) diagnostics::record("save.failed", saved.error());
}

}  // namespace tirven::sign::trustlists
