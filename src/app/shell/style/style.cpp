#include "app/shell/style/style.h"

#include "app/shell/style/atlas_cache.h"
#include "platform/gui/glyph_slots.h"

#include "app/shell/window/a11y.h"

#include <imgui_freetype.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <string_view>
#include <vector>

namespace tirven::style {

namespace {

constexpr std::array<Rgb, 15> kLight{{{0xf3, 0xf5, 0xf6}, {0xff, 0xff, 0xff}, {0xff, 0xff, 0xff},
                                      {0xe3, 0xe7, 0xea}, {0xeb, 0xee, 0xf1}, {0xdd, 0xe2, 0xe6},
                                      {0xc3, 0xcb, 0xd2}, {0x15, 0x20, 0x2b}, {0x4a, 0x57, 0x63},
                                      {0x5f, 0x6b, 0x77}, {0x1b, 0x54, 0x73}, {0xe4, 0xee, 0xf3},
                                      {0x1b, 0x54, 0x73}, {0xff, 0xff, 0xff}, {0xf4, 0xa2, 0x34}}};
constexpr std::array<Rgb, 15> kDark{{{0x10, 0x15, 0x18}, {0x16, 0x1d, 0x22}, {0x1d, 0x26, 0x2c},
                                     {0x0b, 0x0f, 0x12}, {0x21, 0x2b, 0x32}, {0x26, 0x32, 0x3a},
                                     {0x3a, 0x48, 0x53}, {0xe6, 0xec, 0xef}, {0xa9, 0xb4, 0xbd},
                                     {0x8d, 0x99, 0xa3}, {0x4f, 0x9c, 0xc6}, {0x17, 0x30, 0x41},
                                     {0x8c, 0xc4, 0xe2}, {0x08, 0x14, 0x1b}, {0xf4, 0xa2, 0x34}}};
constexpr std::array<Rgb, 15> kHighContrast{{{0, 0, 0},       {0, 0, 0},       {0, 0, 0},
                                             {16, 16, 16},    {40, 40, 40},    {200, 200, 200},
                                             {255, 255, 255}, {255, 255, 255}, {224, 224, 224},
                                             {215, 215, 215}, {255, 214, 0},   {51, 48, 0},
                                             {255, 214, 0},   {0, 0, 0},       {255, 214, 0}}};

// ImGui sizes a font by ascent minus descent, not by its em; the interface fonts measure
// about 1.16 em that way, so this keeps the text styles at their point sizes.
constexpr float kPixelsPerPoint = 1.164f;
// Noto CJK measures 1.448 em, so its ideographs need a larger size to match the Latin text.
constexpr float kCjkScale = 1.448f / 1.164f;

// The icon font's code points live in the private-use area, which the text fonts must not
// claim (DejaVu maps a few glyphs there).
const ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                               0x20A0, 0x20CF, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF,
                               0x2500, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x27F0, 0x27FF, 0xFFFD, 0xFFFD,
                               0};
// The first atlas's share of those: the symbols the interface's own labels use, not whole
// blocks of them, which would double the glyphs it has to render before the first frame.
const ImWchar kInterfaceRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                                    0x20A0, 0x20CF, 0x2190, 0x21FF, 0x2212, 0x2212, 0x2316, 0x2316,
                                    0x2318, 0x2318, 0x2328, 0x2328, 0x232B, 0x232B, 0x23F6, 0x23F7,
                                    0x2500, 0x2500, 0x25A0, 0x25FF, 0x2605, 0x2605, 0x2610, 0x2612,
                                    0x2630, 0x2630, 0x267F, 0x267F, 0x2696, 0x2696, 0x26A0, 0x26A0,
                                    0x2702, 0x2702, 0x270D, 0x270F, 0x2713, 0x2718, 0x2795, 0x2797,
                                    0x27F2, 0x27F3, 0xFFFD, 0xFFFD, 0};
const ImWchar kIconRanges[] = {0xE000, 0xF8FF, 0};

const std::filesystem::path kIconFont =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
const std::filesystem::path kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct Installed {
  StyleFonts fonts{};
  bool dark = false;
  app_a11y::Visuals visuals = look(true, false);
};
Installed g_installed;

bool readable_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// A font file mapped read-only, once, and shared by every style font and atlas that uses it:
// the CJK fallback alone is about 20 MB and each style merges it again, yet a build touches
// only the pages of the glyphs it renders. The mappings live as long as the process (the
// atlases borrow them); atlases are built on the UI thread and on the font thread.
struct MappedFont {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  // The file as the atlas cache tells builds apart: its path, size, time and inode.
  std::string identity;
};

struct MappedFonts {
  std::mutex mutex;
  std::map<std::filesystem::path, MappedFont> files;
};
MappedFonts& mapped_fonts() {
  static MappedFonts fonts;
  return fonts;
}

const MappedFont* font_file(const std::filesystem::path& path) {
  MappedFonts& fonts = mapped_fonts();
  std::lock_guard lock(fonts.mutex);
  auto [it, fresh] = fonts.files.try_emplace(path);
  if (fresh) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (1L << 30)) {
        void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED)
          it->second = MappedFont{static_cast<unsigned char*>(at), static_cast<std::size_t>(st.st_size),
                                  "file " + path.string() + " " + std::to_string(st.st_size) + " " +
                                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                                      " " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)};
      }
      ::close(fd);
    }
  }
  return it->second.data ? &it->second : nullptr;
}

