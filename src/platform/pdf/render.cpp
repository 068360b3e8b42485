#include "platform/pdf/render.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pdf/mu.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tirven::platform::pdf {

namespace {

struct Record {
  fz_matrix ctm;
  bool annotations;
  fz_display_list* list = nullptr;
};

// The page's default colour spaces (its DefaultGray, DefaultRGB and DefaultCMYK, then the
// document's output intent), as the engine's own page runner loads them. The processor needs
// a set: a form with colour spaces of its own derives one from the current set, and from none
// it derives a set without colour spaces, in which a nested group draws into a pixmap of alpha
// alone and a shading through separations painted there crashes.
fz_default_colorspaces* page_colorspaces(fz_context* ctx, pdf_document* doc, pdf_obj* resources) {
  fz_default_colorspaces* plain = fz_new_default_colorspaces(ctx);
  fz_default_colorspaces* found = nullptr;
  fz_var(found);
  fz_try(ctx) {
    found = pdf_update_default_colorspaces(ctx, plain, resources);
    if (fz_colorspace* intent = pdf_document_output_intent(ctx, doc)) fz_set_default_output_intent(ctx, found, intent);
  }
  fz_catch(ctx) {
    // Unreadable defaults: the device spaces, as for a page that names none.
    fz_warn(ctx, "%s", fz_caught_message(ctx));
    fz_drop_default_colorspaces(ctx, found);
    found = fz_keep_default_colorspaces(ctx, plain);
  }
  fz_drop_default_colorspaces(ctx, plain);
  return found;
}

void record_page(fz_context* ctx, Record* r, pdf_document* doc, pdf_obj* page_obj) {
  fz_device* dev = nullptr;
  pdf_processor* proc = nullptr;
  pdf_page* page = nullptr;
  pdf_obj* ref = nullptr;
  fz_default_colorspaces* colorspaces = nullptr;
  fz_var(dev);
  fz_var(proc);
  fz_var(page);
  fz_var(ref);
  fz_var(colorspaces);
  fz_try(ctx) {
    r->list = fz_new_display_list(ctx, fz_infinite_rect);
    dev = fz_new_list_device(ctx, r->list);
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
    colorspaces = page_colorspaces(ctx, doc, resources);
    fz_set_default_colorspaces(ctx, dev, colorspaces);
    // A page group makes the page an isolated transparency group, as the engine's own page
    // runner does; blend modes then compose against the page, not the background.
    pdf_obj* group = pdf_dict_get(ctx, page_obj, PDF_NAME(Group));
    const int transparency = pdf_name_eq(ctx, pdf_dict_get(ctx, group, PDF_NAME(S)), PDF_NAME(Transparency));
    if (transparency) fz_begin_group(ctx, dev, fz_infinite_rect, nullptr, 1, 0, 0, 1);
    proc = pdf_new_run_processor(ctx, dev, r->ctm, "View", nullptr, colorspaces, nullptr);
    pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
    fz_try(ctx) {
      if (contents) pdf_process_contents(ctx, proc, doc, resources, contents, nullptr);
      pdf_close_processor(ctx, proc);
    }
    fz_catch(ctx) { fz_warn(ctx, "%s", fz_caught_message(ctx)); }  // keep what was drawn before
    if (transparency) fz_end_group(ctx, dev);
    if (r->annotations) {
      // The page dictionary we hold is the resolved object; the engine finds a page's number
      // by comparing references in the Kids arrays, so ask with the page's own reference.
      fz_try(ctx) {
        const int num = pdf_is_indirect(ctx, page_obj) ? pdf_to_num(ctx, page_obj)
                                                       : pdf_obj_parent_num(ctx, page_obj);
        if (num > 0) {
          ref = pdf_new_indirect(ctx, doc, num, 0);
          const int number = pdf_lookup_page_number(ctx, doc, ref);
          if (number >= 0) {
            page = pdf_load_page(ctx, doc, number);
            // The engine puts its own page transform in front of the matrix it is given;
            // ours already maps user space to pixels, so take the engine's back out.
            fz_matrix page_ctm;
            pdf_page_transform(ctx, page, nullptr, &page_ctm);
            const fz_matrix ctm = fz_concat(fz_invert_matrix(page_ctm), r->ctm);
            pdf_run_page_annots(ctx, page, dev, ctm, nullptr);
            pdf_run_page_widgets(ctx, page, dev, ctm, nullptr);
          }
        }
      }
      fz_catch(ctx) { fz_warn(ctx, "%s", fz_caught_message(ctx)); }
    }
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    pdf_drop_obj(ctx, ref);
    pdf_drop_processor(ctx, proc);
    fz_drop_device(ctx, dev);
    fz_drop_default_colorspaces(ctx, colorspaces);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

struct RecordJob {
  Record record;
  fz_context* ctx;  // the shared engine's
  bool ok = false;
};

void record_locked(void* arg, void* document, void* page_dict) {
  auto* job = static_cast<RecordJob*>(arg);
  auto* doc = static_cast<pdf_document*>(document);
  auto* page = static_cast<pdf_obj*>(page_dict);
  Record* r = &job->record;
  job->ok = mu::run(job->ctx, [&](fz_context* ctx) noexcept { record_page(ctx, r, doc, page); }).has_value();
}

struct Raster {
  fz_display_list* list;
  fz_irect box;
  unsigned char* samples;
  bool antialias, smooth_images;
};

void rasterise(fz_context* ctx, const Raster* r) {
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  fz_var(pix);
  fz_var(dev);
  // The level lives in this thread's own context; put back what the thread had.
  const int previous = fz_aa_level(ctx);
  fz_try(ctx) {
    fz_set_aa_level(ctx, r->antialias ? 8 : 0);
    pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), r->box, nullptr, 1, r->samples);
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    if (!r->smooth_images) fz_enable_device_hints(ctx, dev, FZ_DONT_INTERPOLATE_IMAGES);
    fz_run_display_list(ctx, r->list, dev, fz_identity, fz_rect_from_irect(r->box), nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);
    fz_set_aa_level(ctx, previous);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// Replays a recorded page and notes whether anything in it may leave a pixel translucent when
// drawn over an opaque background. Opaque paint composes to full alpha exactly; translucent
// paint, images with masks or alpha, shadings, groups, soft masks, patterns and Type 3 glyphs
// may round an opaque pixel's alpha down by one, so they count as translucent.
struct TranslucencyCheck {
  fz_device base;
  bool translucent;
  fz_cookie* cookie;  // the replay's: the first translucent paint ends it
};

void note_translucent(fz_device* dev) {
  auto* check = reinterpret_cast<TranslucencyCheck*>(dev);
  check->translucent = true;
  check->cookie->abort = 1;
}
void note_alpha(fz_device* dev, float alpha) {
  if (!(alpha >= 1.0f)) note_translucent(dev);
}

void check_fill_path(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*, const float*,
                     float alpha, fz_color_params) {
  note_alpha(dev, alpha);
}
void check_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix,
                       fz_colorspace*, const float*, float alpha, fz_color_params) {
  note_alpha(dev, alpha);
}
// Type 3 glyphs are little pages of their own, which may paint anything.
void note_text(fz_context* ctx, fz_device* dev, const fz_text* text, float alpha) {
  note_alpha(dev, alpha);
  for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next)
    if (fz_font_t3_procs(ctx, span->font)) note_translucent(dev);
}
void check_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*,
                     const float*, float alpha, fz_color_params) {
  note_text(ctx, dev, text, alpha);
}
void check_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix,
                       fz_colorspace*, const float*, float alpha, fz_color_params) {
  note_text(ctx, dev, text, alpha);
}
void check_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*,
                           float alpha, fz_color_params) {
  note_alpha(dev, alpha);
}
void check_fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) {
  note_translucent(dev);
}
void check_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix, float alpha, fz_color_params) {
  // An image of colour channels alone paints opaque pixels; a mask, a colour key or an alpha
  // channel lets the background through.
  const bool plain = image && !image->imagemask && !image->mask && !image->use_colorkey && image->colorspace &&
                     image->n == fz_colorspace_n(ctx, image->colorspace);
  if (!plain) note_translucent(dev);
  note_alpha(dev, alpha);
}
void check_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) { note_translucent(dev); }
void check_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
  note_translucent(dev);
}
void check_begin_group(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int, float) {
  note_translucent(dev);
}
int check_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
  note_translucent(dev);
  return 0;
}

