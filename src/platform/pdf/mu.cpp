#include "platform/pdf/mu.h"

#include "platform/pdf/file_bytes.h"
#include "platform/pdf/parser.h"
#include "platform/pdf/render.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace tirven::platform::pdf::mu {

namespace {

std::mutex g_locks[FZ_LOCK_MAX];
std::atomic<MessageSink> g_sink{nullptr};

// MuPDF calls these from C frames: nothing may escape. A mutex that cannot be locked leaves
// no safe way on.
void lock(void*, int i) {
  try {
    g_locks[i].lock();
  } catch (...) {
    std::abort();
  }
}
void unlock(void*, int i) { g_locks[i].unlock(); }

void on_warning(void*, const char* message) {
  if (auto sink = g_sink.load(std::memory_order_relaxed)) sink(MessageLevel::Warning, message);
}
void on_error(void*, const char* message) {
  if (auto sink = g_sink.load(std::memory_order_relaxed)) sink(MessageLevel::Error, message);
}

void route_messages(fz_context* ctx) {
  fz_set_warning_callback(ctx, on_warning, nullptr);
  fz_set_error_callback(ctx, on_error, nullptr);
}

fz_context* base() noexcept {
  // Never dropped: clones on other threads may outlive any static destructor order.
  static fz_context* const ctx = [] {
    static const fz_locks_context locks{nullptr, lock, unlock};
    // 32 MB: each stored font keeps a FreeType face, and FreeType finds a face it closes by
    // walking every open one; manuals with fonts of their own on each page filled the default
    // 256 MB with thousands of faces, so reading their text slowed with every page.
    fz_context* c = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT / 8);
    if (c) route_messages(c);
    return c;
  }();
  return ctx;
}

thread_local fz_context* t_ctx = nullptr;
struct CloneDropper {
  ~CloneDropper() {
    if (t_ctx) fz_drop_context(t_ctx);
    t_ctx = nullptr;
  }
};
thread_local CloneDropper t_dropper;

}  // namespace

fz_context* context() noexcept {
  if (t_ctx) return t_ctx;
  fz_context* b = base();
  if (!b) return nullptr;
  t_ctx = fz_clone_context(b);
  if (t_ctx) {
    route_messages(t_ctx);
    (void)&t_dropper;  // registers the drop at thread exit
  }
  return t_ctx;
}

bool shared_engine_owner() noexcept {
  // The main thread's id is the process's: no call at start-up can be forgotten or made from
  // the wrong thread.
  thread_local const bool owner = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
  return owner;
}

namespace {

constexpr bool kMisuseAbortsByDefault =
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

std::atomic<bool> g_misuse_aborts{kMisuseAbortsByDefault};

}  // namespace

fz_context* shared_context(const char* caller) noexcept {
  if (shared_engine_owner()) return context();
  if (g_misuse_aborts.load(std::memory_order_relaxed)) {
    std::fprintf(stderr, "%s: the shared PDF engine was reached off the main thread\n", caller ? caller : "?");
    std::abort();
  }
  return nullptr;
}

void drop_document(fz_context* ctx, pdf_document* doc) noexcept {
  if (!ctx || !doc) return;
  // Only the last reference frees the document; an earlier drop would just empty a cache.
  if (doc->super.refs <= 1) pdf_empty_store(ctx, doc);
  pdf_drop_document(ctx, doc);
}