ImFont* add_font_file(ImFontAtlas& atlas, const std::filesystem::path& path, float size,
                      ImFontConfig& cfg, const ImWchar* ranges) {
  // The toolkit's own file loader asserts on a missing file instead of failing.
  const auto* file = font_file(path);
  if (!file) return nullptr;
  // An atlas copies bytes it does not own; owned, they are taken as they are, and the flag is
  // cleared again so that the atlas never frees them.
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(file->data, static_cast<int>(file->size), size, &cfg, ranges);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

ImFont* add_face(ImFontAtlas& atlas, const FontFace& face, float size, bool merge,
                 const ImWchar* ranges, int oversample_h = 2) {
  ImFontConfig cfg;
  cfg.FontNo = face.font_no;
  cfg.MergeMode = merge;
  cfg.OversampleH = oversample_h;
  cfg.OversampleV = 1;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s", face.name.c_str());
  return add_font_file(atlas, face.path, size, cfg, ranges);
}

bool is_cjk(const FontFace& face) {
  return face.path.filename().string().find("CJK") != std::string::npos;
}

// The toolkit fills its table of common ideographs at the first call, unguarded; the static
// here makes that first call happen once whichever thread builds first.
const ImWchar* cjk_ranges() {
  static const ImWchar* const ranges = [] {
    ImFontAtlas any;
    return any.GetGlyphRangesChineseSimplifiedCommon();
  }();
  return ranges;
}

// The toolkit's own font, unpacked once. Its unpacker keeps its state in globals, so it runs
// on the UI thread only (the first install), never while the font thread builds.
const std::vector<unsigned char>& toolkit_font_file() {
  static const std::vector<unsigned char> bytes = [] {
    ImFontAtlas unpacked;
    ImFontConfig cfg;
    unpacked.AddFontDefault(&cfg);
    const ImFontConfig& added = unpacked.ConfigData.back();
    const auto* data = static_cast<const unsigned char*>(added.FontData);
    return std::vector<unsigned char>(data, data + added.FontDataSize);
  }();
  return bytes;
}

// What the bytes of an atlas's font config are, for the atlas cache: a mapped font file, or
// the toolkit's own font (built into the program, so the toolkit's version names it).
std::optional<std::string> font_identity(const ImFontConfig& cfg) {
  {
    MappedFonts& fonts = mapped_fonts();
    std::lock_guard lock(fonts.mutex);
    for (const auto& [path, file] : fonts.files)
      if (file.data && file.data == cfg.FontData) return file.identity;
  }
  const auto& toolkit = toolkit_font_file();
  if (cfg.FontData == toolkit.data()) return "toolkit font " + std::to_string(toolkit.size());
  return std::nullopt;
}

// As AddFontDefault adds it, from the unpacked bytes.
ImFont* add_toolkit_font(ImFontAtlas& atlas) {
  const auto& bytes = toolkit_font_file();
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  cfg.SizePixels = 13.0f;
  cfg.EllipsisChar = static_cast<ImWchar>(0x0085);
  cfg.GlyphOffset.y = 1.0f;
  std::snprintf(cfg.Name, sizeof cfg.Name, "ProggyClean.ttf, 13px");
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                                            cfg.SizePixels, &cfg, atlas.GetGlyphRangesDefault());
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

// Glyph ranges of the extra characters, kept for the process: an atlas reads its configs'
// ranges when it is built and when the cache names it. Equal lists are kept once.
const ImWchar* kept_ranges(const std::vector<char32_t>& chars) {
  std::vector<ImWchar> ranges;
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t j = i + 1;
    while (j < chars.size() && chars[j] == chars[j - 1] + 1) ++j;
    ranges.push_back(static_cast<ImWchar>(chars[i]));
    ranges.push_back(static_cast<ImWchar>(chars[j - 1]));
    i = j;
  }
  ranges.push_back(0);
  static std::mutex mutex;
  static std::set<std::vector<ImWchar>> kept;
  std::lock_guard lock(mutex);
  return kept.insert(std::move(ranges)).first->data();
}

// The glyphs of one atlas's characters above U+FFFF, rasterized here: the toolkit's builder
// keys glyphs by 16-bit code points, so each goes into a rectangle of the atlas's own under
// its character's slot, painted once the atlas is built.
struct SlotGlyph {
  ImFont* font = nullptr;
  int rect = -1;
  char32_t slot = 0;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};
struct SlotGlyphs {
  std::vector<SlotGlyph> glyphs;
  std::string key;  // what the atlas cache tells them apart by
};

