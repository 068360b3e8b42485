#include "core/text/fontenc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/syntax/utf8.h"
#include "core/text/winansi.h"

namespace quorsel_core::fontenc {

namespace {

using obj::Dict;
using obj::Object;

// Limits for hostile ToUnicode maps: a real one has at most a few 16-bit code spaces of
// mappings, each a few code units long.
constexpr std::size_t kMaxMappings = std::size_t{1} << 18;
constexpr std::size_t kMaxUnits = std::size_t{1} << 22;
// Font programs and CMaps larger than this are not read.
constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return static_cast<std::uint32_t>(c - 'A' + 10);
}

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      utf8::append(out, utf8::kReplacement);
    } else {
      utf8::append(out, u);
    }
  }
  return out;
}

struct Token {
  std::uint32_t code = 0;
  std::vector<std::uint16_t> units;
};

// Each "<" starts a token running to the first ">" before the next "<"; only its hex digits
// count, and a token without any is dropped.
std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> out;
  std::size_t p = line.find('<');
  while (p != std::string_view::npos) {
    const std::size_t next = line.find('<', p + 1);
    const std::size_t gt = line.find('>', p + 1);
    std::size_t end = next == std::string_view::npos ? line.size() : next;
    if (gt != std::string_view::npos && gt < end) end = gt;
    std::string digits;
    for (std::size_t i = p + 1; i < end; ++i) {
      if (is_hex(line[i])) digits.push_back(line[i]);
    }
    if (!digits.empty()) {
      Token t;
      for (std::size_t i = 0; i < digits.size() && i < 8; ++i) t.code = t.code << 4 | hex_value(digits[i]);
      for (std::size_t i = 0; i < digits.size(); i += 4) {
        std::uint32_t unit = 0;
        for (std::size_t j = i; j < digits.size() && j < i + 4; ++j) unit = unit << 4 | hex_value(digits[j]);
        t.units.push_back(static_cast<std::uint16_t>(unit));
      }
      out.push_back(std::move(t));
    }
    p = next;
  }
  return out;
}

struct MapBuilder {
  ToUnicodeMap map;
  std::size_t mappings = 0;
  std::size_t units = 0;
  bool full() const { return mappings >= kMaxMappings || units >= kMaxUnits; }
  void put(std::uint64_t code, const std::vector<std::uint16_t>& text) {
    if (full()) return;
    ++mappings;
    units += text.size();
    if (code > UINT32_MAX) return;
    map.insert_or_assign(static_cast<std::uint32_t>(code), utf16_to_utf8(text));
  }
};

void parse_line(std::string_view line, bool range, MapBuilder& out) {
  const std::vector<Token> tokens = tokens_of(line);
  if (!range) {
    if (tokens.size() == 2) out.put(tokens[0].code, tokens[1].units);
    return;
  }
  if (line.find('[') != std::string_view::npos) {
    if (tokens.size() < 3) return;
    for (std::size_t i = 2; i < tokens.size() && !out.full(); ++i) {
      out.put(std::uint64_t{tokens[0].code} + (i - 2), tokens[i].units);
    }
    return;
  }
  if (tokens.size() != 3) return;
  const std::uint64_t low = tokens[0].code;
  const std::uint64_t high = std::min<std::uint64_t>(tokens[1].code, low + 65535);
  std::vector<std::uint16_t> dest = tokens[2].units;
  const std::uint16_t last = dest.empty() ? 0 : dest.back();
  for (std::uint64_t m = low; m <= high && !out.full(); ++m) {
    if (!dest.empty()) dest.back() = static_cast<std::uint16_t>(last + (m - low));
    out.put(m, dest);
  }
}

// The one character of a text, or nothing when it has none or more than one.
std::optional<char32_t> single_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t c = utf8::next(text, pos);
  if (pos != text.size()) return std::nullopt;
  return c;
}

