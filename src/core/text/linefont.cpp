#include "core/text/linefont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"
#include "core/text/font_subset.h"
#include "core/write/builder.h"

namespace quorsel_core::unifont {
namespace {

std::string real(double v) {
  writer::Buffer out;
  writer::write_real(out, v);
  return std::string(out.begin(), out.end());
}

std::string name_token(std::string_view name) {
  writer::Buffer out;
  writer::write_name(out, name);
  return std::string(out.begin(), out.end());
}

std::string hex4(std::uint32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v & 0xFFFF));
  return buf;
}

// The face's own horizontal advances in font units, read through the shaper's parser from the
// shared bytes (no copy). Not valid when the face cannot be parsed.
class FaceAdvances {
 public:
  explicit FaceAdvances(const UniFont& font) {
    if (!font.data || font.data->empty() || font.data->size() > 0x7FFFFFFF) return;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data->data()),
                                     static_cast<unsigned>(font.data->size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    if (font.index < hb_face_count(blob)) {
      hb_face_t* face = hb_face_create(blob, font.index);
      glyphs_ = hb_face_get_glyph_count(face);
      if (glyphs_ > 0) font_ = hb_font_create(face);  // scaled in font units
      hb_face_destroy(face);
    }
    hb_blob_destroy(blob);
  }
  ~FaceAdvances() {
    if (font_) hb_font_destroy(font_);
  }
  FaceAdvances(const FaceAdvances&) = delete;
  FaceAdvances& operator=(const FaceAdvances&) = delete;

  explicit operator bool() const { return font_ != nullptr; }
  std::optional<std::uint16_t> glyph_of(char32_t c) const {
    hb_codepoint_t g = 0;
    if (!font_ || !hb_font_get_nominal_glyph(font_, c, &g) || g > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(g);
  }
  // 0 for a glyph the face does not have.
  double operator()(std::uint16_t glyph) const {
    if (!font_ || glyph >= glyphs_) return 0;
    return hb_font_get_glyph_h_advance(font_, glyph);
  }

 private:
  hb_font_t* font_ = nullptr;
  unsigned glyphs_ = 0;
};

std::string utf16_hex(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out += hex4(0xD800 + (v >> 10));
      out += hex4(0xDC00 + (v & 0x3FF));
    } else {
      out += hex4(c);
    }
  }
  return out;
}

// Glyph outlines as PDF path operators in font units, for the glyphs of a cluster that are
// drawn but must not be read as text. One FreeType library per instance (never shared
// between threads).
class Outlines {
 public:
  explicit Outlines(const UniFont& font) {
    if (!font.data || font.data->empty() || font.index > 0xFFFF) return;
    if (FT_Init_FreeType(&lib_) != 0) {
      lib_ = nullptr;
      return;
    }
    if (FT_New_Memory_Face(lib_, font.data->data(), static_cast<FT_Long>(font.data->size()),
                           static_cast<FT_Long>(font.index), &face_) != 0)
      face_ = nullptr;
  }
  ~Outlines() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  Outlines(const Outlines&) = delete;
  Outlines& operator=(const Outlines&) = delete;

