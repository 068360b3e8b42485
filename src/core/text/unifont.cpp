#include "core/text/unifont.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fribidi.h>
#include <hb.h>
#include <utf8proc.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "core/syntax/utf8.h"

namespace quorsel_core::unifont {
namespace {

// --- Parsing ---------------------------------------------------------------------------------

// One FreeType library per call: an FT_Library may not be shared between threads.
class FtFace {
 public:
  FtFace(std::span<const std::uint8_t> data, std::uint32_t index) {
    // Face indices above 0xFFFF would select a variable font's named instance instead.
    if (index > 0xFFFF || FT_Init_FreeType(&lib_) != 0) {
      lib_ = nullptr;
      return;
    }
    if (FT_New_Memory_Face(lib_, data.data(), static_cast<FT_Long>(data.size()),
                           static_cast<FT_Long>(index), &face_) != 0)
      face_ = nullptr;
  }
  ~FtFace() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;

  FT_Face get() const { return face_; }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// A HarfBuzz font over the shared bytes (no copy: the blob keeps a reference to them), in font
// units. HarfBuzz objects may be used by several threads at once once built, but each call
// here builds its own.
class HbFont {
 public:
  explicit HbFont(const UniFont& font) {
    if (!font.data || font.data->empty()) return;
    auto* keep = new fonts::Bytes(font.data);
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data->data()),
                                     static_cast<unsigned>(font.data->size()),
                                     HB_MEMORY_MODE_READONLY, keep,
                                     [](void* p) { delete static_cast<fonts::Bytes*>(p); });
    if (font.index < hb_face_count(blob)) {
      hb_face_t* face = hb_face_create(blob, font.index);
      // A face without a head table has no units per em: not a face HarfBuzz can lay out.
      hb_blob_t* head = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
      if (hb_blob_get_length(head) >= 54) font_ = hb_font_create(face);
      hb_blob_destroy(head);
      hb_face_destroy(face);
    }
    hb_blob_destroy(blob);
  }
  ~HbFont() {
    if (font_) hb_font_destroy(font_);
  }
  HbFont(const HbFont&) = delete;
  HbFont& operator=(const HbFont&) = delete;
  HbFont(HbFont&& o) noexcept : font_(std::exchange(o.font_, nullptr)) {}
  HbFont& operator=(HbFont&&) = delete;

  explicit operator bool() const { return font_ != nullptr; }
  hb_font_t* get() const { return font_; }

