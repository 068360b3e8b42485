#include "core/text/fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <tuple>

#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include "core/syntax/utf8.h"
#include "platform/pdf/builtin_fonts.h"

namespace quorsel_core::fonts {

namespace {

constexpr std::array<std::string_view, 14> kStandardNames = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

struct Substitution {
  std::string_view key;  // a normalised PostScript-name prefix
  std::array<std::string_view, 4> families;
};

// Metric-compatible replacements for the families that PDFs most often leave unembedded.
constexpr std::array<Substitution, 9> kSubstitutions = {{
    {"arial", {"Arial", "Liberation Sans", "Helvetica", "Arimo"}},
    {"arialmt", {"Arial", "Liberation Sans", "Helvetica", "Arimo"}},
    {"timesnewroman", {"Times New Roman", "Liberation Serif", "Times", "Tinos"}},
    {"timesnewromanpsmt", {"Times New Roman", "Liberation Serif", "Times", "Tinos"}},
    {"couriernew", {"Courier New", "Liberation Mono", "Courier", "Cousine"}},
    {"couriernewpsmt", {"Courier New", "Liberation Mono", "Courier", "Cousine"}},
    {"calibri", {"Calibri", "Carlito"}},
    {"cambria", {"Cambria", "Caladea"}},
    {"symbolmt", {"Symbol"}},
}};

// --- Unicode helpers ---------------------------------------------------------------------

bool is_alphanumeric(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool is_upper(char32_t c) {
  const auto cp = static_cast<utf8proc_int32_t>(c);
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_LU || utf8proc_isupper(cp);
}

bool is_lower(char32_t c) {
  const auto cp = static_cast<utf8proc_int32_t>(c);
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_LL || utf8proc_islower(cp);
}

// Unicode's White_Space property (stable since Unicode 6).
bool skipped_by_coverage(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || utf8::is_white_space(c);
}

// "TimesNewRomanPS" -> "Times New Roman PS": a space where a lower-case letter meets an
// upper-case one, so PostScript names meet the family names they were built from.
std::string split_camel_case(std::string_view name) {
  std::string out;
  bool after_lower = false;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = utf8::next(name, pos);
    if (after_lower && is_upper(c)) out.push_back(' ');
    utf8::append(out, c);
    after_lower = is_lower(c);
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    return lower(x) == lower(y);
  });
}

// --- FreeType ------------------------------------------------------------------------------

// One library per operation: an FT_Library may not be shared between threads.
class FtLibrary {
 public:
  FtLibrary() {
    if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
  }
  ~FtLibrary() {
    if (lib_) FT_Done_FreeType(lib_);
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

class FtFace {
 public:
  FtFace(FT_Library lib, std::span<const std::uint8_t> data, FT_Long index) {
    if (!lib || data.empty() ||
        FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), index, &face_) != 0)
      face_ = nullptr;
  }
  FtFace(FT_Library lib, const std::string& path, FT_Long index) {
    if (!lib || FT_New_Face(lib, path.c_str(), index, &face_) != 0) face_ = nullptr;
  }
  ~FtFace() {
    if (face_) FT_Done_Face(face_);
  }
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;
  FT_Face get() const { return face_; }
  explicit operator bool() const { return face_ != nullptr; }

 private:
  FT_Face face_ = nullptr;
};

FtFace open_face(FT_Library lib, const FaceInfo& face) {
  if (const auto* path = std::get_if<std::string>(&face.source))
    return FtFace(lib, *path, static_cast<FT_Long>(face.index));
  const Bytes& data = std::get<Bytes>(face.source);
  return FtFace(lib, data ? std::span<const std::uint8_t>(*data) : std::span<const std::uint8_t>{},
                static_cast<FT_Long>(face.index));
}

// A name-table entry as UTF-8; empty for encodings we do not read.
std::string decode_sfnt_name(const FT_SfntName& name) {
  std::string out;
  const bool utf16 =
      name.platform_id == TT_PLATFORM_APPLE_UNICODE ||
      (name.platform_id == TT_PLATFORM_MICROSOFT &&
       (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4 ||
        name.encoding_id == TT_MS_ID_SYMBOL_CS));
  if (utf16) {
    for (FT_UInt i = 0; i + 1 < name.string_len; i += 2) {
      char32_t unit = char32_t(name.string[i]) << 8 | name.string[i + 1];
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < name.string_len) {
        const char32_t low = char32_t(name.string[i + 2]) << 8 | name.string[i + 3];
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      utf8::append(out, unit);
    }
  } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
    for (FT_UInt i = 0; i < name.string_len; ++i) {
      if (name.string[i] >= 0x80) return {};  // Mac Roman beyond ASCII: rare in family names
      out.push_back(static_cast<char>(name.string[i]));
    }
  }
  return out;
}

