#include "core/text/font_subset.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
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

// New id -> glyph of the face for every id asked for (remap and copies), gaps empty; none
// when an id is asked twice, glyph 0 moves, or a glyph is past the face's count.
std::optional<std::vector<std::optional<std::uint16_t>>> asked_order(const Remap& remap, const Copies& copies,
                                                                     unsigned glyph_count) {
  std::vector<std::optional<std::uint16_t>> order(1, std::uint16_t{0});
  const auto place = [&](std::uint16_t old_id, std::uint16_t new_id) {
    if (old_id >= glyph_count || new_id == 0) return false;
    if (order.size() <= new_id) order.resize(std::size_t{new_id} + 1);
    if (order[new_id]) return false;
    order[new_id] = old_id;
    return true;
  };
  for (const auto& [old_id, new_id] : remap) {
    if ((old_id == 0) != (new_id == 0)) return std::nullopt;
    if (new_id != 0 && !place(old_id, new_id)) return std::nullopt;
  }
  for (const auto& [new_id, copy] : copies)
    if (!place(copy.first, new_id)) return std::nullopt;
  return order;
}

// Whether FreeType (and so the renderer) opens the result and draws every asked-for glyph as
// it draws it from the source (same contours and points): a subsetter may rewrite an outline
// that the source's reader tolerated into one that no longer loads, which would leave that
// character blank. One library per call: an FT_Library may not be shared between threads.
bool freetype_keeps(const obj::Bytes& font, Span file, std::uint32_t index,
                    const std::vector<std::optional<std::uint16_t>>& order) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face made = nullptr, source = nullptr;
  bool ok = FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &made) == 0;
  if (ok && FT_New_Memory_Face(lib, file.data(), static_cast<FT_Long>(file.size()), static_cast<FT_Long>(index),
                               &source) != 0)
    source = nullptr;  // nothing to compare with; opening the result is all that can be asked
  const auto loads = [](FT_Face face, std::size_t glyph) {
    return glyph < static_cast<std::size_t>(face->num_glyphs) &&
           FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0;
  };
  for (std::size_t n = 0; ok && source && n < order.size(); ++n) {
    if (!order[n] || !loads(source, *order[n])) continue;
    const FT_Outline& want = source->glyph->outline;
    const short contours = want.n_contours, points = want.n_points;
    ok = loads(made, n) && made->glyph->outline.n_contours == contours && made->glyph->outline.n_points == points;
  }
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

// The 'CFF ' table of a HarfBuzz subset of the face holding `glyphs` under their own ids,
// without subroutines; none when HarfBuzz cannot subset it.
std::optional<obj::Bytes> cff_table_with(Span file, std::uint32_t index, const std::vector<std::uint16_t>& glyphs) {
  if (file.size() > 0x7FFFFFFF) return std::nullopt;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(file.data()),
                                   static_cast<unsigned>(file.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  std::optional<obj::Bytes> result;
  if (index < hb_face_count(blob)) {
    hb_face_t* face = hb_face_create(blob, index);
    const unsigned glyph_count = hb_face_get_glyph_count(face);
    hb_subset_input_t* input =
        glyph_count > 0 && has_cff_font_tables(face) ? hb_subset_input_create_or_fail() : nullptr;
    if (input) {
      hb_set_t* set = hb_subset_input_glyph_set(input);
      for (const std::uint16_t g : glyphs) hb_set_add(set, g);
      // Only the outlines are read from the result.
      hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
      for (const hb_tag_t t : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'),
                               HB_TAG('G', 'D', 'E', 'F'), HB_TAG('B', 'A', 'S', 'E'),
                               HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
                               HB_TAG('k', 'e', 'r', 'n'), HB_TAG('v', 'h', 'e', 'a'),
                               HB_TAG('v', 'm', 't', 'x'), HB_TAG('V', 'O', 'R', 'G'),
                               HB_TAG('D', 'S', 'I', 'G')})
        hb_set_add(drop, t);
      // Flat charstrings: a copy's width is then the first number of its own charstring.
      hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_DESUBROUTINIZE);
      if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
        hb_blob_t* table = hb_face_reference_table(subset, HB_TAG('C', 'F', 'F', ' '));
        unsigned length = 0;
        const char* data = hb_blob_get_data(table, &length);
        if (data && length > 0) result = obj::Bytes(data, data + length);
        hb_blob_destroy(table);
        hb_face_destroy(subset);
      }
      hb_subset_input_destroy(input);
    }
    hb_face_destroy(face);
  }
  hb_blob_destroy(blob);
  return result;
}

