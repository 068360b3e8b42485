#include "platform/pdf/interp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "platform/pdf/mu.h"
#include "platform/pdf/render.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tirven::platform::pdf {

namespace {

using OpPlain = void (*)(fz_context*, pdf_processor*);
using OpInt = void (*)(fz_context*, pdf_processor*, int);
using OpTf = void (*)(fz_context*, pdf_processor*, const char*, pdf_font_desc*, float);
using OpBMC = void (*)(fz_context*, pdf_processor*, const char*);
using OpBDC = void (*)(fz_context*, pdf_processor*, const char*, pdf_obj*, pdf_obj*);
using OpForm = void (*)(fz_context*, pdf_processor*, const char*, pdf_obj*, pdf_obj*);
using OpDoImage = void (*)(fz_context*, pdf_processor*, const char*, fz_image*);

struct FontEntry {
  fz_font* font = nullptr;  // kept until the run ends, so its address names one font throughout
  GlyphFont info;
  // The advance of every glyph id when some differ from the engine's widths (see
  // read_shared_widths); usually empty.
  std::vector<float> advances;
  // A CID font drawn with a substitute program (see advance_of).
  bool substitute_cid = false;
  bool widths_read = false;
  // A vertical font (WMode 1): its default metrics and, by glyph id, the glyphs its W2 array
  // gives metrics of (x, y, advance, all in thousandths of an em).
  bool vertical = false;
  std::array<float, 3> default_vmtx{0, 880, -1000};
  std::vector<std::array<float, 3>> vmtx;
  std::vector<bool> has_vmtx;
};

// Everything one run_page needs across MuPDF's callbacks. The run processor and the device
// reach it by pointer; C++ containers here are only grown inside noexcept helpers, so no
// MuPDF error can unwind through a frame that owns one.
struct RunState {
  Device* device = nullptr;
  fz_context* ctx = nullptr;  // the context of the glyph run being delivered
  pdf_processor* proc = nullptr;
  bool failed = false;  // the device threw

  // The run processor's own operators, which the hooks forward to.
  OpPlain op_q = nullptr, op_Q = nullptr, op_BT = nullptr, op_ET = nullptr, op_EMC = nullptr;
  OpInt op_Tr = nullptr;
  OpTf op_Tf = nullptr;
  OpBMC op_BMC = nullptr;
  OpBDC op_BDC = nullptr;
  OpForm op_Do_form = nullptr;

  // Enough of the graphics state to know when pending text may be flushed safely.
  bool in_text = false;
  int depth = 0;
  std::array<int, 64> render{};  // text render mode per saved level; deeper levels share the last

  // Text filled and stroked (or clipped) arrives twice with the same object: report it once.
  fz_text* last_text = nullptr;  // kept
  fz_matrix last_ctm{};

  std::vector<FontEntry> fonts;
  std::size_t last_font = 0;
  std::vector<Glyph> glyphs;
  std::vector<char32_t> chars;

  // Images: set up only when the device wants them.
  bool want_images = false;
  pdf_document* doc = nullptr;
  OpDoImage op_Do_image = nullptr;
  OpForm op_Do_form_next = nullptr;  // the form hook that the image hook wraps
  std::vector<pdf_obj*> resources;   // innermost last; borrowed from the running processor
  int mask_depth = 0;                // inside a soft mask's definition
  // The image XObject that op_Do_image is drawing, once its resource entry is confirmed.
  fz_image* pending = nullptr;  // not kept
  Ref pending_ref;
  bool pending_decode = false;
  bool pending_decoded = false;  // its pixels were decoded for the device
  fz_buffer* pending_stored = nullptr;  // kept
  std::vector<std::string> filters;
  std::vector<std::uint8_t> samples, alpha;