namespace {

// A document let go of, and how far freeing it in steps has come.
struct Released {
  pdf_document* doc = nullptr;
  std::vector<pdf_obj*> objects;
  std::shared_ptr<const void> keep;
  std::size_t objects_dropped = 0;
  bool emptied = false;  // the store and glyph cache hold nothing of it; its xref is being emptied
  // Where the walk over the cross-reference entries goes on: the list of sections (current,
  // saved, local), the section, its subsection and the entry.
  int list = 0, section = 0, subsection = 0, entry = 0;
};

std::mutex g_released_mutex;
std::vector<Released> g_released;
std::atomic<bool> g_any_released{false};
std::atomic<bool> g_in_steps{false};
// Being freed in steps; the main thread's alone.
std::vector<Released> g_freeing;

using Deadline = std::chrono::steady_clock::time_point;

bool past(const Deadline& deadline) noexcept { return std::chrono::steady_clock::now() >= deadline; }

// The sections of one list of `doc`'s cross-reference data; nullptr past the last list.
pdf_xref* xref_list(pdf_document* doc, int list, int* count) noexcept {
  switch (list) {
    case 0:
      *count = doc->num_xref_sections;
      return doc->xref_sections;
    case 1:
      *count = doc->saved_num_xref_sections;
      return doc->saved_xref_sections;
    case 2:
      *count = doc->local_xref ? 1 : 0;
      return doc->local_xref;
    default:
      *count = 0;
      return nullptr;
  }
}

// Drops the objects and stream buffers the entries hold, from where the last call stopped,
// until the deadline; true once every entry is empty. Only the tables themselves are left for
// the parser's own drop, which is then quick. Called inside run().
bool empty_entries(fz_context* ctx, Released& r, const Deadline& deadline) noexcept {
  unsigned work = 0;
  for (; r.list < 3; ++r.list, r.section = 0) {
    int count = 0;
    pdf_xref* sections = xref_list(r.doc, r.list, &count);
    for (; sections && r.section < count; ++r.section, r.subsection = 0) {
      pdf_xref_subsec* sub = sections[r.section].subsec;
      for (int i = 0; sub && i < r.subsection; ++i) sub = sub->next;
      for (; sub; sub = sub->next, ++r.subsection, r.entry = 0) {
        for (; r.entry < sub->len; ++r.entry) {
          pdf_xref_entry& e = sub->table[r.entry];
          if (!e.obj && !e.stm_buf) continue;
          // The clock is read now and then: most drops take far less than it.
          if (++work % 64 == 0 && past(deadline)) return false;
          pdf_drop_obj(ctx, e.obj);
          e.obj = nullptr;
          fz_drop_buffer(ctx, e.stm_buf);
          e.stm_buf = nullptr;
        }
      }
    }
  }
  return true;
}

// Frees some of `r` before the deadline (at least one piece of it); true once all is freed.
bool free_some(fz_context* ctx, Released& r, const Deadline& deadline) noexcept {
  bool done = false;
  const auto ran = run(ctx, [&](fz_context* c) noexcept {
    while (r.objects_dropped < r.objects.size()) {
      pdf_drop_obj(c, r.objects[r.objects_dropped++]);
      if (r.objects_dropped % 256 == 0 && past(deadline)) return;
    }
    // When another holder keeps the document, only this reference goes (the drop below).
    if (!r.emptied && r.doc && r.doc->super.refs <= 1) {
      // As the parser's own drop begins: nothing stored or cached may meet the document's
      // objects once they go, and the store resolves its keys through their documents.
      fz_purge_glyph_cache(c);
      pdf_empty_store(c, r.doc);
      r.emptied = true;
      if (past(deadline)) return;
    }
    if (r.emptied && !empty_entries(c, r, deadline)) return;
    drop_document(c, r.doc);
    done = true;
  });
  // Stopped at the deadline. A drop that threw (it never should) is not tried again.
  if (ran && !done) return false;
  r.objects.clear();
  r.keep.reset();
  return true;
}

void free_one(fz_context* ctx, Released& r) noexcept { (void)free_some(ctx, r, Deadline::max()); }

// Moves what other threads let go of to the main thread's list.
void take_released() noexcept {
  if (!g_any_released.load(std::memory_order_acquire)) return;
  std::vector<Released> taken;
  {
    std::lock_guard lock(g_released_mutex);
    taken.swap(g_released);
    g_any_released.store(false, std::memory_order_release);
  }
  try {
    g_freeing.reserve(g_freeing.size() + taken.size());
  } catch (...) {
    // No room to keep them: freed at once instead.
    if (fz_context* ctx = context())
      for (Released& r : taken) free_one(ctx, r);
    return;
  }
  for (Released& r : taken) g_freeing.push_back(std::move(r));
}

}  // namespace

void release_shared(pdf_document* doc, std::vector<pdf_obj*> objects, std::shared_ptr<const void> keep) noexcept {
  Released r{};
  r.doc = doc;
  r.objects = std::move(objects);
  r.keep = std::move(keep);
  if (shared_engine_owner()) {
    if (g_in_steps.load(std::memory_order_relaxed)) {
      try {
        g_freeing.push_back(std::move(r));
        return;
      } catch (...) {
        // No room to keep it for later: freed now.
      }
    }
    if (fz_context* ctx = context()) free_one(ctx, r);
    free_released();
    return;
  }
  try {
    std::lock_guard lock(g_released_mutex);
    g_released.push_back(std::move(r));
    g_any_released.store(true, std::memory_order_release);
  } catch (...) {
    // No room to queue it: the document is left unfreed rather than freed off the main
    // thread, and is never read again.
  }
}

void free_released() noexcept { (void)free_released_for(std::chrono::steady_clock::duration::max()); }

bool free_released_for(std::chrono::steady_clock::duration budget) noexcept {
  if (!shared_engine_owner()) return true;
  take_released();
  if (g_freeing.empty()) return true;
  fz_context* ctx = context();
  if (!ctx) return true;
  const auto now = std::chrono::steady_clock::now();
  const Deadline deadline = budget >= Deadline::max() - now ? Deadline::max() : now + budget;
  std::size_t done = 0;
  while (done < g_freeing.size()) {
    if (!free_some(ctx, g_freeing[done], deadline)) break;
    ++done;
    if (past(deadline)) break;
  }
  g_freeing.erase(g_freeing.begin(), g_freeing.begin() + static_cast<std::ptrdiff_t>(done));
  return g_freeing.empty() && !g_any_released.load(std::memory_order_acquire);
}