void paint_slot_glyphs(ImFontAtlas& atlas, const SlotGlyphs& slotted) {
  for (const SlotGlyph& g : slotted.glyphs) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(g.rect);
    if (!r || !r->IsPacked()) continue;
    // The builder places merged glyphs from the line's top at the font's rounded ascent,
    // which is known only now.
    if (const ImFontGlyph* placed = g.font->FindGlyphNoFallback(static_cast<ImWchar>(g.slot))) {
      auto* glyph = const_cast<ImFontGlyph*>(placed);
      const float ascent = std::floor(g.font->Ascent + 0.5f);
      glyph->Y0 += ascent;
      glyph->Y1 += ascent;
    }
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const unsigned char a = g.pixels[std::size_t(y) * std::size_t(g.width) + std::size_t(x)];
        const std::size_t at = std::size_t(r->Y + 1 + y) * std::size_t(atlas.TexWidth) + std::size_t(r->X + 1 + x);
        if (atlas.TexPixelsAlpha8) atlas.TexPixelsAlpha8[at] = a;
        if (atlas.TexPixelsRGBA32) atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
      }
  }
}

// The faces opened for one build's coverage questions (FreeType over the mapped files).
class FaceCoverage {
 public:
  FaceCoverage() {
    if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
  }
  ~FaceCoverage() {
    for (auto& [key, face] : faces_)
      if (face) FT_Done_Face(face);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FaceCoverage(const FaceCoverage&) = delete;
  FaceCoverage& operator=(const FaceCoverage&) = delete;

  bool covers(const FontFace& f, char32_t c) {
    FT_Face face = open(f);
    return face && FT_Get_Char_Index(face, c) != 0;
  }
  // One glyph as coverage bytes at `em_px` pixels to the em, for a character the toolkit's
  // builder cannot take (one above U+FFFF); none when the face lacks it or has no outline.
  struct Bitmap {
    int width = 0, height = 0, left = 0, top = 0;
    float advance = 0;
    std::vector<unsigned char> pixels;
  };
  std::optional<Bitmap> rasterize(const FontFace& f, char32_t c, float em_px) {
    FT_Face face = open(f);
    if (!face) return std::nullopt;
    return rasterize_glyph(f, FT_Get_Char_Index(face, c), em_px);
  }
  // The same for a glyph by its number in the face (a shaped one).
  std::optional<Bitmap> rasterize_glyph(const FontFace& f, unsigned index, float em_px) {
    FT_Face face = open(f);
    if (!face || index == 0 || index >= static_cast<unsigned>(face->num_glyphs)) return std::nullopt;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em_px * 64)), 72, 72) != 0 ||
        FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0)
      return std::nullopt;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width > 512 || bm.rows > 512) return std::nullopt;
    Bitmap out;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = face->glyph->bitmap_left;
    out.top = face->glyph->bitmap_top;
    out.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
    out.pixels.resize(std::size_t(bm.width) * bm.rows);
    for (unsigned y = 0; y < bm.rows; ++y)
      std::memcpy(out.pixels.data() + std::size_t(y) * bm.width, bm.buffer + std::ptrdiff_t(y) * bm.pitch, bm.width);
    return out;
  }
  // Ascent minus descent in ems: the toolkit sizes a font by that, not by its em.
  float height_in_ems(const FontFace& f) {
    FT_Face face = open(f);
    if (!face || face->units_per_EM == 0 || face->ascender - face->descender <= 0) return kPixelsPerPoint;
    return static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
  }

 private:
  FT_Face open(const FontFace& f) {
    auto [it, fresh] = faces_.try_emplace({f.path, f.font_no}, nullptr);
    if (fresh && lib_) {
      if (const MappedFont* file = font_file(f.path)) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(lib_, file->data, static_cast<FT_Long>(file->size), f.font_no, &face) == 0) it->second = face;
      }
    }
    return it->second;
  }
  FT_Library lib_ = nullptr;
  std::map<std::pair<std::filesystem::path, int>, FT_Face> faces_;
};

// The installed face fontconfig prefers for one character: a Noto Sans family when one covers
// it (the desktop's default sans would otherwise win for Arabic and Hebrew), else any
// scalable face that covers it.
std::optional<FontFace> fontconfig_face(char32_t c) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  static FcConfig* const config = FcInitLoadConfigAndFonts();
  if (!config) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcCharSetDestroy(wanted);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans"));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!set) return std::nullopt;
  std::optional<FontFace> noto, any;
  for (int i = 0; i < set->nfont && !noto; ++i) {
    FcPattern* font = set->fonts[i];
    FcCharSet* chars = nullptr;
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    FcBool scalable = FcFalse;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, c)) continue;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    // The atlas holds coverage, not colour: a colour emoji face would give nothing to draw.
    if (FcBool color = FcFalse; FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    const std::string path = reinterpret_cast<const char*>(file);
    if (!(path.ends_with(".ttf") || path.ends_with(".otf") || path.ends_with(".ttc")) || !font_file(path)) continue;
    FontFace face{"extra", path, index & 0xFFFF};
    if (!any) any = face;
    const bool noto_family = FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch &&
                             std::string_view(reinterpret_cast<const char*>(family)).starts_with("Noto Sans");
    if (noto_family && weight == FC_WEIGHT_REGULAR) noto = face;
  }
  FcFontSetDestroy(set);
  return noto ? noto : any;
}