  // Paths: set up only when the device wants them. A fill is held back until the next call,
  // since a path both filled and stroked arrives as a fill and then a stroke of the same path.
  bool want_paths = false;
  std::vector<PathElement> elements;
  bool walk_failed = false;
  const fz_path* pending_fill = nullptr;  // kept
  fz_matrix pending_ctm{};
  bool pending_even_odd = false;
};

thread_local RunState* t_state = nullptr;

struct Adapter {
  fz_device super;  // first: MuPDF treats the block as an fz_device
  RunState* state;
};

// ---- helpers that touch C++ containers (never MuPDF) -----------------------------------------

bool size_buffers(RunState* s, std::size_t n) noexcept {
  try {
    if (s->glyphs.size() < n) s->glyphs.resize(n);
    if (s->chars.size() < n) s->chars.resize(n);
    return true;
  } catch (...) {
    return false;
  }
}

bool add_font(RunState* s, fz_font* font, const GlyphFont& info) noexcept {
  try {
    FontEntry e;
    e.font = font;
    e.info = info;
    s->fonts.push_back(std::move(e));
    s->last_font = s->fonts.size() - 1;
    return true;
  } catch (...) {
    return false;
  }
}

bool set_advances(FontEntry* fe, std::span<const short> widths, std::span<const std::pair<int, float>> changed) noexcept {
  try {
    fe->advances.assign(widths.begin(), widths.end());
    for (const auto& [gid, w] : changed) fe->advances[static_cast<std::size_t>(gid)] = w;
    return true;
  } catch (...) {
    return false;
  }
}

bool set_vmtx(FontEntry* fe, std::size_t gid, std::array<float, 3> v) noexcept {
  try {
    if (fe->vmtx.size() <= gid) {
      fe->vmtx.resize(gid + 1);
      fe->has_vmtx.resize(gid + 1, false);
    }
    fe->vmtx[gid] = v;
    fe->has_vmtx[gid] = true;
    return true;
  } catch (...) {
    return false;
  }
}

void deliver(RunState* s, const GlyphRun& run) noexcept {
  try {
    s->device->glyph_run(run);
  } catch (...) {
    s->failed = true;
  }
}

void notify_begin(RunState* s, const char* tag, bool has_mcid, std::uint32_t mcid) noexcept {
  try {
    s->device->begin_marked_content(tag ? std::string_view(tag) : std::string_view(),
                                    has_mcid ? std::optional<std::uint32_t>(mcid) : std::nullopt);
  } catch (...) {
    s->failed = true;
  }
}

void notify_actual_text(RunState* s, const char* text) noexcept {
  try {
    s->device->actual_text(std::string_view(text));
  } catch (...) {
    s->failed = true;
  }
}

void notify_language(RunState* s, const char* text) noexcept {
  try {
    s->device->marked_language(std::string_view(text));
  } catch (...) {
    s->failed = true;
  }
}

void notify_end(RunState* s) noexcept {
  try {
    s->device->end_marked_content();
  } catch (...) {
    s->failed = true;
  }
}

void flush_pending_path(fz_context* ctx, RunState* s);

// ---- fonts ------------------------------------------------------------------------------------

FontKind program_kind(std::span<const std::uint8_t> p) {
  if (p.size() >= 4) {
    const bool sfnt_tt = p[0] == 0 && p[1] == 1 && p[2] == 0 && p[3] == 0;
    if (sfnt_tt || std::memcmp(p.data(), "true", 4) == 0 || std::memcmp(p.data(), "ttcf", 4) == 0)
      return FontKind::TrueType;
  }
  return FontKind::Type1;
}

GlyphFont describe(fz_context* ctx, fz_font* font) {
  GlyphFont info;
  info.id = font;
  info.name = fz_font_name(ctx, font);
  info.bold = font->flags.is_bold;
  info.italic = font->flags.is_italic;
  info.serif = font->flags.is_serif;
  info.monospaced = font->flags.is_mono;
  if (font->buffer) {
    unsigned char* data = nullptr;
    const std::size_t n = fz_buffer_storage(ctx, font->buffer, &data);
    info.program = {data, n};
  }
  info.kind = font->t3procs ? FontKind::Type3 : program_kind(info.program);
  return info;
}

// The entry of a font, added (and kept) on first sight; null when memory ran out.
FontEntry* font_entry(fz_context* ctx, RunState* s, fz_font* font) {
  if (s->last_font < s->fonts.size() && s->fonts[s->last_font].font == font)
    return &s->fonts[s->last_font];
  for (std::size_t i = 0; i < s->fonts.size(); ++i) {
    if (s->fonts[i].font == font) {
      s->last_font = i;
      return &s->fonts[i];
    }
  }
  if (!add_font(s, font, describe(ctx, font))) return nullptr;
  fz_keep_font(ctx, font);
  return &s->fonts.back();
}

// The engine keeps the PDF widths by glyph, the widest where codes of a simple font share a
// glyph, as in a subset whose Differences name a glyph that its built-in encoding has at
// another code. The widest runs past the glyph the page shows and hides the gap after it, so
// such a glyph's advance is the width of its codes nearest the program's own advance. A
// substitute font (drawn stretched to the widths) keeps the widest.
void read_shared_widths(fz_context* ctx, pdf_font_desc* desc, FontEntry* fe) {
  fz_font* font = desc->font;
  if (font->t3procs || !font->width_table || font->flags.ft_stretch || !font->ft_face ||
      fe->info.kind == FontKind::Type0)
    return;
  std::array<int, 256> gid_of, width_of;
  gid_of.fill(-1);
  width_of.fill(0);
  bool clash = false;
  for (int i = 0; i < desc->hmtx_len; ++i) {
    const pdf_hmtx& h = desc->hmtx[i];
    for (int code = h.lo; code <= std::min<int>(h.hi, 255); ++code) {
      // A simple font's codes are its CIDs; most map through a plain table.
      const int gid = desc->to_ttf_cmap ? pdf_font_cid_to_gid(ctx, desc, code)
                      : desc->cid_to_gid && static_cast<std::size_t>(code) < desc->cid_to_gid_len
                          ? desc->cid_to_gid[code]
                          : code;
      if (gid < 0 || gid >= font->width_count) continue;
      gid_of[static_cast<std::size_t>(code)] = gid;
      width_of[static_cast<std::size_t>(code)] = h.w;
      // The engine's width is the widest of the glyph's codes: a narrower code means a clash.
      // Codes of glyphs left out of a subset all fall on .notdef, which shows no text.
      clash = clash || (gid > 0 && h.w < font->width_table[gid]);
    }
  }
  if (!clash) return;
  std::array<std::pair<int, float>, 256> out;
  std::size_t n = 0;
  for (std::size_t code = 0; code < 256; ++code) {
    const int gid = gid_of[code];
    if (gid <= 0 || width_of[code] >= font->width_table[gid]) continue;
    bool seen = false;
    for (std::size_t k = 0; k < n && !seen; ++k) seen = out[k].first == gid;
    if (seen) continue;
    const double own = static_cast<double>(fz_advance_glyph(ctx, font, gid, 0)) * 1000.0;
    double best = font->width_table[gid];
    for (std::size_t other = code; other < 256; ++other)
      if (gid_of[other] == gid && std::fabs(width_of[other] - own) < std::fabs(best - own)) best = width_of[other];
    out[n++] = {gid, static_cast<float>(best)};
  }
  if (n == 0) return;
  const std::span<const short> widths(font->width_table, static_cast<std::size_t>(font->width_count));
  if (!set_advances(fe, widths, std::span<const std::pair<int, float>>(out.data(), n)))
    fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
}

// The width of the font's space and whether it is of fixed pitch, both as the font dictionary
// draws it: a substitute program's pitch says nothing about the widths it is drawn to. A width
// only counts when the font gives it for that code; the default width says nothing of a space.
void read_spacing(const pdf_font_desc* desc, FontEntry* fe) noexcept {
  fe->info.fixed_pitch = (desc->flags & PDF_FD_FIXED_PITCH) != 0;
  int common = -1;
  long covered = 0;
  bool equal = true;
  for (int i = 0; i < desc->hmtx_len; ++i) {
    const pdf_hmtx& h = desc->hmtx[i];
    if (h.w <= 0) continue;
    covered += h.hi - h.lo + 1;
    if (common < 0) common = h.w;
    equal = equal && h.w == common;
  }
  // A few codes of one width say little: a subset of two letters may match by chance.
  if (equal && covered >= 4) fe->info.fixed_pitch = true;

  if (!desc->cid_to_ucs) return;
  int code = -1;
  if (desc->cid_to_ucs_len > 32 && desc->cid_to_ucs[32] == 32) {
    code = 32;
  } else {
    for (std::size_t c = 0; c < desc->cid_to_ucs_len && code < 0; ++c)
      if (desc->cid_to_ucs[c] == 32) code = static_cast<int>(c);
  }
  if (code < 0) return;
  for (int i = 0; i < desc->hmtx_len; ++i) {
    const pdf_hmtx& h = desc->hmtx[i];
    if (h.lo <= code && code <= h.hi) {
      if (h.w > 0 && h.w < 100000) fe->info.space = h.w;
      return;
    }
  }
}

// A vertical font's metrics as the engine draws it: the default from DW2, the W2 entries by
// the glyph their CID draws (the device sees glyph ids only).
constexpr int kMaxVmtxGlyphs = 65536;

void read_vertical(fz_context* ctx, pdf_font_desc* desc, FontEntry* fe) {
  fe->vertical = true;
  fe->default_vmtx = {0, static_cast<float>(desc->dvmtx.y), static_cast<float>(desc->dvmtx.w)};
  long budget = kMaxVmtxGlyphs;
  for (int i = 0; i < desc->vmtx_len && budget > 0; ++i) {
    const pdf_vmtx& v = desc->vmtx[i];
    for (int cid = v.lo; cid <= v.hi && budget > 0; ++cid, --budget) {
      const int gid = pdf_font_cid_to_gid(ctx, desc, cid);
      if (gid < 0 || gid >= kMaxVmtxGlyphs) continue;
      if (!set_vmtx(fe, static_cast<std::size_t>(gid),
                    {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.w)}))
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    }
  }
}