  // "x y m ... h" for the glyph; empty when it has no outline or cannot be loaded.
  std::string path(std::uint16_t glyph) const {
    if (!face_ ||
        FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
      return {};
    struct Pen {
      std::string out;
      double x = 0, y = 0;
      bool open = false;
    } pen;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
      auto& p = *static_cast<Pen*>(user);
      if (p.open) p.out += "h\n";
      p.out += real(to->x) + " " + real(to->y) + " m\n";
      p.x = to->x;
      p.y = to->y;
      p.open = true;
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
      auto& p = *static_cast<Pen*>(user);
      p.out += real(to->x) + " " + real(to->y) + " l\n";
      p.x = to->x;
      p.y = to->y;
      return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
      auto& p = *static_cast<Pen*>(user);
      // The quadratic segment as the cubic with the same curve.
      const double c1x = p.x + 2.0 / 3 * (c->x - p.x), c1y = p.y + 2.0 / 3 * (c->y - p.y);
      const double c2x = to->x + 2.0 / 3 * (c->x - to->x), c2y = to->y + 2.0 / 3 * (c->y - to->y);
      p.out += real(c1x) + " " + real(c1y) + " " + real(c2x) + " " + real(c2y) + " " +
               real(to->x) + " " + real(to->y) + " c\n";
      p.x = to->x;
      p.y = to->y;
      return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to,
                        void* user) {
      auto& p = *static_cast<Pen*>(user);
      p.out += real(c1->x) + " " + real(c1->y) + " " + real(c2->x) + " " + real(c2->y) + " " +
               real(to->x) + " " + real(to->y) + " c\n";
      p.x = to->x;
      p.y = to->y;
      return 0;
    };
    if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &pen) != 0) return {};
    if (pen.open) pen.out += "h\n";
    return pen.out;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// The cluster that starts at glyph i: a glyph with text and the glyphs without text that
// follow it, [i, end); the glyph shown as text (the first with an advance of a cluster of
// several, else the first) and the cluster's whole advance.
struct Cluster {
  std::size_t end = 0, shown = 0;
  double total = 0;
};
Cluster cluster_at(const std::vector<ShapedGlyph>& glyphs, std::size_t i) {
  Cluster c{i + 1, i, 0};
  if (!glyphs[i].text.empty())
    while (c.end < glyphs.size() && glyphs[c.end].text.empty()) ++c.end;
  for (std::size_t k = i; k < c.end; ++k) c.total += glyphs[k].advance;
  if (c.end - i > 1)
    for (std::size_t k = i; k < c.end; ++k)
      if (glyphs[k].advance > 0) {
        c.shown = k;
        break;
      }
  return c;
}

// Where the carrier of a right-to-left group's character c (1 for the one after the base)
// stands, in em left of the group: readers order them by position, and take a wider gap
// for a space between words.
constexpr double kCarrierStep = 0.002;
double carrier_offset(std::size_t c) { return kCarrierStep * static_cast<double>(c); }

// A right-to-left group starting at glyph i: the clusters without advance that sit on the
// cluster after them (HarfBuzz gives marks before their base there), then that cluster.
// Its characters in logical order; the glyph shown as text (the base cluster's shown glyph)
// and the group's whole advance. With a single character, or in left-to-right text, or
// without a carrier glyph, chars is empty and the group is one cluster (cluster_at).
struct Group {
  std::size_t end = 0, shown = 0;
  double total = 0;
  std::vector<std::string> chars;
};
Group group_at(const std::vector<ShapedGlyph>& glyphs, std::size_t i, bool carriers) {
  Cluster c = cluster_at(glyphs, i);
  Group g{c.end, c.shown, c.total, {}};
  if (!carriers || !glyphs[i].rtl) return g;
  std::vector<std::size_t> starts{i};
  while (g.total == 0 && g.end < glyphs.size() && glyphs[g.end].rtl) {
    starts.push_back(g.end);
    c = cluster_at(glyphs, g.end);
    g.end = c.end;
    g.shown = c.shown;
    g.total = c.total;
  }
  for (auto s = starts.rbegin(); s != starts.rend(); ++s) {
    const std::string& text = glyphs[*s].text;
    for (std::size_t p = 0; p < text.size();) {
      const std::size_t from = p;
      utf8::next(text, p);
      g.chars.emplace_back(text.substr(from, p - from));
    }
  }
  if (g.chars.size() < 2) {
    c = cluster_at(glyphs, i);
    return Group{c.end, c.shown, c.total, {}};
  }
  return g;
}

}  // namespace

// --- FontUse -------------------------------------------------------------------------------------

FontUse::FontUse(UniFont font, std::string name, bool vertical)
    : font_(std::move(font)), name_(std::move(name)), vertical_(vertical), remapper_{{0, 0}} {}

