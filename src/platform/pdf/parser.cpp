#include "platform/pdf/parser.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/pdf/mu.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tirven::platform::pdf {

namespace {

// Page trees of real files are a few levels deep; a deeper one is hostile or broken.
constexpr int kMaxTreeDepth = 256;
// Nesting inside one object; the parser's own reader stops well before this.
constexpr int kMaxObjectDepth = 256;

// The parser keeps reals as 32-bit floats. The shortest decimal that reads back as the same
// float is what the file said in practice ("0.1", not 0.100000001490116), so widen from that.
double widen(float f) noexcept {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, f);
  double d = f;
  if (ec == std::errc()) std::from_chars(text, end, d);
  return d;
}

double number(fz_context* ctx, pdf_obj* o) {
  if (pdf_is_int(ctx, o)) return static_cast<double>(pdf_to_int64(ctx, o));
  return widen(pdf_to_real(ctx, o));
}

// ---- objects as a flat list of events -------------------------------------------------------
// Filled inside fz_try with plain data only, replayed into the visitor outside it, so that
// neither a MuPDF error crosses C++ frames nor a C++ exception crosses MuPDF frames.

enum class Ev : std::uint8_t {
  Null, Bool, Int, Real, String, Name, Ref, BeginArray, EndArray, BeginDict, Key, EndDict, Stream
};

struct Event {
  Ev kind;
  int gen;
  std::int64_t i;  // integer, boolean, object number or container size
  float r;
  const char* p;   // bytes owned by the parser's objects or buffer, kept until replayed
  std::size_t n;
};

// A growing array of trivial values in the engine's memory, so that it can be filled inside
// fz_try (no destructor may be skipped by its longjmp); the caller frees `data` with fz_free.
template <class T>
struct EngineArray {
  T* data;
  std::size_t len;
  std::size_t cap;
};

template <class T>
void push(fz_context* ctx, EngineArray<T>* b, T value) {
  if (b->len == b->cap) {
    std::size_t cap = b->cap ? b->cap * 2 : 64;
    b->data = static_cast<T*>(fz_realloc(ctx, b->data, cap * sizeof(T)));
    b->cap = cap;
  }
  b->data[b->len++] = value;
}

using Events = EngineArray<Event>;

void push_kind(fz_context* ctx, Events* b, Ev kind, std::int64_t i = 0) {
  push(ctx, b, Event{kind, 0, i, 0, nullptr, 0});
}

void push_bytes(fz_context* ctx, Events* b, Ev kind, const char* p, std::size_t n) {
  push(ctx, b, Event{kind, 0, 0, 0, p, n});
}

void flatten(fz_context* ctx, pdf_obj* o, Events* b, int depth) {
  // References are reported, never followed: is_* would resolve them.
  if (!o) return push_kind(ctx, b, Ev::Null);
  if (pdf_is_indirect(ctx, o))
    return push(ctx, b, Event{Ev::Ref, pdf_to_gen(ctx, o), pdf_to_num(ctx, o), 0, nullptr, 0});
  if (pdf_is_bool(ctx, o)) return push_kind(ctx, b, Ev::Bool, pdf_to_bool(ctx, o));
  if (pdf_is_int(ctx, o)) return push_kind(ctx, b, Ev::Int, pdf_to_int64(ctx, o));
  if (pdf_is_real(ctx, o)) return push(ctx, b, Event{Ev::Real, 0, 0, pdf_to_real(ctx, o), nullptr, 0});
  if (pdf_is_string(ctx, o))
    return push_bytes(ctx, b, Ev::String, pdf_to_str_buf(ctx, o), pdf_to_str_len(ctx, o));
  if (pdf_is_name(ctx, o)) {
    const char* s = pdf_to_name(ctx, o);
    return push_bytes(ctx, b, Ev::Name, s, std::strlen(s));
  }
  if (depth >= kMaxObjectDepth) return push_kind(ctx, b, Ev::Null);
  if (pdf_is_array(ctx, o)) {
    int n = pdf_array_len(ctx, o);
    push_kind(ctx, b, Ev::BeginArray, n);
    for (int i = 0; i < n; ++i) flatten(ctx, pdf_array_get(ctx, o, i), b, depth + 1);
    return push_kind(ctx, b, Ev::EndArray);
  }
  if (pdf_is_dict(ctx, o)) {
    int n = pdf_dict_len(ctx, o);
    push_kind(ctx, b, Ev::BeginDict, n);
    for (int i = 0; i < n; ++i) {
      pdf_obj* key = pdf_dict_get_key(ctx, o, i);
      pdf_obj* val = pdf_dict_get_val(ctx, o, i);
      if (!key || !val || !pdf_is_name(ctx, key)) continue;
      const char* s = pdf_to_name(ctx, key);
      push_bytes(ctx, b, Ev::Key, s, std::strlen(s));
      flatten(ctx, val, b, depth + 1);
    }
    return push_kind(ctx, b, Ev::EndDict);
  }
  push_kind(ctx, b, Ev::Null);
}

