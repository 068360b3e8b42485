#include "core/text/linefont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <hb.h>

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

}  // namespace

// --- FontUse -------------------------------------------------------------------------------------

FontUse::FontUse(UniFont font, std::string name)
    : font_(std::move(font)), name_(std::move(name)), remapper_{{0, 0}} {}

std::optional<std::uint16_t> FontUse::subset_id(std::uint16_t glyph) const {
  const auto it = remapper_.find(glyph);
  if (it == remapper_.end()) return std::nullopt;
  return it->second;
}

std::uint16_t FontUse::record(const ShapedGlyph& glyph) {
  auto [it, added] = remapper_.try_emplace(glyph.glyph, 0);
  // CFF programs are subset with their glyph ids kept, so there the id is the glyph's own.
  if (added)
    it->second = font_.has_cff ? glyph.glyph : static_cast<std::uint16_t>(remapper_.size() - 1);
  const std::uint16_t id = it->second;
  auto [entry, fresh] = used_.try_emplace(id, glyph.glyph, glyph.text);
  if (!fresh && entry->second.second.empty()) entry->second.second = glyph.text;
  return id;
}

std::string FontUse::draw(const std::vector<ShapedGlyph>& glyphs, double size, double x,
                          double y) {
  const double scale = font_.units_per_em > 0 ? size / font_.units_per_em : 0;
  std::string out = "BT " + name_token(name_) + " " + real(size) + " Tf\n";
  for (const ShapedGlyph& g : glyphs) {
    const std::uint16_t id = record(g);
    out += "1 0 0 1 " + real(x + scale * g.x_offset) + " " + real(y + scale * g.y_offset) +
           " Tm <" + hex4(id) + "> Tj\n";
    x += scale * g.advance;
  }
  out += "ET\n";
  return out;
}

std::pair<obj::Array, double> FontUse::tj_items(const std::vector<ShapedGlyph>& glyphs) {
  obj::Array items;
  double width = 0;
  if (glyphs.empty() || !(font_.units_per_em > 0)) return {items, 0};
  const FaceAdvances own(font_);
  if (!own) return {items, 0};
  std::string current;
  // Items are built in place: moving a temporary Object in draws a false
  // -Wmaybe-uninitialized from g++ 12 at -O3.
  for (const ShapedGlyph& g : glyphs) {
    const std::uint16_t id = record(g);
    current.push_back(static_cast<char>(id >> 8));
    current.push_back(static_cast<char>(id & 0xFF));
    width += g.advance / font_.units_per_em;
    const double face_advance = own(g.glyph);
    if (std::abs(g.advance - face_advance) > 0.5) {
      items.emplace_back(obj::String{current});
      items.emplace_back((g.advance - face_advance) * -1000 / font_.units_per_em);
      current.clear();
    }
  }
  if (!current.empty()) items.emplace_back(obj::String{std::move(current)});
  return {items, width};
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
  auto program = font_subset::subset(*font_.data, font_.index, remapper_, font_.has_cff);
  if (!program) return std::nullopt;
  const FaceAdvances own(font_);
  if (!own) return std::nullopt;

  const double k = 1000 / font_.units_per_em;
  Array widths;
  for (const auto& [id, entry] : used_) {
    widths.push_back(Object(std::int64_t{id}));
    widths.push_back(Object(Array{Object(k * own(entry.first))}));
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
                       Dict().with("Subtype", Object::name("OpenType")), *program)));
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
      .with("Encoding", Object::name("Identity-H"))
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
  if (auto font = font_for_text(text))
    return LineFont(Embedded{FontUse(std::move(*font), std::string(embedded_name))});
  return LineFont(Standard{std_font});
}

std::string LineFont::show(std::string_view std_resource, std::string_view text, double size,
                           double x, double y) {
  if (auto* e = std::get_if<Embedded>(&v_))
    return e->use.draw(shape_line(e->use.font(), text), size, x, y);
  return "BT " + name_token(std_resource) + " " + real(size) + " Tf " + real(x) + " " + real(y) +
         " Td (" + builder::pdf_text(text) + ") Tj ET\n";
}

double LineFont::width(std::string_view text, double size) const {
  if (const FontUse* use = embedded()) {
    const UniFont& font = use->font();
    if (!(font.units_per_em > 0)) return 0;
    double sum = 0;
    for (const ShapedGlyph& g : shape_line(font, text)) sum += g.advance;
    return size * sum / font.units_per_em;
  }
  return standard()->font.text_width(text, size);
}

std::vector<std::string> LineFont::wrap(std::string_view text, double size,
                                        double max_width) const {
  if (const FontUse* use = embedded()) return unifont::wrap(use->font(), text, size, max_width);
  return metrics::wrap(standard()->font, text, size, max_width);
}

std::optional<std::pair<std::string, obj::Dict>> LineFont::resource() const {
  const FontUse* use = embedded();
  if (!use) return std::nullopt;
  auto dict = use->font_dict();
  if (!dict) return std::nullopt;
  return std::pair<std::string, obj::Dict>(use->name(), std::move(*dict));
}

}  // namespace quorsel_core::unifont