// Subset fonts are named with six capital letters and "+" before the font's name.
bool is_subset_name(std::optional<std::string_view> name) {
  if (!name || name->size() < 8 || (*name)[6] != '+') return false;
  return std::all_of(name->begin(), name->begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::optional<std::int64_t> integer(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return *i;
  if (const auto* r = o->as_real(); r && std::isfinite(*r) && std::abs(*r) < 9e15) {
    return static_cast<std::int64_t>(std::trunc(*r));
  }
  return std::nullopt;
}

// The character a base encoding gives a code, for the encodings a page font may declare
// without a ToUnicode map.
std::optional<char32_t> base_char(std::optional<std::string_view> base, std::uint32_t code) {
  if (base == "WinAnsiEncoding") {
    if ((code >= 32 && code <= 126) || (code >= 160 && code <= 255)) return static_cast<char32_t>(code);
    if (code >= 128 && code <= 159) return winansi::decode(static_cast<std::uint8_t>(code));
    return std::nullopt;
  }
  if (base == "MacRomanEncoding") {
    if (code >= 32 && code <= 126) return static_cast<char32_t>(code);
    return std::nullopt;
  }
  // StandardEncoding has curly quotes where ASCII has straight ones.
  if (code == 39) return U'\u2019';
  if (code == 96) return U'\u2018';
  if (code >= 32 && code <= 126) return static_cast<char32_t>(code);
  return std::nullopt;
}

// The glyph table of an embedded TrueType program, enough to tell empty glyphs from drawn
// ones. A program without head, maxp, loca and glyf tables does not parse.
class GlyphTable {
 public:
  static std::optional<GlyphTable> parse(obj::Bytes data) {
    GlyphTable t;
    t.data_ = std::move(data);
    std::size_t face = 0;
    if (t.has(0, 4) && std::memcmp(t.data_.data(), "ttcf", 4) == 0) {
      if (t.u32(8) == 0) return std::nullopt;
      face = t.u32(12);
    }
    if (!t.has(face, 12)) return std::nullopt;
    const std::uint32_t tables = t.u16(face + 4);
    std::size_t head = 0, head_len = 0, maxp = 0, maxp_len = 0;
    bool got_head = false, got_maxp = false, got_loca = false, got_glyf = false;
    for (std::uint32_t i = 0; i < tables; ++i) {
      const std::size_t rec = face + 12 + 16 * std::size_t{i};
      if (!t.has(rec, 16)) return std::nullopt;
      const std::size_t at = t.u32(rec + 8), len = t.u32(rec + 12);
      if (!t.has(at, len)) continue;
      const char* tag = reinterpret_cast<const char*>(t.data_.data() + rec);
      if (std::memcmp(tag, "head", 4) == 0) head = at, head_len = len, got_head = true;
      if (std::memcmp(tag, "maxp", 4) == 0) maxp = at, maxp_len = len, got_maxp = true;
      if (std::memcmp(tag, "loca", 4) == 0) t.loca_ = at, t.loca_len_ = len, got_loca = true;
      if (std::memcmp(tag, "glyf", 4) == 0) t.glyf_ = at, t.glyf_len_ = len, got_glyf = true;
    }
    if (!got_head || !got_maxp || !got_loca || !got_glyf || head_len < 54 || maxp_len < 6) {
      return std::nullopt;
    }
    const std::uint32_t format = t.u16(head + 50);
    if (format > 1) return std::nullopt;
    t.long_loca_ = format == 1;
    t.glyphs_ = t.u16(maxp + 4);
    return t;
  }

  // A glyph has an outline when its glyf entry is not empty and has contours (a composite
  // glyph counts).
  bool has_outline(std::uint32_t gid) const {
    if (gid >= glyphs_) return false;
    std::size_t start, end;
    if (long_loca_) {
      if (8 + 4 * std::size_t{gid} > loca_len_) return false;
      start = u32(loca_ + 4 * std::size_t{gid});
      end = u32(loca_ + 4 * std::size_t{gid} + 4);
    } else {
      if (4 + 2 * std::size_t{gid} > loca_len_) return false;
      start = 2 * std::size_t{u16(loca_ + 2 * std::size_t{gid})};
      end = 2 * std::size_t{u16(loca_ + 2 * std::size_t{gid} + 2)};
    }
    if (end <= start || end > glyf_len_ || end - start < 10) return false;
    return u16(glyf_ + start) != 0;
  }

 private:
  bool has(std::size_t at, std::size_t n) const { return at <= data_.size() && n <= data_.size() - at; }
  std::uint32_t u16(std::size_t at) const {
    return has(at, 2) ? std::uint32_t{data_[at]} << 8 | data_[at + 1] : 0;
  }
  std::uint32_t u32(std::size_t at) const { return has(at, 4) ? u16(at) << 16 | u16(at + 2) : 0; }

  obj::Bytes data_;
  std::size_t loca_ = 0, loca_len_ = 0, glyf_ = 0, glyf_len_ = 0;
  std::uint32_t glyphs_ = 0;
  bool long_loca_ = false;
};

void add_simple(Encoder& enc, const edit::Edit& edit, const Dict& font, bool subset,
                const ToUnicodeMap& to_unicode) {
  const Dict descriptor = resolve(font.get("FontDescriptor"), edit).value_or(Dict{});
  const std::int64_t flags = integer(descriptor.get("Flags")).value_or(0);
  // A symbolic font's codes name glyphs of its own, not characters of a standard encoding.
  const bool symbolic = (flags & 4) != 0 && (flags & 32) == 0;
  if (subset || symbolic) return;

  std::optional<std::string> base;
  std::array<bool, 256> redefined{};
  const Object* encoding = font.get("Encoding");
  if (encoding && encoding->as_name()) {
    base = *encoding->as_name();
  } else if (auto dict = resolve(encoding, edit)) {
    if (auto name = dict->get_name("BaseEncoding")) base = std::string(*name);
    if (const Object* diffs = dict->get("Differences"); diffs && diffs->as_array()) {
      std::int64_t current = 0;
      for (const Object& item : *diffs->as_array()) {
        if (const auto* i = item.as_int()) {
          current = *i;
        } else if (item.as_name()) {
          if (current >= 0 && current < 256) redefined[static_cast<std::size_t>(current)] = true;
          if (current < INT64_MAX) ++current;
        }
      }
    }
  }

  const std::optional<std::string_view> base_name =
      base ? std::optional<std::string_view>(*base) : std::nullopt;
  for (std::uint32_t m = 0; m < 256; ++m) {
    std::optional<char32_t> candidate;
    if (auto it = to_unicode.find(m); it != to_unicode.end()) {
      candidate = single_char(it->second);
    } else if (!redefined[m]) {
      candidate = base_char(base_name, m);
    }
    if (candidate) enc.codes.try_emplace(*candidate, m);
  }
}

void add_composite(Encoder& enc, const edit::Edit& edit, const Dict& font, bool subset,
                   const ToUnicodeMap& to_unicode) {
  Dict cid_font;
  if (const Object* list = font.get("DescendantFonts")) {
    if (const auto* ref = list->as_ref()) {
      if (auto target = edit.object(*ref); target && target->as_array() && !target->as_array()->empty()) {
        const Object& first = target->as_array()->front();
        if (const auto* d = first.as_dict()) {
          cid_font = *d;
        } else if (const auto* r = first.as_ref()) {
          cid_font = edit.dict(*r).value_or(Dict{});
        }
      }
    } else if (const auto* a = list->as_array(); a && !a->empty()) {
      cid_font = resolve(&a->front(), edit).value_or(Dict{});
    }
  }
  const Dict descriptor = resolve(cid_font.get("FontDescriptor"), edit).value_or(Dict{});

  std::optional<GlyphTable> program;
  if (cid_font.get_name("Subtype") == "CIDFontType2") {
    const Object* map = cid_font.get("CIDToGIDMap");
    // Only with the identity map does a code name the glyph of the same id.
    if (!map || (map->as_name() && *map->as_name() == "Identity")) {
      if (auto bytes = stream_bytes(edit.document(), descriptor.get("FontFile2"))) {
        program = GlyphTable::parse(std::move(*bytes));
      }
    }
  }
  if (!descriptor.contains("FontFile") && !descriptor.contains("FontFile2") &&
      !descriptor.contains("FontFile3")) {
    subset = false;
  }

  for (const auto& [code, text] : to_unicode) {
    if (code >= 65536) break;
    const auto c = single_char(text);
    if (!c || enc.codes.contains(*c)) continue;
    const bool accepted = program ? utf8::is_white_space(*c) || program->has_outline(code) : !subset;
    if (accepted) enc.codes.emplace(*c, code);
  }
}

}  // namespace

std::optional<obj::Dict> resolve(const obj::Object* value, const edit::Edit& edit) {
  if (!value) return std::nullopt;
  if (const auto* d = value->as_dict()) return *d;
  if (const auto* r = value->as_ref()) return edit.dict(*r);
  return std::nullopt;
}

std::optional<obj::Bytes> stream_bytes(const document::Document& doc, const obj::Object* value) {
  if (!value || !value->as_ref()) return std::nullopt;
  auto data = doc.stream_data(*value->as_ref(), kMaxStreamBytes);
  if (!data) return std::nullopt;
  return std::move(*data);
}

ToUnicodeMap parse_to_unicode(std::string_view cmap) {
  MapBuilder out;
  std::size_t pos = 0;
  while (!out.full()) {
    const std::size_t begin = cmap.find("beginbf", pos);
    if (begin == std::string_view::npos) break;
    const std::size_t body = begin + 7;
    const bool range = cmap.substr(body, 5) == "range";
    const std::size_t end = cmap.find("endbf", body);
    const std::string_view section =
        cmap.substr(body, (end == std::string_view::npos ? cmap.size() : end) - body);
    pos = end == std::string_view::npos ? cmap.size() : end + 5;

    std::size_t start = 0;
    while (start <= section.size() && !out.full()) {
      std::size_t lf = section.find('\n', start);
      std::string_view line = section.substr(start, (lf == std::string_view::npos ? section.size() : lf) - start);
      if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      parse_line(line, range, out);
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
  }
  return std::move(out.map);
}

std::optional<Encoder> Encoder::create(const edit::Edit& edit, const obj::Dict& font,
                                       std::span<const ShownCode> shown) {
  const auto subtype = font.get_name("Subtype");
  if (!subtype || *subtype == "Type3") return std::nullopt;
  const bool composite = *subtype == "Type0";
  // Identity CMaps, either writing mode: the code is the CID.
  const auto cmap = font.get_name("Encoding");
  if (composite && cmap != "Identity-H" && cmap != "Identity-V") return std::nullopt;

  Encoder enc;
  enc.metrics = redact::FontMetrics::from(edit, font);
  const bool subset = is_subset_name(font.get_name("BaseFont"));
  for (const auto& [code, text] : shown) {
    if (auto c = single_char(text)) enc.codes.try_emplace(*c, code);
  }

  ToUnicodeMap to_unicode;
  if (auto bytes = stream_bytes(edit.document(), font.get("ToUnicode"))) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    to_unicode = parse_to_unicode(utf8::decode_lossy(raw));
  }

  if (composite) {
    add_composite(enc, edit, font, subset, to_unicode);
  } else {
    add_simple(enc, edit, font, subset, to_unicode);
  }
  enc.two_byte = composite;
  return enc;
}

bool Encoder::can_encode(std::string_view text) const {
  if (text.empty()) return true;
  if (codes.empty()) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!codes.contains(utf8::next(text, pos))) return false;
  }
  return true;
}

std::optional<std::string> Encoder::encode(std::string_view text) const {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto it = codes.find(utf8::next(text, pos));
    if (it == codes.end()) return std::nullopt;
    if (two_byte) out.push_back(static_cast<char>((it->second >> 8) & 0xFF));
    out.push_back(static_cast<char>(it->second & 0xFF));
  }
  return out;
}

double Encoder::width(std::string_view text, double size) const {
  const auto bytes = encode(text);
  if (!bytes) return 0;
  double sum = 0;
  for (const auto& code : metrics.codes(*bytes)) sum += size * metrics.scale * metrics.width(code.code);
  return sum;
}

}  // namespace quorsel_core::fontenc