// Only the entries `keys` of a dictionary, as a dictionary of those present.
void flatten_keys(fz_context* ctx, pdf_obj* o, const char* const* keys, std::size_t count, Events* b) {
  if (!pdf_is_dict(ctx, o)) return push_kind(ctx, b, Ev::Null);
  push_kind(ctx, b, Ev::BeginDict, static_cast<std::int64_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    pdf_obj* val = pdf_dict_gets(ctx, o, keys[i]);
    if (!val) continue;
    push_bytes(ctx, b, Ev::Key, keys[i], std::strlen(keys[i]));
    flatten(ctx, val, b, 1);
  }
  push_kind(ctx, b, Ev::EndDict);
}

ByteSpan span_of(const Event& e) {
  return {reinterpret_cast<const std::uint8_t*>(e.p), e.n};
}

void replay(const Events& b, ObjectVisitor& v) {
  for (std::size_t k = 0; k < b.len; ++k) {
    const Event& e = b.data[k];
    switch (e.kind) {
      case Ev::Null: v.null(); break;
      case Ev::Bool: v.boolean(e.i != 0); break;
      case Ev::Int: v.integer(e.i); break;
      case Ev::Real: v.real(widen(e.r)); break;
      case Ev::String: v.string(span_of(e)); break;
      case Ev::Name: v.name(span_of(e)); break;
      case Ev::Ref: v.reference(static_cast<int>(e.i), e.gen); break;
      case Ev::BeginArray: v.begin_array(static_cast<std::size_t>(e.i)); break;
      case Ev::EndArray: v.end_array(); break;
      case Ev::BeginDict: v.begin_dict(static_cast<std::size_t>(e.i)); break;
      case Ev::Key: v.key(span_of(e)); break;
      case Ev::EndDict: v.end_dict(); break;
      case Ev::Stream: v.stream(span_of(e)); break;
    }
  }
}

// What a visit holds from the parser until the visitor has seen it.
struct Held {
  Events events;
  pdf_obj* obj;
  fz_buffer* data;
};

void release(Held& h) noexcept {
  fz_context* ctx = mu::context();
  if (!ctx) return;
  (void)mu::run(ctx, [&](fz_context* c) noexcept {
    fz_free(c, h.events.data);
    pdf_drop_obj(c, h.obj);
    fz_drop_buffer(c, h.data);
  });
  h = Held{};
}

// ---- the page tree walk ---------------------------------------------------------------------

}  // namespace

// Named, not anonymous: View::Impl, declared in the header, holds a walk in its page loading.
namespace detail {

struct PagePod {
  pdf_obj* dict;  // kept
  int num;
  int gen;
  int indirect;
  double media[4];
  double crop[4];
  int rotation;
};

struct Inherited {
  pdf_obj* media;  // each kept by the frame that holds it
  pdf_obj* crop;
  pdf_obj* rotate;
};

struct Frame {
  pdf_obj* kids;  // kept
  int next;
  int len;
  Inherited inh;
};

struct Walk {
  Frame* stack;
  int depth;
  unsigned char* seen;  // one flag per object number, for page tree nodes
  int seen_len;
  PagePod* pages;
  std::size_t len;
  std::size_t cap;
};

}  // namespace detail