// An INDEX of a CFF: its items and where it ends.
struct CffIndex {
  std::vector<Span> items;
  std::size_t end = 0;
};

std::optional<CffIndex> read_index(Span cff, std::size_t at) {
  const auto count = u16(cff, at);
  if (!count) return std::nullopt;
  CffIndex index;
  if (*count == 0) {
    index.end = at + 2;
    return index;
  }
  if (at + 3 > cff.size()) return std::nullopt;
  const unsigned size = cff[at + 2];
  if (size < 1 || size > 4) return std::nullopt;
  const std::size_t offsets = at + 3, count1 = std::size_t{*count} + 1;
  if ((cff.size() - offsets) / size < count1) return std::nullopt;
  const std::size_t base = offsets + count1 * size - 1;  // offsets count from 1
  const auto offset = [&](std::size_t i) {
    std::size_t v = 0;
    for (unsigned k = 0; k < size; ++k) v = v << 8 | cff[offsets + i * size + k];
    return v;
  };
  if (offset(0) != 1) return std::nullopt;
  index.items.reserve(*count);
  std::size_t previous = 1;
  for (std::size_t i = 1; i < count1; ++i) {
    const std::size_t next = offset(i);
    if (next < previous || next > cff.size() - base) return std::nullopt;
    index.items.push_back(cff.subspan(base + previous, next - previous));
    previous = next;
  }
  index.end = base + previous;
  return index;
}

// One operator of a DICT with its operands: the bytes of both, and the operands' values.
struct DictEntry {
  std::uint16_t op = 0;  // escaped operators as 1200 + second byte
  Span bytes;
  std::vector<double> args;
};
constexpr std::uint16_t kEscape = 1200;