 private:
  hb_font_t* font_ = nullptr;
};

// --- Bidirectional runs -------------------------------------------------------------------------

struct Run {
  std::size_t begin = 0, end = 0;  // bytes of the text
  bool rtl = false;
};

// The text's visual runs, paragraph after paragraph, each paragraph taken as one line.
std::vector<Run> visual_runs(std::string_view text) {
  std::vector<FriBidiChar> chars;
  std::vector<std::size_t> offsets;  // byte offset of each character, then the text's size
  for (std::size_t pos = 0; pos < text.size();) {
    offsets.push_back(pos);
    chars.push_back(utf8::next(text, pos));
  }
  offsets.push_back(text.size());

  std::vector<FriBidiCharType> types(chars.size());
  fribidi_get_bidi_types(chars.data(), static_cast<FriBidiStrIndex>(chars.size()), types.data());

  std::vector<Run> runs;
  std::vector<FriBidiBracketType> brackets;
  std::vector<FriBidiLevel> levels;
  for (std::size_t start = 0; start < chars.size();) {
    // Rule P1: a paragraph ends after its separator (a CR LF pair counts as one).
    std::size_t end = start;
    while (end < chars.size() && types[end] != FRIBIDI_TYPE_BS) ++end;
    if (end < chars.size()) {
      ++end;
      if (chars[end - 1] == U'\r' && end < chars.size() && chars[end] == U'\n') ++end;
    }
    const auto len = static_cast<FriBidiStrIndex>(end - start);
    const FriBidiCharType* par_types = types.data() + start;

    brackets.assign(end - start, FRIBIDI_NO_BRACKET);
    fribidi_get_bracket_types(chars.data() + start, len, par_types, brackets.data());
    levels.assign(end - start, 0);
    FriBidiParType direction = FRIBIDI_PAR_ON;  // rules P2, P3; left-to-right without strong
    const FriBidiLevel max_level = fribidi_get_par_embedding_levels_ex(
        par_types, brackets.data(), len, &direction, levels.data());
    if (max_level == 0) {
      // FriBidi could not allocate: lay the paragraph out as one left-to-right run.
      runs.push_back({offsets[start], offsets[end], false});
      start = end;
      continue;
    }
    // Rule L1 for the end of the line (the whole paragraph); the visual map is not needed.
    if (fribidi_reorder_line(0, par_types, len, 0, direction, levels.data(), nullptr, nullptr) ==
        0) {
      runs.push_back({offsets[start], offsets[end], false});
      start = end;
      continue;
    }

    // Level runs in logical order, then rule L2 over whole runs.
    struct LevelRun {
      std::size_t begin, end;
      int level;
    };
    std::vector<LevelRun> level_runs;
    for (std::size_t i = 0; i < levels.size();) {
      std::size_t j = i + 1;
      while (j < levels.size() && levels[j] == levels[i]) ++j;
      level_runs.push_back({start + i, start + j, levels[i]});
      i = j;
    }
    int highest = 0, lowest_odd = 1000;
    for (const LevelRun& r : level_runs) {
      highest = std::max(highest, r.level);
      if (r.level % 2 == 1) lowest_odd = std::min(lowest_odd, r.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
      for (std::size_t i = 0; i < level_runs.size();) {
        if (level_runs[i].level < level) {
          ++i;
          continue;
        }
        std::size_t j = i + 1;
        while (j < level_runs.size() && level_runs[j].level >= level) ++j;
        std::reverse(level_runs.begin() + static_cast<std::ptrdiff_t>(i),
                     level_runs.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }
    for (const LevelRun& r : level_runs)
      runs.push_back({offsets[r.begin], offsets[r.end], r.level % 2 == 1});
    start = end;
  }
  return runs;
}

// --- Shaping ---------------------------------------------------------------------------------

// Shapes one run; with `out`, appends its glyphs. Returns the sum of the advances. A vertical
// run is shaped top to bottom: its advances are the distances down.
double shape_run(hb_font_t* font, std::string_view run, bool rtl, std::vector<ShapedGlyph>* out,
                 bool vertical = false) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, run.data(), static_cast<int>(run.size()), 0,
                     static_cast<int>(run.size()));
  hb_buffer_set_direction(buffer, vertical ? HB_DIRECTION_TTB : rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);  // script and language; the direction stays
  hb_shape(font, buffer, nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  const auto advance = [&](unsigned i) -> double { return vertical ? -pos[i].y_advance : pos[i].x_advance; };
  double total = 0;
  for (unsigned i = 0; i < count; ++i) total += advance(i);

  if (out) {
    // A cluster's text runs from its start to the next larger cluster start of the run.
    std::vector<std::uint32_t> starts;
    starts.reserve(count);
    for (unsigned i = 0; i < count; ++i) starts.push_back(info[i].cluster);
    std::ranges::sort(starts);
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<bool> seen(starts.size());

    out->reserve(out->size() + count);
    for (unsigned i = 0; i < count; ++i) {
      ShapedGlyph g;
      g.glyph = static_cast<std::uint16_t>(info[i].codepoint);
      g.advance = advance(i);
      g.x_offset = pos[i].x_offset;
      g.y_offset = pos[i].y_offset;
      g.rtl = rtl && !vertical;
      const auto at = std::ranges::lower_bound(starts, info[i].cluster) - starts.begin();
      if (!seen[static_cast<std::size_t>(at)]) {
        seen[static_cast<std::size_t>(at)] = true;
        const std::size_t from = std::min<std::size_t>(info[i].cluster, run.size());
        const std::size_t to = static_cast<std::size_t>(at) + 1 < starts.size()
                                   ? std::min<std::size_t>(starts[static_cast<std::size_t>(at) + 1],
                                                           run.size())
                                   : run.size();
        g.text = std::string(run.substr(from, to - from));
      }
      out->push_back(std::move(g));
    }
  }
  hb_buffer_destroy(buffer);
  return total;
}

double shaped_advance(hb_font_t* font, std::string_view text, std::vector<ShapedGlyph>* out) {
  double total = 0;
  for (const Run& run : visual_runs(text))
    total += shape_run(font, text.substr(run.begin, run.end - run.begin), run.rtl, out);
  return total;
}

double width_of(const UniFont& font, hb_font_t* hb, std::string_view text, double size) {
  if (!hb || !(font.units_per_em > 0)) return 0;
  return size * shaped_advance(hb, text, nullptr) / font.units_per_em;
}

// --- Font choice --------------------------------------------------------------------------------

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

struct ScriptGroup {
  bool (*present)(char32_t);
  std::span<const std::string_view> families;
};

constexpr std::string_view kArabic[] = {"Geeza Pro", "Noto Naskh Arabic", "Noto Sans Arabic",
                                        "Arial",     "Times New Roman",   "Segoe UI",
                                        "DejaVu Sans"};
constexpr std::string_view kHebrew[] = {"Arial Hebrew", "Noto Sans Hebrew", "Arial",
                                        "DejaVu Sans"};
constexpr std::string_view kKana[] = {"Hiragino Sans", "Hiragino Kaku Gothic ProN",
                                      "Noto Sans CJK JP", "Yu Gothic", "MS Gothic"};
constexpr std::string_view kHangul[] = {"Apple SD Gothic Neo", "Noto Sans CJK KR",
                                        "Malgun Gothic"};
constexpr std::string_view kHan[] = {"PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC",
                                     "Microsoft YaHei", "SimSun"};
constexpr std::string_view kIndic[] = {"Kohinoor Devanagari", "Noto Sans Devanagari",
                                       "Nirmala UI"};
constexpr std::string_view kThai[] = {"Thonburi", "Noto Sans Thai", "Leelawadee UI"};
constexpr std::string_view kGeneral[] = {"Arial Unicode MS", "Helvetica Neue", "Noto Sans",
                                         "DejaVu Sans",      "Arial",          "Segoe UI"};

const ScriptGroup kGroups[] = {
    {[](char32_t c) {
       return in(c, 0x0600, 0x06FF) || in(c, 0x0750, 0x08FF) || in(c, 0xFB50, 0xFEFF);
     },
     kArabic},
    {[](char32_t c) { return in(c, 0x0590, 0x05FF); }, kHebrew},
    {[](char32_t c) { return in(c, 0x3040, 0x30FF); }, kKana},
    {[](char32_t c) { return in(c, 0xAC00, 0xD7AF); }, kHangul},
    {[](char32_t c) { return in(c, 0x4E00, 0x9FFF) || in(c, 0x3400, 0x4DBF); }, kHan},
    {[](char32_t c) { return in(c, 0x0900, 0x0DFF); }, kIndic},
    {[](char32_t c) { return in(c, 0x0E00, 0x0E7F); }, kThai},
};

// The process-wide answers of font_for_text, by character set. Never destroyed: detached
// workers may still ask while the process exits.
struct Cache {
  std::mutex mutex;
  bool poisoned = false;  // a thread failed while holding the mutex
  std::unordered_map<std::string, std::optional<UniFont>> answers;
};

Cache& cache() {
  static Cache* const instance = new Cache;
  return *instance;
}

// Holds the cache's mutex; an exception that leaves the scope poisons the cache.
class CacheLock {
 public:
  explicit CacheLock(Cache& c)
      : cache_(c), guard_(c.mutex), exceptions_(std::uncaught_exceptions()) {}
  ~CacheLock() {
    if (std::uncaught_exceptions() > exceptions_) cache_.poisoned = true;
  }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;

 private:
  Cache& cache_;
  std::lock_guard<std::mutex> guard_;
  int exceptions_;
};

std::optional<UniFont> loaded(std::optional<fonts::InstalledFace> face) {
  if (!face) return std::nullopt;
  return load(std::move(face->data), face->index, std::move(face->postscript_name));
}

// The search of font_for_text, without the cache. Takes the database's lock (inside fonts::)
// and never the cache's. The database answers which faces cover the text from fontconfig's
// character sets; only the chosen face's file is read.
std::optional<UniFont> search(std::string_view text) {
  const std::vector<std::string_view> families = candidate_families(text);
  return loaded(fonts::face_for_text(families, text));
}

// --- Several faces -------------------------------------------------------------------------------

bool skipped(char32_t c) { return c <= 0x20 || in(c, 0x7F, 0x9F) || utf8::is_white_space(c); }

// Byte ranges of the text's grapheme clusters.
std::vector<std::pair<std::size_t, std::size_t>> clusters_of(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t prev = -1;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto cp = static_cast<utf8proc_int32_t>(utf8::next(text, pos));
    if (prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state))
      out.emplace_back(start, pos);
    else
      out.back().second = pos;
    prev = cp;
  }
  return out;
}

bool hb_covers(hb_font_t* font, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    hb_codepoint_t g = 0;
    if (!skipped(c) && (!font || !hb_font_get_nominal_glyph(font, c, &g))) return false;
  }
  return true;
}

