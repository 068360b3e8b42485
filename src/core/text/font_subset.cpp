#include "core/text/font_subset.h"

#include <algorithm>
#include <map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-subset.h>
#include <hb.h>

namespace quorsel_core::font_subset {
namespace {

using Span = std::span<const std::uint8_t>;
using Remap = std::unordered_map<std::uint16_t, std::uint16_t>;

// --- Bounds-checked big-endian access --------------------------------------------------------

std::optional<std::uint16_t> u16(Span d, std::size_t at) {
  if (at > d.size() || d.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]);
}

std::optional<std::uint32_t> u32(Span d, std::size_t at) {
  if (at > d.size() || d.size() - at < 4) return std::nullopt;
  return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
         static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

void set16(obj::Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

void set32(obj::Bytes& b, std::size_t at, std::uint32_t v) {
  set16(b, at, static_cast<std::uint16_t>(v >> 16));
  set16(b, at + 2, static_cast<std::uint16_t>(v));
}

void push16(obj::Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

void push32(obj::Bytes& b, std::uint32_t v) {
  push16(b, static_cast<std::uint16_t>(v >> 16));
  push16(b, static_cast<std::uint16_t>(v));
}

constexpr std::uint32_t tag(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 8 |
         static_cast<std::uint8_t>(s[3]);
}

// Sum of the data as big-endian 32-bit words, the last one padded with zeros.
std::uint32_t checksum(Span d) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 4 <= d.size(); i += 4) sum += *u32(d, i);
  if (i < d.size()) {
    std::uint8_t last[4] = {};
    std::copy(d.begin() + static_cast<std::ptrdiff_t>(i), d.end(), last);
    sum += static_cast<std::uint32_t>(last[0]) << 24 | static_cast<std::uint32_t>(last[1]) << 16 |
           static_cast<std::uint32_t>(last[2]) << 8 | last[3];
  }
  return sum;
}

// --- The face's table directory ----------------------------------------------------------------

using Tables = std::map<std::uint32_t, Span>;

// The tables of face `index`: a collection's face by its offset table, a plain sfnt only as
// face 0. Every table lies inside the file.
std::optional<Tables> read_tables(Span file, std::uint32_t index) {
  auto version = u32(file, 0);
  if (!version) return std::nullopt;
  std::size_t dir = 0;
  if (*version == tag("ttcf")) {
    const auto count = u32(file, 8);
    if (!count || index >= *count) return std::nullopt;
    const auto offset = u32(file, 12 + 4 * std::size_t{index});
    if (!offset) return std::nullopt;
    dir = *offset;
    version = u32(file, dir);
    if (!version) return std::nullopt;
  } else if (index != 0) {
    return std::nullopt;
  }
  if (*version != 0x00010000 && *version != tag("true") && *version != tag("OTTO"))
    return std::nullopt;
  const auto count = u16(file, dir + 4);
  if (!count) return std::nullopt;
  Tables tables;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = dir + 12 + 16 * i;
    const auto t = u32(file, record);
    const auto offset = u32(file, record + 8);
    const auto length = u32(file, record + 12);
    if (!t || !offset || !length) return std::nullopt;
    if (std::uint64_t{*offset} + *length > file.size()) return std::nullopt;
    tables.emplace(*t, file.subspan(*offset, *length));  // a repeated tag keeps the first
  }
  return tables;
}

// An sfnt with TrueType outlines from the tables, sorted by tag, each padded to four bytes,
// with the directory's checksums and head's checkSumAdjustment.
obj::Bytes write_sfnt(const std::map<std::uint32_t, obj::Bytes>& tables) {
  obj::Bytes out;
  const auto count = static_cast<std::uint16_t>(tables.size());
  std::uint16_t power = 1, log = 0;
  while (power * 2 <= count) power = static_cast<std::uint16_t>(power * 2), ++log;
  push32(out, 0x00010000);
  push16(out, count);
  push16(out, static_cast<std::uint16_t>(16 * power));
  push16(out, log);
  push16(out, static_cast<std::uint16_t>(16 * count - 16 * power));
  std::size_t offset = 12 + 16 * std::size_t{count};
  std::size_t head_at = 0;
  for (const auto& [t, data] : tables) {
    push32(out, t);
    push32(out, checksum(data));
    push32(out, static_cast<std::uint32_t>(offset));
    push32(out, static_cast<std::uint32_t>(data.size()));
    if (t == tag("head")) head_at = offset;
    offset += (data.size() + 3) & ~std::size_t{3};
  }
  for (const auto& [t, data] : tables) {
    out.insert(out.end(), data.begin(), data.end());
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  }
  // head's checksum above was taken with checkSumAdjustment 0, as the format requires.
  set32(out, head_at + 8, 0xB1B0AFBAu - checksum(out));
  return out;
}

// --- TrueType outlines -------------------------------------------------------------------------

constexpr std::uint16_t kArgWords = 0x0001;
constexpr std::uint16_t kScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kXYScale = 0x0040;
constexpr std::uint16_t kTwoByTwo = 0x0080;

// Calls visit(offset of the component's glyph id) for each component of a composite glyph;
// false when the glyph's records run past its data. A simple glyph has no components.
template <class Visit>
bool for_components(Span glyph, Visit&& visit) {
  if (glyph.empty()) return true;
  const auto contours = u16(glyph, 0);
  if (!contours) return false;
  if (!(*contours & 0x8000)) return true;  // numberOfContours >= 0: simple
  std::size_t at = 10;
  for (;;) {
    const auto flags = u16(glyph, at);
    if (!flags || !u16(glyph, at + 2)) return false;
    if (!visit(at + 2)) return false;
    at += 4 + ((*flags & kArgWords) ? 4 : 2);
    if (*flags & kScale) at += 2;
    else if (*flags & kXYScale) at += 4;
    else if (*flags & kTwoByTwo) at += 8;
    if (at > glyph.size()) return false;
    if (!(*flags & kMoreComponents)) return true;
  }
}

std::optional<obj::Bytes> subset_truetype(Span file, std::uint32_t index, const Remap& remap,
                                          const Copies& copies) {
  const auto tables = read_tables(file, index);
  if (!tables) return std::nullopt;
  const auto table = [&](const char (&name)[5]) -> std::optional<Span> {
    const auto it = tables->find(tag(name));
    if (it == tables->end()) return std::nullopt;
    return it->second;
  };
  const auto head = table("head"), hhea = table("hhea"), maxp = table("maxp"),
             hmtx = table("hmtx"), loca = table("loca"), glyf = table("glyf");
  if (!head || !hhea || !maxp || !hmtx || !loca || !glyf) return std::nullopt;
  if (head->size() < 54 || hhea->size() < 36 || maxp->size() < 6) return std::nullopt;

  const std::uint16_t glyph_count = *u16(*maxp, 4);
  const std::uint16_t loc_format = *u16(*head, 50);
  if (glyph_count == 0 || loc_format > 1) return std::nullopt;
  const std::size_t loc_size = loc_format ? 4 : 2;
  if (loca->size() / loc_size < std::size_t{glyph_count} + 1) return std::nullopt;
  const std::uint16_t metrics = std::min(*u16(*hhea, 34), glyph_count);
  if (metrics == 0 || hmtx->size() < 4 * std::size_t{metrics}) return std::nullopt;

  const auto glyph_data = [&](std::uint16_t g) -> std::optional<Span> {
    std::size_t start = 0, end = 0;
    if (loc_format) {
      start = *u32(*loca, 4 * std::size_t{g});
      end = *u32(*loca, 4 * std::size_t{g} + 4);
    } else {
      start = 2 * std::size_t{*u16(*loca, 2 * std::size_t{g})};
      end = 2 * std::size_t{*u16(*loca, 2 * std::size_t{g} + 2)};
    }
    if (start > end || end > glyf->size()) return std::nullopt;
    return glyf->subspan(start, end - start);
  };

  // New id -> glyph of the face; the asked-for ids first, gaps empty.
  std::vector<std::optional<std::uint16_t>> order(1, std::uint16_t{0});
  Remap new_of{{0, 0}};
  for (const auto& [old_id, new_id] : remap) {
    if (old_id >= glyph_count) return std::nullopt;
    if ((old_id == 0) != (new_id == 0)) return std::nullopt;
    if (new_id == 0) continue;
    if (order.size() <= new_id) order.resize(std::size_t{new_id} + 1);
    if (order[new_id]) return std::nullopt;  // two glyphs asked under one id
    order[new_id] = old_id;
    new_of[old_id] = new_id;
  }
  std::vector<std::optional<std::uint16_t>> advance_of;  // by new id, where a copy sets one
  for (const auto& [new_id, copy] : copies) {
    const auto [old_id, advance] = copy;
    if (old_id >= glyph_count || new_id == 0) return std::nullopt;
    if (order.size() <= new_id) order.resize(std::size_t{new_id} + 1);
    if (order[new_id]) return std::nullopt;
    order[new_id] = old_id;
    if (advance) {
      if (advance_of.size() <= new_id) advance_of.resize(std::size_t{new_id} + 1);
      advance_of[new_id] = *advance;
    }
  }
  // Glyphs that composites borrow follow, in the order they are met; each is looked at once,
  // so a reference cycle in a damaged font ends here too.
  for (std::size_t n = 0; n < order.size(); ++n) {
    if (!order[n]) continue;
    const auto data = glyph_data(*order[n]);
    if (!data) return std::nullopt;
    const bool ok = for_components(*data, [&](std::size_t at) {
      const std::uint16_t component = *u16(*data, at);
      if (component >= glyph_count) return false;
      if (new_of.contains(component)) return true;
      if (order.size() >= 0xFFFF) return false;  // numGlyphs is 16 bits
      new_of[component] = static_cast<std::uint16_t>(order.size());
      order.emplace_back(component);
      return true;
    });
    if (!ok) return std::nullopt;
  }
  if (order.size() > 0xFFFF) return std::nullopt;
  const auto count = static_cast<std::uint16_t>(order.size());

  obj::Bytes new_glyf, new_loca, new_hmtx;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const auto& old_id = order[n];
    push32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    std::uint16_t advance = 0, lsb = 0;
    if (old_id) {
      const std::size_t start = new_glyf.size();
      const auto data = glyph_data(*old_id);
      new_glyf.insert(new_glyf.end(), data->begin(), data->end());
      obj::Bytes& out = new_glyf;
      for_components(*data, [&](std::size_t at) {
        set16(out, start + at, new_of.at(*u16(*data, at)));
        return true;
      });
      new_glyf.resize((new_glyf.size() + 3) & ~std::size_t{3}, 0);
      // Glyphs past the last full metric share its advance and keep their own side bearing.
      const std::size_t m = std::min<std::size_t>(*old_id, metrics - 1u);
      advance = n < advance_of.size() && advance_of[n] ? *advance_of[n] : *u16(*hmtx, 4 * m);
      lsb = *old_id < metrics ? *u16(*hmtx, 4 * m + 2)
                              : u16(*hmtx, 4 * std::size_t{metrics} + 2 * (*old_id - metrics))
                                    .value_or(0);
    }
    push16(new_hmtx, advance);
    push16(new_hmtx, lsb);
  }
  push32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
  if (new_glyf.empty()) new_glyf.assign(4, 0);  // some readers refuse an empty glyf