// The extra characters of one style font, grouped by the face each is taken from, in the
// order the faces were first needed.
std::vector<std::pair<FontFace, std::vector<char32_t>>> extra_faces(const std::optional<FontFace>& base,
                                                                   const FontPlan& plan,
                                                                   const std::vector<char32_t>& chars,
                                                                   FaceCoverage& coverage) {
  std::vector<std::pair<FontFace, std::vector<char32_t>>> groups;
  std::vector<FontFace> first;
  if (base) first.push_back(*base);
  for (const auto& fb : plan.fallbacks)
    if (is_cjk(fb)) first.push_back(fb);
  auto add = [&](const FontFace& face, char32_t c) {
    for (auto& [f, list] : groups)
      if (f.path == face.path && f.font_no == face.font_no) {
        list.push_back(c);
        return;
      }
    groups.push_back({face, {c}});
  };
  for (char32_t c : chars) {
    if (c < 0x20 || c > 0x10FFFF || (c >= 0xE000 && c <= 0xF8FF)) continue;
    std::optional<FontFace> from;
    for (const FontFace& f : first)
      if (coverage.covers(f, c)) {
        from = f;
        break;
      }
    // A face already taken for another character of this style, before asking fontconfig.
    for (std::size_t g = 0; !from && g < groups.size(); ++g)
      if (coverage.covers(groups[g].first, c)) from = groups[g].first;
    if (!from) from = fontconfig_face(c);
    if (from) add(*from, c);
  }
  return groups;
}

// Adds a glyph to `font` under its slot (that of a character above U+FFFF, or of a shaped
// glyph when `c` is the slot itself): a rectangle of the atlas's own, filled once the atlas
// is built (paint_slot_glyphs).
void add_slot_glyph(ImFontAtlas& atlas, ImFont* font, const FontFace& face, char32_t c, float em_px,
                    FaceCoverage& covered, SlotGlyphs& slotted) {
  namespace glyph_slots = platform::gui::glyph_slots;
  const auto shaped = glyph_slots::glyph_of(c);
  const char32_t slot = shaped ? c : glyph_slots::slot_for(c);
  const MappedFont* file = font_file(face.path);
  if (slot == 0 || !file) return;
  auto bitmap = shaped ? covered.rasterize_glyph(face, shaped->glyph, em_px) : covered.rasterize(face, c, em_px);
  if (!bitmap) return;
  // A transparent pixel around the glyph keeps its neighbours out of its filtered edge.
  const int rect = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(slot), bitmap->width + 2, bitmap->height + 2,
                                                bitmap->advance,
                                                ImVec2(static_cast<float>(bitmap->left - 1),
                                                       static_cast<float>(-bitmap->top - 1)));
  if (rect < 0) return;
  char line[96];
  std::snprintf(line, sizeof line, " no=%d %s%04X slot=%04X em=%a font=%d\n", face.font_no, shaped ? "glyph " : "U+",
                shaped ? static_cast<unsigned>(shaped->glyph) : static_cast<unsigned>(c), static_cast<unsigned>(slot),
                static_cast<double>(em_px), atlas.Fonts.Size);
  slotted.key += "slot glyph " + file->identity + line;
  slotted.glyphs.push_back({font, rect, slot, bitmap->width, bitmap->height, std::move(bitmap->pixels)});
}

// One ImFont per text style: the style's own face first, then every fallback merged in,
// then the icons (all the other styles' glyphs together take less room than the icons of
// one, so the first atlas has them only where the widgets draw them: at body size).
ImFont* add_style_font(ImFontAtlas& atlas, const std::optional<FontFace>& face, float points,
                       const FontPlan& plan, bool default_base, FontCoverage coverage, bool icons,
                       const std::vector<char32_t>& extras, SlotGlyphs& slotted) {
  const float px = points * kPixelsPerPoint;
  const ImWchar* text_ranges = coverage == FontCoverage::Full ? kTextRanges : kInterfaceRanges;
  ImFont* font = nullptr;
  if (face) font = add_face(atlas, *face, px, false, text_ranges);
  if (!font) {
    if (!default_base) return nullptr;
    font = add_toolkit_font(atlas);
  }
  for (const auto& fb : plan.fallbacks) {
    if (is_cjk(fb)) {
      if (coverage != FontCoverage::Full) continue;
      // Ideographs are wide and dense: sub-pixel positioning buys nothing visible and
      // would double the thousands of glyphs rasterized at every start.
      add_face(atlas, fb, px * kCjkScale, true, cjk_ranges(), 1);
    } else {
      add_face(atlas, fb, px, true, text_ranges);
    }
  }
  if (!extras.empty()) {
    FaceCoverage covered;
    // Shaped glyphs, each from the face it was shaped with.
    for (char32_t c : extras)
      if (const auto g = platform::gui::glyph_slots::glyph_of(c))
        if (const auto from = shaping_face(g->face)) add_slot_glyph(atlas, font, *from, c, points, covered, slotted);
    for (const auto& [extra, chars] : extra_faces(face, plan, extras, covered)) {
      const auto astral = std::find_if(chars.begin(), chars.end(), [](char32_t c) { return c > 0xFFFF; });
      if (astral != chars.begin()) {
        const bool base = face && extra.path == face->path && extra.font_no == face->font_no;
        const float size = base ? px : points * covered.height_in_ems(extra);
        FontFace named = extra;
        named.name = base ? face->name : "extra " + extra.path.filename().string();
        add_face(atlas, named, size, true, kept_ranges({chars.begin(), astral}), is_cjk(extra) ? 1 : 2);
      }
      // The faces are sized so that their em is `points` pixels, as the merged ones above.
      for (auto c = astral; c != chars.end(); ++c) add_slot_glyph(atlas, font, extra, *c, points, covered, slotted);
    }
  }
  if (icons || coverage == FontCoverage::Full) {
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.PixelSnapH = true;
    cfg.GlyphMinAdvanceX = px * 1.3f;
    cfg.GlyphOffset.y = px * 0.18f;
    add_font_file(atlas, kIconFont, px * 1.3f, cfg, kIconRanges);
  }
  return font;
}