// Whether drawing `list` within `area` may leave any pixel below full alpha over an opaque
// background; true when the replay failed.
bool may_be_translucent(fz_context* ctx, fz_display_list* list, fz_rect area) {
  fz_cookie cookie{};
  fz_device* dev = nullptr;
  volatile bool translucent = true;  // volatile: read after a longjmp
  fz_var(dev);
  fz_try(ctx) {
    auto* check = fz_new_derived_device(ctx, TranslucencyCheck);
    dev = &check->base;
    check->translucent = false;
    check->cookie = &cookie;
    // What is left unset (clips, hidden text, layers) cannot lower an opaque pixel's alpha.
    dev->fill_path = check_fill_path;
    dev->stroke_path = check_stroke_path;
    dev->fill_text = check_fill_text;
    dev->stroke_text = check_stroke_text;
    dev->fill_shade = check_fill_shade;
    dev->fill_image = check_fill_image;
    dev->fill_image_mask = check_fill_image_mask;
    dev->clip_image_mask = check_clip_image_mask;
    dev->begin_mask = check_begin_mask;
    dev->begin_group = check_begin_group;
    dev->begin_tile = check_begin_tile;
    fz_run_display_list(ctx, list, dev, fz_identity, area, &cookie);
    fz_close_device(ctx, dev);
    translucent = check->translucent;
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) { translucent = true; }
  return translucent;
}