  std::map<std::uint32_t, obj::Bytes> out;
  const auto copy = [](Span s) { return obj::Bytes(s.begin(), s.end()); };
  out[tag("glyf")] = std::move(new_glyf);
  out[tag("loca")] = std::move(new_loca);
  out[tag("hmtx")] = std::move(new_hmtx);

  obj::Bytes h = copy(*head);
  set32(h, 8, 0);  // checkSumAdjustment, filled in over the whole file
  set16(h, 50, 1);  // long loca offsets
  out[tag("head")] = std::move(h);

  obj::Bytes hh = copy(*hhea);
  set16(hh, 34, count);
  out[tag("hhea")] = std::move(hh);

  obj::Bytes mp = copy(*maxp);
  set16(mp, 4, count);  // the version 1 maxima still bound the subset
  out[tag("maxp")] = std::move(mp);

  // post version 3: the header fields without glyph names.
  obj::Bytes post(32, 0);
  if (const auto p = table("post"); p && p->size() >= 32) std::copy_n(p->begin(), 32, post.begin());
  set32(post, 0, 0x00030000);
  out[tag("post")] = std::move(post);

  // Content addresses glyphs by id (identity CID-to-glyph map): the character map is never
  // consulted, but some readers expect one. A Windows Unicode map with only the end segment.
  obj::Bytes cmap;
  for (const std::uint16_t v : {0, 1, 3, 1}) push16(cmap, v);
  push32(cmap, 12);
  for (const std::uint16_t v : {4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0}) push16(cmap, v);
  out[tag("cmap")] = std::move(cmap);