void apply_sizes(ImGuiStyle& s, bool modern) {
  if (modern) {
    s.ItemSpacing = {8, 6};
    s.FramePadding = {10, 4};
    // Menus are windows here and share the window margin; the 6-point menu margin has no
    // setting of its own in this toolkit.
    s.WindowPadding = {14, 14};
    s.IndentSpacing = 24;
  } else {
    s.ItemSpacing = {6, 5};
    s.FramePadding = {6, 3};
  }
  // Lower, a disabled control's label falls below 3:1 on the light surfaces.
  s.DisabledAlpha = 0.5f;
}

void fill(ImGuiStyle& s, const std::array<Rgb, 15>& p, bool dark) {
  auto c = [&](int entry, float a = 1.0f) { return to_color(p[static_cast<std::size_t>(entry - 1)], a); };
  ImVec4* col = s.Colors;
  col[ImGuiCol_Text] = c(8);
  col[ImGuiCol_TextDisabled] = c(10);
  col[ImGuiCol_WindowBg] = c(1);
  col[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  col[ImGuiCol_PopupBg] = c(2);
  col[ImGuiCol_Border] = c(7);
  col[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  col[ImGuiCol_FrameBg] = c(3);
  col[ImGuiCol_FrameBgHovered] = c(5);
  col[ImGuiCol_FrameBgActive] = c(6);
  col[ImGuiCol_TitleBg] = c(4);
  col[ImGuiCol_TitleBgActive] = c(5);
  col[ImGuiCol_TitleBgCollapsed] = c(4);
  col[ImGuiCol_MenuBarBg] = c(2);
  col[ImGuiCol_ScrollbarBg] = c(4);
  col[ImGuiCol_ScrollbarGrab] = c(7);
  col[ImGuiCol_ScrollbarGrabHovered] = c(10);
  col[ImGuiCol_ScrollbarGrabActive] = c(11);
  col[ImGuiCol_CheckMark] = c(11);
  col[ImGuiCol_SliderGrab] = c(11);
  col[ImGuiCol_SliderGrabActive] = c(13);
  col[ImGuiCol_Button] = c(5);
  col[ImGuiCol_ButtonHovered] = c(6);
  col[ImGuiCol_ButtonActive] = c(12);
  col[ImGuiCol_Header] = c(12);
  col[ImGuiCol_HeaderHovered] = c(6);
  col[ImGuiCol_HeaderActive] = c(12);
  col[ImGuiCol_Separator] = c(7);
  col[ImGuiCol_SeparatorHovered] = c(11);
  col[ImGuiCol_SeparatorActive] = c(13);
  col[ImGuiCol_ResizeGrip] = c(7);
  col[ImGuiCol_ResizeGripHovered] = c(11);
  col[ImGuiCol_ResizeGripActive] = c(13);
  col[ImGuiCol_Tab] = c(5);
  col[ImGuiCol_TabHovered] = c(6);
  col[ImGuiCol_TabActive] = c(2);
  col[ImGuiCol_TabUnfocused] = c(5);
  col[ImGuiCol_TabUnfocusedActive] = c(3);
  col[ImGuiCol_PlotLines] = c(9);
  col[ImGuiCol_PlotLinesHovered] = c(15);
  col[ImGuiCol_PlotHistogram] = c(11);
  col[ImGuiCol_PlotHistogramHovered] = c(13);
  col[ImGuiCol_TableHeaderBg] = c(5);
  col[ImGuiCol_TableBorderStrong] = c(7);
  col[ImGuiCol_TableBorderLight] = c(6);
  col[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  col[ImGuiCol_TableRowBgAlt] = c(4, 0.6f);
  col[ImGuiCol_TextSelectedBg] = dark ? to_color({0x24, 0x50, 0x6a}) : to_color({0xcf, 0xe2, 0xee});
  col[ImGuiCol_DragDropTarget] = c(15);
  col[ImGuiCol_NavHighlight] = c(11);
  col[ImGuiCol_NavWindowingHighlight] = c(14, 0.7f);
  col[ImGuiCol_NavWindowingDimBg] = ImVec4(0, 0, 0, dark ? 0.43f : 0.13f);
  col[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, dark ? 0.43f : 0.13f);
}

}  // namespace

const std::array<Rgb, 15>& palette(bool dark, bool high_contrast) {
  if (high_contrast) return kHighContrast;
  return dark ? kDark : kLight;
}

ImVec4 to_color(Rgb c, float alpha) {
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha);
}

std::vector<UiCandidate> default_ui_candidates() {
  return {
      {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
       "/usr/share/fonts/truetype/noto/NotoSans-SemiBold.ttf"},
      {"/usr/share/fonts/noto/NotoSans-Regular.ttf", "/usr/share/fonts/noto/NotoSans-SemiBold.ttf"},
      // The desktop's own sans when Noto Sans is not installed.
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
       "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
       "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
  };
}

std::vector<FallbackCandidate> default_fallback_candidates() {
  // Wide symbol coverage first (bullets, arrows, dashes for the classic font), then Latin
  // with diacritics, then simplified Chinese (face 2 of the collection) for CJK scripts.
  return {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
      {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0},
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2},
  };
}