// The face of each byte of the text (by cluster), as shape_line(fonts, text) assigns them.
std::vector<std::uint16_t> faces_of(const std::vector<HbFont>& fonts, std::string_view text) {
  std::vector<std::uint16_t> face(text.size(), 0);
  std::optional<std::uint16_t> previous;
  for (const auto& [begin, end] : clusters_of(text)) {
    const std::string_view cluster = text.substr(begin, end - begin);
    std::optional<std::uint16_t> chosen;
    if (previous && hb_covers(fonts[*previous].get(), cluster)) chosen = previous;
    for (std::size_t f = 0; !chosen && f < fonts.size(); ++f)
      if (hb_covers(fonts[f].get(), cluster)) chosen = static_cast<std::uint16_t>(f);
    const std::uint16_t use = chosen.value_or(previous.value_or(0));
    std::fill(face.begin() + static_cast<std::ptrdiff_t>(begin),
              face.begin() + static_cast<std::ptrdiff_t>(end), use);
    previous = use;
  }
  return face;
}

// Shapes the text with the faces; with `out`, appends the glyphs. Returns the width in em.
double shape_faces(std::span<const UniFont> fonts, const std::vector<HbFont>& hb,
                   std::string_view text, std::vector<ShapedGlyph>* out) {
  const std::vector<std::uint16_t> face = faces_of(hb, text);
  double em = 0;
  for (const Run& run : visual_runs(text)) {
    // The run's pieces of one face, in logical order; placed right to left in an RTL run.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t at = run.begin; at < run.end;) {
      std::size_t next = at + 1;
      while (next < run.end && face[next] == face[at]) ++next;
      pieces.emplace_back(at, next);
      at = next;
    }
    if (run.rtl) std::ranges::reverse(pieces);
    for (const auto& [begin, end] : pieces) {
      const std::uint16_t f = face[begin];
      if (!hb[f] || !(fonts[f].units_per_em > 0)) continue;
      const std::size_t first = out ? out->size() : 0;
      em += shape_run(hb[f].get(), text.substr(begin, end - begin), run.rtl, out) /
            fonts[f].units_per_em;
      if (out)
        for (std::size_t i = first; i < out->size(); ++i) (*out)[i].face = f;
    }
  }
  return em;
}

