#include "platform/pdf/parser.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/pdf/mu.h"
#include "platform/pdf/page_scan.h"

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

// What a page takes from its ancestors, as values: each box is absent (0), an array that
// reads as a box (1) or one that does not (2); the rotation is present or not.
struct InheritPod {
  int media_kind;
  double media[4];
  int crop_kind;
  double crop[4];
  int has_rotation;
  int rotation;
};

struct PagePod {
  pdf_obj* dict;  // kept
  int num;
  int gen;
  int indirect;
  double media[4];
  double crop[4];
  int rotation;
  InheritPod parent;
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
  int num;  // the node's object number; 0 for a direct node
  Inherited inh;
  InheritPod values;  // inh read once for all the frame's pages
};

struct Walk {
  Frame* stack;
  int depth;
  unsigned char* seen;  // one flag per object number: the nodes on the path being walked
  int seen_len;
  long expansions;  // nodes whose kids were taken, against a bound for trees that list a node often
  PagePod* pages;
  std::size_t len;
  std::size_t cap;
  // The objects read besides the page dictionaries (tree nodes, indirect values, entries
  // that are no pages), so that a later view can tell whether its tree is still this one.
  int* deps;
  std::size_t deps_len;
  std::size_t deps_cap;
  int pages_ref_num;  // the catalog's /Pages reference, when it is one
  int pages_ref_gen;
  int has_pages_ref;
  // Set when a page is a direct object or reached through a reference to a reference: a
  // look-up by number could not find it again, so such a tree is walked every time.
  int not_by_number;
  pdf_document* doc;
  // The file's bytes, when they are all there: plain page dictionaries are read from them.
  const unsigned char* data;
  std::size_t size;
  // The same bytes for finding a page that a repair lost, whether or not pages are read
  // plainly; while they arrive, read only once `arrival` has them all.
  const unsigned char* file;
  std::size_t file_size;
  Arrival* arrival;
};

}  // namespace detail