// The advance in thousandths of an em: the PDF widths where the engine keeps them by glyph,
// else the program's own metrics; for a Type 3 font its Widths through its FontMatrix.
//
// A CID font drawn with a substitute program reaches its glyphs through Unicode, so CIDs of
// different widths meet on one glyph: a Japanese font's half-width hiragana (500 in its W
// array) fall on the full-width ones the page draws at the default width (1000), and the
// engine keeps the widest width W gives for the glyph, the half one. Such a glyph advances by
// the nearer, of that width and the default, to the substitute's own advance: a CJK program's
// full-width glyphs are an em wide, its half-width ones half of it.
double advance_of(fz_context* ctx, const FontEntry& fe, int gid) {
  fz_font* font = fe.font;
  if (gid < 0) return 0;
  if (font->t3procs) return gid < 256 ? static_cast<double>(fz_advance_glyph(ctx, font, gid, 0)) * 1000.0 : 0;
  if (!fe.advances.empty())
    return static_cast<std::size_t>(gid) < fe.advances.size() ? fe.advances[static_cast<std::size_t>(gid)]
                                                               : font->width_default;
  if (font->width_table) {
    const double table = gid < font->width_count ? font->width_table[gid] : font->width_default;
    const double dw = font->width_default;
    if (!fe.substitute_cid || table == dw) return table;
    const double own = static_cast<double>(fz_advance_glyph(ctx, font, gid, 0)) * 1000.0;
    return std::fabs(dw - own) < std::fabs(table - own) ? dw : table;
  }
  return static_cast<double>(fz_advance_glyph(ctx, font, gid, 0)) * 1000.0;
}

bool usable_ucs(int ucs) {
  return ucs >= 0 && ucs <= 0x10FFFF && !(ucs >= 0xD800 && ucs <= 0xDFFF) && ucs != 0xFFFD;
}

// ---- the device -------------------------------------------------------------------------------

std::uint8_t colour_byte(float c) {
  if (!(c > 0)) return 0;  // NaN too
  return static_cast<std::uint8_t>(std::min(255.0, std::trunc(static_cast<double>(c) * 255.0 + 0.5)));
}

// Gray and RGB components are taken as they are; every other space goes through the engine's
// conversion (CMYK by its own formula, ICC and the rest by their profiles).
std::optional<std::array<std::uint8_t, 3>> paint_of(fz_context* ctx, fz_colorspace* cs, const float* color,
                                                    fz_color_params params) {
  if (!cs || !color) return std::nullopt;
  float rgb[3] = {0, 0, 0};
  const int n = fz_colorspace_n(ctx, cs);
  const enum fz_colorspace_type type = fz_colorspace_type(ctx, cs);
  if (type == FZ_COLORSPACE_GRAY && n == 1) {
    rgb[0] = rgb[1] = rgb[2] = color[0];
  } else if (type == FZ_COLORSPACE_RGB && n == 3) {
    rgb[0] = color[0], rgb[1] = color[1], rgb[2] = color[2];
  } else {
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params);
  }
  return std::array<std::uint8_t, 3>{colour_byte(rgb[0]), colour_byte(rgb[1]), colour_byte(rgb[2])};
}

void on_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, TextMode mode,
             std::optional<std::array<std::uint8_t, 3>> paint = std::nullopt) {
  RunState* s = reinterpret_cast<Adapter*>(dev)->state;
  if (s->failed || !text) return;
  flush_pending_path(ctx, s);
  if (text == s->last_text && std::memcmp(&ctm, &s->last_ctm, sizeof ctm) == 0) return;
  fz_drop_text(ctx, s->last_text);
  s->last_text = fz_keep_text(ctx, text);
  s->last_ctm = ctm;

  for (const fz_text_span* span = text->head; span && !s->failed; span = span->next) {
    if (span->len <= 0 || !span->font) continue;
    FontEntry* fe = font_entry(ctx, s, span->font);
    if (!fe || !size_buffers(s, static_cast<std::size_t>(span->len))) {
      s->failed = true;
      break;
    }
    Glyph* g = s->glyphs.data();
    char32_t* ch = s->chars.data();
    std::size_t ng = 0, nc = 0;
    const fz_matrix trm = span->trm;
    // Only fonts whose dictionary said WMode 1 (the engine marks text of others so too).
    const bool vertical = span->wmode && fe->vertical;
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& it = span->items[i];
      // The engine splits a multi-character mapping into one item with the glyph and
      // followers with glyph -1 at the same place.
      if (it.gid < 0 && ng > 0) {
        if (usable_ucs(it.ucs)) {
          ch[nc++] = static_cast<char32_t>(it.ucs);
          g[ng - 1].text = std::u32string_view(g[ng - 1].text.data(), g[ng - 1].text.size() + 1);
        }
        continue;
      }
      Glyph& glyph = g[ng++];
      glyph.gid = it.gid;
      glyph.advance = advance_of(ctx, *fe, it.gid);
      glyph.transform = Matrix{trm.a / 1000.0, trm.b / 1000.0, trm.c / 1000.0, trm.d / 1000.0,
                               it.x, it.y};
      glyph.pen_x = glyph.pen_y = glyph.width = 0;
      if (vertical) {
        // The engine draws the glyph with its vertical origin moved onto the pen.
        std::array<float, 3> v = fe->default_vmtx;
        v[0] = static_cast<float>(glyph.advance / 2);
        const auto gi = static_cast<std::size_t>(it.gid);
        if (it.gid >= 0 && gi < fe->has_vmtx.size() && fe->has_vmtx[gi]) v = fe->vmtx[gi];
        glyph.width = glyph.advance;
        glyph.pen_x = v[0];
        glyph.pen_y = v[1];
        glyph.advance = -static_cast<double>(v[2]);
      }
      const std::size_t start = nc;
      if (usable_ucs(it.ucs)) ch[nc++] = static_cast<char32_t>(it.ucs);
      glyph.text = std::u32string_view(ch + start, nc - start);
    }
    GlyphRun run;
    run.transform = Matrix{ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
    run.font = &fe->info;
    run.mode = mode;
    run.glyphs = std::span<const Glyph>(g, ng);
    run.vertical = vertical;
    run.rgb = paint;
    s->ctx = ctx;
    deliver(s, run);
    s->ctx = nullptr;
  }
  if (s->failed) fz_throw(ctx, FZ_ERROR_ABORT, "the drawing device failed");
}