std::vector<std::string> family_names(FT_Face face) {
  std::vector<std::string> out;
  const auto add = [&](std::string name) {
    if (!name.empty() && std::ranges::find(out, name) == out.end()) out.push_back(std::move(name));
  };
  if (FT_IS_SFNT(face)) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    // Typographic family before the legacy one, English before other languages.
    for (const FT_UShort id :
         {FT_UShort{TT_NAME_ID_TYPOGRAPHIC_FAMILY}, FT_UShort{TT_NAME_ID_FONT_FAMILY}}) {
      for (const bool english_pass : {true, false}) {
        for (FT_UInt i = 0; i < count; ++i) {
          FT_SfntName name;
          if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) continue;
          const bool english = name.platform_id == TT_PLATFORM_APPLE_UNICODE ||
                               (name.platform_id == TT_PLATFORM_MICROSOFT &&
                                name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) ||
                               (name.platform_id == TT_PLATFORM_MACINTOSH &&
                                name.language_id == TT_MAC_LANGID_ENGLISH);
          if (english == english_pass) add(decode_sfnt_name(name));
        }
      }
    }
  }
  if (out.empty() && face->family_name) add(face->family_name);
  return out;
}

std::uint16_t clamp_weight(int weight) {
  return static_cast<std::uint16_t>(std::clamp(weight, 100, 900));
}

FaceInfo describe(FT_Face face) {
  FaceInfo info;
  info.families = family_names(face);
  if (const char* ps = FT_Get_Postscript_Name(face)) info.postscript_name = ps;
  info.index = static_cast<std::uint32_t>(face->face_index & 0xFFFF);
  const bool bold = face->style_flags & FT_STYLE_FLAG_BOLD;
  const bool italic = face->style_flags & FT_STYLE_FLAG_ITALIC;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  int weight = bold ? 700 : 400;
  if (os2 && os2->version != 0xFFFF) {
    if (os2->usWeightClass >= 1 && os2->usWeightClass <= 9)
      weight = os2->usWeightClass * 100;  // some old fonts count weights in hundreds
    else if (os2->usWeightClass > 0)
      weight = os2->usWeightClass;
    if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9)
      info.stretch = static_cast<Stretch>(os2->usWidthClass);
    if (os2->fsSelection & (1u << 9)) info.style = Style::Oblique;
  }
  // Fonts older than OS/2 version 4 cannot set the oblique bit; their style name tells.
  if (info.style == Style::Normal && italic)
    info.style = face->style_name && std::string_view(face->style_name).find("Oblique") !=
                                         std::string_view::npos
                     ? Style::Oblique
                     : Style::Italic;
  info.weight = clamp_weight(weight);
  if (const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD)))
    info.revision = static_cast<std::uint32_t>(head->Font_Revision);
  return info;
}

// The characters of the text a face must map, sorted, each once.
std::vector<char32_t> needed_characters(std::string_view text) {
  std::vector<char32_t> needed;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (!skipped_by_coverage(c)) needed.push_back(c);
  }
  std::ranges::sort(needed);
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  return needed;
}

bool covers(FT_Face face, std::string_view text) {
  const std::vector<char32_t> needed = needed_characters(text);
  if (needed.empty()) return true;
  if (!face || !FT_IS_SFNT(face)) return false;  // FreeType invents charmaps for other formats
  std::vector<bool> mapped(needed.size());
  std::size_t missing = needed.size();
  for (FT_Int m = 0; m < face->num_charmaps && missing > 0; ++m) {
    FT_CharMap map = face->charmaps[m];
    const bool usable =
        map->platform_id == TT_PLATFORM_APPLE_UNICODE ||
        (map->platform_id == TT_PLATFORM_MICROSOFT && map->encoding_id == TT_MS_ID_UNICODE_CS) ||
        (map->platform_id == TT_PLATFORM_MICROSOFT && map->encoding_id == TT_MS_ID_UCS_4 &&
         (FT_Get_CMap_Format(map) == 12 || FT_Get_CMap_Format(map) == 13));
    if (!usable || FT_Set_Charmap(face, map) != 0) continue;
    for (std::size_t i = 0; i < needed.size(); ++i) {
      if (!mapped[i] && FT_Get_Char_Index(face, needed[i]) != 0) {
        mapped[i] = true;
        --missing;
      }
    }
  }
  return missing == 0;
}

// --- Reading font files ---------------------------------------------------------------------