namespace {

using detail::Frame;
using detail::InheritPod;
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
// True when node `num` is not among the nodes above it (a loop), marking it so while it is
// walked: a node listed under two parents is walked under each, as other readers do.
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

void note_dep(fz_context* ctx, Walk* w, int num) {
  if (w->deps_len == w->deps_cap) {
    std::size_t cap = w->deps_cap ? w->deps_cap * 2 : 64;
    w->deps = static_cast<int*>(fz_realloc(ctx, w->deps, cap * sizeof(int)));
    w->deps_cap = cap;
  }
  w->deps[w->deps_len++] = num;
}

// Records `value` when it is a reference, with the array elements of a box.
void note_value(fz_context* ctx, Walk* w, pdf_obj* value) {
  if (!value) return;
  if (pdf_is_indirect(ctx, value)) {
    note_dep(ctx, w, pdf_to_num(ctx, value));
    if (pdf_is_indirect(ctx, pdf_resolve_indirect(ctx, value))) w->not_by_number = 1;
  }
}

void note_box(fz_context* ctx, Walk* w, pdf_obj* box) {
  note_value(ctx, w, box);
  if (!pdf_is_array(ctx, box)) return;
  const int n = std::min(pdf_array_len(ctx, box), 4);
  for (int i = 0; i < n; ++i) note_value(ctx, w, pdf_array_get(ctx, box, i));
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

int inherit_kind(fz_context* ctx, pdf_obj* box, double out[4]) {
  if (!box) return 0;
  return read_box(ctx, box, out) ? 1 : 2;
}

InheritPod inherit_values(fz_context* ctx, const Inherited* inh) {
  InheritPod v;
  std::memset(&v, 0, sizeof v);
  v.media_kind = inherit_kind(ctx, inh->media, v.media);
  v.crop_kind = inherit_kind(ctx, inh->crop, v.crop);
  v.has_rotation = inh->rotate != nullptr;
  v.rotation = read_rotation(ctx, inh->rotate);
  return v;
}

// The boxes and rotation of a page dictionary over what it inherits: its own entries win,
// as in the walk. The same reading as add_page's, from values instead of the parent's objects.
void settle_page(fz_context* ctx, pdf_obj* dict, const InheritPod* parent, double media[4], double crop[4],
                 int* rotation) {
  pdf_obj* m = pdf_dict_get(ctx, dict, PDF_NAME(MediaBox));
  pdf_obj* c = pdf_dict_get(ctx, dict, PDF_NAME(CropBox));
  pdf_obj* r = pdf_dict_get(ctx, dict, PDF_NAME(Rotate));
  int media_ok = 0;
  if (pdf_is_array(ctx, m)) {
    media_ok = read_box(ctx, m, media);
  } else if (parent->media_kind == 1) {
    std::memcpy(media, parent->media, 4 * sizeof(double));
    media_ok = 1;
  }
  if (!media_ok) std::memset(media, 0, 4 * sizeof(double));
  int crop_ok = 0;
  if (pdf_is_array(ctx, c)) {
    crop_ok = read_box(ctx, c, crop);
  } else if (parent->crop_kind == 1) {
    std::memcpy(crop, parent->crop, 4 * sizeof(double));
    crop_ok = 1;
  }
  if (!crop_ok) std::memcpy(crop, media, 4 * sizeof(double));
  if (pdf_is_number(ctx, r)) {
    *rotation = read_rotation(ctx, r);
  } else {
    *rotation = parent->has_rotation ? parent->rotation : 0;
  }
}

void add_page(fz_context* ctx, Walk* w, pdf_obj* dict, int indirect, int num, int gen,
              const Inherited* inh, const InheritPod* parent) {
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
  p->parent = *parent;
  p->dict = pdf_keep_obj(ctx, dict);
  ++w->len;
}

// A value written at `text`, as the engine reads it; nullptr for no text.
pdf_obj* parse_value(fz_context* ctx, pdf_document* doc, std::span<const std::uint8_t> text) {
  if (text.empty()) return nullptr;
  pdf_lexbuf lb;
  pdf_lexbuf_init(ctx, &lb, PDF_LEXBUF_SMALL);
  fz_stream* stm = nullptr;
  pdf_obj* o = nullptr;
  fz_var(stm);
  fz_var(o);
  fz_try(ctx) {
    stm = fz_open_memory(ctx, text.data(), text.size());
    o = pdf_parse_stm_obj(ctx, doc, stm, &lb);
  }
  fz_always(ctx) {
    fz_drop_stream(ctx, stm);
    pdf_lexbuf_fin(ctx, &lb);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return o;
}

// A page leaf read from its own text (page_scan.h) instead of parsed whole: true when it was
// added, false when the walk must parse it. The engine reads the dictionary when the page is
// first used.
std::atomic<bool> g_plain_pages{true};

bool visit_plain_page(fz_context* ctx, Walk* w, pdf_obj* item, const Inherited* parent,
                      const InheritPod* parent_values) {
  if (!w->data || !pdf_is_indirect(ctx, item)) return false;
  const int num = pdf_to_num(ctx, item);
  if (num <= 0 || num >= pdf_xref_len(ctx, w->doc)) return false;
  pdf_xref_entry* e = pdf_get_xref_entry(ctx, w->doc, num);
  // Only an object read from the file as it stands and not read yet.
  if (!e || e->type != 'n' || e->obj || e->stm_buf || e->ofs <= 0 || static_cast<std::uint64_t>(e->ofs) >= w->size)
    return false;
  const std::optional<PageText> text =
      scan_page_object(std::span<const std::uint8_t>(w->data, w->size), static_cast<std::size_t>(e->ofs), num);
  if (!text) return false;
  const int gen = pdf_to_gen(ctx, item);
  pdf_obj* m = nullptr;
  pdf_obj* c = nullptr;
  pdf_obj* r = nullptr;
  int added = 0;
  fz_var(m);
  fz_var(c);
  fz_var(r);
  fz_var(added);
  fz_try(ctx) {
    m = parse_value(ctx, w->doc, text->media_box);
    c = parse_value(ctx, w->doc, text->crop_box);
    r = parse_value(ctx, w->doc, text->rotate);
    // As visit_node reads them: a page's own values over what it inherits.
    Inherited inh = *parent;
    if (pdf_is_array(ctx, m)) inh.media = m;
    if (pdf_is_array(ctx, c)) inh.crop = c;
    if (pdf_is_number(ctx, r)) inh.rotate = r;
    add_page(ctx, w, nullptr, 1, num, gen, &inh, parent_values);
    added = 1;
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, m);
    pdf_drop_obj(ctx, c);
    pdf_drop_obj(ctx, r);
  }
  fz_catch(ctx) { added = 0; }  // the walk parses it instead
  return added != 0;
}

// A repair that reads a damaged stream on to the next "endstream" swallows the objects
// written before it, and the rebuilt table lacks them, though the tree names them and other
// readers find them. A kid lost so, written plainly as a page where the file last defines its
// number, gets its table entry back: true when the entry was set again.
bool restore_lost_page(fz_context* ctx, Walk* w, int num, int gen) {
  if (!w->file || num <= 0 || num >= pdf_xref_len(ctx, w->doc) || !pdf_was_repaired(ctx, w->doc)) return false;
  // The repair has read the whole file already; the wait makes the bytes this thread's too.
  if (w->arrival && !w->arrival->wait_all()) return false;
  const std::optional<std::size_t> at = last_page_object(std::span<const std::uint8_t>(w->file, w->file_size), num, gen);
  if (!at) return false;
  pdf_xref_entry* e = pdf_get_xref_entry(ctx, w->doc, num);
  if (!e || (e->type == 'n' && e->ofs == static_cast<std::int64_t>(*at))) return false;
  pdf_drop_obj(ctx, e->obj);
  e->obj = nullptr;
  fz_drop_buffer(ctx, e->stm_buf);
  e->stm_buf = nullptr;
  e->type = 'n';
  e->num = num;
  e->gen = static_cast<unsigned short>(gen);
  e->ofs = static_cast<std::int64_t>(*at);
  e->stm_ofs = 0;
  return true;
}

// One tree entry: a node pushes a frame for its kids, a leaf becomes a page.
void visit_node(fz_context* ctx, Walk* w, pdf_obj* item, const Inherited* parent, const InheritPod* parent_values) {
  if (visit_plain_page(ctx, w, item, parent, parent_values)) return;
  int indirect = pdf_is_indirect(ctx, item);
  int num = indirect ? pdf_to_num(ctx, item) : 0;
  int gen = indirect ? pdf_to_gen(ctx, item) : 0;
  // One resolution serves both: the node, and whether it took a reference to a reference.
  pdf_obj* node = pdf_resolve_indirect(ctx, item);
  if (pdf_is_indirect(ctx, node)) {
    w->not_by_number = 1;
    node = pdf_resolve_indirect_chain(ctx, node);
  }
  if (!node || !pdf_is_dict(ctx, node)) {
    // Once: the entry set again reads the page from where it is written.
    if (indirect && restore_lost_page(ctx, w, num, gen)) {
      visit_node(ctx, w, item, parent, parent_values);
      return;
    }
    // An entry that is no dictionary yet would become a page once it is one.
    if (indirect) note_dep(ctx, w, num);
    return;
  }

  Inherited inh = *parent;
  pdf_obj* m = pdf_dict_get(ctx, node, PDF_NAME(MediaBox));
  pdf_obj* c = pdf_dict_get(ctx, node, PDF_NAME(CropBox));
  pdf_obj* r = pdf_dict_get(ctx, node, PDF_NAME(Rotate));
  if (pdf_is_array(ctx, m)) inh.media = m;
  if (pdf_is_array(ctx, c)) inh.crop = c;
  if (pdf_is_number(ctx, r)) inh.rotate = r;

  pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
  pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
  note_box(ctx, w, m);
  note_box(ctx, w, c);
  note_value(ctx, w, r);
  note_value(ctx, w, type);
  note_value(ctx, w, kids);
  const bool page_type = pdf_name_eq(ctx, type, PDF_NAME(Page));
  if (!page_type && pdf_is_array(ctx, kids)) {
    if (indirect) note_dep(ctx, w, num);
    // Each object at most a few times over: a tree whose nodes list one another many times
    // would otherwise grow with the product of the repeats.
    if (w->depth >= kMaxTreeDepth || w->expansions >= 4L * w->seen_len + 64) return;
    if (indirect && !first_visit(ctx, w, num)) return;
    ++w->expansions;
    Frame* f = &w->stack[w->depth];
    f->num = indirect ? num : 0;
    f->kids = pdf_keep_obj(ctx, pdf_resolve_indirect_chain(ctx, kids));
    f->next = 0;
    f->len = pdf_array_len(ctx, f->kids);
    f->inh = inh;
    f->values = inherit_values(ctx, &inh);
    keep(ctx, &f->inh);
    ++w->depth;
    return;
  }
  // Leaves without /Type are common enough in the wild to be taken as pages.
  if (page_type || !pdf_is_name(ctx, type)) {
    if (!indirect) w->not_by_number = 1;
    add_page(ctx, w, node, indirect, num, gen, &inh, parent_values);
  } else if (indirect) {
    note_dep(ctx, w, num);
  }
}

void walk_tree(fz_context* ctx, pdf_document* doc, Walk* w) {
  w->doc = doc;
  w->seen_len = std::max(pdf_xref_len(ctx, doc), 1);
  w->seen = static_cast<unsigned char*>(fz_calloc(ctx, static_cast<std::size_t>(w->seen_len), 1));
  w->stack = static_cast<Frame*>(fz_calloc(ctx, kMaxTreeDepth, sizeof(Frame)));
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
  pdf_obj* pages = pdf_dict_get(ctx, root, PDF_NAME(Pages));
  // The catalog counts through its /Pages entry alone (a later view compares that entry), so
  // that changes elsewhere in it (outlines, forms, names) keep the tree.
  if (pdf_is_indirect(ctx, pages)) {
    w->has_pages_ref = 1;
    w->pages_ref_num = pdf_to_num(ctx, pages);
    w->pages_ref_gen = pdf_to_gen(ctx, pages);
  } else {
    w->not_by_number = 1;
  }
  Inherited none{nullptr, nullptr, nullptr};
  const InheritPod nothing = inherit_values(ctx, &none);
  if (pages) visit_node(ctx, w, pages, &none, &nothing);
  while (w->depth > 0) {
    Frame* f = &w->stack[w->depth - 1];
    if (f->next >= f->len) {
      pdf_drop_obj(ctx, f->kids);
      drop(ctx, &f->inh);
      if (f->num > 0 && f->num < w->seen_len) w->seen[f->num] = 0;
      --w->depth;
      continue;
    }
    pdf_obj* kid = pdf_array_get(ctx, f->kids, f->next++);
    visit_node(ctx, w, kid, &f->inh, &f->values);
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
      // Scanned pages are never taken over by a later view: what they inherit is not kept.
      const InheritPod none{};
      add_page(ctx, w, o, 1, num, e && e->type == 'n' ? e->gen : 0, &inh, &none);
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

// Object numbers collected inside fz_try.
using Numbers = EngineArray<int>;

// The entry that defines object `num`, newest section first, without the parser's own
// look-up (which may reshape the table); nullptr when no section defines it.
pdf_xref_entry* defined_entry(pdf_document* doc, int num) {
  for (int j = 0; j < doc->num_xref_sections; ++j) {
    for (pdf_xref_subsec* sub = doc->xref_sections[j].subsec; sub; sub = sub->next) {
      if (num < sub->start || num >= sub->start + sub->len) continue;
      pdf_xref_entry* e = &sub->table[num - sub->start];
      if (e->type) return e;
    }
  }
  return nullptr;
}

// Equal dictionaries, entry by entry: the parser's own comparison tells two equal
// cross-reference stream dictionaries of two documents apart.
bool same_dict(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
  if (!pdf_objcmp(ctx, a, b)) return true;
  if (!pdf_is_dict(ctx, a) || !pdf_is_dict(ctx, b)) return false;
  const int n = pdf_dict_len(ctx, a);
  if (n != pdf_dict_len(ctx, b)) return false;
  for (int i = 0; i < n; ++i) {
    if (pdf_objcmp(ctx, pdf_dict_get_key(ctx, a, i), pdf_dict_get_key(ctx, b, i))) return false;
    if (pdf_objcmp(ctx, pdf_dict_get_val(ctx, a, i), pdf_dict_get_val(ctx, b, i))) return false;
  }
  return true;
}

// For `doc` read from the bytes of `older` followed by sections of its own: the numbers those
// sections define (in use, in object streams or free), unsorted. The oldest sections of `doc`
// must be older's, trailer for trailer, and the first appended one must point back to older's
// last. 0 when that does not hold, either was repaired, the encryption or the identifier
// changed, or an appended object replaces an object stream (whose members would change
// without being listed).
int appended_objects(fz_context* ctx, pdf_document* doc, pdf_document* older, Numbers* out) {
  if (pdf_was_repaired(ctx, doc) || pdf_was_repaired(ctx, older)) return 0;
  const int old_count = older->num_xref_sections;
  const int added = doc->num_xref_sections - old_count;
  if (added < 1 || old_count < 1) return 0;
  for (int j = 0; j < old_count; ++j) {
    pdf_obj* a = doc->xref_sections[added + j].trailer;
    pdf_obj* b = older->xref_sections[j].trailer;
    if (!a || !b || !same_dict(ctx, a, b)) return 0;
  }
  pdf_obj* prev = pdf_dict_get(ctx, doc->xref_sections[added - 1].trailer, PDF_NAME(Prev));
  if (!pdf_is_int(ctx, prev) || pdf_to_int64(ctx, prev) != older->startxref) return 0;
  pdf_obj* now = doc->xref_sections[0].trailer;
  pdf_obj* then = older->xref_sections[0].trailer;
  pdf_obj* encrypt = pdf_dict_get(ctx, now, PDF_NAME(Encrypt));
  if (pdf_objcmp(ctx, encrypt, pdf_dict_get(ctx, then, PDF_NAME(Encrypt)))) return 0;
  if (pdf_objcmp(ctx, pdf_dict_get(ctx, now, PDF_NAME(ID)), pdf_dict_get(ctx, then, PDF_NAME(ID)))) return 0;
  const int encrypt_num = pdf_is_indirect(ctx, encrypt) ? pdf_to_num(ctx, encrypt) : 0;

  for (int j = 0; j < added; ++j) {
    for (pdf_xref_subsec* sub = doc->xref_sections[j].subsec; sub; sub = sub->next) {
      for (int e = 0; e < sub->len; ++e) {
        if (!sub->table[e].type) continue;
        const int num = sub->start + e;
        if (num == encrypt_num) return 0;
        push(ctx, out, num);
      }
    }
  }
  for (std::size_t i = 0; i < out->len; ++i) {
    const int num = out->data[i];
    pdf_xref_entry* e = defined_entry(older, num);
    if (!e || e->type != 'n') continue;
    pdf_obj* o = pdf_load_object(ctx, older, num);
    // By number: pdf_is_stream of the loaded dictionary itself is always false, as it asks
    // only of references.
    const int objstm = pdf_obj_num_is_stream(ctx, older, num) &&
                       pdf_name_eq(ctx, pdf_dict_get(ctx, o, PDF_NAME(Type)), PDF_NAME(ObjStm));
    pdf_drop_obj(ctx, o);
    if (objstm) return 0;
  }
  return 1;
}

// Reads again a page whose dictionary an appended section replaced: 1 with its facts when it
// is still a page leaf reached by number, 0 when the tree must be walked again.
int reread_page(fz_context* ctx, pdf_document* doc, int num, const InheritPod* parent, PagePod* out, Walk* w) {
  pdf_obj* o = pdf_load_object(ctx, doc, num);
  int ok = 0;
  fz_var(ok);
  fz_try(ctx) {
    if (pdf_is_dict(ctx, o) && !pdf_is_indirect(ctx, o)) {
      pdf_obj* type = pdf_dict_get(ctx, o, PDF_NAME(Type));
      pdf_obj* kids = pdf_dict_get(ctx, o, PDF_NAME(Kids));
      const int page_type = pdf_name_eq(ctx, type, PDF_NAME(Page));
      // The walk's own test: a node when it has kids and no /Type /Page, a page when it is
      // typed as one or not typed at all.
      if ((page_type || !pdf_is_array(ctx, kids)) && (page_type || !pdf_is_name(ctx, type))) {
        note_box(ctx, w, pdf_dict_get(ctx, o, PDF_NAME(MediaBox)));
        note_box(ctx, w, pdf_dict_get(ctx, o, PDF_NAME(CropBox)));
        note_value(ctx, w, pdf_dict_get(ctx, o, PDF_NAME(Rotate)));
        note_value(ctx, w, type);
        note_value(ctx, w, kids);
        settle_page(ctx, o, parent, out->media, out->crop, &out->rotation);
        out->dict = pdf_keep_obj(ctx, o);
        ok = !w->not_by_number;
      }
    }
  }
  fz_always(ctx) { pdf_drop_obj(ctx, o); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return ok;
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
    fz_free(c, w.deps);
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

// True when `text` holds a run of ten or more digits that stands as an integer token: at
// its start or after a sign, white space or a delimiter, and followed by neither a point nor
// a regular byte. Digits inside strings count too; the caller finds them equal.
bool has_wide_integer(std::string_view text) noexcept {
  auto regular = [](unsigned char c) {
    return !(c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || std::strchr("()<>[]{}/%", c));
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    if (i - start < 10) continue;
    const unsigned char before = start ? static_cast<unsigned char>(text[start - 1]) : ' ';
    const unsigned char after = i < n ? static_cast<unsigned char>(text[i]) : ' ';
    const bool starts = before == '+' || before == '-' || !regular(before);
    if (starts && after != '.' && !regular(after)) return true;
  }
  return false;
}

}  // namespace

namespace detail {

// One object stream's decoded text, kept only when it holds a wide integer.
struct WideObjStm {
  std::string text;                                 // after /First
  std::vector<std::pair<std::size_t, int>> starts;  // (offset, object number), by offset
};

}  // namespace detail

struct View::Impl {
  SharedBytes bytes;
  mutable std::mutex mutex;
  // Object streams looked through for wide integers; nullptr for one that holds none.
  std::unordered_map<int, std::shared_ptr<const detail::WideObjStm>> wide_objstm;
  pdf_document* doc = nullptr;
  std::vector<Page> pages;
  // Kept, one per page; a page list taken over from an older view loads them on first use.
  std::vector<pdf_obj*> page_dicts;
  std::string version;
  std::optional<Ref> root;
  std::optional<Ref> info;
  bool encrypted = false;
  bool pages_scanned = false;
  std::optional<std::vector<Ref>> in_use;  // the objects in use, once a pass has listed them
  std::optional<std::string> password;  // as given to open, for opening the bytes again
  std::uint64_t id = 0;
  std::shared_ptr<const int> alive = std::make_shared<const int>(0);
  std::optional<Lineage> lineage;

  // What the page list was read from, for a later view over bytes that append to these.
  struct TreeRecord {
    bool by_number = false;         // every page is found again by its number
    std::optional<Ref> pages_root;  // the catalog's /Pages reference
    std::vector<int> deps;          // ascending: every other object the walk read
    std::vector<detail::InheritPod> inherited;  // per page
  };
  TreeRecord tree;

  ~Impl() {
    if (doc) mu::release_shared(doc, std::move(page_dicts), bytes);
  }

  // Fills pages and page_dicts from the walk's findings, taking over the kept dictionaries.
  void take_pages(Walk& w) {
    pages.reserve(w.len);
    page_dicts.reserve(w.len);
    tree.inherited.reserve(w.len);
    for (std::size_t i = 0; i < w.len; ++i) {
      const PagePod& p = w.pages[i];
      Page page;
      if (p.indirect) page.ref = Ref{p.num, p.gen};
      page.media_box = Box{p.media[0], p.media[1], p.media[2], p.media[3]};
      page.crop_box = Box{p.crop[0], p.crop[1], p.crop[2], p.crop[3]};
      page.rotation = p.rotation;
      pages.push_back(page);
      page_dicts.push_back(p.dict);
      tree.inherited.push_back(p.parent);
    }
    w.len = 0;
    tree.by_number = !pages_scanned && !w.not_by_number && w.has_pages_ref;
    if (w.has_pages_ref) tree.pages_root = Ref{w.pages_ref_num, w.pages_ref_gen};
    tree.deps.assign(w.deps, w.deps + w.deps_len);
    std::sort(tree.deps.begin(), tree.deps.end());
    tree.deps.erase(std::unique(tree.deps.begin(), tree.deps.end()), tree.deps.end());
  }

  // The catalog's /Pages reference in this document, when it is one.
  std::optional<Ref> pages_root(fz_context* ctx);
  // For bytes that only append to older's, or to which older's only append: records what the
  // sections between them define and, when none of it is part of the page tree but its pages,
  // takes older's page list over, reading again only the pages that changed. False when the
  // tree must be walked.
  bool follow(fz_context* ctx, const Impl& older);
  // Lets go of a half-taken page list (and `extra`, a dictionary not yet in it).
  void drop_pages(fz_context* ctx, pdf_obj* extra);
  // Page `index`'s dictionary, loaded on first use; nullptr when it cannot be read. Called
  // under the lock.
  pdf_obj* page_dict(std::size_t index);

  // `whole`: every byte is there to be read directly.
  void load_pages(fz_context* ctx, Arrival* arrival) {
    const bool whole = arrival == nullptr;
    Walk w{};
    if (whole && g_plain_pages.load(std::memory_order_relaxed)) {
      w.data = bytes->data();
      w.size = bytes->size();
    }
    w.file = bytes->data();
    w.file_size = bytes->size();
    w.arrival = arrival;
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

std::optional<Ref> View::Impl::pages_root(fz_context* ctx) {
  int num = 0, gen = 0, found = 0;
  pdf_document* d = doc;
  (void)mu::run(ctx, [&](fz_context* c) noexcept {
    pdf_obj* pages = pdf_dict_getl(c, pdf_trailer(c, d), PDF_NAME(Root), PDF_NAME(Pages), nullptr);
    if (!pdf_is_indirect(c, pages)) return;
    found = 1;
    num = pdf_to_num(c, pages);
    gen = pdf_to_gen(c, pages);
  });
  if (!found) return std::nullopt;
  return Ref{num, gen};
}

bool View::Impl::follow(fz_context* ctx, const Impl& older) {
  std::lock_guard older_lock(older.mutex);
  Numbers found{};
  struct Guard {
    Numbers& n;
    ~Guard() {
      if (fz_context* c = mu::context()) (void)mu::run(c, [&](fz_context* cc) noexcept { fz_free(cc, n.data); });
    }
  } guard{found};
  int appended = 0;
  pdf_document* d = doc;
  pdf_document* o = older.doc;
  // Read back to an earlier version: the older view's sections are what these bytes lack.
  const bool backward = bytes->size() < older.bytes->size();
  pdf_document* longer = backward ? o : d;
  pdf_document* shorter = backward ? d : o;
  if (!mu::run(ctx, [&](fz_context* c) noexcept { appended = appended_objects(c, longer, shorter, &found); }) ||
      !appended)
    return false;
  Lineage line;
  line.base = older.id;
  line.backward = backward;
  line.changed.assign(found.data, found.data + found.len);
  std::sort(line.changed.begin(), line.changed.end());
  line.changed.erase(std::unique(line.changed.begin(), line.changed.end()), line.changed.end());
  lineage = std::move(line);
  const std::vector<int>& changed = lineage->changed;

  if (!older.tree.by_number || older.pages.empty()) return false;
  const auto touched = [&](int num) { return std::binary_search(changed.begin(), changed.end(), num); };
  for (int num : older.tree.deps)
    if (touched(num)) return false;
  const auto now_root = pages_root(ctx);
  const auto& then_root = older.tree.pages_root;
  if (!now_root || !then_root || now_root->num != then_root->num || now_root->gen != then_root->gen) return false;

  pages = older.pages;
  tree = older.tree;
  page_dicts.assign(pages.size(), nullptr);
  Walk w{};
  struct WalkGuard {
    Walk& w;
    ~WalkGuard() { free_walk(w); }
  } walk_guard{w};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!touched(pages[i].ref->num)) continue;
    PagePod p{};
    const int num = pages[i].ref->num;
    const detail::InheritPod* parent = &tree.inherited[i];
    int still = 0;
    if (!mu::run(ctx, [&](fz_context* c) noexcept { still = reread_page(c, d, num, parent, &p, &w); }) || !still) {
      drop_pages(ctx, p.dict);
      return false;
    }
    pages[i].media_box = Box{p.media[0], p.media[1], p.media[2], p.media[3]};
    pages[i].crop_box = Box{p.crop[0], p.crop[1], p.crop[2], p.crop[3]};
    pages[i].rotation = p.rotation;
    page_dicts[i] = p.dict;
  }
  if (w.deps_len > 0) {
    tree.deps.insert(tree.deps.end(), w.deps, w.deps + w.deps_len);
    std::sort(tree.deps.begin(), tree.deps.end());
    tree.deps.erase(std::unique(tree.deps.begin(), tree.deps.end()), tree.deps.end());
  }
  lineage->pages_kept = true;
  return true;
}

void View::Impl::drop_pages(fz_context* ctx, pdf_obj* extra) {
  (void)mu::run(ctx, [&](fz_context* c) noexcept {
    for (pdf_obj* dict : page_dicts) pdf_drop_obj(c, dict);
    pdf_drop_obj(c, extra);
  });
  pages.clear();
  page_dicts.clear();
  tree = TreeRecord{};
}

pdf_obj* View::Impl::page_dict(std::size_t index) {
  pdf_obj*& dict = page_dicts[index];
  if (dict || !pages[index].ref) return dict;
  const int num = pages[index].ref->num;
  pdf_obj* loaded = nullptr;
  pdf_document* d = doc;
  (void)mu::run(mu::context(), [&](fz_context* c) noexcept {
    pdf_obj* o = pdf_load_object(c, d, num);
    if (pdf_is_dict(c, o)) {
      loaded = o;
    } else {
      pdf_drop_obj(c, o);
    }
  });
  dict = loaded;
  return dict;
}

View::View(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
View::~View() = default;

std::expected<std::shared_ptr<const View>, OpenError> View::open(SharedBytes bytes,
                                                                   const std::string* password,
                                                                   const View* older, Arrival* arrival) {
  // Released in steps, what waits is freed between frames rather than here.
  if (!mu::releasing_in_steps()) mu::free_released();
  fz_context* ctx = mu::context();
  if (!ctx) return std::unexpected(OpenError{OpenError::Kind::Unreadable, "no PDF engine"});
  static std::atomic<std::uint64_t> next_id{1};
  auto impl = std::make_unique<Impl>();
  impl->id = next_id.fetch_add(1, std::memory_order_relaxed);
  if (password) impl->password = *password;
  impl->bytes = std::move(bytes);
  if (!impl->bytes) impl->bytes = std::make_shared<const FileBytes>();
  std::lock_guard lock(impl->mutex);

  // The buffer borrows the shared bytes, which the view holds for the document's life.
  const unsigned char* data = impl->bytes->data();
  const std::size_t size = impl->bytes->size();
  pdf_document* doc = nullptr;
  auto opened = mu::open_borrowed(ctx, data, size, arrival);
  if (!opened) return std::unexpected(OpenError{OpenError::Kind::Unreadable, opened.error()});
  doc = *opened;
  impl->doc = doc;
  // Whatever the walk saw, a file not wholly read gives no view.
  const auto settle = [&]() -> bool {
    if (!arrival) return true;
    if (!arrival->wait_all()) return false;
    mu::read_settled(ctx, doc, data, size);
    return true;
  };
  mu::join_xref_subsections(ctx, doc);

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

  if (!older || !impl->follow(ctx, *older->impl_)) impl->load_pages(ctx, arrival);

  int version = 0;
  (void)mu::run(ctx, [&](fz_context* c) noexcept { version = pdf_version(c, doc); });
  if (version > 0) impl->version = std::to_string(version / 10) + "." + std::to_string(version % 10);
  // Read after the walk: a repair during it rebuilds the trailer.
  impl->root = trailer_ref(ctx, doc, PDF_NAME(Root));
  impl->info = trailer_ref(ctx, doc, PDF_NAME(Info));
  if (!settle()) return std::unexpected(OpenError{OpenError::Kind::Unreadable, "the file could not be read whole"});
  return std::shared_ptr<const View>(new View(std::move(impl)));
}

void free_released_documents() noexcept { mu::free_released(); }
bool free_released_documents(std::chrono::steady_clock::duration budget) noexcept {
  return mu::free_released_for(budget);
}
bool released_documents_pending() noexcept { return mu::released_pending(); }
void release_documents_in_steps(bool on) noexcept { mu::release_in_steps(on); }
void read_plain_pages(bool on) noexcept { g_plain_pages.store(on, std::memory_order_relaxed); }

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
      mu::join_xref_subsections(c, doc);
      // The password this view was opened with opens it again; open() already refused any
      // that does not. Asking whether a password is needed after that tries the empty one
      // again, which a file with a user password refuses: the answer is the one given here.
      int accepted = 1;
      if (encrypted && doc->crypt) accepted = pw && *pw ? pdf_authenticate_password(c, doc, pw) : !pdf_needs_password(c, doc);
      if (!accepted) fz_throw(c, FZ_ERROR_GENERIC, "password not accepted");
    }
    fz_always(c) {
      fz_drop_stream(c, stm);
      fz_drop_buffer(c, buf);
    }
    fz_catch(c) {
      mu::drop_document(c, doc);
      doc = nullptr;
    }
  });
  return opened ? doc : nullptr;
}

void* View::page_again(std::size_t index, void* context, void* document) const {
  if (index >= impl_->pages.size()) return nullptr;
  auto* ctx = static_cast<fz_context*>(context);
  auto* doc = static_cast<pdf_document*>(document);
  pdf_obj* page = nullptr;
  // Keeps `o` as the page when it is a dictionary.
  const auto keep_dict = [&page](fz_context* c, pdf_obj* o) noexcept {
    if (pdf_is_dict(c, o))
      page = o;
    else
      pdf_drop_obj(c, o);
  };
  if (const std::optional<Ref>& ref = impl_->pages[index].ref) {
    const int num = ref->num;
    (void)mu::run(ctx, [&](fz_context* c) noexcept { keep_dict(c, pdf_load_object(c, doc, num)); });
    return page;
  }
  // Strings print decrypted and are not decrypted again when read back.
  std::vector<std::uint8_t> text;
  {
    std::lock_guard lock(impl_->mutex);
    pdf_obj* dict = impl_->page_dict(index);
    // Printed through this thread's own context: the view's lock keeps the shared document to
    // this thread for the print, while the shared context stays the main thread's alone.
    char* printed = nullptr;
    std::size_t len = 0;
    if (!dict || !mu::run(ctx, [&](fz_context* c) noexcept {
          printed = pdf_sprint_obj(c, nullptr, 0, &len, dict, 1, 0);
        }))
      return nullptr;
    try {
      text.assign(printed, printed + len);
    } catch (...) {
      text.clear();
    }
    (void)mu::run(ctx, [&](fz_context* c) noexcept { fz_free(c, printed); });
  }
  if (text.empty()) return nullptr;
  (void)mu::run(ctx, [&](fz_context* c) noexcept { keep_dict(c, parse_value(c, doc, text)); });
  return page;
}

const SharedBytes& View::bytes() const noexcept { return impl_->bytes; }
const std::vector<Page>& View::pages() const noexcept { return impl_->pages; }
const std::string& View::version() const noexcept { return impl_->version; }
std::optional<Ref> View::root() const noexcept { return impl_->root; }
std::optional<Ref> View::info() const noexcept { return impl_->info; }
bool View::encrypted() const noexcept { return impl_->encrypted; }
bool View::pages_scanned() const noexcept { return impl_->pages_scanned; }
const std::optional<Lineage>& View::lineage() const noexcept { return impl_->lineage; }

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
  pdf_obj* dict = impl_->page_dict(index);
  if (!dict) return false;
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
  pdf_obj* dict = impl_->page_dict(index);
  if (!dict) return false;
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
  pdf_obj* dict = impl_->page_dict(index);
  if (!dict) return false;
  fn(arg, impl_->doc, dict);
  return true;
}

void View::with_document(void (*fn)(void* arg, void* document), void* arg) const {
  std::lock_guard lock(impl_->mutex);
  fn(arg, impl_->doc);
}

namespace {

// Reads a stream's data in chunks, each handed to `take`, so that a limit stops a
// decompression bomb early. The chunk buffer is reused rather than grown into a result:
// zero-filling a fresh 64 KiB for every small content stream cost more than decoding it.
template <class Take>
std::expected<std::size_t, std::string> read_stream_chunks(fz_context* ctx, pdf_document* doc, int num, bool decoded,
                                                           std::size_t limit, Take&& take) {
  fz_stream* stm = nullptr;
  struct Guard {
    fz_context* c;
    fz_stream*& s;
    ~Guard() {
      if (c) (void)mu::run(c, [&](fz_context* cc) noexcept { fz_drop_stream(cc, s); });
    }
  } guard{ctx, stm};

  int is_stream = 0;
  auto opened = mu::run(ctx, [&](fz_context* c) noexcept {
    if (num <= 0 || num >= pdf_xref_len(c, doc) || !pdf_obj_num_is_stream(c, doc, num)) return;
    is_stream = 1;
    stm = decoded ? pdf_open_stream_number(c, doc, num) : pdf_open_raw_stream_number(c, doc, num);
  });
  if (!opened) return std::unexpected(opened.error());
  if (!is_stream) return std::unexpected(std::string("object is not a stream"));

  constexpr std::size_t kChunk = 64 * 1024;
  thread_local std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
  std::size_t total = 0;
  for (;;) {
    std::size_t got = 0;
    unsigned char* dest = chunk.get();
    auto read = mu::run(ctx, [&](fz_context* c) noexcept { got = fz_read(c, stm, dest, kChunk); });
    if (!read) return std::unexpected(read.error());
    take(dest, got);
    total += got;
    if (total > limit) return std::unexpected(std::string("stream data exceeds the limit"));
    if (got == 0) break;
  }
  return total;
}

// Whether object `num` is a stream decoded through JBIG2Decode with global segments: opening
// it keeps the globals in the engine's object store.
bool jbig2_globals(fz_context* ctx, pdf_document* doc, int num) {
  int found = 0;
  (void)mu::run(ctx, [&](fz_context* c) noexcept {
    if (num <= 0 || num >= pdf_xref_len(c, doc) || !pdf_obj_num_is_stream(c, doc, num)) return;
    pdf_obj* dict = pdf_load_object(c, doc, num);
    fz_try(c) {
      pdf_obj* filter = pdf_dict_get(c, dict, PDF_NAME(Filter));
      pdf_obj* parms = pdf_dict_get(c, dict, PDF_NAME(DecodeParms));
      const bool many = pdf_is_array(c, filter);
      const int n = many ? pdf_array_len(c, filter) : 1;
      for (int i = 0; i < n && !found; ++i) {
        pdf_obj* f = many ? pdf_array_get(c, filter, i) : filter;
        pdf_obj* p = pdf_is_array(c, parms) ? pdf_array_get(c, parms, i) : parms;
        found = pdf_name_eq(c, f, PDF_NAME(JBIG2Decode)) && pdf_dict_get(c, p, PDF_NAME(JBIG2Globals));
      }
    }
    fz_always(c) { pdf_drop_obj(c, dict); }
    fz_catch(c) { fz_rethrow(c); }
  });
  return found != 0;
}

// Reads object `num`'s stream data. A decoded stream with JBIG2 globals goes through the
// shared engine's store, so off the main thread it is read in the thread's own engine.
template <class Take>
std::expected<std::size_t, std::string> read_view_stream(const View& view, View::Impl& impl, int num, bool decoded,
                                                         std::size_t limit, Take&& take) {
  bool globals = false;
  if (decoded) {
    std::lock_guard lock(impl.mutex);
    globals = jbig2_globals(mu::context(), impl.doc, num);
  }
  if (globals && !mu::shared_engine_owner()) {
    const mu::OwnDocument own = mu::own_document(view);
    if (!own.doc) return std::unexpected(std::string("the file did not open again on this thread"));
    return read_stream_chunks(own.ctx, own.doc, num, decoded, limit, take);
  }
  std::lock_guard lock(impl.mutex);
  fz_context* ctx = globals ? mu::shared_context("stream_data") : mu::context();
  if (!ctx) return std::unexpected(std::string("the file did not open again on this thread"));
  return read_stream_chunks(ctx, impl.doc, num, decoded, limit, take);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> View::stream_data(int num, bool decoded, std::size_t limit,
                                                                        std::size_t expected) const {
  std::vector<std::uint8_t> out;
  out.reserve(std::min(expected, limit));
  auto read = read_view_stream(*this, *impl_, num, decoded, limit,
                               [&](const unsigned char* p, std::size_t n) { out.insert(out.end(), p, p + n); });
  if (!read) return std::unexpected(read.error());
  return out;
}

std::expected<std::size_t, std::string> View::decoded_size(int num, std::size_t limit) const {
  return read_view_stream(*this, *impl_, num, true, limit, [](const unsigned char*, std::size_t) {});
}

std::optional<std::size_t> View::stream_offset(int num) const {
  std::lock_guard lock(impl_->mutex);
  pdf_document* doc = impl_->doc;
  std::int64_t at = -1;
  auto ran = mu::run(mu::context(), [&](fz_context* c) noexcept {
    // Caching the object reads its header, which sets the entry's stream offset.
    if (num <= 0 || num >= pdf_xref_len(c, doc) || !pdf_obj_num_is_stream(c, doc, num)) return;
    const pdf_xref_entry* e = pdf_get_xref_entry(c, doc, num);
    if (e && e->type == 'n' && !e->stm_buf && e->stm_ofs > 0) at = e->stm_ofs;
  });
  if (!ran || at < 0) return std::nullopt;
  return static_cast<std::size_t>(at);
}

namespace {

// Where the value of an object standing in the file starts and ends: after its "obj"
// keyword, up to "endobj" or its stream's "stream" keyword (or a bound, for a damaged one).
std::string_view stored_value(const FileBytes& bytes, std::int64_t ofs) {
  constexpr std::size_t kMaxText = 16u << 20;
  if (ofs < 0 || static_cast<std::uint64_t>(ofs) >= bytes.size()) return {};
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string_view text = all.substr(static_cast<std::size_t>(ofs), kMaxText);
  const std::size_t obj = text.substr(0, 64).find("obj");
  if (obj == std::string_view::npos) return {};
  text.remove_prefix(obj + 3);
  // One pass to whichever keyword comes first: a stream's data is never looked through.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == 's' && text.compare(i, 6, "stream") == 0) || (c == 'e' && text.compare(i, 6, "endobj") == 0))
      return text.substr(0, i);
  }
  return text;
}

// Reads the object stream `num`'s decoded data and its header of (number, offset) pairs.
std::shared_ptr<const detail::WideObjStm> look_through_objstm(pdf_document* doc, int num) {
  constexpr std::size_t kMaxData = 64u << 20;
  fz_context* ctx = mu::context();
  fz_buffer* buf = nullptr;
  std::int64_t first = -1;
  int count = 0;
  auto loaded = mu::run(ctx, [&](fz_context* c) noexcept {
    pdf_obj* o = pdf_load_object(c, doc, num);
    first = pdf_to_int64(c, pdf_dict_get(c, o, PDF_NAME(First)));
    count = pdf_dict_get_int(c, o, PDF_NAME(N));
    pdf_drop_obj(c, o);
    buf = pdf_load_stream_number(c, doc, num);
  });
  std::string data;
  if (loaded && buf) {
    unsigned char* p = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, buf, &p);
    if (len <= kMaxData) data.assign(reinterpret_cast<const char*>(p), len);
  }
  if (buf) (void)mu::run(ctx, [&](fz_context* c) noexcept { fz_drop_buffer(c, buf); });
  if (first < 0 || static_cast<std::uint64_t>(first) > data.size() || count <= 0) return nullptr;
  std::string_view body = std::string_view(data).substr(static_cast<std::size_t>(first));
  if (!has_wide_integer(body)) return nullptr;

  auto out = std::make_shared<detail::WideObjStm>();
  std::string_view head = std::string_view(data).substr(0, static_cast<std::size_t>(first));
  auto next_int = [&head]() -> std::optional<std::uint64_t> {
    while (!head.empty() && !(head.front() >= '0' && head.front() <= '9')) head.remove_prefix(1);
    std::uint64_t v = 0;
    auto r = std::from_chars(head.data(), head.data() + head.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    head.remove_prefix(static_cast<std::size_t>(r.ptr - head.data()));
    return v;
  };
  for (int i = 0; i < count; ++i) {
    auto n = next_int();
    auto at = next_int();
    if (!n || !at) break;
    if (*n > INT_MAX || *at > body.size()) continue;
    out->starts.emplace_back(static_cast<std::size_t>(*at), static_cast<int>(*n));
  }
  std::sort(out->starts.begin(), out->starts.end());
  out->text.assign(body);
  return out;
}

}  // namespace

std::optional<std::string> View::wide_integer_text(int num) const {
  std::lock_guard lock(impl_->mutex);
  pdf_document* doc = impl_->doc;
  char type = 0;
  std::int64_t ofs = -1;
  auto ran = mu::run(mu::context(), [&](fz_context* c) noexcept {
    if (num <= 0 || num >= pdf_xref_len(c, doc)) return;
    const pdf_xref_entry* e = pdf_get_xref_entry(c, doc, num);
    if (!e || e->stm_buf) return;
    type = e->type;
    ofs = e->ofs;
  });
  if (!ran) return std::nullopt;
  if (type == 'n') {
    std::string_view text = stored_value(*impl_->bytes, ofs);
    if (!has_wide_integer(text)) return std::nullopt;
    return std::string(text);
  }
  if (type != 'o' || ofs <= 0 || ofs > INT_MAX) return std::nullopt;
  const int stm = static_cast<int>(ofs);
  auto [it, fresh] = impl_->wide_objstm.try_emplace(stm);
  if (fresh) it->second = look_through_objstm(doc, stm);
  const detail::WideObjStm* w = it->second.get();
  if (!w) return std::nullopt;
  for (std::size_t i = 0; i < w->starts.size(); ++i) {
    if (w->starts[i].second != num) continue;
    const std::size_t from = w->starts[i].first;
    std::size_t to = w->text.size();
    for (std::size_t j = i + 1; j < w->starts.size(); ++j) {
      if (w->starts[j].first > from) {
        to = w->starts[j].first;
        break;
      }
    }
    std::string_view text = std::string_view(w->text).substr(from, to - from);
    if (!has_wide_integer(text)) return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

}  // namespace tirven::platform::pdf