void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float, fz_color_params params) {
  on_text(ctx, dev, text, ctm, TextMode::Fill, paint_of(ctx, cs, color, params));
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float, fz_color_params params) {
  on_text(ctx, dev, text, ctm, TextMode::Stroke, paint_of(ctx, cs, color, params));
}
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  on_text(ctx, dev, text, ctm, TextMode::Clip);
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                      fz_matrix ctm, fz_rect) {
  on_text(ctx, dev, text, ctm, TextMode::Clip);
}
void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  on_text(ctx, dev, text, ctm, TextMode::Invisible);
}

// ---- glyph outlines ----------------------------------------------------------------------------

// The glyph's path walked into PathElements (the engine raises quadratic curves to cubic ones).
struct OutlineSink {
  std::vector<PathElement>* out;
  bool failed;
};

void put_element(void* arg, PathVerb verb, PathPoint a = {}, PathPoint b = {}, PathPoint c = {}) noexcept {
  auto* sink = static_cast<OutlineSink*>(arg);
  try {
    sink->out->push_back(PathElement{verb, {a, b, c}});
  } catch (...) {
    sink->failed = true;
  }
}

void outline_move(fz_context*, void* a, float x, float y) { put_element(a, PathVerb::Move, {x, y}); }
void outline_line(fz_context*, void* a, float x, float y) { put_element(a, PathVerb::Line, {x, y}); }
void outline_curve(fz_context*, void* a, float x1, float y1, float x2, float y2, float x3, float y3) {
  put_element(a, PathVerb::Curve, {x1, y1}, {x2, y2}, {x3, y3});
}
void outline_close(fz_context*, void* a) { put_element(a, PathVerb::Close); }

// ---- the forwarding hooks on the run processor ------------------------------------------------
// They replace operators of the run processor itself rather than wrapping it in a second
// processor: the run processor recurses into forms, patterns and annotations through its own
// table, so hooks placed there also see the marked content inside them.

RunState* state_of(pdf_processor* proc) {
  RunState* s = t_state;
  return s && s->proc == proc ? s : nullptr;
}

int& render_mode(RunState* s) {
  return s->render[static_cast<std::size_t>(std::min(s->depth, static_cast<int>(s->render.size()) - 1))];
}

// The run processor collects a text object's glyphs and hands them to the device only when the
// graphics state changes or the object ends. A save and restore flushes them without changing
// anything, so that text before a marked-content boundary is reported before it. Clipping text
// (render modes 4-7) is left alone: restoring would drop the clip it accumulates.
void flush_text(fz_context* ctx, pdf_processor* proc, RunState* s) {
  if (!s->in_text || render_mode(s) >= 4) return;
  s->op_q(ctx, proc);
  s->op_Q(ctx, proc);
}

void check_device(fz_context* ctx, RunState* s) {
  if (s->failed) fz_throw(ctx, FZ_ERROR_ABORT, "the drawing device failed");
}

void hook_q(fz_context* ctx, pdf_processor* proc) {
  if (RunState* s = state_of(proc)) {
    const int mode = render_mode(s);
    ++s->depth;
    render_mode(s) = mode;
    s->op_q(ctx, proc);
  }
}

void hook_Q(fz_context* ctx, pdf_processor* proc) {
  if (RunState* s = state_of(proc)) {
    if (s->depth > 0) --s->depth;
    s->op_Q(ctx, proc);
  }
}

void hook_BT(fz_context* ctx, pdf_processor* proc) {
  if (RunState* s = state_of(proc)) {
    s->in_text = true;
    s->op_BT(ctx, proc);
  }
}

void hook_ET(fz_context* ctx, pdf_processor* proc) {
  if (RunState* s = state_of(proc)) {
    s->op_ET(ctx, proc);
    s->in_text = false;
  }
}

void hook_Tr(fz_context* ctx, pdf_processor* proc, int render) {
  if (RunState* s = state_of(proc)) {
    render_mode(s) = render;
    s->op_Tr(ctx, proc, render);
  }
}

void hook_Tf(fz_context* ctx, pdf_processor* proc, const char* name, pdf_font_desc* desc,
             float size) {
  RunState* s = state_of(proc);
  if (!s) return;
  s->op_Tf(ctx, proc, name, desc, size);
  if (!desc || !desc->font) return;
  FontEntry* fe = font_entry(ctx, s, desc->font);
  if (!fe) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
  fe->info.has_to_unicode = desc->to_unicode != nullptr;
  const pdf_cmap* enc = desc->encoding;
  if (fe->info.kind != FontKind::Type3 && enc && enc->codespace_len > 0 && enc->codespace[0].n >= 2)
    fe->info.kind = FontKind::Type0;
  if (!fe->widths_read) {
    fe->widths_read = true;
    read_shared_widths(ctx, desc, fe);
    fe->substitute_cid = fe->info.kind == FontKind::Type0 && !desc->is_embedded && desc->to_ttf_cmap &&
                         desc->font->width_table && desc->font->ft_face;
    read_spacing(desc, fe);
    if (desc->wmode == 1) read_vertical(ctx, desc, fe);
  }
}

void hook_BMC(fz_context* ctx, pdf_processor* proc, const char* tag) {
  RunState* s = state_of(proc);
  if (!s) return;
  flush_text(ctx, proc, s);
  s->op_BMC(ctx, proc, tag);
  notify_begin(s, tag, false, 0);
  check_device(ctx, s);
}