std::optional<std::vector<DictEntry>> read_dict(Span d) {
  std::vector<DictEntry> out;
  std::size_t start = 0, at = 0;
  std::vector<double> args;
  while (at < d.size()) {
    const std::uint8_t b = d[at];
    if (b <= 21) {
      DictEntry e;
      e.op = b;
      if (b == 12) {
        if (at + 1 >= d.size()) return std::nullopt;
        e.op = static_cast<std::uint16_t>(kEscape + d[++at]);
      }
      ++at;
      e.bytes = d.subspan(start, at - start);
      e.args = std::move(args);
      args.clear();
      out.push_back(std::move(e));
      start = at;
      continue;
    }
    if (args.size() >= 48) return std::nullopt;  // the format's operand limit
    if (b == 28) {
      const auto v = u16(d, at + 1);
      if (!v) return std::nullopt;
      args.push_back(static_cast<std::int16_t>(*v));
      at += 3;
    } else if (b == 29) {
      const auto v = u32(d, at + 1);
      if (!v) return std::nullopt;
      args.push_back(static_cast<std::int32_t>(*v));
      at += 5;
    } else if (b == 30) {  // a real: decimal nibbles up to an 0xF one
      std::string text;
      for (bool done = false; !done;) {
        if (++at >= d.size() || text.size() > 64) return std::nullopt;
        const unsigned byte = d[at];
        for (const unsigned nibble : {byte >> 4, byte & 0x0F}) {
          if (done) break;
          if (nibble <= 9) text.push_back(static_cast<char>('0' + nibble));
          else if (nibble == 0xA) text.push_back('.');
          else if (nibble == 0xB) text.push_back('E');
          else if (nibble == 0xC) text += "E-";
          else if (nibble == 0xE) text.push_back('-');
          else if (nibble == 0xF) done = true;
          else return std::nullopt;
        }
      }
      ++at;
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
      args.push_back(v);
    } else if (b >= 32 && b <= 246) {
      args.push_back(b - 139);
      ++at;
    } else if (b >= 247 && b <= 254) {
      if (at + 1 >= d.size()) return std::nullopt;
      const int w = d[at + 1];
      args.push_back(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
      at += 2;
    } else {
      return std::nullopt;  // reserved
    }
  }
  if (!args.empty()) return std::nullopt;  // operands without their operator
  return out;
}

const DictEntry* find_op(const std::vector<DictEntry>& dict, std::uint16_t op) {
  for (const DictEntry& e : dict)
    if (e.op == op) return &e;
  return nullptr;
}

// The operator's operands, exactly `n` of them, each a whole number from 0 to 2^31 - 1.
std::optional<std::vector<std::size_t>> offsets_of(const std::vector<DictEntry>& dict, std::uint16_t op,
                                                   std::size_t n) {
  const DictEntry* e = find_op(dict, op);
  if (!e || e->args.size() != n) return std::nullopt;
  std::vector<std::size_t> out;
  for (const double a : e->args) {
    if (!(a >= 0 && a <= 0x7FFFFFFF) || a != std::floor(a)) return std::nullopt;
    out.push_back(static_cast<std::size_t>(a));
  }
  return out;
}

// The font DICT of each glyph: format 0 (one byte a glyph) or 3 (ranges).
std::optional<std::vector<std::uint8_t>> read_fd_select(Span cff, std::size_t at, std::size_t glyphs) {
  if (at >= cff.size()) return std::nullopt;
  std::vector<std::uint8_t> fd(glyphs, 0);
  if (cff[at] == 0) {
    if (cff.size() - at - 1 < glyphs) return std::nullopt;
    std::copy_n(cff.begin() + static_cast<std::ptrdiff_t>(at + 1), glyphs, fd.begin());
    return fd;
  }
  if (cff[at] != 3) return std::nullopt;
  const auto ranges = u16(cff, at + 1);
  if (!ranges || *ranges == 0) return std::nullopt;
  std::size_t first = 0;
  for (std::size_t r = 0; r < *ranges; ++r) {
    const std::size_t rec = at + 3 + 3 * r;
    const auto start = u16(cff, rec), next = u16(cff, rec + 3);
    if (!start || !next || rec + 2 >= cff.size()) return std::nullopt;
    if ((r == 0 && *start != 0) || *start != first || *next <= *start) return std::nullopt;
    std::fill(fd.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(*start, glyphs)),
              fd.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(*next, glyphs)), cff[rec + 2]);
    first = *next;
  }
  if (first < glyphs) return std::nullopt;
  return fd;
}

void push_int(obj::Bytes& b, std::int32_t v) {  // five bytes whatever the value: offsets fit before they are known
  b.push_back(29);
  push32(b, static_cast<std::uint32_t>(v));
}

void push_op(obj::Bytes& b, std::uint16_t op) {
  if (op >= kEscape) {
    b.push_back(12);
    b.push_back(static_cast<std::uint8_t>(op - kEscape));
  } else {
    b.push_back(static_cast<std::uint8_t>(op));
  }
}