FontPlan plan_fonts(bool modern, const std::function<bool(const std::filesystem::path&)>& readable,
                    const std::vector<UiCandidate>& ui_candidates,
                    const std::vector<FallbackCandidate>& fallbacks, const std::filesystem::path& bold_fallback) {
  FontPlan plan;
  for (const auto& cand : ui_candidates) {
    if (!readable(cand.regular)) continue;
    plan.ui = FontFace{"ui", cand.regular, 0};
    // The classic look sets everything in one face and size.
    if (!modern) break;
    // A bold of another family reads better than no bold at all.
    std::filesystem::path bold = cand.regular;
    if (!cand.semibold.empty() && readable(cand.semibold))
      bold = cand.semibold;
    else if (!bold_fallback.empty() && readable(bold_fallback))
      bold = bold_fallback;
    plan.ui_semibold = FontFace{"ui-semibold", bold, 0};
    break;
  }
  for (std::size_t i = 0; i < fallbacks.size(); ++i) {
    const auto& fb = fallbacks[i];
    if (!readable(fb.path)) continue;
    if (plan.ui && plan.ui->path == fb.path) continue;
    plan.fallbacks.push_back(FontFace{"fallback" + std::to_string(i), fb.path, fb.font_no});
  }
  return plan;
}

float text_size(TextStyle text_style, bool modern) {
  if (!modern) return 13.0f;  // the classic look has one size
  switch (text_style) {
    case TextStyle::Small: return 11.0f;
    case TextStyle::Body: return 13.5f;
    case TextStyle::Button: return 13.5f;
    case TextStyle::Heading: return 19.0f;
    case TextStyle::Monospace: return 12.5f;
    case TextStyle::Strong: return 13.5f;
  }
  return 13.5f;
}

StrongText::StrongText() {
  if (ImFont* f = font(TextStyle::Strong); f && f != font(TextStyle::Body)) {
    ImGui::PushFont(f);
    pushed_ = true;
  }
}

StrongText::~StrongText() {
  if (pushed_) ImGui::PopFont();
}

ImFont* font_in(const ImFontAtlas& atlas, TextStyle text_style) {
  ImFont* f = g_installed.fonts[static_cast<std::size_t>(text_style)];
  // The fonts of the last install may belong to an atlas that is gone (another context's), so
  // the pointer is only compared with the atlas's fonts, never read.
  if (!f) return nullptr;
  for (ImFont* mine : atlas.Fonts)
    if (mine == f) return f;
  return nullptr;
}

ImFont* font(TextStyle text_style) {
  if (!ImGui::GetCurrentContext()) return nullptr;
  return font_in(*ImGui::GetIO().Fonts, text_style);
}