  for (const auto& keep : {tag("cvt "), tag("fpgm"), tag("prep"), tag("gasp"), tag("OS/2"),
                           tag("name")}) {
    if (const auto it = tables->find(keep); it != tables->end()) out[keep] = copy(it->second);
  }
  return write_sfnt(out);
}

// Whether FreeType (and so the renderer) opens the result and draws every asked-for glyph it
// draws from the source: a subsetter may rewrite an outline that the source's reader
// tolerated into one that no longer loads, which would leave that character blank. One
// library per call: an FT_Library may not be shared between threads.
bool freetype_keeps(const obj::Bytes& font, Span file, std::uint32_t index, const Remap& remap) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face made = nullptr, source = nullptr;
  bool ok = FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &made) == 0;
  if (ok && FT_New_Memory_Face(lib, file.data(), static_cast<FT_Long>(file.size()), static_cast<FT_Long>(index),
                               &source) != 0)
    source = nullptr;  // nothing to compare with; opening the result is all that can be asked
  const auto loads = [](FT_Face face, std::uint16_t glyph) {
    return glyph < face->num_glyphs && FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0;
  };
  for (auto it = remap.begin(); ok && source && it != remap.end(); ++it)
    if (loads(source, it->first) && !loads(made, it->second)) ok = false;
  if (source) FT_Done_Face(source);
  if (made) FT_Done_Face(made);
  FT_Done_FreeType(lib);
  return ok;
}