template <class Items>
obj::Bytes write_index(const Items& items) {
  obj::Bytes out;
  push16(out, static_cast<std::uint16_t>(items.size()));
  if (items.empty()) return out;
  std::size_t total = 1;
  for (const auto& item : items) total += item.size();
  const std::uint8_t size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  out.push_back(size);
  std::size_t offset = 1;
  const auto put = [&](std::size_t v) {
    for (int k = size - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  put(offset);
  for (const auto& item : items) put(offset += item.size());
  for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

constexpr std::uint16_t kFontBBox = 5, kCharStrings = 17, kPrivate = 18, kSubrs = 19, kNominalWidthX = 21;
constexpr std::uint16_t kCharstringType = kEscape + 6, kFontMatrix = kEscape + 7, kSyntheticBase = kEscape + 20,
                        kRos = kEscape + 30, kCidCount = kEscape + 34, kFdArray = kEscape + 36,
                        kFdSelect = kEscape + 37;
constexpr std::uint16_t kCharset = 15;

// A font DICT's private part: its DICT bytes and its local subroutines.
struct PrivatePart {
  std::vector<DictEntry> dict;
  Span subrs;  // the whole INDEX; empty for none
};

std::optional<PrivatePart> read_private(Span cff, const std::vector<DictEntry>& owner) {
  const auto where = offsets_of(owner, kPrivate, 2);
  if (!where || (*where)[1] > cff.size() || (*where)[0] > cff.size() - (*where)[1]) return std::nullopt;
  const Span bytes = cff.subspan((*where)[1], (*where)[0]);
  auto dict = read_dict(bytes);
  if (!dict) return std::nullopt;
  PrivatePart part{std::move(*dict), {}};
  if (find_op(part.dict, kSubrs)) {
    const auto at = offsets_of(part.dict, kSubrs, 1);
    if (!at || (*at)[0] > cff.size() - (*where)[1]) return std::nullopt;
    const std::size_t start = (*where)[1] + (*at)[0];
    const auto subrs = read_index(cff, start);
    if (!subrs) return std::nullopt;
    part.subrs = cff.subspan(start, subrs->end - start);
  }
  return part;
}

// The charstring with its width (font units) set for a private DICT of that nominalWidthX:
// the width is an optional first number before the first hint, mask, move or endchar
// operator, told apart from that operator's own operands by their count. None when the
// charstring starts otherwise (a subroutine call) or the width has no charstring number.
std::optional<obj::Bytes> with_width(Span cs, double width, double nominal) {
  std::size_t at = 0, args = 0, first_end = 0;
  while (at < cs.size()) {
    const std::uint8_t b = cs[at];
    if (b == 28) at += 3;
    else if (b >= 32 && b <= 246) at += 1;
    else if (b >= 247 && b <= 254) at += 2;
    else if (b == 255) at += 5;
    else break;
    if (args++ == 0) first_end = at;
  }
  if (at >= cs.size()) return std::nullopt;
  bool has_width = false;
  switch (cs[at]) {
    case 1: case 3: case 18: case 23: case 19: case 20: has_width = args % 2 == 1; break;  // stems, masks
    case 21: has_width = args == 3; break;                                                 // rmoveto
    case 4: case 22: has_width = args == 2; break;                                         // vmoveto, hmoveto
    case 14: has_width = args == 1 || args == 5; break;                                    // endchar
    default: return std::nullopt;
  }
  const double v = width - nominal;
  obj::Bytes out;
  if (v == std::floor(v) && v >= -107 && v <= 107) {
    out.push_back(static_cast<std::uint8_t>(v + 139));
  } else if (v == std::floor(v) && v >= -32768 && v <= 32767) {
    out.push_back(28);
    push16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  } else if (v > -32768 && v < 32768) {
    out.push_back(255);  // 16.16 fixed
    push32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536))));
  } else {
    return std::nullopt;
  }
  const Span rest = has_width ? cs.subspan(first_end) : cs;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// A CID-keyed CFF (CIDs = glyph ids, Identity ordering) whose glyph n draws face glyph