// read() rather than a mapping: a file truncated while it is copied cannot raise SIGBUS, and
// a pipe works too. Nothing stays open.
Bytes read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // One byte beyond the size lets the end be seen without growing the buffer.
  std::vector<std::uint8_t> buf(regular ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16);
  std::size_t used = 0;
  for (;;) {
    if (used == buf.size()) buf.resize(buf.size() * 2);
    const ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (used == 0) return nullptr;
  buf.resize(used);
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(buf));
}

Bytes read_source(const FaceInfo& face) {
  if (const auto* path = std::get_if<std::string>(&face.source)) return read_file(*path);
  // Shared rather than copied: the buffer is immutable.
  const Bytes& data = std::get<Bytes>(face.source);
  return data && !data->empty() ? data : nullptr;
}

// --- fontconfig -----------------------------------------------------------------------------

Stretch stretch_from_width(double percent) {
  static constexpr std::array<double, 9> kWidths = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
  std::size_t best = 4;
  for (std::size_t i = 0; i < kWidths.size(); ++i)
    if (std::abs(kWidths[i] - percent) < std::abs(kWidths[best] - percent)) best = i;
  return static_cast<Stretch>(best + 1);
}

std::optional<FaceInfo> face_from_pattern(FcPattern* pattern, FT_Library lib) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  // Embedding and coverage need sfnt tables: keep TrueType and OpenType (CFF) faces only.
  FcChar8* format = nullptr;
  if (FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) != FcResultMatch) return std::nullopt;
  const std::string_view fmt = reinterpret_cast<const char*>(format);
  if (fmt != "TrueType" && fmt != "CFF") return std::nullopt;
  FcBool scalable = FcTrue;
  if (FcPatternGetBool(pattern, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable)
    return std::nullopt;
  int index = 0;
  FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
  if (index < 0 || index > 0xFFFF) return std::nullopt;  // a named instance of a variable font

  FaceInfo info;
  info.source = std::string(reinterpret_cast<const char*>(file));
  info.index = static_cast<std::uint32_t>(index);
  FcChar8* s = nullptr;
  for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &s) == FcResultMatch; ++n) {
    std::string family(reinterpret_cast<const char*>(s));
    if (std::ranges::find(info.families, family) == info.families.end())
      info.families.push_back(std::move(family));
  }
  if (FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch)
    info.postscript_name = reinterpret_cast<const char*>(s);
  int slant = 0;
  const bool has_slant = FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch;
  info.style = slant >= FC_SLANT_OBLIQUE  ? Style::Oblique
               : slant >= FC_SLANT_ITALIC ? Style::Italic
                                          : Style::Normal;
  double weight = 0;
  // A variable font's weight is a range, which this refuses: FreeType reads its default.
  const bool has_weight = FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch;
  if (has_weight)
    info.weight = clamp_weight(static_cast<int>(std::lround(FcWeightToOpenTypeDouble(weight))));
  double width = 100;
  const bool has_width = FcPatternGetDouble(pattern, FC_WIDTH, 0, &width) == FcResultMatch;
  if (has_width) info.stretch = stretch_from_width(width);
  int revision = 0;
  if (FcPatternGetInteger(pattern, FC_FONTVERSION, 0, &revision) == FcResultMatch)
    info.revision = static_cast<std::uint32_t>(revision);

  if (info.families.empty() || info.postscript_name.empty() || !has_slant || !has_weight ||
      !has_width) {
    const FtFace face(lib, std::get<std::string>(info.source), index);
    if (face) {
      FaceInfo read = describe(face.get());
      if (info.families.empty()) info.families = std::move(read.families);
      if (info.postscript_name.empty()) info.postscript_name = std::move(read.postscript_name);
      if (!has_slant) info.style = read.style;
      if (!has_weight) info.weight = read.weight;
      if (!has_width) info.stretch = read.stretch;
    }
  }
  if (info.families.empty()) return std::nullopt;
  return info;
}

// The TrueType and OpenType faces of a configuration's fonts (system and application sets),
// ordered by file path then face index, each once.
std::vector<FaceInfo> faces_of_config(FcConfig* config) {
  std::vector<FaceInfo> out;
  const FtLibrary lib;
  for (const FcSetName which : {FcSetSystem, FcSetApplication}) {
    if (FcFontSet* set = FcConfigGetFonts(config, which)) {
      for (int i = 0; i < set->nfont; ++i)
        if (auto info = face_from_pattern(set->fonts[i], lib.get())) out.push_back(std::move(*info));
    }
  }
  const auto key = [](const FaceInfo& f) {
    return std::tie(std::get<std::string>(f.source), f.index);
  };
  std::ranges::sort(out, {}, key);
  const auto dup = std::ranges::unique(out, {}, key);
  out.erase(dup.begin(), dup.end());
  return out;
}