// --- CFF outlines ----------------------------------------------------------------------------

// Whether the face holds every table a reader needs to show its glyphs: outlines, header,
// horizontal metrics and glyph count.
bool has_cff_font_tables(hb_face_t* face) {
  for (const hb_tag_t t : {HB_TAG('C', 'F', 'F', ' '), HB_TAG('h', 'e', 'a', 'd'), HB_TAG('h', 'h', 'e', 'a'),
                           HB_TAG('h', 'm', 't', 'x'), HB_TAG('m', 'a', 'x', 'p')}) {
    hb_blob_t* table = hb_face_reference_table(face, t);
    const bool present = hb_blob_get_length(table) > 0;
    hb_blob_destroy(table);
    if (!present) return false;
  }
  return true;
}

std::optional<obj::Bytes> subset_cff(Span file, std::uint32_t index, const Remap& remap) {
  for (const auto& [old_id, new_id] : remap)
    if (old_id != new_id) return std::nullopt;  // ids are kept, never moved
  if (file.size() > 0x7FFFFFFF) return std::nullopt;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(file.data()),
                                   static_cast<unsigned>(file.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  std::optional<obj::Bytes> result;
  if (index < hb_face_count(blob)) {
    hb_face_t* face = hb_face_create(blob, index);
    const unsigned glyph_count = hb_face_get_glyph_count(face);
    const bool usable = glyph_count > 0 && has_cff_font_tables(face);
    hb_subset_input_t* input = usable ? hb_subset_input_create_or_fail() : nullptr;
    bool ok = input != nullptr;
    if (ok) {
      hb_set_t* glyphs = hb_subset_input_glyph_set(input);
      hb_set_add(glyphs, 0);
      for (const auto& [old_id, new_id] : remap) {
        if (old_id >= glyph_count) ok = false;
        hb_set_add(glyphs, old_id);
      }
      // Content addresses glyphs by id: layout and vertical tables are of no use.
      hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
      for (const hb_tag_t t : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'),
                               HB_TAG('G', 'D', 'E', 'F'), HB_TAG('B', 'A', 'S', 'E'),
                               HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
                               HB_TAG('k', 'e', 'r', 'n'), HB_TAG('v', 'h', 'e', 'a'),
                               HB_TAG('v', 'm', 't', 'x'), HB_TAG('V', 'O', 'R', 'G'),
                               HB_TAG('D', 'S', 'I', 'G')})
        hb_set_add(drop, t);
      hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    }
    if (ok) {
      hb_face_t* subset = hb_subset_or_fail(face, input);
      if (subset) {
        // A table HarfBuzz cannot read is left out of its result without failing it, which
        // could leave a font without outlines or metrics.
        const bool complete = has_cff_font_tables(subset);
        hb_blob_t* bytes = hb_face_reference_blob(subset);
        unsigned length = 0;
        const char* data = hb_blob_get_data(bytes, &length);
        if (complete && data && length > 0) result = obj::Bytes(data, data + length);
        hb_blob_destroy(bytes);
        hb_face_destroy(subset);
      }
    }
    if (input) hb_subset_input_destroy(input);
    hb_face_destroy(face);
  }
  hb_blob_destroy(blob);
  return result;
}

}  // namespace

std::optional<obj::Bytes> subset(std::span<const std::uint8_t> file, std::uint32_t face_index,
                                 const std::unordered_map<std::uint16_t, std::uint16_t>& remap,
                                 bool has_cff, const Copies& copies) {
  if (has_cff && !copies.empty()) return std::nullopt;
  auto out = has_cff ? subset_cff(file, face_index, remap) : subset_truetype(file, face_index, remap, copies);
  // Tables copied as they stand may be damaged in ways only a full reader notices; a font
  // that FreeType (and so the renderer) cannot open, or that lost a glyph, must not be embedded.
  if (out && !freetype_keeps(*out, file, face_index, remap)) return std::nullopt;
  return out;
}

}  // namespace quorsel_core::font_subset