void hook_BDC(fz_context* ctx, pdf_processor* proc, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
  RunState* s = state_of(proc);
  if (!s) return;
  flush_text(ctx, proc, s);
  s->op_BDC(ctx, proc, tag, raw, cooked);
  bool has = false;
  std::uint32_t mcid = 0;
  // Only an inline dictionary counts; a named property list is a name here.
  if (raw && !pdf_is_indirect(ctx, raw) && pdf_is_dict(ctx, raw)) {
    pdf_obj* m = pdf_dict_get(ctx, raw, PDF_NAME(MCID));
    if (pdf_is_int(ctx, m)) {
      const std::int64_t v = pdf_to_int64(ctx, m);
      if (v >= 0 && v <= 0xFFFFFFFFll) {
        has = true;
        mcid = static_cast<std::uint32_t>(v);
      }
    }
  }
  notify_begin(s, tag, has, mcid);
  check_device(ctx, s);
  // A named property list arrives looked up as `cooked`.
  pdf_obj* props = pdf_is_dict(ctx, cooked) ? cooked : pdf_is_dict(ctx, raw) ? raw : nullptr;
  pdf_obj* actual = props ? pdf_dict_get(ctx, props, PDF_NAME(ActualText)) : nullptr;
  if (pdf_is_string(ctx, actual)) {
    notify_actual_text(s, pdf_to_text_string(ctx, actual));
    check_device(ctx, s);
  }
  pdf_obj* lang = props ? pdf_dict_get(ctx, props, PDF_NAME(Lang)) : nullptr;
  if (pdf_is_string(ctx, lang)) {
    notify_language(s, pdf_to_text_string(ctx, lang));
    check_device(ctx, s);
  }
}

void hook_EMC(fz_context* ctx, pdf_processor* proc) {
  RunState* s = state_of(proc);
  if (!s) return;
  flush_text(ctx, proc, s);
  s->op_EMC(ctx, proc);
  notify_end(s);
  check_device(ctx, s);
}

void hook_Do_form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form,
                  pdf_obj* resources) {
  RunState* s = state_of(proc);
  if (!s) return;
  // The form runs in a state saved and restored by the run processor itself.
  const int depth = s->depth;
  const int mode = render_mode(s);
  const bool in_text = s->in_text;
  s->op_Do_form(ctx, proc, name, form, resources);
  s->depth = depth;
  render_mode(s) = mode;
  s->in_text = in_text;
}

void install_hooks(pdf_processor* proc, RunState* s) {
  s->proc = proc;
  s->op_q = proc->op_q, proc->op_q = hook_q;
  s->op_Q = proc->op_Q, proc->op_Q = hook_Q;
  s->op_BT = proc->op_BT, proc->op_BT = hook_BT;
  s->op_ET = proc->op_ET, proc->op_ET = hook_ET;
  s->op_Tr = proc->op_Tr, proc->op_Tr = hook_Tr;
  s->op_Tf = proc->op_Tf, proc->op_Tf = hook_Tf;
  s->op_BMC = proc->op_BMC, proc->op_BMC = hook_BMC;
  s->op_BDC = proc->op_BDC, proc->op_BDC = hook_BDC;
  s->op_EMC = proc->op_EMC, proc->op_EMC = hook_EMC;
  s->op_Do_form = proc->op_Do_form, proc->op_Do_form = hook_Do_form;
}

// ---- images ------------------------------------------------------------------------------------
// The engine's image callbacks give neither the object reference nor the filters, so the
// Do operator is hooked too: the name is looked up in the innermost resources (kept on a stack
// across forms) and the result is trusted only when the engine's own image cache holds that
// very image under that object. Images in patterns or Type 3 glyphs, whose resources the
// stack does not see, are then reported without a reference.

constexpr std::uint64_t kMaxImageBytes = 536870912;  // 512 MiB of decoded pixels

bool push_resources(RunState* s, pdf_obj* res) noexcept {
  try {
    s->resources.push_back(res);
    return true;
  } catch (...) {
    return false;
  }
}

bool add_filter(RunState* s, const char* name) noexcept {
  try {
    s->filters.emplace_back(name ? name : "");
    return true;
  } catch (...) {
    return false;
  }
}

bool size_pixels(RunState* s, std::size_t samples, std::size_t alpha) noexcept {
  try {
    s->samples.resize(samples);
    s->alpha.resize(alpha);
    return true;
  } catch (...) {
    return false;
  }
}

bool wants_pixels(RunState* s, const Ref& ref) noexcept {
  try {
    return s->device->wants_pixels(ref);
  } catch (...) {
    s->failed = true;
    return false;
  }
}

void deliver_image(RunState* s, const DrawnImage& image) noexcept {
  try {
    s->device->image(image);
  } catch (...) {
    s->failed = true;
  }
}

void clear_pending(fz_context* ctx, RunState* s) {
  fz_drop_buffer(ctx, s->pending_stored);
  s->pending_stored = nullptr;
  s->pending = nullptr;
  s->pending_decoded = false;
  s->filters.clear();
}

bool has_dct(const RunState* s) {
  for (const std::string& f : s->filters)
    if (f == "DCTDecode") return true;
  return false;
}