std::atomic<bool> g_copies_allowed{true};
std::atomic<bool> g_pages_allowed{true};

// Page `index` of this thread's copy; nullptr when it does not load there.
pdf_obj* page_in_copy(const mu::OwnDocument& own, const View& view, std::size_t index) {
  if (!g_pages_allowed.load(std::memory_order_relaxed)) return nullptr;
  return static_cast<pdf_obj*>(view.page_again(index, own.ctx, own.doc));
}

// Page `index` recorded in this thread's own engine; false when the page does not load there
// or its recording failed.
bool record_own(const mu::OwnDocument& own, const View& view, std::size_t index, Record* r) {
  pdf_obj* page = page_in_copy(own, view, index);
  if (!page) return false;
  const bool ran = mu::run(own.ctx, [&](fz_context* c) noexcept { record_page(c, r, own.doc, page); }).has_value();
  (void)mu::run(own.ctx, [&](fz_context* c) noexcept {
    pdf_drop_obj(c, page);
    if (!ran) fz_drop_display_list(c, r->list);
  });
  if (!ran) r->list = nullptr;
  return ran;
}

std::atomic<SystemFontLoader> g_loader{nullptr};

fz_font* load_system_font(fz_context* ctx, const char* name, int bold, int italic, int) {
  SystemFontLoader loader = g_loader.load(std::memory_order_acquire);
  SystemFont found;
  if (!loader || !name || !loader(name, bold != 0, italic != 0, &found) || found.program.empty())
    return nullptr;
  return fz_new_font_from_memory(ctx, name, found.program.data(),
                                 static_cast<int>(found.program.size()),
                                 static_cast<int>(found.index), 0);
}

void install_loader(fz_context* ctx) {
  if (!g_loader.load(std::memory_order_acquire)) return;
  (void)mu::run(ctx, [&](fz_context* c) noexcept {
    fz_install_load_system_font_funcs(c, load_system_font, nullptr, nullptr);
  });
}