namespace {

// The extra characters of the given styles together.
std::vector<char32_t> extras_of(const FontExtras& extras, std::initializer_list<TextStyle> styles) {
  std::vector<char32_t> all;
  for (TextStyle t : styles) {
    const auto& mine = extras[static_cast<std::size_t>(t)];
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

// Adds the look's fonts to the cleared atlas and builds it.
StyleFonts add_look_fonts(ImFontAtlas& atlas, bool modern, FontCoverage coverage, const FontExtras& extras) {
  StyleFonts f{};
  const FontPlan plan = plan_fonts(modern, readable_file);
  SlotGlyphs slotted;
  auto at = [](TextStyle t) { return static_cast<std::size_t>(t); };
  auto add = [&](const std::optional<FontFace>& face, TextStyle t) {
    // The body font is the buttons' too.
    const auto mine = coverage != FontCoverage::Full ? std::vector<char32_t>{}
                      : t == TextStyle::Body          ? extras_of(extras, {TextStyle::Body, TextStyle::Button})
                                                      : extras_of(extras, {t});
    return add_style_font(atlas, face, text_size(t, true), plan, true, coverage, t == TextStyle::Body, mine, slotted);
  };
  if (modern && plan.ui) {
    // The body font goes first: it is the context's default font.
    f[at(TextStyle::Body)] = add(plan.ui, TextStyle::Body);
    f[at(TextStyle::Button)] = f[at(TextStyle::Body)];
    f[at(TextStyle::Small)] = add(plan.ui, TextStyle::Small);
    f[at(TextStyle::Heading)] = add(plan.ui_semibold, TextStyle::Heading);
    f[at(TextStyle::Strong)] = add(plan.ui_semibold, TextStyle::Strong);
    std::optional<FontFace> mono;
    if (readable_file(kMonoFont)) mono = FontFace{"mono", kMonoFont, 0};
    f[at(TextStyle::Monospace)] = add(mono, TextStyle::Monospace);
  } else {
    // The interface font at one size: the toolkit's own font is a monospaced bitmap that
    // changes every text of the window. It serves only when no interface font is installed.
    const auto mine = coverage != FontCoverage::Full
                          ? std::vector<char32_t>{}
                          : extras_of(extras, {TextStyle::Small, TextStyle::Body, TextStyle::Button, TextStyle::Heading,
                                               TextStyle::Monospace, TextStyle::Strong});
    ImFont* base = plan.ui ? add_style_font(atlas, plan.ui, text_size(TextStyle::Body, false), plan, true, coverage, true,
                                            mine, slotted)
                           : add_style_font(atlas, std::nullopt, 13.0f / kPixelsPerPoint, plan, true, coverage, true, mine,
                                            slotted);
    for (auto& slot : f) slot = base;
  }
  // FreeType reads the CFF outlines of the CJK fallback several times faster than the
  // toolkit's own rasterizer, which made the atlas most of the start-up time.
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  bool grown = false;
  for (const auto& chars : extras) grown = grown || !chars.empty();
  build_atlas_cached(atlas, font_identity, atlas_cache_folder(), grown && coverage == FontCoverage::Full ? "grown" : "atlas",
                     slotted.key, [&slotted](ImFontAtlas& built) { paint_slot_glyphs(built, slotted); });
  return f;
}

}  // namespace

void prepare_font_builds() {
  (void)toolkit_font_file();
  (void)cjk_ranges();
}

void install_fonts(ImFontAtlas& atlas, bool modern, FontCoverage coverage, const FontExtras& extras) {
  prepare_font_builds();
  atlas.Clear();
  g_installed.fonts = add_look_fonts(atlas, modern, coverage, extras);
}

BuiltFonts build_fonts(bool modern, FontCoverage coverage, const FontExtras& extras) {
  BuiltFonts built;
  built.atlas = std::make_unique<ImFontAtlas>();
  built.fonts = add_look_fonts(*built.atlas, modern, coverage, extras);
  return built;
}

std::optional<FontFace> covering_face(char32_t c) { return fontconfig_face(c); }

namespace {
struct ShapingFaces {
  std::mutex mutex;
  std::vector<FontFace> faces;
};
ShapingFaces& shaping_faces() {
  static ShapingFaces faces;
  return faces;
}
}  // namespace

std::uint32_t shaping_face_number(const FontFace& face) {
  ShapingFaces& s = shaping_faces();
  std::lock_guard lock(s.mutex);
  for (std::size_t i = 0; i < s.faces.size(); ++i)
    if (s.faces[i].path == face.path && s.faces[i].font_no == face.font_no) return static_cast<std::uint32_t>(i);
  s.faces.push_back(face);
  return static_cast<std::uint32_t>(s.faces.size() - 1);
}

std::optional<FontFace> shaping_face(std::uint32_t number) {
  ShapingFaces& s = shaping_faces();
  std::lock_guard lock(s.mutex);
  if (number >= s.faces.size()) return std::nullopt;
  return s.faces[number];
}

std::span<const unsigned char> font_bytes(const std::filesystem::path& path) {
  const MappedFont* file = font_file(path);
  return file ? std::span<const unsigned char>(file->data, file->size) : std::span<const unsigned char>{};
}

float em_pixels(float font_size) { return font_size / kPixelsPerPoint; }

std::size_t style_slot(const ImFont* f) {
  for (std::size_t i = 0; i < g_installed.fonts.size(); ++i)
    if (g_installed.fonts[i] == f) return i;
  return static_cast<std::size_t>(TextStyle::Body);
}

void use_fonts(const StyleFonts& fonts) { g_installed.fonts = fonts; }

app_a11y::Visuals visuals(bool dark) {
  app_a11y::Visuals v;
  ImGuiStyle& s = v.style;
  if (dark)
    ImGui::StyleColorsDark(&s);
  else
    ImGui::StyleColorsLight(&s);
  const auto& p = palette(dark);
  fill(s, p, dark);
  s.FrameRounding = 7;
  s.GrabRounding = 7;
  s.TabRounding = 7;
  s.ScrollbarRounding = 7;
  s.ChildRounding = 7;
  s.WindowRounding = 12;
  s.PopupRounding = 10;
  // Resting strokes; the toolkit draws one width for every widget state.
  s.FrameBorderSize = 1;
  s.WindowBorderSize = 1;
  s.PopupBorderSize = 1;
  v.hyperlink = to_color(p[dark ? 12 : 10]);
  // The orange of the palette is for marks; as text on the light surfaces it needs to be darker.
  v.warning = dark ? to_color(p[14]) : to_color({0x8c, 0x52, 0x00});
  v.error = dark ? ImVec4(1.0f, 0.42f, 0.42f, 1) : ImVec4(0.75f, 0.05f, 0.05f, 1);
  v.code_bg = to_color(p[3]);
  v.faint_bg = to_color(p[4]);
  // The faint text grey: the border grey is too light to find a box or field by (3:1).
  v.field_edge = to_color(p[9]);
  return v;
}

app_a11y::Visuals look(bool modern, bool dark) {
  app_a11y::Visuals v;
  if (HIGH_CONTRAST) {
    v = app_a11y::high_contrast_visuals();
  } else if (modern) {
    v = visuals(dark);
  } else {
    // The toolkit's own colours, with the few changes that keep every text at 4.5:1 (faint and
    // disabled text at 3:1) on what it is drawn on; the extra colours follow its defaults.
    ImVec4* c = v.style.Colors;
    const ImVec4 blue(0.26f, 0.59f, 0.98f, 1.0f);
    const auto blue_at = [&](float alpha) { return ImVec4(blue.x, blue.y, blue.z, alpha); };
    if (dark) {
      ImGui::StyleColorsDark(&v.style);
      // White labels need a deeper blue under them than the toolkit's.
      const ImVec4 deep(0.18f, 0.42f, 0.75f, 1.0f);
      c[ImGuiCol_ButtonHovered] = deep;
      c[ImGuiCol_ButtonActive] = ImVec4(0.06f, 0.36f, 0.70f, 1.0f);
      c[ImGuiCol_HeaderHovered] = blue_at(0.4f);
      c[ImGuiCol_HeaderActive] = deep;
      c[ImGuiCol_TabHovered] = blue_at(0.4f);
      c[ImGuiCol_FrameBgActive] = blue_at(0.4f);
      c[ImGuiCol_TextDisabled] = ImVec4(0.68f, 0.68f, 0.68f, 1.0f);
      // Opaque, so that a light page under a window or a folded title bar does not show through.
      c[ImGuiCol_WindowBg].w = 1.0f;
      c[ImGuiCol_PopupBg].w = 1.0f;
      c[ImGuiCol_TitleBgCollapsed] = c[ImGuiCol_TitleBg];
    } else {
      ImGui::StyleColorsLight(&v.style);
      c[ImGuiCol_TextDisabled] = ImVec4(0.40f, 0.40f, 0.40f, 1.0f);
      c[ImGuiCol_FrameBgActive] = blue_at(0.4f);
      c[ImGuiCol_HeaderHovered] = blue_at(0.4f);
    }
    v.hyperlink = dark ? ImVec4(0.45f, 0.68f, 1.0f, 1) : ImVec4(0.0f, 0.3f, 0.8f, 1);
    v.warning = dark ? ImVec4(1.0f, 0.56f, 0.0f, 1) : ImVec4(0.55f, 0.30f, 0.0f, 1);
    v.error = dark ? ImVec4(1.0f, 0.45f, 0.45f, 1) : ImVec4(0.7f, 0.0f, 0.0f, 1);
    v.code_bg = v.style.Colors[ImGuiCol_FrameBg];
    v.faint_bg = v.style.Colors[ImGuiCol_TableRowBgAlt];
    // The toolkit's border hue, opaque and dark or light enough to outline a box or field.
    v.field_edge = dark ? ImVec4(0.50f, 0.50f, 0.57f, 1.0f) : ImVec4(0.45f, 0.45f, 0.45f, 1.0f);
  }
  apply_sizes(v.style, modern);
  return v;
}

void install(ImFontAtlas* atlas, bool modern) {
  MODERN = modern;
  if (atlas) install_fonts(*atlas, modern);
  set_theme(g_installed.dark);
}

void set_theme(bool dark) {
  g_installed.dark = dark;
  g_installed.visuals = look(MODERN, dark);
  app_a11y::FIELD_EDGE = g_installed.visuals.field_edge;
  if (ImGui::GetCurrentContext()) ImGui::GetStyle() = g_installed.visuals.style;
}

bool dark_theme() { return g_installed.dark; }

bool wants_dark(std::uint8_t theme_pref) {
  if (theme_pref == 1) return false;
  if (theme_pref == 2) return true;
  // The desktop's choice, as GTK desktops publish it; light when nothing says otherwise.
  const char* gtk = std::getenv("GTK_THEME");
  return gtk && std::string_view(gtk).find(":dark") != std::string_view::npos;
}

namespace {

double relative_luminance(const ImVec4& c) {
  auto channel = [](float v) {
    const double s = v;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.x) + 0.7152 * channel(c.y) + 0.0722 * channel(c.z);
}

double luminance_ratio(const ImVec4& a, const ImVec4& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

ImVec4 label_on(const ImGuiStyle& style, const ImVec4& fill) {
  const ImVec4 text = style.Colors[ImGuiCol_Text], window = style.Colors[ImGuiCol_WindowBg];
  return luminance_ratio(text, fill) >= luminance_ratio(window, fill) ? text : ImVec4(window.x, window.y, window.z, 1.0f);
}

ImVec4 error_color() { return g_installed.visuals.error; }
ImVec4 warn_color() { return g_installed.visuals.warning; }
ImVec4 link_color() { return g_installed.visuals.hyperlink; }

}  // namespace tirven::style
