#include "ocr/glyphless.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

#include "core/syntax/utf8.h"

namespace quorsel_ocr::glyphless {

namespace {

// Big-endian table writer.
struct TableBytes {
  std::vector<std::uint8_t> b;
  TableBytes& u16(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  TableBytes& s16(int v) { return u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  TableBytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  TableBytes& zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  TableBytes& tag(std::string_view t) {
    b.insert(b.end(), t.begin(), t.end());
    return *this;
  }
  TableBytes& utf16(std::string_view ascii) {
    for (char c : ascii) u16(static_cast<unsigned char>(c));
    return *this;
  }
};

std::uint32_t word_sum(std::span<const std::uint8_t> data) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < data.size() ? data[i + k] : 0u);
    sum += w;
  }
  return sum;
}

std::uint32_t tag_value(std::string_view t) {
  return (std::uint32_t{static_cast<unsigned char>(t[0])} << 24) | (std::uint32_t{static_cast<unsigned char>(t[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(t[2])} << 8) | std::uint32_t{static_cast<unsigned char>(t[3])};
}

std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> font_tables() {
  TableBytes head;
  head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(11).u16(1000).zeros(16);
  head.s16(0).s16(-200).s16(500).s16(800).u16(0).u16(8).s16(2).s16(0).s16(0);

  TableBytes hhea;
  hhea.u32(0x00010000).s16(800).s16(-200).s16(0).u16(500).zeros(22).u16(2);

  TableBytes maxp;
  maxp.u32(0x00010000).u16(2).zeros(26);

  TableBytes hmtx;
  hmtx.u16(500).s16(0).u16(500).s16(0);

  TableBytes loca;
  loca.u16(0).u16(0).u16(0);

  TableBytes glyf;
  glyf.zeros(4);

  // Only the closing segment: glyphs are reached through the CIDToGIDMap.
  TableBytes cmap;
  cmap.u16(0).u16(1).u16(3).u16(1).u32(12);
  cmap.u16(4).u16(24).u16(0).u16(2).u16(2).u16(0).u16(0).u16(0xFFFF).u16(0).u16(0xFFFF).u16(1).u16(0);

  TableBytes name;
  name.u16(0).u16(4).u16(54);
  const std::array<std::array<std::uint16_t, 3>, 4> records{{{1, 26, 0}, {2, 14, 26}, {4, 26, 40}, {6, 26, 66}}};
  for (const auto& r : records) name.u16(3).u16(1).u16(0x0409).u16(r[0]).u16(r[1]).u16(r[2]);
  name.utf16("GlyphLessFont").utf16("Regular").utf16("GlyphLessFont").utf16("GlyphLessFont");

  TableBytes post;
  post.u32(0x00030000).zeros(28);

  TableBytes os2;
  os2.u16(1).s16(500).u16(400).u16(5).u16(0).zeros(20).s16(0).zeros(10).zeros(16).tag("NONE");
  os2.u16(0x0040).u16(0).u16(0xFFFF).s16(800).s16(-200).s16(0).u16(800).u16(200).u32(0).u32(0);

  return {{"head", std::move(head.b)}, {"hhea", std::move(hhea.b)}, {"maxp", std::move(maxp.b)},
          {"hmtx", std::move(hmtx.b)}, {"loca", std::move(loca.b)}, {"glyf", std::move(glyf.b)},
          {"cmap", std::move(cmap.b)}, {"name", std::move(name.b)}, {"post", std::move(post.b)},
          {"OS/2", std::move(os2.b)}};
}

void hex4(std::string& out, std::uint32_t unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(unit & 0xFFFF));
  out += buf;
}

}  // namespace

std::vector<std::uint8_t> font() {
  auto tables = font_tables();
  std::stable_sort(tables.begin(), tables.end(),
                   [](const auto& a, const auto& b) { return tag_value(a.first) < tag_value(b.first); });
  const auto n = static_cast<std::uint32_t>(tables.size());
  std::uint32_t p = 1, e = 0;
  while (((p * 2) & 0xFFFF) != 0 && p * 2 <= n) {
    p *= 2;
    ++e;
  }
  TableBytes out;
  out.u32(0x00010000).u16(n).u16(16 * p).u16(e).u16(16 * (n - p));
  std::uint32_t offset = 12 + 16 * n;
  std::size_t head_at = 0;
  std::vector<std::uint8_t> data;
  for (const auto& [tag, bytes] : tables) {
    out.tag(tag).u32(word_sum(bytes)).u32(offset).u32(static_cast<std::uint32_t>(bytes.size()));
    if (tag == "head") head_at = 12 + 16 * n + data.size();
    data.insert(data.end(), bytes.begin(), bytes.end());
    data.resize((data.size() + 3) / 4 * 4, 0);
    offset = 12 + 16 * n + static_cast<std::uint32_t>(data.size());
  }
  std::vector<std::uint8_t> file = std::move(out.b);
  file.insert(file.end(), data.begin(), data.end());
  const std::uint32_t adjust = 0xB1B0AFBAu - word_sum(file);
  for (int k = 0; k < 4; ++k) file[head_at + 8 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(adjust >> (24 - 8 * k));
  return file;
}

std::string to_unicode(std::span<const PageWord> words) {
  std::map<std::uint16_t, std::string> map;
  for (const PageWord& w : words) {
    std::size_t pos = 0;
    while (pos < w.text.size()) {
      const char32_t c = quorsel_core::utf8::next(w.text, pos);
      if (c <= 0xFFFF) {
        std::string t;
        hex4(t, c);
        map.insert_or_assign(static_cast<std::uint16_t>(c), std::move(t));
      } else {
        const std::uint32_t v = c - 0x10000;
        const std::uint32_t high = 0xD800 + (v >> 10);
        const std::uint32_t low = 0xDC00 + (v & 0x3FF);
        std::string pair;
        hex4(pair, high);
        hex4(pair, low);
        map.insert_or_assign(static_cast<std::uint16_t>(high), std::move(pair));
        map.insert_or_assign(static_cast<std::uint16_t>(low), std::string());
      }
    }
  }
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Quorsel-OCR-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<std::uint16_t, const std::string*>> entries;
  for (const auto& [code, text] : map)
    if (!text.empty()) entries.emplace_back(code, &text);
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t end = std::min(entries.size(), i + 100);
    out += std::to_string(end - i) + " beginbfchar\n";
    for (std::size_t k = i; k < end; ++k) {
      out += '<';
      hex4(out, entries[k].first);
      out += "> <" + *entries[k].second + ">\n";
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

}  // namespace quorsel_ocr::glyphless

namespace quorsel_ocr {

quorsel_core::obj::ObjRef glyphless_font(quorsel_core::edit::Edit& edit, std::span<const PageWord> words) {
  namespace obj = quorsel_core::obj;
  auto& update = edit.update();

  const std::vector<std::uint8_t> program = glyphless::font();
  // Length1 is required of TrueType programs, and strict checkers refuse the font without it.
  const obj::ObjRef program_ref = update.alloc();
  update.set(program_ref, obj::Object(obj::Stream::deflated(obj::Dict().with("Length1", static_cast<std::int64_t>(program.size())), program)));

  std::vector<std::uint8_t> gid_map(131072);
  for (std::size_t i = 1; i < gid_map.size(); i += 2) gid_map[i] = 1;
  const obj::ObjRef map_ref = update.alloc();
  update.set(map_ref, obj::Object(obj::Stream::deflated(obj::Dict(), gid_map)));

  const double bbox[] = {0, -200, 500, 800};
  obj::Dict descriptor = obj::Dict::typed("FontDescriptor")
                             .with("FontName", obj::Object::name("GlyphLessFont"))
                             .with("Flags", 5)
                             .with("FontBBox", obj::Object::reals(bbox))
                             .with("ItalicAngle", 0)
                             .with("Ascent", 800)
                             .with("Descent", -200)
                             .with("CapHeight", 800)
                             .with("StemV", 80)
                             .with("FontFile2", program_ref);
  obj::Dict cid_font = obj::Dict::typed("Font")
                           .with("Subtype", obj::Object::name("CIDFontType2"))
                           .with("BaseFont", obj::Object::name("GlyphLessFont"))
                           .with("CIDSystemInfo", obj::Dict()
                                                      .with("Registry", obj::Object::string("Adobe"))
                                                      .with("Ordering", obj::Object::string("Identity"))
                                                      .with("Supplement", 0))
                           .with("FontDescriptor", std::move(descriptor))
                           .with("DW", 500)
                           .with("CIDToGIDMap", map_ref);

  const std::string cmap = glyphless::to_unicode(words);
  const obj::ObjRef cmap_ref = update.alloc();
  update.set(cmap_ref, obj::Object(obj::Stream::deflated(
                           obj::Dict(), std::span(reinterpret_cast<const std::uint8_t*>(cmap.data()), cmap.size()))));

  obj::Dict type0 = obj::Dict::typed("Font")
                        .with("Subtype", obj::Object::name("Type0"))
                        .with("BaseFont", obj::Object::name("GlyphLessFont"))
                        .with("Encoding", obj::Object::name("Identity-H"))
                        .with("DescendantFonts", obj::Array{obj::Object(std::move(cid_font))})
                        .with("ToUnicode", cmap_ref);
  const obj::ObjRef font_ref = update.alloc();
  update.set(font_ref, obj::Object(std::move(type0)));
  return font_ref;
}

}  // namespace quorsel_ocr