std::string file_key(std::string_view path, std::uint32_t index) {
  std::string key(path);
  key += '\n';
  key += std::to_string(index);
  return key;
}

// --- Matching -------------------------------------------------------------------------------

// The CSS font-matching order for weights: the weight among `available` that a face asked at
// `desired` gets.
int best_weight(const std::vector<int>& available, int desired) {
  const auto nearest_below = [&](int limit) -> std::optional<int> {  // largest < limit
    std::optional<int> best;
    for (int w : available)
      if (w < limit && (!best || w > *best)) best = w;
    return best;
  };
  const auto nearest_above = [&](int limit,
                                 int cap) -> std::optional<int> {  // smallest in (limit, cap]
    std::optional<int> best;
    for (int w : available)
      if (w > limit && w <= cap && (!best || w < *best)) best = w;
    return best;
  };
  if (std::ranges::find(available, desired) != available.end()) return desired;
  constexpr int kAny = 1 << 30;
  if (desired >= 400 && desired <= 500) {
    if (auto w = nearest_above(desired, 500)) return *w;
    if (auto w = nearest_below(desired)) return *w;
    return *nearest_above(500, kAny);
  }
  if (desired < 400) {
    if (auto w = nearest_below(desired)) return *w;
    return *nearest_above(desired, kAny);
  }
  if (auto w = nearest_above(desired, kAny)) return *w;
  return *nearest_below(desired);
}

Stretch best_stretch(const std::vector<Stretch>& available, Stretch desired) {
  if (std::ranges::find(available, desired) != available.end()) return desired;
  std::optional<Stretch> narrower, wider;
  for (Stretch s : available) {
    if (s < desired && (!narrower || s > *narrower)) narrower = s;
    if (s > desired && (!wider || s < *wider)) wider = s;
  }
  if (desired <= Stretch::Normal) return narrower ? *narrower : *wider;
  return wider ? *wider : *narrower;
}

std::array<Style, 3> style_order(Style desired) {
  switch (desired) {
    case Style::Italic:
      return {Style::Italic, Style::Oblique, Style::Normal};
    case Style::Oblique:
      return {Style::Oblique, Style::Italic, Style::Normal};
    case Style::Normal:
      break;
  }
  return {Style::Normal, Style::Oblique, Style::Italic};
}

StandardFont substitute_for(const FontDescription& d) {
  const StandardFont base = d.fixed_pitch ? StandardFont::Courier
                            : d.serif     ? StandardFont::TimesRoman
                                          : StandardFont::Helvetica;
  // Each family lists regular, bold, italic/oblique, bold italic in that order.
  return static_cast<StandardFont>(static_cast<int>(base) + (d.bold ? 1 : 0) + (d.italic ? 2 : 0));
}

std::string cache_key(const FontDescription& d) {
  std::string key;
  for (const auto* name : {&d.postscript_name, &d.font_name, &d.family}) {
    if (!*name) {
      key += '-';
      continue;
    }
    key += std::to_string((*name)->size());
    key += ':';
    key += **name;
  }
  key += d.bold ? 'B' : 'b';
  key += d.italic ? 'I' : 'i';
  key += std::to_string(d.weight);
  return key;
}

}  // namespace

// --- Coverage through fontconfig ------------------------------------------------------------

// Owns a configuration whose fonts were read once; its character sets answer which faces map
// a set of characters without opening a font file. Queries are serialised: a configuration is
// not documented to be safe for concurrent listing.
class FontconfigIndex {
 public:
  explicit FontconfigIndex(FcConfig* config) : config_(config) {}
  ~FontconfigIndex() { FcConfigDestroy(config_); }
  FontconfigIndex(const FontconfigIndex&) = delete;
  FontconfigIndex& operator=(const FontconfigIndex&) = delete;