std::vector<HbFont> hb_fonts(std::span<const UniFont> fonts) {
  std::vector<HbFont> out;
  out.reserve(fonts.size());
  for (const UniFont& f : fonts) out.emplace_back(f);
  return out;
}

// Greedy wrapping at spaces, measured by `width`; see wrap().
template <typename Width>
std::vector<std::string> wrap_with(std::string_view text, double max_width, const Width& width) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    const std::string_view para =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    std::string current;
    for (std::size_t word_start = 0;;) {
      const std::size_t space = para.find(' ', word_start);
      const std::string_view word = para.substr(
          word_start, space == std::string_view::npos ? std::string_view::npos : space - word_start);
      if (current.empty()) {
        current = word;
      } else {
        std::string candidate = current;
        candidate += ' ';
        candidate += word;
        if (width(candidate) <= max_width) {
          current = std::move(candidate);
        } else {
          lines.push_back(std::move(current));
          current = word;
        }
      }
      if (space == std::string_view::npos) break;
      word_start = space + 1;
    }
    lines.push_back(std::move(current));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

}  // namespace

// --- Loading and coverage ------------------------------------------------------------------------

std::optional<UniFont> load(fonts::Bytes data, std::uint32_t index, std::string name) {
  if (!data || data->empty()) return std::nullopt;
  const FtFace ft(*data, index);
  FT_Face face = ft.get();
  if (!face || !FT_IS_SFNT(face)) return std::nullopt;
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  if (!head) return std::nullopt;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  // Null when the face has no OS/2 table (FreeType also hides a table of version 0xFFFF).
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));

  UniFont font;
  font.name = std::move(name);
  font.units_per_em = head->Units_Per_EM;
  font.bbox = {static_cast<double>(head->xMin), static_cast<double>(head->yMin),
               static_cast<double>(head->xMax), static_cast<double>(head->yMax)};
  font.index = index;

  const double typo_ascender = os2 ? os2->sTypoAscender : 0;
  const double typo_descender = os2 ? os2->sTypoDescender : 0;
  const double hhea_ascender = hhea ? hhea->Ascender : 0;
  const double hhea_descender = hhea ? hhea->Descender : 0;
  // fsSelection bit 7, USE_TYPO_METRICS, is defined from OS/2 version 4 on.
  const bool use_typo = os2 && os2->version >= 4 && (os2->fsSelection & (1u << 7)) != 0;
  if (use_typo) {
    font.ascender = typo_ascender;
    font.descender = typo_descender;
  } else {
    font.ascender = hhea_ascender != 0   ? hhea_ascender
                    : typo_ascender != 0 ? typo_ascender
                    : os2                ? static_cast<double>(os2->usWinAscent)
                                         : 0;
    font.descender = hhea_descender != 0   ? hhea_descender
                     : typo_descender != 0 ? typo_descender
                     : os2                 ? -static_cast<double>(os2->usWinDescent)
                                           : 0;
  }
  FT_ULong cff_length = 0;
  font.has_cff = FT_Load_Sfnt_Table(face, TTAG_CFF, 0, nullptr, &cff_length) == 0;

  font.data = std::move(data);
  if (!HbFont(font)) return std::nullopt;  // not a face the shaper can use
  return font;
}