std::optional<std::uint16_t> FontUse::subset_id(std::uint16_t glyph) const {
  const auto it = remapper_.find(glyph);
  if (it == remapper_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint16_t> FontUse::carrier_glyph() const {
  const FaceAdvances own(font_);
  return own.glyph_of(U' ');
}

std::uint16_t FontUse::record(std::uint16_t glyph, const std::string& text,
                              std::optional<double> advance) {
  if (const auto it = codes_.find({glyph, text}); it != codes_.end()) return it->second;
  if (next_code_ == 0) {
    // All codes are taken: show the glyph under one it already has, if any.
    for (const auto& [key, c] : codes_)
      if (key.first == glyph) return c;
    return 0;
  }
  const std::uint16_t code = next_code_++;
  if (!advance && remapper_.try_emplace(glyph, code).second) {
    // The glyph's first code: its own place in the subset.
  } else {
    std::optional<std::uint16_t> own;
    if (advance) {
      own = static_cast<std::uint16_t>(std::clamp(std::lround(*advance), 0L, 0xFFFFL));
      advances_.try_emplace(code, *own);
    }
    copies_.try_emplace(code, glyph, own);
  }
  used_.try_emplace(code, glyph, text);
  codes_.try_emplace({glyph, text}, code);
  return code;
}

std::string FontUse::draw(const std::vector<ShapedGlyph>& glyphs, double size, double x,
                          double y) {
  const double scale = font_.units_per_em > 0 ? size / font_.units_per_em : 0;
  const std::string start = "BT " + name_token(name_) + " " + real(size) + " Tf\n";
  std::string out = start;
  std::optional<Outlines> outlines;
  const bool rtl = std::ranges::any_of(glyphs, [](const ShapedGlyph& g) { return g.rtl; });
  const std::optional<std::uint16_t> blank = rtl ? carrier_glyph() : std::nullopt;
  const auto outline = [&](const ShapedGlyph& g, double gx, double gy) {
    if (!outlines) outlines.emplace(font_);
    const std::string path = outlines->path(g.glyph);
    if (path.empty()) return std::string();
    return "ET\nq " + real(scale) + " 0 0 " + real(scale) + " " + real(gx) + " " + real(gy) +
           " cm\n" + path + "f\nQ\n" + start;
  };
  // Each group's content and whether it is right to left, in visual order.
  std::vector<std::pair<bool, std::string>> pieces;
  for (std::size_t i = 0; i < glyphs.size();) {
    const Group group = group_at(glyphs, i, blank.has_value());
    std::string piece;
    if (group.chars.size() > 1) {
      const double left = x;
      double first = x;
      std::string ink;
      for (std::size_t k = i; k < group.end; ++k) {
        const ShapedGlyph& g = glyphs[k];
        const double gx = x + scale * g.x_offset, gy = y + scale * g.y_offset;
        if (k == group.shown) {
          const std::uint16_t id = record(g.glyph, group.chars[0], group.total);
          piece += "1 0 0 1 " + real(gx) + " " + real(gy) + " Tm <" + hex4(id) + "> Tj\n";
          first = gx;
        } else {
          ink += outline(g, gx, gy);
        }
        x += scale * g.advance;
      }
      std::string carriers;
      const double edge = std::min(left, first);
      for (std::size_t c = 1; c < group.chars.size(); ++c) {
        const std::uint16_t id = record(*blank, group.chars[c], 0.0);
        carriers += "1 0 0 1 " + real(edge - carrier_offset(c) * size) + " " +
                    real(y) + " Tm <" + hex4(id) + "> Tj\n";
      }
      // The base first, then its marks: readers that keep the order of the content read the
      // carriers after it, readers that order by position find them left of it.
      piece += carriers + ink;
    } else {
      for (std::size_t k = i; k < group.end;) {
        const auto [end, shown, total] = cluster_at(glyphs, k);
        for (std::size_t j = k; j < end; ++j) {
          const ShapedGlyph& g = glyphs[j];
          const double gx = x + scale * g.x_offset, gy = y + scale * g.y_offset;
          if (j == shown) {
            const std::uint16_t id =
                end - k > 1 ? record(g.glyph, glyphs[k].text, total) : record(g.glyph, g.text);
            piece += "1 0 0 1 " + real(gx) + " " + real(gy) + " Tm <" + hex4(id) + "> Tj\n";
          } else {
            piece += outline(g, gx, gy);
          }
          x += scale * g.advance;
        }
        k = end;
      }
    }
    pieces.emplace_back(glyphs[i].rtl, std::move(piece));
    i = group.end;
  }
  // Right-to-left groups are written in logical order, so that readers that keep the order
  // of the content read them as typed.
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i + 1;
    while (j < pieces.size() && pieces[j].first == pieces[i].first) ++j;
    if (pieces[i].first)
      for (std::size_t k = j; k > i; --k) out += pieces[k - 1].second;
    else
      for (std::size_t k = i; k < j; ++k) out += pieces[k].second;
    i = j;
  }
  out += "ET\n";
  return out;
}

template <class Own>
double FontUse::code_width(std::uint16_t code, const Own& own) const {
  if (const auto a = advances_.find(code); a != advances_.end()) return a->second;
  const auto u = used_.find(code);
  return u == used_.end() ? 0 : own(u->second.first);
}

FontUse::TjLine FontUse::tj_items(const std::vector<ShapedGlyph>& glyphs, double char_spacing) {
  TjLine line;
  if (glyphs.empty() || !(font_.units_per_em > 0)) return line;
  const FaceAdvances own(font_);
  if (!own) return line;
  const bool rtl = !vertical_ && std::ranges::any_of(glyphs, [](const ShapedGlyph& g) { return g.rtl; });
  const std::optional<std::uint16_t> blank = rtl ? carrier_glyph() : std::nullopt;
  std::optional<Outlines> outlines;
  std::string current;
  double pen = 0;
  // Items are built in place: moving a temporary Object in draws a false
  // -Wmaybe-uninitialized from g++ 12 at -O3.
  const auto show = [&](std::uint16_t id) {
    current.push_back(static_cast<char>(id >> 8));
    current.push_back(static_cast<char>(id & 0xFF));
    ++line.codes;
  };
  // A number of the array: thousandths of an em back along the line (vertical: down).
  const auto move_back = [&](double thousandths) {
    if (!current.empty()) line.items.emplace_back(obj::String{current});
    line.items.emplace_back(thousandths);
    current.clear();
  };
  const auto outline = [&](const ShapedGlyph& g, std::size_t before) {
    if (!outlines) outlines.emplace(font_);
    if (std::string path = outlines->path(g.glyph); !path.empty()) {
      if (vertical_) line.outlines.push_back({std::move(path), g.x_offset, g.y_offset - pen, before});
      else line.outlines.push_back({std::move(path), pen + g.x_offset, g.y_offset, before});
    }
  };
  const auto code_for = [&](const ShapedGlyph& g, std::size_t first, std::size_t end, double total) {
    return end - first > 1 ? record(g.glyph, glyphs[first].text, total) : record(g.glyph, g.text);
  };
  if (blank) {
    // Right-to-left text as draw() writes it: each group's base, then its carriers, the
    // groups of a right-to-left run in logical order, every code placed by a number before
    // it. A code's place counts the char spacing of the codes before it in visual order, as
    // the caller places the outlines.
    const double upem = font_.units_per_em, tc = char_spacing * upem;
    struct Code {
      std::uint16_t id;
      double x;  // font units from the line's start, char spacing not counted
    };
    struct Placed {
      std::vector<Code> codes;
      std::size_t before = 0;
      bool rtl = false;
    };
    std::vector<Placed> placed;
    std::size_t count = 0;
    for (std::size_t i = 0; i < glyphs.size();) {
      const Group group = group_at(glyphs, i, true);
      Placed p{{}, count, glyphs[i].rtl};
      const double start = pen;
      for (std::size_t k = i; k < group.end; ++k) {
        const ShapedGlyph& g = glyphs[k];
        if (k != group.shown) outline(g, count);
        else if (group.chars.size() > 1) p.codes.push_back({record(g.glyph, group.chars[0], group.total), start});
        else p.codes.push_back({code_for(g, i, group.end, group.total), start});
        pen += g.advance;
      }
      for (std::size_t c = 1; c < group.chars.size(); ++c)
        p.codes.push_back({record(*blank, group.chars[c], 0.0), start - carrier_offset(c) * upem});
      count += p.codes.size();
      placed.push_back(std::move(p));
      i = group.end;
    }
    double at = 0;  // the array's pen, char spacing counted
    const auto go_to = [&](double target) {
      if (std::abs(target - at) > 0.5) {
        move_back((at - target) * 1000 / upem);
        at = target;
      }
    };
    const auto emit = [&](const Placed& p) {
      for (const Code& c : p.codes) {
        go_to(c.x + tc * static_cast<double>(p.before));
        show(c.id);
        at += code_width(c.id, own) + tc;
      }
    };
    for (std::size_t i = 0; i < placed.size();) {
      std::size_t j = i + 1;
      while (j < placed.size() && placed[j].rtl == placed[i].rtl) ++j;
      if (placed[i].rtl)
        for (std::size_t k = j; k > i; --k) emit(placed[k - 1]);
      else
        for (std::size_t k = i; k < j; ++k) emit(placed[k]);
      i = j;
    }
    go_to(pen + tc * static_cast<double>(count));
  } else {
    for (std::size_t i = 0; i < glyphs.size();) {
      const auto [end, shown, total] = cluster_at(glyphs, i);
      // Outlines are placed from the cluster's start, which the array reaches after this many codes.
      const std::size_t before = line.codes;
      for (std::size_t k = i; k < end; ++k) {
        const ShapedGlyph& g = glyphs[k];
        if (k != shown) {
          outline(g, before);
          pen += g.advance;
          continue;
        }
        const std::uint16_t id = code_for(g, i, end, total);
        show(id);
        // The array moves by the cluster's whole advance here; the glyphs after the shown one
        // take no room of their own. A vertical code moves one em down, and a number there
        // moves further down.
        const double wanted = end - i > 1 ? total : g.advance;
        const double width = vertical_ ? font_.units_per_em : code_width(id, own);
        if (std::abs(wanted - width) > 0.5)
          move_back((wanted - width) * (vertical_ ? 1000 : -1000) / font_.units_per_em);
        pen += g.advance;
      }
      i = end;
    }
  }
  for (const ShapedGlyph& g : glyphs) line.width += g.advance / font_.units_per_em;
  if (!current.empty()) line.items.emplace_back(obj::String{std::move(current)});
  return line;
}

std::string FontUse::subset_tag() const {
  std::uint32_t h = 2166136261u;
  for (const auto& [id, entry] : used_) h = (h ^ entry.first) * 16777619u;
  std::string tag;
  for (int i = 0; i < 6; ++i) tag.push_back(static_cast<char>('A' + (h >> (5 * i)) % 26));
  return tag;
}

std::string FontUse::to_unicode_cmap() const {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Quorsel-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n"
      "<0000> <FFFF>\n"
      "endcodespacerange\n";
  std::vector<std::pair<std::uint16_t, const std::string*>> mapped;
  for (const auto& [id, entry] : used_)
    if (!entry.second.empty()) mapped.emplace_back(id, &entry.second);
  for (std::size_t start = 0; start < mapped.size(); start += 100) {
    const std::size_t end = std::min(mapped.size(), start + 100);
    out += std::to_string(end - start) + " beginbfchar\n";
    for (std::size_t i = start; i < end; ++i) {
      out += '<';
      out += hex4(mapped[i].first);
      out += "> <";
      out += utf16_hex(*mapped[i].second);
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n";
  return out;
}

std::optional<obj::Dict> FontUse::font_dict() const {
  using obj::Array;
  using obj::Dict;
  using obj::Object;
  if (!font_.data || !(font_.units_per_em > 0)) return std::nullopt;
  auto program = font_subset::subset(*font_.data, font_.index, remapper_, font_.has_cff, copies_);
  if (!program) return std::nullopt;
  const FaceAdvances own(font_);
  if (!own) return std::nullopt;

  const double k = 1000 / font_.units_per_em;
  Array widths;
  for (const auto& [id, entry] : used_) {
    const auto a = advances_.find(id);
    widths.push_back(Object(std::int64_t{id}));
    widths.push_back(Object(Array{Object(k * (a != advances_.end() ? a->second : own(entry.first)))}));
  }

  std::string clean;
  for (const char c : font_.name)
    if (std::string_view(" ()/[]<>%").find(c) == std::string_view::npos) clean.push_back(c);
  const std::string base = subset_tag() + "+" + clean;

  Dict descriptor = Dict::typed("FontDescriptor")
                        .with("FontName", Object::name(base))
                        .with("Flags", Object(4))
                        .with("FontBBox", Object(Array{Object(k * font_.bbox.x_min),
                                                       Object(k * font_.bbox.y_min),
                                                       Object(k * font_.bbox.x_max),
                                                       Object(k * font_.bbox.y_max)}))
                        .with("ItalicAngle", Object(0))
                        .with("Ascent", Object(k * font_.ascender))
                        .with("Descent", Object(k * font_.descender))
                        .with("CapHeight", Object(k * font_.ascender))
                        .with("StemV", Object(80));
  if (font_.has_cff) {
    descriptor.set("FontFile3",
                   Object(obj::Stream::deflated(
                       Dict().with("Subtype", Object::name("CIDFontType0C")), *program)));
  } else {
    descriptor.set("FontFile2", Object(obj::Stream::deflated(Dict(), *program)));
  }

  Dict cid = Dict::typed("Font")
                 .with("BaseFont", Object::name(base))
                 .with("CIDSystemInfo", Object(Dict()
                                                   .with("Registry", Object::string("Adobe"))
                                                   .with("Ordering", Object::string("Identity"))
                                                   .with("Supplement", Object(0))))
                 .with("DW", Object(1000))
                 .with("W", Object(std::move(widths)));
  if (font_.has_cff) {
    cid.set("Subtype", Object::name("CIDFontType0"));
  } else {
    cid.set("Subtype", Object::name("CIDFontType2"));
    cid.set("CIDToGIDMap", Object::name("Identity"));
  }
  cid.set("FontDescriptor", Object(std::move(descriptor)));

  const std::string cmap = to_unicode_cmap();
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type0"))
      .with("BaseFont", Object::name(base))
      .with("Encoding", Object::name(vertical_ ? "Identity-V" : "Identity-H"))
      .with("DescendantFonts", Object(Array{Object(std::move(cid))}))
      .with("ToUnicode",
            Object(obj::Stream::deflated(
                Dict(), std::span(reinterpret_cast<const std::uint8_t*>(cmap.data()),
                                  cmap.size()))));
}

// --- LineFont ------------------------------------------------------------------------------------

LineFont LineFont::for_text(metrics::StdFont std_font, std::string_view text,
                            std::string_view embedded_name) {
  bool latin1 = true;
  for (std::size_t pos = 0; pos < text.size() && latin1;)
    latin1 = utf8::next(text, pos) <= 0xFF;
  if (latin1) return LineFont(Standard{std_font});
  FontChoice choice = fonts_for_text(text);
  if (choice.fonts.empty()) return LineFont(Standard{std_font});
  Embedded e{FontUse(std::move(choice.fonts[0]), std::string(embedded_name))};
  for (std::size_t i = 1; i < choice.fonts.size(); ++i)
    e.more.emplace_back(std::move(choice.fonts[i]),
                        std::string(embedded_name) + std::to_string(i + 1));
  return LineFont(std::move(e));
}

std::vector<char32_t> LineFont::missing_characters(std::string_view text) {
  bool latin1 = true;
  for (std::size_t pos = 0; pos < text.size() && latin1;)
    latin1 = utf8::next(text, pos) <= 0xFF;
  if (latin1) return {};
  return uncovered(text);
}

std::expected<void, Error> LineFont::require_faces(std::string_view text) {
  const std::vector<char32_t> missing = missing_characters(text);
  if (missing.empty()) return {};
  return std::unexpected(refusal(missing));
}

Error LineFont::refusal(std::span<const char32_t> missing) {
  std::string shown;
  for (const char32_t c : missing) utf8::append(shown, c);
  return Error::unsupported("No installed font can show \u201c" + shown + "\u201d (" +
                            describe_characters(missing) + ").");
}

std::vector<const FontUse*> LineFont::embedded_all() const {
  std::vector<const FontUse*> out;
  if (const auto* e = std::get_if<Embedded>(&v_)) {
    out.push_back(&e->use);
    for (const FontUse& u : e->more) out.push_back(&u);
  }
  return out;
}

std::vector<UniFont> LineFont::faces() const {
  std::vector<UniFont> out;
  for (const FontUse* u : embedded_all()) out.push_back(u->font());
  return out;
}

std::string LineFont::show(std::string_view std_resource, std::string_view text, double size,
                           double x, double y) {
  if (auto* e = std::get_if<Embedded>(&v_)) {
    if (e->more.empty()) return e->use.draw(shape_line(e->use.font(), text), size, x, y);
    const std::vector<UniFont> all = faces();
    const std::vector<ShapedGlyph> glyphs = shape_line(all, text);
    std::string out;
    for (std::size_t i = 0; i < glyphs.size();) {
      std::size_t end = i + 1;
      while (end < glyphs.size() && glyphs[end].face == glyphs[i].face) ++end;
      const std::uint16_t f = glyphs[i].face;
      FontUse& use = f == 0 ? e->use : e->more[f - 1U];
      const std::vector<ShapedGlyph> piece(glyphs.begin() + static_cast<std::ptrdiff_t>(i),
                                           glyphs.begin() + static_cast<std::ptrdiff_t>(end));
      out += use.draw(piece, size, x, y);
      double advance = 0;
      for (const ShapedGlyph& g : piece) advance += g.advance;
      if (use.font().units_per_em > 0) x += size * advance / use.font().units_per_em;
      i = end;
    }
    return out;
  }
  return "BT " + name_token(std_resource) + " " + real(size) + " Tf " + real(x) + " " + real(y) +
         " Td (" + builder::pdf_text(text) + ") Tj ET\n";
}

double LineFont::width(std::string_view text, double size) const {
  if (const auto* e = std::get_if<Embedded>(&v_)) {
    if (!e->more.empty()) return text_width(faces(), text, size);
    const UniFont& font = e->use.font();
    if (!(font.units_per_em > 0)) return 0;
    double sum = 0;
    for (const ShapedGlyph& g : shape_line(font, text)) sum += g.advance;
    return size * sum / font.units_per_em;
  }
  return standard()->font.text_width(text, size);
}

std::vector<std::string> LineFont::wrap(std::string_view text, double size,
                                        double max_width) const {
  if (const auto* e = std::get_if<Embedded>(&v_)) {
    if (!e->more.empty()) return unifont::wrap(faces(), text, size, max_width);
    return unifont::wrap(e->use.font(), text, size, max_width);
  }
  return metrics::wrap(standard()->font, text, size, max_width);
}

std::optional<std::vector<std::pair<std::string, obj::Dict>>> LineFont::resources() const {
  const std::vector<const FontUse*> all = embedded_all();
  if (all.empty()) return std::nullopt;
  std::vector<std::pair<std::string, obj::Dict>> out;
  for (const FontUse* use : all) {
    auto dict = use->font_dict();
    if (!dict) return std::nullopt;
    out.emplace_back(use->name(), std::move(*dict));
  }
  return out;
}

}  // namespace quorsel_core::unifont