  // file_key() of every scalable outline face whose character set holds all of `chars`; none
  // when fontconfig could not answer (out of memory).
  std::optional<std::vector<std::string>> list(std::span<const char32_t> chars) const {
    FcCharSet* set = FcCharSetCreate();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    bool built = set && pattern && objects;
    for (std::size_t i = 0; built && i < chars.size(); ++i)
      built = FcCharSetAddChar(set, static_cast<FcChar32>(chars[i])) != FcFalse;
    built = built && FcPatternAddCharSet(pattern, FC_CHARSET, set) &&
            FcPatternAddBool(pattern, FC_OUTLINE, FcTrue) &&
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcFontSet* found = nullptr;
    if (built) {
      const std::lock_guard guard(mutex_);
      found = FcFontList(config_, pattern, objects);
    }
    std::optional<std::vector<std::string>> out;
    if (found) {
      out.emplace();
      for (int i = 0; i < found->nfont; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        if (FcPatternGetInteger(found->fonts[i], FC_INDEX, 0, &index) != FcResultMatch || index < 0)
          continue;
        out->push_back(file_key(reinterpret_cast<const char*>(file), static_cast<std::uint32_t>(index)));
      }
      FcFontSetDestroy(found);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    if (set) FcCharSetDestroy(set);
    return out;
  }

 private:
  FcConfig* config_;
  mutable std::mutex mutex_;
};

// --- Free helpers ---------------------------------------------------------------------------

std::string_view standard_font_name(StandardFont font) noexcept {
  return kStandardNames[static_cast<std::size_t>(font)];
}

std::optional<StandardFont> standard_font_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kStandardNames.size(); ++i)
    if (kStandardNames[i] == name) return static_cast<StandardFont>(i);
  return std::nullopt;
}