// One thread's own engine; see OwnEngine.
struct Engine {
  struct Doc {
    std::uint64_t view = 0;
    std::weak_ptr<const void> alive;
    SharedBytes bytes;            // the document borrows them
    pdf_document* doc = nullptr;  // nullptr: it did not open again (only the main thread then
                                  // draws it, through the shared engine)
  };
  fz_context* ctx = nullptr;
  bool loader_installed = false;
  std::vector<Doc> docs;  // the most recently used last
  int depth = 0;
  std::size_t opened = 0;  // views opened again, over the thread's life

  // A few views at a time: a worker moves between the documents of a few tabs.
  static constexpr std::size_t kDocs = 4;

  void drop(Doc& d) noexcept {
    pdf_document* doc = d.doc;
    if (doc) (void)mu::run(ctx, [&](fz_context* c) noexcept { mu::drop_document(c, doc); });
    d.doc = nullptr;
    d.bytes.reset();
  }
  void prune() noexcept {
    auto dead = std::stable_partition(docs.begin(), docs.end(), [](const Doc& d) { return !d.alive.expired(); });
    for (auto it = dead; it != docs.end(); ++it) drop(*it);
    docs.erase(dead, docs.end());
  }
  void release() noexcept {
    for (auto& d : docs) drop(d);
    docs.clear();
    if (ctx) fz_drop_context(ctx);
    ctx = nullptr;
    loader_installed = false;
  }
  ~Engine() { release(); }

  pdf_document* document(const View& view) {
    // Off the main thread there is always an engine of this thread's own: it lives until the
    // thread ends, and the shared store stays the main thread's alone.
    if (depth == 0 && mu::shared_engine_owner()) return nullptr;
    if (!g_copies_allowed.load(std::memory_order_relaxed)) return nullptr;
    if (!ctx) ctx = mu::new_own_context();
    if (!ctx) return nullptr;
    if (!loader_installed) {
      install_loader(ctx);
      loader_installed = g_loader.load(std::memory_order_acquire) != nullptr;
    }
    prune();
    const std::uint64_t id = view.id();
    auto it = std::find_if(docs.begin(), docs.end(), [&](const Doc& d) { return d.view == id; });
    if (it != docs.end()) {
      std::rotate(it, it + 1, docs.end());
      return docs.back().doc;
    }
    if (docs.size() >= kDocs) {
      drop(docs.front());
      docs.erase(docs.begin());
    }
    docs.push_back(Doc{id, view.lifetime(), view.bytes(), static_cast<pdf_document*>(view.open_again(ctx))});
    ++opened;
    return docs.back().doc;
  }
};

thread_local Engine t_engine;

}  // namespace

mu::OwnDocument mu::own_document(const View& view) {
  pdf_document* doc = t_engine.document(view);
  if (!doc) return {};
  return {t_engine.ctx, doc};
}

void mu::allow_own_engine_for_tests(bool copies, bool pages) noexcept {
  g_copies_allowed.store(copies, std::memory_order_relaxed);
  g_pages_allowed.store(pages, std::memory_order_relaxed);
}

void* mu::own_page(const OwnDocument& own, const View& view, std::size_t index) {
  return page_in_copy(own, view, index);
}

void OwnEngine::enter() noexcept { ++t_engine.depth; }
void OwnEngine::leave() noexcept {
  // Off the main thread the engine stays until the thread ends: a worker that opens a scope
  // per job would otherwise open its documents again for every job.
  if (--t_engine.depth == 0 && mu::shared_engine_owner()) t_engine.release();
}
void OwnEngine::prune() noexcept { t_engine.prune(); }
std::size_t OwnEngine::documents() noexcept { return t_engine.docs.size(); }
std::size_t OwnEngine::copies_opened() noexcept { return t_engine.opened; }