bool covers(std::span<const std::uint8_t> data, std::uint32_t index, std::string_view text) {
  return fonts::face_covers(data, index, text);
}

bool covers(const UniFont& font, std::string_view text) {
  if (!font.data) return covers(std::span<const std::uint8_t>{}, font.index, text);
  return covers(*font.data, font.index, text);
}

// --- Font choice --------------------------------------------------------------------------------

std::string character_set_key(std::string_view text) {
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (c >= 0x20 && !in(c, 0x7F, 0x9F)) chars.push_back(c);
  }
  std::ranges::sort(chars);
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  std::string key;
  key.reserve(chars.size());
  for (const char32_t c : chars) utf8::append(key, c);
  return key;
}

std::vector<std::string_view> candidate_families(std::string_view text) {
  bool present[std::size(kGroups)] = {};
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (c < 0x0590) continue;  // below every script group
    for (std::size_t g = 0; g < std::size(kGroups); ++g)
      if (!present[g] && kGroups[g].present(c)) present[g] = true;
  }
  std::vector<std::string_view> families;
  const auto append = [&](std::span<const std::string_view> group) {
    for (const std::string_view family : group)
      if (std::ranges::find(families, family) == families.end()) families.push_back(family);
  };
  for (std::size_t g = 0; g < std::size(kGroups); ++g)
    if (present[g]) append(kGroups[g].families);
  append(kGeneral);
  return families;
}

std::optional<UniFont> find_font(std::string_view text) { return loaded(fonts::face_for_text({}, text)); }

std::optional<UniFont> font_for_text(std::string_view text) {
  std::string key = character_set_key(text);
  Cache& c = cache();
  bool store = false;
  {
    const CacheLock lock(c);
    if (!c.poisoned) {
      if (const auto it = c.answers.find(key); it != c.answers.end()) return it->second;
      store = true;
    }
  }
  // The search runs without the cache's lock: it takes the database's. Two threads that miss
  // on one key both search; the later store wins.
  std::optional<UniFont> answer = search(key);
  if (store) {
    const CacheLock lock(c);
    if (!c.poisoned) c.answers.insert_or_assign(std::move(key), answer);
  }
  return answer;
}

std::optional<std::optional<UniFont>> cached_font(std::string_view text) {
  const std::string key = character_set_key(text);
  Cache& c = cache();
  const CacheLock lock(c);
  if (c.poisoned) return std::nullopt;
  if (const auto it = c.answers.find(key); it != c.answers.end()) return it->second;
  return std::nullopt;
}

std::optional<UniFont> styled_font(std::span<const std::string_view> families, bool bold,
                                   bool italic, std::string_view text) {
  if (auto face = fonts::styled_face(families, bold, italic);
      face && face->data && covers(*face->data, face->index, text)) {
    if (auto font = load(std::move(face->data), face->index, std::move(face->postscript_name)))
      return font;
  }
  return font_for_text(text);
}