// order[n] (empty where none is asked), from HarfBuzz's subset of the face under the
// face's own ids: each glyph keeps its charstring, its font DICT's private part and the
// subroutines, so a copy of a glyph is a second charstring of the same outline (with the
// copy's advance as its width, where it has one).
std::optional<obj::Bytes> write_cid_cff(Span cff, const std::vector<std::optional<std::uint16_t>>& order,
                                        const Copies& copies) {
  if (cff.size() < 4 || cff[0] != 1 || cff[2] < 4) return std::nullopt;
  const auto names = read_index(cff, cff[2]);
  if (!names || names->items.empty()) return std::nullopt;
  const auto tops = read_index(cff, names->end);
  if (!tops || tops->items.empty()) return std::nullopt;
  const auto strings = read_index(cff, tops->end);
  if (!strings) return std::nullopt;
  const auto gsubrs = read_index(cff, strings->end);
  if (!gsubrs) return std::nullopt;
  const Span global_subrs = cff.subspan(strings->end, gsubrs->end - strings->end);
  const auto top = read_dict(tops->items[0]);
  if (!top) return std::nullopt;
  if (const DictEntry* type = find_op(*top, kCharstringType); type && (type->args.size() != 1 || type->args[0] != 2))
    return std::nullopt;
  if (find_op(*top, kSyntheticBase)) return std::nullopt;

  const auto charstrings_at = offsets_of(*top, kCharStrings, 1);
  if (!charstrings_at) return std::nullopt;
  const auto charstrings = read_index(cff, (*charstrings_at)[0]);
  if (!charstrings) return std::nullopt;
  const std::size_t source_glyphs = charstrings->items.size();
  for (const auto& g : order)
    if (g && *g >= source_glyphs) return std::nullopt;

  // Each source font DICT's matrix (when it has one) and private part, and each glyph's DICT.
  std::vector<std::optional<Span>> fd_matrix;
  std::vector<PrivatePart> fd_private;
  std::vector<std::uint8_t> fd_of;
  if (find_op(*top, kRos)) {
    const auto fd_array_at = offsets_of(*top, kFdArray, 1);
    const auto fd_select_at = offsets_of(*top, kFdSelect, 1);
    if (!fd_array_at || !fd_select_at) return std::nullopt;
    const auto fds = read_index(cff, (*fd_array_at)[0]);
    if (!fds || fds->items.empty() || fds->items.size() > 256) return std::nullopt;
    for (const Span fd : fds->items) {
      const auto dict = read_dict(fd);
      if (!dict) return std::nullopt;
      auto part = read_private(cff, *dict);
      if (!part) return std::nullopt;
      const DictEntry* matrix = find_op(*dict, kFontMatrix);
      fd_matrix.push_back(matrix ? std::optional<Span>(matrix->bytes) : std::nullopt);
      fd_private.push_back(std::move(*part));
    }
    auto select = read_fd_select(cff, (*fd_select_at)[0], source_glyphs);
    if (!select) return std::nullopt;
    fd_of = std::move(*select);
    for (const auto& g : order)
      if (g && fd_of[*g] >= fd_private.size()) return std::nullopt;
  } else {
    // A name-keyed font becomes one font DICT holding its private part.
    auto part = read_private(cff, *top);
    if (!part) return std::nullopt;
    fd_matrix.emplace_back(std::nullopt);
    fd_private.push_back(std::move(*part));
    fd_of.assign(source_glyphs, 0);
  }

  // Only the font DICTs the asked-for glyphs use are written, in order of their source index.
  std::vector<int> new_fd(fd_private.size(), -1);
  for (const auto& g : order)
    if (g) new_fd[fd_of[*g]] = 0;
  std::vector<std::size_t> kept_fds;
  for (std::size_t i = 0; i < new_fd.size(); ++i)
    if (new_fd[i] == 0) {
      new_fd[i] = static_cast<int>(kept_fds.size());
      kept_fds.push_back(i);
    }
  if (kept_fds.empty()) {  // nothing but empty glyphs: the first DICT serves them
    new_fd[0] = 0;
    kept_fds.push_back(0);
  }

  const std::size_t count = order.size();
  if (count > 0xFFFF) return std::nullopt;  // glyph counts are 16 bits
  static constexpr std::uint8_t kEndchar[] = {14};
  std::vector<Span> glyphs;
  std::vector<std::uint8_t> glyph_fd;
  for (const auto& g : order) {
    glyphs.push_back(g ? charstrings->items[*g] : Span(kEndchar));
    glyph_fd.push_back(static_cast<std::uint8_t>(g ? new_fd[fd_of[*g]] : 0));
  }
  // Readers measure words by the program's widths: a copy drawn with another advance says so.
  std::map<std::size_t, obj::Bytes> rewidthed;
  for (const auto& [id, copy] : copies) {
    if (!copy.second || id >= count || !order[id]) continue;
    const PrivatePart& part = fd_private[fd_of[*order[id]]];
    const DictEntry* nominal = find_op(part.dict, kNominalWidthX);
    const double base = nominal && nominal->args.size() == 1 ? nominal->args[0] : 0;
    if (auto cs = with_width(glyphs[id], *copy.second, base)) {
      const obj::Bytes& kept = rewidthed[id] = std::move(*cs);
      glyphs[id] = kept;
    }
  }

  obj::Bytes header = {1, 0, 4, 4};
  const obj::Bytes name_index = write_index(std::vector<Span>{names->items[0]});
  // SIDs 391 and 392, the first after the standard strings.
  const obj::Bytes string_index = write_index(std::vector<std::string_view>{"Adobe", "Identity"});

  obj::Bytes charset;  // glyph n is CID n
  if (count > 1) {
    charset = {2};
    push16(charset, 1);
    push16(charset, static_cast<std::uint16_t>(count - 2));
  } else {
    charset = {0};
  }
  obj::Bytes fd_select = {3};
  std::vector<std::pair<std::uint16_t, std::uint8_t>> ranges;
  for (std::size_t n = 0; n < count; ++n)
    if (ranges.empty() || ranges.back().second != glyph_fd[n]) ranges.emplace_back(static_cast<std::uint16_t>(n), glyph_fd[n]);
  push16(fd_select, static_cast<std::uint16_t>(ranges.size()));
  for (const auto& [first, fd] : ranges) {
    push16(fd_select, first);
    fd_select.push_back(fd);
  }
  push16(fd_select, static_cast<std::uint16_t>(count));
  const obj::Bytes charstring_index = write_index(glyphs);

  // Private DICTs without their Subrs entry, which is written anew pointing just past them.
  std::vector<obj::Bytes> privates;
  for (const std::size_t fd : kept_fds) {
    const PrivatePart& part = fd_private[fd];
    obj::Bytes dict;
    for (const DictEntry& e : part.dict)
      if (e.op != kSubrs) dict.insert(dict.end(), e.bytes.begin(), e.bytes.end());
    if (!part.subrs.empty()) {
      push_int(dict, static_cast<std::int32_t>(dict.size() + 6));
      push_op(dict, kSubrs);
      dict.insert(dict.end(), part.subrs.begin(), part.subrs.end());
    }
    privates.push_back(std::move(dict));
  }
  const auto private_size = [&](std::size_t i) {
    return privates[i].size() - fd_private[kept_fds[i]].subrs.size();
  };

  // The top DICT's size does not depend on the offsets it holds (all five bytes).
  const auto top_dict = [&](std::size_t charset_at, std::size_t fd_select_at, std::size_t charstrings_at2,
                            std::size_t fd_array_at) {
    obj::Bytes d;
    push_int(d, 391);
    push_int(d, 392);
    push_int(d, 0);
    push_op(d, kRos);
    for (const DictEntry& e : *top)
      if (e.op == kFontMatrix || e.op == kFontBBox || (e.op >= kEscape + 1 && e.op <= kEscape + 5) ||
          e.op == kEscape + 8)
        d.insert(d.end(), e.bytes.begin(), e.bytes.end());
    push_int(d, static_cast<std::int32_t>(count));
    push_op(d, kCidCount);
    push_int(d, static_cast<std::int32_t>(charset_at));
    push_op(d, kCharset);
    push_int(d, static_cast<std::int32_t>(fd_select_at));
    push_op(d, kFdSelect);
    push_int(d, static_cast<std::int32_t>(charstrings_at2));
    push_op(d, kCharStrings);
    push_int(d, static_cast<std::int32_t>(fd_array_at));
    push_op(d, kFdArray);
    return d;
  };
  const auto fd_dicts = [&](std::size_t privates_at) {
    std::vector<obj::Bytes> out;
    for (std::size_t i = 0; i < kept_fds.size(); ++i) {
      obj::Bytes d;
      if (const auto& m = fd_matrix[kept_fds[i]]) d.insert(d.end(), m->begin(), m->end());
      push_int(d, static_cast<std::int32_t>(private_size(i)));
      push_int(d, static_cast<std::int32_t>(privates_at));
      push_op(d, kPrivate);
      out.push_back(std::move(d));
      privates_at += privates[i].size();
    }
    return write_index(out);
  };

  const std::size_t top_size = write_index(std::vector<obj::Bytes>{top_dict(0, 0, 0, 0)}).size();
  const std::size_t charset_at = header.size() + name_index.size() + top_size + string_index.size() + global_subrs.size();
  const std::size_t fd_select_at = charset_at + charset.size();
  const std::size_t glyphs_at = fd_select_at + fd_select.size();
  const std::size_t fd_array_at = glyphs_at + charstring_index.size();
  const std::size_t privates_at = fd_array_at + fd_dicts(0).size();
  if (privates_at > 0x7FFFFFFF) return std::nullopt;

  obj::Bytes out = std::move(header);
  out.insert(out.end(), name_index.begin(), name_index.end());
  const obj::Bytes top_index =
      write_index(std::vector<obj::Bytes>{top_dict(charset_at, fd_select_at, glyphs_at, fd_array_at)});
  out.insert(out.end(), top_index.begin(), top_index.end());
  out.insert(out.end(), string_index.begin(), string_index.end());
  out.insert(out.end(), global_subrs.begin(), global_subrs.end());
  const obj::Bytes fd_array = fd_dicts(privates_at);
  for (const obj::Bytes* part : {&std::as_const(charset), &std::as_const(fd_select), &charstring_index, &fd_array})
    out.insert(out.end(), part->begin(), part->end());
  for (const obj::Bytes& p : privates) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::optional<obj::Bytes> subset_cff(Span file, std::uint32_t index,
                                     const std::vector<std::optional<std::uint16_t>>& order, const Copies& copies) {
  std::vector<std::uint16_t> glyphs;
  for (const auto& g : order)
    if (g) glyphs.push_back(*g);
  const auto table = cff_table_with(file, index, glyphs);
  if (!table) return std::nullopt;
  return write_cid_cff(*table, order, copies);
}

// The face's glyph count as HarfBuzz reads it; 0 when it cannot be read.
unsigned face_glyph_count(Span file, std::uint32_t index) {
  if (file.size() > 0x7FFFFFFF) return 0;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(file.data()),
                                   static_cast<unsigned>(file.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  unsigned count = 0;
  if (index < hb_face_count(blob)) {
    hb_face_t* face = hb_face_create(blob, index);
    count = hb_face_get_glyph_count(face);
    hb_face_destroy(face);
  }
  hb_blob_destroy(blob);
  return count;
}

}  // namespace

std::optional<obj::Bytes> subset(std::span<const std::uint8_t> file, std::uint32_t face_index,
                                 const std::unordered_map<std::uint16_t, std::uint16_t>& remap,
                                 bool has_cff, const Copies& copies) {
  std::optional<obj::Bytes> out;
  std::optional<std::vector<std::optional<std::uint16_t>>> order;
  if (has_cff) {
    order = asked_order(remap, copies, face_glyph_count(file, face_index));
    if (order) out = subset_cff(file, face_index, *order, copies);
  } else {
    out = subset_truetype(file, face_index, remap, copies);
    if (out) order = asked_order(remap, copies, 0x10000);
  }
  // Tables copied as they stand may be damaged in ways only a full reader notices; a font
  // that FreeType (and so the renderer) cannot open, or that lost a glyph, must not be embedded.
  if (out && (!order || !freetype_keeps(*out, file, face_index, *order))) return std::nullopt;
  return out;
}

}  // namespace quorsel_core::font_subset