std::string_view strip_subset_tag(std::string_view name) noexcept {
  if (name.size() < 7 || name[6] != '+') return name;
  for (std::size_t i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return name;
  return name.substr(7);
}

FontRequest request_for_name(std::string_view name, bool bold, bool italic) {
  const std::string_view base = strip_subset_tag(name);
  if (const auto standard = standard_font_from_name(base)) return *standard;
  FontDescription d;
  d.postscript_name = std::string(base);
  d.bold = bold || base.find("Bold") != std::string_view::npos;
  d.italic = italic || base.find("Italic") != std::string_view::npos;
  return d;
}

std::string normalise(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = utf8::next(name, pos);
    if (!is_alphanumeric(c)) continue;
    if (c == 0x130) {  // the one letter whose full lower case is two characters
      out += "i\xCC\x87";
      continue;
    }
    utf8::append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

bool face_covers(std::span<const std::uint8_t> data, std::uint32_t index, std::string_view text) {
  const FtLibrary lib;
  const FtFace face(lib.get(), data, static_cast<FT_Long>(index));
  return covers(face.get(), text);
}

std::vector<FaceInfo> describe_faces(const Bytes& data) {
  std::vector<FaceInfo> out;
  if (!data) return out;
  const FtLibrary lib;
  const FtFace first(lib.get(), *data, 0);
  if (!first) return out;
  for (FT_Long i = 0; i < first.get()->num_faces; ++i) {
    const FtFace face(lib.get(), *data, i);
    if (!face) continue;
    FaceInfo info = describe(face.get());
    info.source = data;
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<FaceInfo> installed_faces() {
  if (std::getenv("QUORSEL_NO_SYSTEM_FONTS") != nullptr) return {};
  // A private configuration: loaded, read out and dropped here, so no fontconfig state is
  // shared with other threads afterwards.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  std::vector<FaceInfo> out = faces_of_config(config);
  FcConfigDestroy(config);
  return out;
}

bool embeddable(std::span<const std::uint8_t> data, std::uint32_t index) {
  const FtLibrary lib;
  const FtFace face(lib.get(), data, static_cast<FT_Long>(index));
  if (!face || !FT_IS_SFNT(face.get()) || !FT_IS_SCALABLE(face.get())) return false;
  const auto has = [&](FT_ULong tag) {
    FT_ULong length = 0;
    return FT_Load_Sfnt_Table(face.get(), tag, 0, nullptr, &length) == 0 && length > 0;
  };
  return (has(FT_MAKE_TAG('g', 'l', 'y', 'f')) && has(FT_MAKE_TAG('l', 'o', 'c', 'a'))) ||
         has(FT_MAKE_TAG('C', 'F', 'F', ' '));
}

Bytes builtin_font(StandardFont font) {
  static std::array<std::once_flag, kStandardNames.size()> once;
  static std::array<Bytes, kStandardNames.size()> programs;
  const auto i = static_cast<std::size_t>(font);
  std::call_once(once[i], [&] {
    const auto data = tirven::platform::pdf::base14_font(kStandardNames[i]);
    programs[i] = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
  });
  return programs[i];
}

// --- SystemFonts ----------------------------------------------------------------------------

// Holds the mutex; a thread that unwinds out of the locked section poisons the database, so
// later callers do not trust caches it may have left half-changed.
class SystemFonts::Lock {
 public:
  explicit Lock(const SystemFonts& db)
      : db_(db), guard_(db.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~Lock() {
    if (std::uncaught_exceptions() > exceptions_) db_.poisoned_ = true;
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  const SystemFonts& db_;
  std::lock_guard<std::mutex> guard_;
  int exceptions_;
};

SystemFonts::SystemFonts(std::vector<FaceInfo> faces) : faces_(std::move(faces)) {
  normalised_postscript_.reserve(faces_.size());
  for (const FaceInfo& f : faces_) normalised_postscript_.push_back(normalise(f.postscript_name));
  data_cache_.resize(faces_.size());
  loaded_cache_.resize(faces_.size());
}

SystemFonts::~SystemFonts() = default;

std::unique_ptr<SystemFonts> SystemFonts::in_folder(const std::string& folder) {
  FcConfig* config = FcConfigCreate();
  if (!config) return std::make_unique<SystemFonts>(std::vector<FaceInfo>{});
  if (!FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str()))) {
    FcConfigDestroy(config);
    return std::make_unique<SystemFonts>(std::vector<FaceInfo>{});
  }
  auto db = std::make_unique<SystemFonts>(faces_of_config(config));
  db->attach(std::make_shared<const FontconfigIndex>(config));
  return db;
}

void SystemFonts::attach(std::shared_ptr<const FontconfigIndex> index) {
  index_ = std::move(index);
  by_file_.clear();
  for (std::size_t i = 0; i < faces_.size(); ++i)
    if (const auto* path = std::get_if<std::string>(&faces_[i].source))
      by_file_.emplace(file_key(*path, faces_[i].index), static_cast<FaceId>(i));
}

const FaceInfo* SystemFonts::face(FaceId id) const noexcept {
  const auto i = static_cast<std::size_t>(id);
  return i < faces_.size() ? &faces_[i] : nullptr;
}

bool SystemFonts::poisoned() const noexcept {
  const std::lock_guard guard(mutex_);
  return poisoned_;
}

std::optional<FaceId> SystemFonts::query(std::string_view family, int weight, Stretch stretch,
                                         Style style) const {
  std::vector<std::size_t> set;
  for (std::size_t i = 0; i < faces_.size(); ++i)
    if (std::ranges::any_of(faces_[i].families,
                            [&](const std::string& f) { return ascii_iequal(f, family); }))
      set.push_back(i);
  if (set.empty()) return std::nullopt;

  std::vector<Stretch> stretches;
  for (std::size_t i : set) stretches.push_back(faces_[i].stretch);
  const Stretch chosen_stretch = best_stretch(stretches, stretch);
  std::erase_if(set, [&](std::size_t i) { return faces_[i].stretch != chosen_stretch; });

  for (const Style s : style_order(style)) {
    if (std::ranges::any_of(set, [&](std::size_t i) { return faces_[i].style == s; })) {
      std::erase_if(set, [&](std::size_t i) { return faces_[i].style != s; });
      break;
    }
  }

  std::vector<int> weights;
  for (std::size_t i : set) weights.push_back(faces_[i].weight);
  const int chosen_weight = best_weight(weights, weight);
  std::optional<std::size_t> best;
  for (std::size_t i : set)
    if (faces_[i].weight == chosen_weight && (!best || faces_[i].revision > faces_[*best].revision))
      best = i;
  if (!best) return std::nullopt;
  return static_cast<FaceId>(*best);
}

// The database's best face for the family. The name matching accepts a face only when one of
// its family names equals the asked one after normalise(); query() answers nothing but faces
// that carry the family (equal up to ASCII case, hence also after normalise()), so its
// answer always passes.
std::optional<FaceId> SystemFonts::accepted(std::string_view family, int weight,
                                            Style style) const {
  return query(family, weight, Stretch::Normal, style);
}

std::optional<FaceId> SystemFonts::match(const FontDescription& d) const {
  for (const auto* name : {&d.postscript_name, &d.font_name}) {
    if (!*name) continue;
    const std::string wanted = normalise(**name);
    if (wanted.empty()) continue;
    for (std::size_t i = 0; i < faces_.size(); ++i)
      if (normalised_postscript_[i] == wanted) return static_cast<FaceId>(i);
  }

  std::vector<std::string> candidates;
  if (d.family) candidates.push_back(*d.family);
  if (d.postscript_name) {
    const std::string_view ps = *d.postscript_name;
    const std::string_view prefix = ps.substr(0, std::min(ps.find_first_of(",-"), ps.size()));
    candidates.push_back(split_camel_case(prefix));
    const std::string key = normalise(prefix);
    for (const Substitution& row : kSubstitutions) {
      if (row.key != key) continue;
      for (const std::string_view family : row.families)
        if (!family.empty()) candidates.emplace_back(family);
    }
  }

  const int weight = d.bold ? 700 : std::clamp(d.weight, 100, 900);
  const Style style = d.italic ? Style::Italic : Style::Normal;
  for (const std::string& family : candidates)
    if (auto id = accepted(family, weight, style)) return id;
  return std::nullopt;
}

std::optional<FaceId> SystemFonts::find_face(const FontDescription& request) {
  const Lock lock(*this);
  if (poisoned_) return std::nullopt;
  std::string key = cache_key(request);
  if (const auto it = name_cache_.find(key); it != name_cache_.end()) return it->second;
  const auto answer = match(request);
  name_cache_.emplace(std::move(key), answer);
  return answer;
}

std::optional<std::optional<FaceId>> SystemFonts::cached_answer(
    const FontDescription& request) const {
  const Lock lock(*this);
  if (const auto it = name_cache_.find(cache_key(request)); it != name_cache_.end())
    return it->second;
  return std::nullopt;
}

Bytes SystemFonts::cached_bytes(FaceId id, ByteCache SystemFonts::*cache,
                                ByteCache SystemFonts::*other) {
  const auto i = static_cast<std::size_t>(id);
  if (i >= faces_.size()) return nullptr;
  {
    const Lock lock(*this);
    if (poisoned_) return nullptr;
    Bytes& mine = (this->*cache)[i];
    if (mine) return mine;
    // Already read for the other kind of user: share it instead of reading again.
    if (const Bytes& theirs = (this->*other)[i]) return mine = theirs;
    // Another face of the same collection file already read it (the faces of a CJK
    // collection are one 20 MB file).
    if (const auto* path = std::get_if<std::string>(&faces_[i].source)) {
      for (std::size_t j = 0; j < faces_.size(); ++j) {
        const auto* other_path = std::get_if<std::string>(&faces_[j].source);
        if (j == i || !other_path || *other_path != *path) continue;
        if (const Bytes& shared = data_cache_[j] ? data_cache_[j] : loaded_cache_[j]) return mine = shared;
      }
    }
  }
  // Read without the lock, so renders on other threads do not wait for this disk.
  Bytes read = read_source(faces_[i]);
  if (!read) return nullptr;
  const Lock lock(*this);
  if (poisoned_) return nullptr;
  Bytes& mine = (this->*cache)[i];
  if (!mine) mine = std::move(read);  // a racing reader may have stored first: everyone shares that
  return mine;
}

std::optional<InstalledFace> SystemFonts::raw_face(FaceId id) {
  const FaceInfo* f = face(id);
  if (!f) return std::nullopt;
  Bytes data = cached_bytes(id, &SystemFonts::data_cache_, &SystemFonts::loaded_cache_);
  if (!data) return std::nullopt;
  return InstalledFace{std::move(data), f->index, f->postscript_name};
}

std::optional<InstalledFace> SystemFonts::find_installed(const FontDescription& request) {
  const auto id = find_face(request);
  if (!id) return std::nullopt;
  return raw_face(*id);
}

std::optional<InstalledFace> SystemFonts::styled_face(std::span<const std::string_view> families,
                                                      bool bold, bool italic) {
  if (poisoned()) return std::nullopt;
  for (const std::string_view family : families) {
    const auto id = accepted(family, bold ? 700 : 400, italic ? Style::Italic : Style::Normal);
    if (!id) continue;
    if (auto face = raw_face(*id)) return face;
  }
  return std::nullopt;
}

std::vector<InstalledFace> SystemFonts::families_with_data(
    std::span<const std::string_view> families) {
  std::vector<InstalledFace> out;
  if (poisoned()) return out;
  std::vector<FaceId> added;
  for (const std::string_view family : families) {
    const auto id = accepted(family, 400, Style::Normal);
    if (!id || std::ranges::find(added, *id) != added.end()) continue;
    auto face = raw_face(*id);
    if (!face) continue;
    added.push_back(*id);
    out.push_back(std::move(*face));
  }
  return out;
}

std::optional<InstalledFace> SystemFonts::find_any(
    const std::function<bool(const FaceInfo&)>& filter, std::string_view text) {
  if (poisoned()) return std::nullopt;
  // Only the character map is parsed here (FreeType reads what it needs of the file), so a
  // walk over many large fonts reads little; the answer alone is read whole and cached.
  const FtLibrary lib;
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    if (!filter(faces_[i])) continue;
    const FtFace ft = open_face(lib.get(), faces_[i]);
    if (!ft || !covers(ft.get(), text)) continue;
    if (auto face = raw_face(static_cast<FaceId>(i))) return face;
  }
  return std::nullopt;
}

std::vector<FaceId> SystemFonts::covering(std::string_view text) {
  std::vector<FaceId> out;
  if (poisoned()) return out;
  const std::vector<char32_t> needed = needed_characters(text);
  if (needed.empty()) {
    for (std::size_t i = 0; i < faces_.size(); ++i) out.push_back(static_cast<FaceId>(i));
    return out;
  }
  if (index_) {
    if (const auto listed = index_->list(needed)) {
      for (const std::string& key : *listed)
        if (const auto it = by_file_.find(key); it != by_file_.end()) out.push_back(it->second);
      std::ranges::sort(out);
      const auto dup = std::ranges::unique(out);
      out.erase(dup.begin(), dup.end());
      return out;
    }
  }
  const FtLibrary lib;
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    const FtFace ft = open_face(lib.get(), faces_[i]);
    if (ft && covers(ft.get(), text)) out.push_back(static_cast<FaceId>(i));
  }
  return out;
}

std::optional<InstalledFace> SystemFonts::face_for_text(std::span<const std::string_view> families,
                                                        std::string_view text) {
  const std::vector<FaceId> found = covering(text);
  if (found.empty()) return std::nullopt;
  std::vector<FaceId> tried;
  const auto usable = [&](FaceId id) -> std::optional<InstalledFace> {
    if (std::ranges::find(tried, id) != tried.end()) return std::nullopt;
    tried.push_back(id);
    auto face = raw_face(id);
    if (!face || !face->data || !embeddable(*face->data, face->index)) return std::nullopt;
    return face;
  };
  for (const std::string_view family : families) {
    const auto id = accepted(family, 400, Style::Normal);
    if (!id || !std::ranges::binary_search(found, *id)) continue;
    if (auto face = usable(*id)) return face;
  }
  for (const FaceId id : found) {
    const FaceInfo& f = faces_[static_cast<std::size_t>(id)];
    if (f.style != Style::Normal || f.weight != 400) continue;
    if (auto face = usable(id)) return face;
  }
  return std::nullopt;
}

ResolvedFont SystemFonts::resolve(const FontRequest& request) {
  if (const auto* standard = std::get_if<StandardFont>(&request))
    return {builtin_font(*standard), 0, FontOrigin::Standard};
  const auto& d = std::get<FontDescription>(request);
  if (const auto id = find_face(d)) {
    if (Bytes data = cached_bytes(*id, &SystemFonts::loaded_cache_, &SystemFonts::data_cache_))
      return {std::move(data), faces_[static_cast<std::size_t>(*id)].index, FontOrigin::Installed};
  }
  return {builtin_font(substitute_for(d)), 0, FontOrigin::Substitute};
}

// --- The process-wide database --------------------------------------------------------------

SystemFonts& system_fonts() {
  // Never destroyed: detached workers may still resolve fonts while the process exits.
  static SystemFonts* const fonts = [] {
    if (std::getenv("QUORSEL_NO_SYSTEM_FONTS") != nullptr) return new SystemFonts({});
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return new SystemFonts({});
    auto* db = new SystemFonts(faces_of_config(config));
    db->attach(std::make_shared<const FontconfigIndex>(config));
    return db;
  }();
  return *fonts;
}

std::optional<FaceId> find_face(const FontDescription& request) {
  return system_fonts().find_face(request);
}
std::optional<InstalledFace> find_installed(const FontDescription& request) {
  return system_fonts().find_installed(request);
}
std::optional<InstalledFace> styled_face(std::span<const std::string_view> families, bool bold,
                                         bool italic) {
  return system_fonts().styled_face(families, bold, italic);
}
std::vector<InstalledFace> families_with_data(std::span<const std::string_view> families) {
  return system_fonts().families_with_data(families);
}
std::optional<InstalledFace> find_any(const std::function<bool(const FaceInfo&)>& filter,
                                      std::string_view text) {
  return system_fonts().find_any(filter, text);
}
std::vector<FaceId> covering(std::string_view text) { return system_fonts().covering(text); }
std::optional<InstalledFace> face_for_text(std::span<const std::string_view> families,
                                           std::string_view text) {
  return system_fonts().face_for_text(families, text);
}
std::optional<InstalledFace> raw_face(FaceId id) {
  return system_fonts().raw_face(id);
}
ResolvedFont resolve(const FontRequest& request) {
  return system_fonts().resolve(request);
}

}  // namespace quorsel_core::fonts