namespace {

using detail::Frame;
using detail::Inherited;
using detail::PagePod;
using detail::Walk;

void keep(fz_context* ctx, Inherited* inh) {
  pdf_keep_obj(ctx, inh->media);
  pdf_keep_obj(ctx, inh->crop);
  pdf_keep_obj(ctx, inh->rotate);
}

void drop(fz_context* ctx, Inherited* inh) {
  pdf_drop_obj(ctx, inh->media);
  pdf_drop_obj(ctx, inh->crop);
  pdf_drop_obj(ctx, inh->rotate);
}

// True once per number: page tree nodes visited a second time close a cycle.
bool first_visit(fz_context* ctx, Walk* w, int num) {
  if (num <= 0) return true;
  if (num >= w->seen_len) {
    // A repair during the walk can lengthen the table.
    int len = std::max(num + 1, w->seen_len * 2);
    w->seen = static_cast<unsigned char*>(fz_realloc(ctx, w->seen, static_cast<std::size_t>(len)));
    std::memset(w->seen + w->seen_len, 0, static_cast<std::size_t>(len - w->seen_len));
    w->seen_len = len;
  }
  if (w->seen[num]) return false;
  w->seen[num] = 1;
  return true;
}

// A box from an array of four numbers, normalised; false when the value is no such array.
bool read_box(fz_context* ctx, pdf_obj* a, double out[4]) {
  if (!a || !pdf_is_array(ctx, a) || pdf_array_len(ctx, a) < 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = number(ctx, pdf_array_get(ctx, a, i));
  out[0] = std::min(v[0], v[2]);
  out[1] = std::min(v[1], v[3]);
  out[2] = std::max(v[0], v[2]);
  out[3] = std::max(v[1], v[3]);
  return true;
}

int read_rotation(fz_context* ctx, pdf_obj* r) {
  if (!r || !pdf_is_number(ctx, r)) return 0;
  // A multiple of 90 is required; anything else is taken to the nearest one.
  long long v = pdf_is_int(ctx, r) ? pdf_to_int64(ctx, r) : static_cast<long long>(pdf_to_real(ctx, r));
  v %= 360;
  if (v < 0) v += 360;
  v = 90 * ((v + 45) / 90);
  return static_cast<int>(v % 360);
}

void add_page(fz_context* ctx, Walk* w, pdf_obj* dict, int indirect, int num, int gen,
              const Inherited* inh) {
  if (w->len == w->cap) {
    std::size_t cap = w->cap ? w->cap * 2 : 64;
    w->pages = static_cast<PagePod*>(fz_realloc(ctx, w->pages, cap * sizeof(PagePod)));
    w->cap = cap;
  }
  PagePod* p = &w->pages[w->len];
  std::memset(p, 0, sizeof *p);
  if (!read_box(ctx, inh->media, p->media)) std::memset(p->media, 0, sizeof p->media);
  if (!read_box(ctx, inh->crop, p->crop)) std::memcpy(p->crop, p->media, sizeof p->crop);
  p->rotation = read_rotation(ctx, inh->rotate);
  p->indirect = indirect;
  p->num = num;
  p->gen = gen;
  p->dict = pdf_keep_obj(ctx, dict);
  ++w->len;
}

// One tree entry: a node pushes a frame for its kids, a leaf becomes a page.
void visit_node(fz_context* ctx, Walk* w, pdf_obj* item, const Inherited* parent) {
  int indirect = pdf_is_indirect(ctx, item);
  int num = indirect ? pdf_to_num(ctx, item) : 0;
  int gen = indirect ? pdf_to_gen(ctx, item) : 0;
  pdf_obj* node = pdf_resolve_indirect_chain(ctx, item);
  if (!node || !pdf_is_dict(ctx, node)) return;

  Inherited inh = *parent;
  if (pdf_obj* m = pdf_dict_get(ctx, node, PDF_NAME(MediaBox)); pdf_is_array(ctx, m)) inh.media = m;
  if (pdf_obj* c = pdf_dict_get(ctx, node, PDF_NAME(CropBox)); pdf_is_array(ctx, c)) inh.crop = c;
  if (pdf_obj* r = pdf_dict_get(ctx, node, PDF_NAME(Rotate)); pdf_is_number(ctx, r)) inh.rotate = r;

  pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
  pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
  const bool page_type = pdf_name_eq(ctx, type, PDF_NAME(Page));
  if (!page_type && pdf_is_array(ctx, kids)) {
    if (indirect && !first_visit(ctx, w, num)) return;
    if (w->depth >= kMaxTreeDepth) return;
    Frame* f = &w->stack[w->depth];
    f->kids = pdf_keep_obj(ctx, pdf_resolve_indirect_chain(ctx, kids));
    f->next = 0;
    f->len = pdf_array_len(ctx, f->kids);
    f->inh = inh;
    keep(ctx, &f->inh);
    ++w->depth;
    return;
  }
  // Leaves without /Type are common enough in the wild to be taken as pages.
  if (page_type || !pdf_is_name(ctx, type)) add_page(ctx, w, node, indirect, num, gen, &inh);
}

void walk_tree(fz_context* ctx, pdf_document* doc, Walk* w) {
  w->seen_len = std::max(pdf_xref_len(ctx, doc), 1);
  w->seen = static_cast<unsigned char*>(fz_calloc(ctx, static_cast<std::size_t>(w->seen_len), 1));
  w->stack = static_cast<Frame*>(fz_calloc(ctx, kMaxTreeDepth, sizeof(Frame)));
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
  pdf_obj* pages = pdf_dict_get(ctx, root, PDF_NAME(Pages));
  Inherited none{nullptr, nullptr, nullptr};
  if (pages) visit_node(ctx, w, pages, &none);
  while (w->depth > 0) {
    Frame* f = &w->stack[w->depth - 1];
    if (f->next >= f->len) {
      pdf_drop_obj(ctx, f->kids);
      drop(ctx, &f->inh);
      --w->depth;
      continue;
    }
    pdf_obj* kid = pdf_array_get(ctx, f->kids, f->next++);
    visit_node(ctx, w, kid, &f->inh);
  }
}

// The entry of object `num` when it holds an object. Free and unset entries hold nothing;
// loading one only raises an error, and a damaged table can have millions of them.
pdf_xref_entry* used_entry(fz_context* ctx, pdf_document* doc, int num) {
  pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
  if (!entry || (entry->type != 'n' && entry->type != 'o' && !entry->obj)) return nullptr;
  return entry;
}

// The fallback for an unusable tree: object `num` as a page when it is a /Type /Page
// dictionary, its attributes inherited through a bounded walk up /Parent.
void scan_object(fz_context* ctx, pdf_document* doc, int num, Walk* w) {
  if (!used_entry(ctx, doc, num)) return;
  pdf_obj* o = pdf_load_object(ctx, doc, num);
  fz_try(ctx) {
    if (pdf_is_dict(ctx, o) && pdf_name_eq(ctx, pdf_dict_get(ctx, o, PDF_NAME(Type)), PDF_NAME(Page))) {
      Inherited inh{nullptr, nullptr, nullptr};
      pdf_obj* node = o;
      for (int hops = 0; node && pdf_is_dict(ctx, node) && hops < kMaxTreeDepth; ++hops) {
        if (!inh.media) {
          pdf_obj* m = pdf_dict_get(ctx, node, PDF_NAME(MediaBox));
          if (pdf_is_array(ctx, m)) inh.media = m;
        }
        if (!inh.crop) {
          pdf_obj* c = pdf_dict_get(ctx, node, PDF_NAME(CropBox));
          if (pdf_is_array(ctx, c)) inh.crop = c;
        }
        if (!inh.rotate) {
          pdf_obj* r = pdf_dict_get(ctx, node, PDF_NAME(Rotate));
          if (pdf_is_number(ctx, r)) inh.rotate = r;
        }
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
      }
      // In an object stream the entry's generation field is the index there; the object's is 0.
      pdf_xref_entry* e = pdf_get_xref_entry(ctx, doc, num);
      add_page(ctx, w, o, 1, num, e && e->type == 'n' ? e->gen : 0, &inh);
    }
  }
  fz_always(ctx) { pdf_drop_obj(ctx, o); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// One object of the scan: an unreadable one is skipped, not fatal. The guarded call stays in
// a function of its own, so that the scan's loop holds no setjmp frame.
void try_scan_object(fz_context* ctx, pdf_document* doc, int num, Walk* w) {
  fz_try(ctx) { scan_object(ctx, doc, num, w); }
  fz_catch(ctx) {}
}

// Every object offered to scan_object in one engine call: a rebuilt table can run to
// millions of entries, and a call per entry would cost more than the few objects in use.
void scan_objects(fz_context* ctx, pdf_document* doc, Walk* w) {
  for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
    if (used_entry(ctx, doc, num)) try_scan_object(ctx, doc, num, w);
  }
}

// Object references collected inside fz_try.
struct RefPod {
  int num;
  int gen;
};
using Found = EngineArray<RefPod>;

// Whether object `num` is in use: loaded when its entry holds an object, and one that reads
// as an object that is not null. An object this parsed goes again once nothing else holds
// it, as the parser's own cache clearing does: the pass reads every object of the file.
int in_use(fz_context* ctx, pdf_document* doc, int num) {
  pdf_xref_entry* entry = used_entry(ctx, doc, num);
  if (!entry) return 0;
  const bool was_cached = entry->obj != nullptr;
  pdf_obj* o = pdf_load_object(ctx, doc, num);
  int found = 0;
  fz_var(found);
  fz_try(ctx) { found = o && !pdf_is_null(ctx, o); }
  fz_always(ctx) { pdf_drop_obj(ctx, o); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  // The load may have rebuilt the table: the entry is looked up again.
  if (!was_cached && num < pdf_xref_len(ctx, doc)) {
    pdf_xref_entry* e = pdf_get_xref_entry(ctx, doc, num);
    if (e && e->obj && !e->stm_buf && pdf_obj_refs(ctx, e->obj) == 1) {
      pdf_drop_obj(ctx, e->obj);
      e->obj = nullptr;
    }
  }
  return found;
}

// An unreadable object is not in use. The guarded call stays in a function of its own, so
// that the pass's loop holds no setjmp frame.
int try_in_use(fz_context* ctx, pdf_document* doc, int num) {
  int found = 0;
  fz_var(found);
  fz_try(ctx) { found = in_use(ctx, doc, num); }
  fz_catch(ctx) { found = 0; }
  return found;
}

void collect_in_use(fz_context* ctx, pdf_document* doc, Found* out) {
  int repaired = pdf_was_repaired(ctx, doc);
  for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
    // A look at the entry first: most of a rebuilt table may be free, and a guarded call per
    // entry would cost more than the objects themselves.
    if (!used_entry(ctx, doc, num)) continue;
    const int found = try_in_use(ctx, doc, num);
    // A repair rebuilds the table: the numbers seen so far were read from the old one.
    if (!repaired && pdf_was_repaired(ctx, doc)) {
      repaired = 1;
      out->len = 0;
      num = 0;
      continue;
    }
    if (!found) continue;
    // In an object stream the entry's generation field is the index there; the object's is 0.
    pdf_xref_entry* e = pdf_get_xref_entry(ctx, doc, num);
    push(ctx, out, RefPod{num, e && e->type == 'n' ? e->gen : 0});
  }
}

void free_walk(Walk& w) noexcept {
  fz_context* ctx = mu::context();
  if (!ctx) return;
  (void)mu::run(ctx, [&](fz_context* c) noexcept {
    for (int i = 0; i < w.depth; ++i) {
      pdf_drop_obj(c, w.stack[i].kids);
      drop(c, &w.stack[i].inh);
    }
    for (std::size_t i = 0; i < w.len; ++i) pdf_drop_obj(c, w.pages[i].dict);
    fz_free(c, w.stack);
    fz_free(c, w.seen);
    fz_free(c, w.pages);
  });
  w = Walk{};
}

std::optional<Ref> trailer_ref(fz_context* ctx, pdf_document* doc, pdf_obj* key) {
  int num = 0, gen = 0, found = 0;
  auto r = mu::run(ctx, [&](fz_context* c) noexcept {
    pdf_obj* v = pdf_dict_get(c, pdf_trailer(c, doc), key);
    if (pdf_is_indirect(c, v)) {
      found = 1;
      num = pdf_to_num(c, v);
      gen = pdf_to_gen(c, v);
    }
  });
  if (!r || !found) return std::nullopt;
  return Ref{num, gen};
}

}  // namespace

struct View::Impl {
  SharedBytes bytes;
  mutable std::mutex mutex;
  pdf_document* doc = nullptr;
  std::vector<Page> pages;
  std::vector<pdf_obj*> page_dicts;  // kept, one per page
  std::string version;
  std::optional<Ref> root;
  std::optional<Ref> info;
  bool encrypted = false;
  bool pages_scanned = false;
  std::optional<std::vector<Ref>> in_use;  // the objects in use, once a pass has listed them
  std::optional<std::string> password;  // as given to open, for opening the bytes again
  std::uint64_t id = 0;
  std::shared_ptr<const int> alive = std::make_shared<const int>(0);

  ~Impl() {
    fz_context* ctx = mu::context();
    if (!ctx) return;
    (void)mu::run(ctx, [&](fz_context* c) noexcept {
      for (pdf_obj* d : page_dicts) pdf_drop_obj(c, d);
      pdf_drop_document(c, doc);
    });
  }

  // Fills pages and page_dicts from the walk's findings, taking over the kept dictionaries.
  void take_pages(Walk& w) {
    pages.reserve(w.len);
    page_dicts.reserve(w.len);
    for (std::size_t i = 0; i < w.len; ++i) {
      const PagePod& p = w.pages[i];
      Page page;
      if (p.indirect) page.ref = Ref{p.num, p.gen};
      page.media_box = Box{p.media[0], p.media[1], p.media[2], p.media[3]};
      page.crop_box = Box{p.crop[0], p.crop[1], p.crop[2], p.crop[3]};
      page.rotation = p.rotation;
      pages.push_back(page);
      page_dicts.push_back(p.dict);
    }
    w.len = 0;
  }

  void load_pages(fz_context* ctx) {
    Walk w{};
    struct Guard {
      Walk& w;
      ~Guard() { free_walk(w); }
    } guard{w};
    // A failure part way keeps the pages found before it.
    (void)mu::run(ctx, [&](fz_context* c) noexcept { walk_tree(c, doc, &w); });
    if (w.len == 0) {
      pages_scanned = true;
      (void)mu::run(ctx, [&](fz_context* c) noexcept { scan_objects(c, doc, &w); });
    }
    take_pages(w);
  }
};

View::View(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
View::~View() = default;

std::expected<std::shared_ptr<const View>, OpenError> View::open(SharedBytes bytes,
                                                                   const std::string* password) {
  fz_context* ctx = mu::context();
  if (!ctx) return std::unexpected(OpenError{OpenError::Kind::Unreadable, "no PDF engine"});
  static std::atomic<std::uint64_t> next_id{1};
  auto impl = std::make_unique<Impl>();
  impl->id = next_id.fetch_add(1, std::memory_order_relaxed);
  if (password) impl->password = *password;
  impl->bytes = std::move(bytes);
  if (!impl->bytes) impl->bytes = std::make_shared<const std::vector<std::uint8_t>>();
  std::lock_guard lock(impl->mutex);

  // The buffer borrows the shared bytes, which the view holds for the document's life.
  const unsigned char* data = impl->bytes->data();
  const std::size_t size = impl->bytes->size();
  pdf_document* doc = nullptr;
  auto opened = mu::run(ctx, [&](fz_context* c) noexcept {
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    fz_var(buf);
    fz_var(stm);
    fz_try(c) {
      buf = fz_new_buffer_from_shared_data(c, data, size);
      stm = fz_open_buffer(c, buf);
      doc = pdf_open_document_with_stream(c, stm);
    }
    fz_always(c) {
      fz_drop_stream(c, stm);
      fz_drop_buffer(c, buf);
    }
    fz_catch(c) { fz_rethrow(c); }
  });
  if (!opened) return std::unexpected(OpenError{OpenError::Kind::Unreadable, opened.error()});
  impl->doc = doc;

  // The parser has already tried the empty password; a given one must open the file itself,
  // even where the empty one would have.
  int accepted = 1;
  bool encrypted = false;
  const char* pw = password ? password->c_str() : "";
  const bool has_nul = password && password->find('\0') != std::string::npos;
  auto authed = mu::run(ctx, [&](fz_context* c) noexcept {
    encrypted = doc->crypt != nullptr;
    if (!encrypted) return;
    if (*pw != '\0' || has_nul)
      accepted = has_nul ? 0 : pdf_authenticate_password(c, doc, pw);
    else
      accepted = !pdf_needs_password(c, doc);
  });
  if (!authed) return std::unexpected(OpenError{OpenError::Kind::Unreadable, authed.error()});
  if (!accepted)
    return std::unexpected(OpenError{OpenError::Kind::PasswordRejected, "password not accepted"});
  impl->encrypted = encrypted;

  impl->load_pages(ctx);

  int version = 0;
  (void)mu::run(ctx, [&](fz_context* c) noexcept { version = pdf_version(c, doc); });
  if (version > 0) impl->version = std::to_string(version / 10) + "." + std::to_string(version % 10);
  // Read after the walk: a repair during it rebuilds the trailer.
  impl->root = trailer_ref(ctx, doc, PDF_NAME(Root));
  impl->info = trailer_ref(ctx, doc, PDF_NAME(Info));
  return std::shared_ptr<const View>(new View(std::move(impl)));
}

std::uint64_t View::id() const noexcept { return impl_->id; }
std::weak_ptr<const void> View::lifetime() const noexcept { return impl_->alive; }

void* View::open_again(void* context) const {
  auto* ctx = static_cast<fz_context*>(context);
  const unsigned char* data = impl_->bytes->data();
  const std::size_t size = impl_->bytes->size();
  const bool encrypted = impl_->encrypted;
  const char* pw = impl_->password ? impl_->password->c_str() : nullptr;
  pdf_document* doc = nullptr;
  auto opened = mu::run(ctx, [&](fz_context* c) noexcept {
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    fz_var(buf);
    fz_var(stm);
    fz_var(doc);
    fz_try(c) {
      buf = fz_new_buffer_from_shared_data(c, data, size);
      stm = fz_open_buffer(c, buf);
      doc = pdf_open_document_with_stream(c, stm);
      // The password this view was opened with opens it again; open() already refused any
      // that does not.
      if (encrypted && doc->crypt && pw && *pw) (void)pdf_authenticate_password(c, doc, pw);
      if (pdf_needs_password(c, doc)) fz_throw(c, FZ_ERROR_GENERIC, "password not accepted");
    }
    fz_always(c) {
      fz_drop_stream(c, stm);
      fz_drop_buffer(c, buf);
    }
    fz_catch(c) {
      pdf_drop_document(c, doc);
      doc = nullptr;
    }
  });
  return opened ? doc : nullptr;
}

const SharedBytes& View::bytes() const noexcept { return impl_->bytes; }
const std::vector<Page>& View::pages() const noexcept { return impl_->pages; }
const std::string& View::version() const noexcept { return impl_->version; }
std::optional<Ref> View::root() const noexcept { return impl_->root; }
std::optional<Ref> View::info() const noexcept { return impl_->info; }
bool View::encrypted() const noexcept { return impl_->encrypted; }
bool View::pages_scanned() const noexcept { return impl_->pages_scanned; }

bool View::was_repaired() const {
  std::lock_guard lock(impl_->mutex);
  int repaired = 0;
  pdf_document* doc = impl_->doc;
  (void)mu::run(mu::context(), [&](fz_context* c) noexcept { repaired = pdf_was_repaired(c, doc); });
  return repaired != 0;
}

std::size_t View::object_count() const {
  std::lock_guard lock(impl_->mutex);
  int count = 0;
  pdf_document* doc = impl_->doc;
  (void)mu::run(mu::context(), [&](fz_context* c) noexcept { count = pdf_xref_len(c, doc); });
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::expected<std::vector<Ref>, std::string> View::refs_in_use() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->in_use) return *impl_->in_use;
  pdf_document* doc = impl_->doc;
  Found found{};
  struct Guard {
    Found& n;
    ~Guard() {
      if (fz_context* c = mu::context()) (void)mu::run(c, [&](fz_context* cc) noexcept { fz_free(cc, n.data); });
    }
  } guard{found};
  auto r = mu::run(mu::context(), [&](fz_context* c) noexcept { collect_in_use(c, doc, &found); });
  if (!r) return std::unexpected(r.error());
  std::vector<Ref> refs;
  refs.reserve(found.len);
  for (std::size_t i = 0; i < found.len; ++i) refs.push_back(Ref{found.data[i].num, found.data[i].gen});
  // A finished pass has met every broken object, so the parser repairs no more and the list
  // stays what it is.
  impl_->in_use = refs;
  return refs;
}

std::expected<std::vector<int>, std::string> View::objects_in_use() const {
  auto refs = refs_in_use();
  if (!refs) return std::unexpected(std::move(refs).error());
  std::vector<int> numbers;
  numbers.reserve(refs->size());
  for (const Ref& r : *refs) numbers.push_back(r.num);
  return numbers;
}

namespace {

// Flattens what `load` gives (a kept object, possibly with stream data) and replays it.
template <class Load>
bool visit_with(fz_context* ctx, ObjectVisitor& visitor, Load&& load) {
  Held held{};
  struct Guard {
    Held& h;
    ~Guard() { release(h); }
  } guard{held};
  int found = 0;
  auto r = mu::run(ctx, [&](fz_context* c) noexcept {
    load(c, &held);
    if (!held.obj || pdf_is_null(c, held.obj)) return;
    flatten(c, held.obj, &held.events, 0);
    if (held.data) {
      unsigned char* p = nullptr;
      std::size_t n = fz_buffer_storage(c, held.data, &p);
      push_bytes(c, &held.events, Ev::Stream, reinterpret_cast<const char*>(p), n);
    }
    found = 1;
  });
  if (!r || !found) return false;
  replay(held.events, visitor);
  return true;
}

// As visit_with, walking only the entries `keys` of the dictionary that `load` gives.
template <class Load>
bool visit_keys_with(fz_context* ctx, std::span<const char* const> keys, ObjectVisitor& visitor, Load&& load) {
  Held held{};
  struct Guard {
    Held& h;
    ~Guard() { release(h); }
  } guard{held};
  int found = 0;
  const char* const* names = keys.data();
  const std::size_t count = keys.size();
  auto r = mu::run(ctx, [&](fz_context* c) noexcept {
    load(c, &held);
    if (!held.obj || !pdf_is_dict(c, held.obj)) return;
    flatten_keys(c, held.obj, names, count, &held.events);
    found = 1;
  });
  if (!r || !found) return false;
  replay(held.events, visitor);
  return true;
}

}  // namespace

bool View::visit_object_keys(int num, std::span<const char* const> keys, ObjectVisitor& visitor) const {
  std::lock_guard lock(impl_->mutex);
  pdf_document* doc = impl_->doc;
  fz_context* ctx = mu::context();
  int was_cached = 1;
  const bool found = visit_keys_with(ctx, keys, visitor, [&](fz_context* c, Held* h) noexcept {
    if (num <= 0 || num >= pdf_xref_len(c, doc)) return;
    was_cached = pdf_get_xref_entry_no_null(c, doc, num)->obj != nullptr;
    h->obj = pdf_load_object(c, doc, num);
  });
  // A look at a few entries leaves the parser's cache as it found it, so that a pass over
  // every annotation of a long document does not keep them all parsed. Only an object nothing
  // else holds goes, as the parser's own cache clearing does.
  if (!was_cached) {
    (void)mu::run(ctx, [&](fz_context* c) noexcept {
      if (num >= pdf_xref_len(c, doc)) return;
      pdf_xref_entry* entry = pdf_get_xref_entry_no_null(c, doc, num);
      if (entry->obj && !entry->stm_buf && pdf_obj_refs(c, entry->obj) == 1) {
        pdf_drop_obj(c, entry->obj);
        entry->obj = nullptr;
      }
    });
  }
  return found;
}

bool View::visit_page_keys(std::size_t index, std::span<const char* const> keys, ObjectVisitor& visitor) const {
  if (index >= impl_->page_dicts.size()) return false;
  std::lock_guard lock(impl_->mutex);
  pdf_obj* dict = impl_->page_dicts[index];
  return visit_keys_with(mu::context(), keys, visitor, [&](fz_context* c, Held* h) noexcept {
    h->obj = pdf_keep_obj(c, dict);
  });
}

bool View::visit_object(int num, ObjectVisitor& visitor, bool with_stream_data) const {
  std::lock_guard lock(impl_->mutex);
  pdf_document* doc = impl_->doc;
  return visit_with(mu::context(), visitor, [&](fz_context* c, Held* h) noexcept {
    if (num <= 0 || num >= pdf_xref_len(c, doc)) return;
    h->obj = pdf_load_object(c, doc, num);
    if (with_stream_data && pdf_obj_num_is_stream(c, doc, num))
      h->data = pdf_load_raw_stream_number(c, doc, num);
  });
}

bool View::visit_page(std::size_t index, ObjectVisitor& visitor) const {
  if (index >= impl_->page_dicts.size()) return false;
  std::lock_guard lock(impl_->mutex);
  pdf_obj* dict = impl_->page_dicts[index];
  return visit_with(mu::context(), visitor, [&](fz_context* c, Held* h) noexcept {
    h->obj = pdf_keep_obj(c, dict);
  });
}

bool View::visit_trailer(ObjectVisitor& visitor) const {
  std::lock_guard lock(impl_->mutex);
  pdf_document* doc = impl_->doc;
  return visit_with(mu::context(), visitor, [&](fz_context* c, Held* h) noexcept {
    h->obj = pdf_keep_obj(c, pdf_trailer(c, doc));
  });
}

bool View::with_page(std::size_t index, void (*fn)(void* arg, void* document, void* page),
                     void* arg) const {
  if (index >= impl_->page_dicts.size()) return false;
  std::lock_guard lock(impl_->mutex);
  fn(arg, impl_->doc, impl_->page_dicts[index]);
  return true;
}

std::expected<std::vector<std::uint8_t>, std::string> View::stream_data(int num, bool decoded,
                                                                        std::size_t limit) const {
  std::lock_guard lock(impl_->mutex);
  fz_context* ctx = mu::context();
  pdf_document* doc = impl_->doc;
  fz_stream* stm = nullptr;
  struct Guard {
    fz_stream*& s;
    ~Guard() {
      if (fz_context* c = mu::context())
        (void)mu::run(c, [&](fz_context* cc) noexcept { fz_drop_stream(cc, s); });
    }
  } guard{stm};

  int is_stream = 0;
  auto opened = mu::run(ctx, [&](fz_context* c) noexcept {
    if (num <= 0 || num >= pdf_xref_len(c, doc) || !pdf_obj_num_is_stream(c, doc, num)) return;
    is_stream = 1;
    stm = decoded ? pdf_open_stream_number(c, doc, num) : pdf_open_raw_stream_number(c, doc, num);
  });
  if (!opened) return std::unexpected(opened.error());
  if (!is_stream) return std::unexpected(std::string("object is not a stream"));

  // Read in chunks, so that a limit stops a decompression bomb early. The chunk buffer is
  // reused rather than grown into the result: zero-filling a fresh 64 KiB for every small
  // content stream cost more than decoding it.
  constexpr std::size_t kChunk = 64 * 1024;
  thread_local std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
  std::vector<std::uint8_t> out;
  for (;;) {
    std::size_t got = 0;
    unsigned char* dest = chunk.get();
    auto read = mu::run(ctx, [&](fz_context* c) noexcept { got = fz_read(c, stm, dest, kChunk); });
    if (!read) return std::unexpected(read.error());
    out.insert(out.end(), dest, dest + got);
    if (out.size() > limit) return std::unexpected(std::string("stream data exceeds the limit"));
    if (got == 0) break;
  }
  return out;
}

}  // namespace tirven::platform::pdf