// --- Shaping and wrapping ---------------------------------------------------------------------

std::vector<ShapedGlyph> shape_line(const UniFont& font, std::string_view text) {
  std::vector<ShapedGlyph> glyphs;
  const HbFont hb(font);
  if (!hb) return glyphs;
  shaped_advance(hb.get(), text, &glyphs);
  return glyphs;
}

std::vector<ShapedGlyph> shape_column(const UniFont& font, std::string_view text) {
  std::vector<ShapedGlyph> glyphs;
  const HbFont hb(font);
  if (!hb) return glyphs;
  shape_run(hb.get(), text, false, &glyphs, true);
  return glyphs;
}

double text_width(const UniFont& font, std::string_view text, double size) {
  const HbFont hb(font);
  return width_of(font, hb.get(), text, size);
}

std::vector<std::string> wrap(const UniFont& font, std::string_view text, double size,
                              double max_width) {
  // One shaper for all candidates: the same widths as shape_line, without parsing per word.
  const HbFont hb(font);
  return wrap_with(text, max_width,
                   [&](std::string_view t) { return width_of(font, hb.get(), t, size); });
}

// --- Several faces -------------------------------------------------------------------------------

std::vector<ShapedGlyph> shape_line(std::span<const UniFont> fonts, std::string_view text) {
  if (fonts.size() == 1) return shape_line(fonts[0], text);
  std::vector<ShapedGlyph> glyphs;
  const std::vector<HbFont> hb = hb_fonts(fonts);
  if (!hb.empty()) shape_faces(fonts, hb, text, &glyphs);
  return glyphs;
}

double text_width(std::span<const UniFont> fonts, std::string_view text, double size) {
  if (fonts.size() == 1) return text_width(fonts[0], text, size);
  const std::vector<HbFont> hb = hb_fonts(fonts);
  return hb.empty() ? 0 : size * shape_faces(fonts, hb, text, nullptr);
}

std::vector<std::string> wrap(std::span<const UniFont> fonts, std::string_view text, double size,
                              double max_width) {
  if (fonts.size() == 1) return wrap(fonts[0], text, size, max_width);
  const std::vector<HbFont> hb = hb_fonts(fonts);
  return wrap_with(text, max_width, [&](std::string_view t) {
    return hb.empty() ? 0 : size * shape_faces(fonts, hb, t, nullptr);
  });
}

FontChoice fonts_for_text(std::string_view text) {
  FontChoice choice;
  if (auto one = font_for_text(text)) {
    choice.fonts.push_back(std::move(*one));
    return choice;
  }
  const auto add_missing = [&](char32_t c) {
    if (std::ranges::find(choice.missing, c) == choice.missing.end()) choice.missing.push_back(c);
  };
  // One shaper font per chosen face answers the coverage of each cluster, as the shaping that
  // assigns clusters to faces will (no parse per cluster).
  std::vector<HbFont> shapers;
  const auto add = [&](UniFont f) {
    shapers.emplace_back(f);
    choice.fonts.push_back(std::move(f));
  };
  const auto chosen_covers = [&](std::string_view part) {
    return std::ranges::any_of(shapers, [&](const HbFont& hb) { return hb && hb_covers(hb.get(), part); });
  };
  for (const auto& [begin, end] : clusters_of(text)) {
    const std::string_view cluster = text.substr(begin, end - begin);
    if (chosen_covers(cluster)) continue;
    if (auto f = font_for_text(cluster)) {
      add(std::move(*f));
      continue;
    }
    for (std::size_t pos = 0; pos < cluster.size();) {
      const std::size_t from = pos;
      const char32_t c = utf8::next(cluster, pos);
      const std::string_view one = cluster.substr(from, pos - from);
      if (skipped(c) || chosen_covers(one)) continue;
      if (auto f = font_for_text(one)) {
        add(std::move(*f));
      } else {
        add_missing(c);
      }
    }
  }
  return choice;
}

std::vector<char32_t> uncovered(std::string_view text) { return fonts_for_text(text).missing; }

std::string describe_characters(std::span<const char32_t> chars) {
  std::string out;
  for (const char32_t c : chars) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

}  // namespace quorsel_core::unifont