void image_Do_form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form,
                   pdf_obj* resources) {
  RunState* s = state_of(proc);
  if (!s) return;
  pdf_obj* own = pdf_xobject_resources(ctx, form);
  if (!push_resources(s, own ? own : resources)) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
  fz_try(ctx) { s->op_Do_form_next(ctx, proc, name, form, resources); }
  fz_always(ctx) { s->resources.pop_back(); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

void image_Do_image(fz_context* ctx, pdf_processor* proc, const char* name, fz_image* image) {
  RunState* s = state_of(proc);
  if (!s) return;
  clear_pending(ctx, s);
  pdf_obj* rdb = s->resources.empty() ? nullptr : s->resources.back();
  pdf_obj* xobj = pdf_dict_gets(ctx, pdf_dict_get(ctx, rdb, PDF_NAME(XObject)), name);
  if (image && pdf_is_indirect(ctx, xobj) && pdf_is_stream(ctx, xobj)) {
    auto* cached = static_cast<fz_image*>(pdf_find_item(ctx, fz_drop_image_imp, xobj));
    fz_drop_image(ctx, cached);
    if (cached == image) {
      s->pending = image;
      s->pending_ref = Ref{pdf_to_num(ctx, xobj), pdf_to_gen(ctx, xobj)};
      s->pending_decode = pdf_dict_get(ctx, xobj, PDF_NAME(Decode)) != nullptr;
      pdf_obj* f = pdf_dict_get(ctx, xobj, PDF_NAME(Filter));
      bool ok = true;
      if (pdf_is_name(ctx, f)) {
        ok = add_filter(s, pdf_to_name(ctx, f));
      } else if (pdf_is_array(ctx, f)) {
        for (int i = 0, n = pdf_array_len(ctx, f); i < n && ok; ++i)
          ok = add_filter(s, pdf_to_name(ctx, pdf_array_get(ctx, f, i)));
      }
      if (!ok) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
      if (has_dct(s)) s->pending_stored = pdf_load_raw_stream_number(ctx, s->doc, s->pending_ref.num);
    }
  }
  fz_try(ctx) { s->op_Do_image(ctx, proc, name, image); }
  fz_always(ctx) {
    // An image whose pixels the device took leaves the document's cache, and its decoded
    // pixels the store with it once the interpreter lets go: the device holds its own copy,
    // and later drawings are only measured.
    if (s->pending_decoded) pdf_remove_item(ctx, fz_drop_image_imp, xobj);
    clear_pending(ctx, s);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

void image_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                      fz_color_params) {
  ++reinterpret_cast<Adapter*>(dev)->state->mask_depth;
}

void image_end_mask(fz_context*, fz_device* dev) {
  RunState* s = reinterpret_cast<Adapter*>(dev)->state;
  if (s->mask_depth > 0) --s->mask_depth;
}

bool too_large(const fz_image* image) {
  if (!image || image->w <= 0 || image->h <= 0) return true;
  const std::uint64_t px = static_cast<std::uint64_t>(image->w) * static_cast<std::uint64_t>(image->h);
  return px > kMaxImageBytes / 4;  // room for up to three colour channels and alpha
}

// Decodes the image to gray or RGB (alpha kept when the pixels carry it) and its mask, both
// unscaled. False, with nothing kept, when either does not decode.
bool decode_image(fz_context* ctx, fz_image* image, fz_pixmap** color_out, fz_pixmap** mask_out) {
  fz_pixmap* color = nullptr;
  fz_pixmap* mask = nullptr;
  fz_pixmap* converted = nullptr;
  bool ok = false;
  fz_var(color);
  fz_var(mask);
  fz_var(converted);
  fz_var(ok);
  fz_try(ctx) {
    if (too_large(image) || (image->mask && too_large(image->mask)))
      fz_throw(ctx, FZ_ERROR_GENERIC, "image too large");
    color = fz_get_unscaled_pixmap_from_image(ctx, image);
    fz_colorspace* cs = color->colorspace;
    const bool gray = cs && fz_colorspace_type(ctx, cs) == FZ_COLORSPACE_GRAY;
    const bool rgb = cs && fz_colorspace_type(ctx, cs) == FZ_COLORSPACE_RGB && color->n - color->alpha == 3;
    if (!cs || (!gray && !rgb) || color->s != 0) {
      converted = fz_convert_pixmap(ctx, color, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 1);
      fz_drop_pixmap(ctx, color);
      color = converted;
      converted = nullptr;
    }
    if (image->mask) mask = fz_get_unscaled_pixmap_from_image(ctx, image->mask);
    ok = true;
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, converted);
    fz_drop_pixmap(ctx, color);
    fz_drop_pixmap(ctx, mask);
    color = mask = nullptr;
  }
  *color_out = color;
  *mask_out = mask;
  return ok;
}

// Copies the pixmaps into the state's buffers: colour without alpha (straightened when the
// pixmap carried premultiplied alpha), and the mask or the pixmap's own alpha.
bool copy_pixels(RunState* s, const fz_pixmap* color, const fz_pixmap* mask, DrawnImage& out) {
  const int comps = color->n - color->alpha;
  if (comps != 1 && comps != 3) return false;
  const auto w = static_cast<std::size_t>(color->w), h = static_cast<std::size_t>(color->h);
  const bool own_alpha = color->alpha && !mask;
  std::size_t aw = 0, ah = 0;
  if (mask) aw = static_cast<std::size_t>(mask->w), ah = static_cast<std::size_t>(mask->h);
  if (own_alpha) aw = w, ah = h;
  // Packed colour without alpha is reported where the pixmap holds it: a large image is not
  // held twice.
  const bool in_place = !color->alpha && color->n == comps &&
                        static_cast<std::size_t>(color->stride) == w * static_cast<std::size_t>(comps);
  if (!size_pixels(s, in_place ? 0 : w * h * static_cast<std::size_t>(comps), aw * ah)) return false;
  for (std::size_t y = 0; !in_place && y < h; ++y) {
    const unsigned char* row = color->samples + static_cast<std::ptrdiff_t>(y) * color->stride;
    std::uint8_t* dst = s->samples.data() + y * w * static_cast<std::size_t>(comps);
    for (std::size_t x = 0; x < w; ++x) {
      const unsigned char* px = row + x * color->n;
      const unsigned a = color->alpha ? px[comps] : 255;
      for (int c = 0; c < comps; ++c) {
        unsigned v = px[c];
        if (a < 255) v = a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a);
        *dst++ = static_cast<std::uint8_t>(v);
      }
      if (own_alpha) s->alpha[y * w + x] = static_cast<std::uint8_t>(a);
    }
  }
  if (mask) {
    for (std::size_t y = 0; y < ah; ++y) {
      const unsigned char* row = mask->samples + static_cast<std::ptrdiff_t>(y) * mask->stride;
      for (std::size_t x = 0; x < aw; ++x) s->alpha[y * aw + x] = row[x * mask->n];
    }
  }
  out.width = color->w;
  out.height = color->h;
  out.components = comps;
  out.samples = in_place ? std::span<const std::uint8_t>(color->samples, w * h * static_cast<std::size_t>(comps))
                         : std::span<const std::uint8_t>(s->samples);
  out.alpha_width = static_cast<int>(aw);
  out.alpha_height = static_cast<int>(ah);
  out.alpha = s->alpha;
  return true;
}

void image_fill(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float,
                fz_color_params) {
  RunState* s = reinterpret_cast<Adapter*>(dev)->state;
  if (s->failed || s->mask_depth > 0 || !image) return;
  flush_pending_path(ctx, s);
  DrawnImage out;
  out.transform = Matrix{ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
  if (image == s->pending) {
    out.ref = s->pending_ref;
    out.has_decode = s->pending_decode;
    if (s->pending_stored) {
      unsigned char* data = nullptr;
      const std::size_t n = fz_buffer_storage(ctx, s->pending_stored, &data);
      out.stored = {data, n};
    }
  } else {
    // Inline, or an image whose object could not be confirmed: only a JPEG's data is known.
    s->filters.clear();
    out.has_decode = image->use_decode;
    fz_compressed_buffer* cbuf = fz_compressed_image_buffer(ctx, image);
    if (cbuf && cbuf->params.type == FZ_IMAGE_JPEG && cbuf->buffer) {
      if (!add_filter(s, "DCTDecode")) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
      unsigned char* data = nullptr;
      const std::size_t n = fz_buffer_storage(ctx, cbuf->buffer, &data);
      out.stored = {data, n};
    }
  }
  out.filters = s->filters;
  const bool pixels = !out.ref || wants_pixels(s, *out.ref);
  check_device(ctx, s);
  if (!pixels) {
    out.width = image->w;
    out.height = image->h;
    deliver_image(s, out);
    check_device(ctx, s);
    return;
  }
  fz_pixmap* color = nullptr;
  fz_pixmap* mask = nullptr;
  if (!decode_image(ctx, image, &color, &mask)) return;  // left out, as the device is told
  if (image == s->pending) s->pending_decoded = true;
  // The samples may lie in the pixmap: it is dropped once the device has seen them.
  const bool copied = copy_pixels(s, color, mask, out);
  if (copied) deliver_image(s, out);
  fz_drop_pixmap(ctx, color);
  fz_drop_pixmap(ctx, mask);
  if (!copied) return;
  check_device(ctx, s);
}

// Before the processor is made: it loads images only for a device that can draw them.
void install_image_device(Adapter* dev) {
  dev->super.fill_image = image_fill;
  dev->super.begin_mask = image_begin_mask;
  dev->super.end_mask = image_end_mask;
}

void install_image_hooks(pdf_processor* proc, RunState* s, pdf_obj* page_resources) {
  s->resources.clear();
  s->resources.push_back(page_resources);  // reserved below, so this cannot throw
  if (proc->op_Do_image) s->op_Do_image = proc->op_Do_image, proc->op_Do_image = image_Do_image;
  s->op_Do_form_next = proc->op_Do_form, proc->op_Do_form = image_Do_form;
}

// ---- paths -------------------------------------------------------------------------------------

bool add_element(RunState* s, PathVerb verb, PathPoint a, PathPoint b, PathPoint c) noexcept {
  try {
    s->elements.push_back(PathElement{verb, {a, b, c}});
    return true;
  } catch (...) {
    return false;
  }
}

void add_or_fail(void* arg, PathVerb verb, PathPoint a = {}, PathPoint b = {}, PathPoint c = {}) {
  auto* s = static_cast<RunState*>(arg);
  if (!s->walk_failed && !add_element(s, verb, a, b, c)) s->walk_failed = true;
}

void walk_move(fz_context*, void* arg, float x, float y) { add_or_fail(arg, PathVerb::Move, {x, y}); }
void walk_line(fz_context*, void* arg, float x, float y) { add_or_fail(arg, PathVerb::Line, {x, y}); }
void walk_curve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
  add_or_fail(arg, PathVerb::Curve, {x1, y1}, {x2, y2}, {x3, y3});
}
void walk_close(fz_context*, void* arg) { add_or_fail(arg, PathVerb::Close); }

void deliver_path(fz_context* ctx, RunState* s, const fz_path* path, fz_matrix ctm, PathMode mode,
                  bool even_odd, double line_width = 0) {
  static const fz_path_walker walker = {walk_move, walk_line, walk_curve, walk_close,
                                        nullptr,   nullptr,   nullptr,    nullptr};
  s->elements.clear();
  s->walk_failed = false;
  fz_walk_path(ctx, path, &walker, s);
  if (s->walk_failed) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
  DrawnPath drawn;
  drawn.transform = Matrix{ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
  drawn.mode = mode;
  drawn.even_odd = even_odd;
  drawn.line_width = line_width;
  drawn.elements = s->elements;
  try {
    s->device->path(drawn);
  } catch (...) {
    s->failed = true;
  }
  check_device(ctx, s);
}

// Reports a held-back fill on its own.
void flush_pending_path(fz_context* ctx, RunState* s) {
  const fz_path* path = s->pending_fill;
  if (!path) return;
  s->pending_fill = nullptr;
  fz_try(ctx) { deliver_path(ctx, s, path, s->pending_ctm, PathMode::Fill, s->pending_even_odd); }
  fz_always(ctx) { fz_drop_path(ctx, path); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

void path_fill(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
               fz_colorspace*, const float*, float, fz_color_params) {
  RunState* s = reinterpret_cast<Adapter*>(dev)->state;
  if (s->failed || !path) return;
  flush_pending_path(ctx, s);
  s->pending_fill = fz_keep_path(ctx, path);
  s->pending_ctm = ctm;
  s->pending_even_odd = even_odd != 0;
}

void path_stroke(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                 fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
  RunState* s = reinterpret_cast<Adapter*>(dev)->state;
  if (s->failed || !path) return;
  const double width = stroke ? static_cast<double>(stroke->linewidth) : 1.0;
  if (s->pending_fill == path && std::memcmp(&ctm, &s->pending_ctm, sizeof ctm) == 0) {
    s->pending_fill = nullptr;
    fz_try(ctx) { deliver_path(ctx, s, path, ctm, PathMode::FillStroke, s->pending_even_odd, width); }
    fz_always(ctx) { fz_drop_path(ctx, path); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return;
  }
  flush_pending_path(ctx, s);
  deliver_path(ctx, s, path, ctm, PathMode::Stroke, false, width);
}

void path_clip(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
               fz_rect) {
  RunState* s = reinterpret_cast<Adapter*>(dev)->state;
  if (s->failed || !path) return;
  flush_pending_path(ctx, s);
  deliver_path(ctx, s, path, ctm, PathMode::Invisible, even_odd != 0);
}

void path_clip_stroke(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*,
                      fz_matrix ctm, fz_rect) {
  RunState* s = reinterpret_cast<Adapter*>(dev)->state;
  if (s->failed || !path) return;
  flush_pending_path(ctx, s);
  deliver_path(ctx, s, path, ctm, PathMode::Invisible, false);
}

void install_path_device(Adapter* dev) {
  dev->super.fill_path = path_fill;
  dev->super.stroke_path = path_stroke;
  dev->super.clip_path = path_clip;
  dev->super.clip_stroke_path = path_clip_stroke;
}

struct PageJob {
  RunState* state;
  fz_matrix ctm;
  std::expected<void, std::string> result;
  fz_context* shared = nullptr;  // the shared engine's context, for a run under the view's lock
};

// The page's content through the device, in `context` (the shared engine's under the view's
// lock, or this thread's own).
void run_in(fz_context* context, PageJob* job, pdf_document* doc, pdf_obj* page) {
  RunState* s = job->state;
  const fz_matrix ctm = job->ctm;
  RunState* const outer = t_state;
  job->result = mu::run(context, [&](fz_context* ctx) noexcept {
    Adapter* dev = nullptr;
    pdf_processor* proc = nullptr;
    fz_var(dev);
    fz_var(proc);
    fz_try(ctx) {
      dev = fz_new_derived_device(ctx, Adapter);
      dev->state = s;
      dev->super.fill_text = fill_text;
      dev->super.stroke_text = stroke_text;
      dev->super.clip_text = clip_text;
      dev->super.clip_stroke_text = clip_stroke_text;
      dev->super.ignore_text = ignore_text;
      if (s->want_images) install_image_device(dev);
      if (s->want_paths) install_path_device(dev);
      proc = pdf_new_run_processor(ctx, &dev->super, ctm, "View", nullptr, nullptr, nullptr);
      install_hooks(proc, s);
      t_state = s;
      pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
      if (s->want_images) {
        s->doc = doc;
        install_image_hooks(proc, s, resources);
      }
      pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
      if (contents) pdf_process_contents(ctx, proc, doc, resources, contents, nullptr);
      pdf_close_processor(ctx, proc);
      flush_pending_path(ctx, s);
      fz_close_device(ctx, &dev->super);
    }
    fz_always(ctx) {
      t_state = outer;
      pdf_drop_processor(ctx, proc);
      fz_drop_device(ctx, reinterpret_cast<fz_device*>(dev));
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  (void)mu::run(context, [&](fz_context* ctx) noexcept {
    for (const FontEntry& f : s->fonts) fz_drop_font(ctx, f.font);
    fz_drop_text(ctx, s->last_text);
    s->last_text = nullptr;
    clear_pending(ctx, s);
    fz_drop_path(ctx, s->pending_fill);
    s->pending_fill = nullptr;
  });
  s->fonts.clear();
}

void run_locked(void* arg, void* document, void* page_dict) {
  auto* job = static_cast<PageJob*>(arg);
  run_in(job->shared, job, static_cast<pdf_document*>(document), static_cast<pdf_obj*>(page_dict));
}

// Page `index` of this thread's own copy of the document; false when it cannot be loaded.
bool run_own(const mu::OwnDocument& own, const View& view, std::size_t index, PageJob* job) {
  auto* page = static_cast<pdf_obj*>(mu::own_page(own, view, index));
  if (!page) return false;
  run_in(own.ctx, job, own.doc, page);
  (void)mu::run(own.ctx, [&](fz_context* ctx) noexcept { pdf_drop_obj(ctx, page); });
  return true;
}

}  // namespace

bool Device::glyph_outline(const GlyphRun& run, std::size_t i, std::vector<PathElement>& out) const noexcept {
  out.clear();
  RunState* s = t_state;
  if (!s || !s->ctx || s->device != this || !run.font || i >= run.glyphs.size()) return false;
  if (run.font->kind == FontKind::Type3) return false;
  // Only a font of this run: the id is then a font the run keeps alive.
  fz_font* font = nullptr;
  for (const FontEntry& f : s->fonts)
    if (&f.info == run.font) font = f.font;
  if (!font) return false;
  const Glyph& g = run.glyphs[i];
  const Matrix& t = g.transform;
  const Matrix& r = run.transform;
  // Em space: 1000 glyph units to the em, then the glyph's and the run's transforms.
  const double a = t.a * 1000, b = t.b * 1000, c = t.c * 1000, d = t.d * 1000;
  const fz_matrix m{static_cast<float>(a * r.a + b * r.c), static_cast<float>(a * r.b + b * r.d),
                    static_cast<float>(c * r.a + d * r.c), static_cast<float>(c * r.b + d * r.d),
                    static_cast<float>(t.e * r.a + t.f * r.c + r.e), static_cast<float>(t.e * r.b + t.f * r.d + r.f)};
  OutlineSink sink{&out, false};
  bool got = false;
  const int gid = g.gid;
  const auto ran = mu::run(s->ctx, [&](fz_context* ctx) noexcept {
    static const fz_path_walker walker{outline_move, outline_line, outline_curve, outline_close,
                                       nullptr,      nullptr,      nullptr,       nullptr};
    fz_path* path = fz_outline_glyph(ctx, font, gid, m);
    if (!path) return;
    fz_try(ctx) {
      fz_walk_path(ctx, path, &walker, &sink);
      got = true;
    }
    fz_always(ctx) { fz_drop_path(ctx, path); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  if (!ran || !got || sink.failed) {
    out.clear();
    return false;
  }
  return true;
}

std::expected<void, std::string> run_page(const View& view, std::size_t index, const Matrix& m,
                                          Device& device) {
  RunState state;
  state.device = &device;
  state.want_images = device.wants_images();
  state.want_paths = device.wants_paths();
  if (state.want_images) state.resources.reserve(1);
  PageJob job{&state, fz_matrix{static_cast<float>(m.a), static_cast<float>(m.b),
                                static_cast<float>(m.c), static_cast<float>(m.d),
                                static_cast<float>(m.e), static_cast<float>(m.f)},
              {}};
  if (index >= view.pages().size()) return std::unexpected(std::string("no such page"));
  const mu::OwnDocument own = mu::own_document(view);
  if (!own.doc || !run_own(own, view, index, &job)) {
    // Off the main thread no page goes through the shared engine.
    if (!mu::shared_engine_owner()) return std::unexpected(std::string(kPageNotDrawn));
    job.shared = mu::shared_context("run_page");
    if (!job.shared) return std::unexpected(std::string(kPageNotDrawn));
    if (!view.with_page(index, run_locked, &job)) return std::unexpected(std::string("no such page"));
  }
  if (state.failed) return std::unexpected(std::string("the drawing device failed"));
  return std::move(job.result);
}

}  // namespace tirven::platform::pdf