bool released_pending() noexcept {
  return g_any_released.load(std::memory_order_acquire) || (shared_engine_owner() && !g_freeing.empty());
}

void release_in_steps(bool on) noexcept { g_in_steps.store(on, std::memory_order_relaxed); }

bool releasing_in_steps() noexcept { return g_in_steps.load(std::memory_order_relaxed); }

fz_context* new_own_context() noexcept {
  // No locks: the context never leaves its thread. A smaller store than the shared one, as
  // each rendering thread has its own.
  fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT / 4);
  if (c) route_messages(c);
  return c;
}

bool run_erased(fz_context* ctx, void (*fn)(fz_context*, void*), void* arg, char* message,
                unsigned message_size) noexcept {
  volatile bool failed = false;  // volatile: read after a longjmp
  fz_try(ctx) { fn(ctx, arg); }
  fz_catch(ctx) {
    failed = true;
    std::snprintf(message, message_size, "%s", fz_caught_message(ctx));
  }
  return !failed;
}

namespace {

// A stream over bytes still arriving: each refill waits for the piece it starts in and
// offers what has come from there on. `pos` is the end of what rp..wp holds, as MuPDF's
// own streams keep it.
struct ArrivingStream {
  const unsigned char* data;
  std::size_t size;
  Arrival* arrival;
};

bool arrived(const ArrivingStream& s, std::size_t at, std::size_t& end) noexcept {
  try {
    return s.arrival->wait(at, end);
  } catch (...) {
    return false;  // a failed lock: read as the end
  }
}

int next_arriving(fz_context*, fz_stream* stm, std::size_t) {
  auto* s = static_cast<ArrivingStream*>(stm->state);
  const auto at = static_cast<std::size_t>(stm->pos);
  std::size_t end = 0;
  if (at >= s->size || !arrived(*s, at, end) || end <= at) return EOF;
  stm->rp = const_cast<unsigned char*>(s->data) + at;
  stm->wp = const_cast<unsigned char*>(s->data) + end;
  stm->pos = static_cast<int64_t>(end);
  return *stm->rp++;
}

void seek_arriving(fz_context*, fz_stream* stm, int64_t offset, int whence) {
  auto* s = static_cast<ArrivingStream*>(stm->state);
  const int64_t here = stm->pos - (stm->wp - stm->rp);
  int64_t to = whence == SEEK_END ? static_cast<int64_t>(s->size) + offset : whence == SEEK_CUR ? here + offset : offset;
  to = std::clamp<int64_t>(to, 0, static_cast<int64_t>(s->size));
  stm->rp = stm->wp = const_cast<unsigned char*>(s->data) + to;
  stm->pos = to;
}

void drop_arriving(fz_context* c, void* state) { fz_free(c, state); }

}  // namespace

void read_settled(fz_context* ctx, pdf_document* doc, const unsigned char* data, std::size_t size) noexcept {
  fz_stream* plain = nullptr;
  (void)run(ctx, [&](fz_context* c) noexcept {
    fz_buffer* buf = nullptr;
    fz_var(buf);
    fz_try(c) {
      buf = fz_new_buffer_from_shared_data(c, data, size);
      plain = fz_open_buffer(c, buf);
    }
    fz_always(c) { fz_drop_buffer(c, buf); }
    fz_catch(c) { fz_rethrow(c); }
  });
  // Without a plain stream the arriving one goes on serving: every piece has come.
  if (!plain) return;
  (void)run(ctx, [&](fz_context* c) noexcept {
    fz_drop_stream(c, doc->file);
    doc->file = plain;
  });
}

std::expected<pdf_document*, std::string> open_borrowed(fz_context* ctx, const unsigned char* data,
                                                        std::size_t size, Arrival* arrival) {
  pdf_document* doc = nullptr;
  auto opened = run(ctx, [&](fz_context* c) noexcept {
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    fz_var(buf);
    fz_var(stm);
    fz_try(c) {
      if (arrival) {
        auto* state = static_cast<ArrivingStream*>(fz_malloc(c, sizeof(ArrivingStream)));
        *state = ArrivingStream{data, size, arrival};
        stm = fz_new_stream(c, state, next_arriving, drop_arriving);
        stm->seek = seek_arriving;
      } else {
        buf = fz_new_buffer_from_shared_data(c, data, size);
        stm = fz_open_buffer(c, buf);
      }
      doc = pdf_open_document_with_stream(c, stm);
    }
    fz_always(c) {
      fz_drop_stream(c, stm);
      fz_drop_buffer(c, buf);
    }
    fz_catch(c) { fz_rethrow(c); }
  });
  if (!opened) return std::unexpected(opened.error());
  return doc;
}

}  // namespace tirven::platform::pdf::mu

namespace tirven::platform::pdf {
void set_message_sink(MessageSink sink) noexcept { mu::g_sink.store(sink); }
void abort_on_shared_engine_misuse(bool on) noexcept { mu::g_misuse_aborts.store(on, std::memory_order_relaxed); }
}  // namespace tirven::platform::pdf