std::expected<void, std::string> render(const View& view, std::size_t index, const RasterRequest& request,
                                       std::span<std::uint8_t> out, bool* opaque) {
  if (opaque) *opaque = false;
  const auto no_page = [] { return std::unexpected(std::string("no such page")); };
  if (index >= view.pages().size()) return no_page();
  const std::size_t count = std::size_t{request.width} * request.height;
  if (out.size() < count * 4 || request.width > 65535 || request.height > 65535) return no_page();
  constexpr std::int32_t kFar = 1 << 30;  // keeps the far corner within int
  if (request.x < -kFar || request.x > kFar || request.y < -kFar || request.y > kFar) return no_page();

  // Premultiplied background under everything.
  const unsigned a = request.background[3];
  const std::uint8_t bg[4] = {static_cast<std::uint8_t>((request.background[0] * a + 127) / 255),
                              static_cast<std::uint8_t>((request.background[1] * a + 127) / 255),
                              static_cast<std::uint8_t>((request.background[2] * a + 127) / 255),
                              static_cast<std::uint8_t>(a)};
  std::uint8_t* p = out.data();
  if (request.background_laid) {
    // The caller made the buffer with the background in it: one pass over the pixels fewer.
  } else if ((bg[0] == bg[1] && bg[1] == bg[2] && bg[2] == bg[3])) {
    std::fill(p, p + count * 4, bg[0]);
  } else {
    for (std::size_t i = 0; i < count; ++i, p += 4) std::copy(bg, bg + 4, p);
  }

  const Matrix& m = request.ctm;
  const Record record{fz_matrix{static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                                static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)},
                      request.annotations, nullptr};
  fz_context* ctx = nullptr;
  fz_display_list* list = nullptr;
  Record own_record = record;
  if (const mu::OwnDocument own = mu::own_document(view); own.doc && record_own(own, view, index, &own_record)) {
    // This thread's own engine: no lock is shared with any other thread.
    ctx = own.ctx;
    list = own_record.list;
  } else {
    // Off the main thread no page goes through the shared engine, whatever became of the own one.
    if (!mu::shared_engine_owner()) return std::unexpected(std::string(kPageNotDrawn));
    RecordJob job{record, mu::shared_context("render"), false};
    if (!job.ctx) return std::unexpected(std::string(kPageNotDrawn));
    if (!view.with_page(index, record_locked, &job)) return no_page();
    ctx = job.ctx;
    list = job.record.list;
  }
  if (!list) {  // nothing recorded: the background alone
    if (opaque) *opaque = request.background[3] == 255;
    return {};
  }

  const fz_irect box{request.x, request.y, request.x + static_cast<int>(request.width),
                     request.y + static_cast<int>(request.height)};
  const Raster raster{list, box, out.data(), request.antialias, request.smooth_images};
  // A failed rasterisation leaves what it drew; there is no better picture to give.
  (void)mu::run(ctx, [&](fz_context* c) noexcept { rasterise(c, &raster); });
  if (opaque && request.background[3] == 255) {
    bool translucent = true;
    (void)mu::run(ctx, [&](fz_context* c) noexcept {
      translucent = may_be_translucent(c, list, fz_rect_from_irect(box));
    });
    *opaque = !translucent;
  }
  (void)mu::run(ctx, [&](fz_context* c) noexcept { fz_drop_display_list(c, list); });
  return {};
}

void install_system_font_loader(SystemFontLoader loader) noexcept {
  static std::once_flag once;
  std::call_once(once, [&] {
    g_loader.store(loader, std::memory_order_release);
    // The font context is shared by every clone, so one installation serves all threads
    // (an own engine installs it on its context when it makes it).
    if (fz_context* ctx = mu::context())
      (void)mu::run(ctx, [&](fz_context* c) noexcept {
        fz_install_load_system_font_funcs(c, load_system_font, nullptr, nullptr);
      });
  });
}

}  // namespace tirven::platform::pdf
